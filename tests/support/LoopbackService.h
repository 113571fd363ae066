#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtt::test {

// A local HTTP service for tests: listens on 127.0.0.1 on an ephemeral port,
// serves on its own threads, answers each request by the first scripted route
// that matches its method and path (404 when none does), and records every
// request it receives. It stops when it goes out of scope; a scripted delay
// still running is cut short then.
class LoopbackService {
public:
    // One part of a multipart/form-data request body.
    struct Part {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };

    // A request as the service received it.
    struct Request {
        std::string method;
        std::string path;   // percent-decoded path without the query
        std::string target; // the request target exactly as sent
        std::vector<std::pair<std::string, std::string>> query; // decoded, in order
        std::vector<std::pair<std::string, std::string>> headers; // in order received
        std::string body; // empty for multipart bodies: see parts
        std::vector<Part> parts; // in body order

        // First value of a header (case-insensitive name) or of a query
        // parameter; nullopt when absent.
        std::optional<std::string> header(const std::string &name) const;
        std::optional<std::string> queryValue(const std::string &name) const;
        const Part *part(const std::string &name) const;
    };

    // What a route answers.
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string contentType = "application/json";
        // Waited before answering (or before closing).
        std::chrono::milliseconds delay{0};
        // Drops the connection without sending anything.
        bool closeConnection = false;
        // Never answers: closes once the client has hung up or the delay
        // has passed, whichever comes first. What a client sees of a
        // service that does not answer in time.
        bool untilClientHangsUp = false;
        // When set, the body is `generatedLength` bytes made piece by piece
        // as they are sent (`body` is not used): `fill` writes the bytes
        // from `offset` on into `out`. Nothing holds the whole body.
        std::uint64_t generatedLength = 0;
        std::function<void(std::uint64_t offset, char *out, std::size_t length)> fill;

        static Response json(std::string body, int status = 200);
        static Response text(std::string body, int status = 200);
        static Response redirect(const std::string &location, int status = 302);
        static Response hang(); // answers only after a very long delay
        static Response close(); // closes without answering
        // A body of `length` bytes, byte i being generatedByte(i), made as it is sent.
        static Response generated(std::uint64_t length, std::string contentType = "application/octet-stream");
        static char generatedByte(std::uint64_t offset);
        // Answers nothing; closes when the client gives up (or `limit` passes).
        static Response silentUntilClientHangsUp(std::chrono::milliseconds limit = std::chrono::hours(1));
    };

    enum class Match { Exact, Prefix, Regex };
    using Handler = std::function<Response(const Request &)>;

    LoopbackService();
    // Listens on that port of 127.0.0.1 instead of an ephemeral one (for a
    // service that comes up where a client already looks for it); throws
    // std::runtime_error when the port cannot be bound.
    explicit LoopbackService(std::uint16_t port);
    ~LoopbackService();
    LoopbackService(const LoopbackService &) = delete;
    LoopbackService &operator=(const LoopbackService &) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" without a trailing slash.
    QString baseUrl() const;
    // baseUrl() followed by `pathAndQuery` (which starts with '/').
    QUrl url(const QString &pathAndQuery) const;

    // Scripts a route. `method` "*" matches every method. Routes added later
    // win over earlier ones, so a test can override a fixture's route.
    void route(const std::string &method, const std::string &pattern, Response response, Match match = Match::Exact);
    // Answers the responses in turn; the last one repeats.
    void route(const std::string &method, const std::string &pattern, std::vector<Response> sequence,
               Match match = Match::Exact);
    void route(const std::string &method, const std::string &pattern, Handler handler, Match match = Match::Exact);
    void clearRoutes();

    // Every request received so far, in arrival order (safe from any thread).
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    std::optional<Request> lastRequest() const;
    // The requests received so far with that method ("*" for any) and
    // exact path, in arrival order.
    std::vector<Request> requestsTo(const std::string &method, const std::string &path) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vtt::test
