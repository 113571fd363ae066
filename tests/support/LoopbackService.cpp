/*
 * Runs an HTTP server inside the test process and answers from a script that can change while it
 * runs. Catch-all handlers turn an incoming request into a Request, record it, pick the newest
 * matching route and then delay, drop or send that route's Response. Worker threads and the test
 * share the routes and the recorded requests under one mutex, and a stop flag under another.
 * Dropping a connection means finding its socket through /proc/self/fd, which ties this code to
 * Linux. Shutdown has a fixed order: wake the delays, stop accepting, hang up the clients, join.
 */
#include "support/LoopbackService.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace vtt::test {

namespace {

bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The lambda takes unsigned char since std::tolower is undefined for negative values other
    // than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Port of an IPv4 socket address, or -1.
int portOf(const sockaddr_storage &address)
{
    // Unix-domain and IPv6 sockets end up here; -1 equals no real port, so the comparison in
    // acceptedSockets leaves them out.
    if (address.ss_family != AF_INET)
        return -1;
    return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

// The accepted sockets of this process whose local port is `localPort` and,
// when `remotePort` >= 0, whose peer port is `remotePort`.
std::vector<int> acceptedSockets(int localPort, int remotePort)
{
    // The HTTP library keeps its sockets to itself, so they are found among the open descriptors
    // of the process. A client in the same process is not picked up: with the service on 40000 and
    // the client on 50000, the accepted end has local 40000 and peer 50000, the client's end the
    // reverse.
    std::vector<int> result;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty loop and an empty
    // result instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Files, pipes and the descriptor of this directory listing are not sockets, so the call
        // fails and they are skipped.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue; // listening or unconnected
        if (portOf(local) == localPort && (remotePort < 0 || portOf(peer) == remotePort))
            result.push_back(fd);
    }
    return result;
}

// True once the peer of the connection between these ports has closed it
// (or it failed).
bool clientHungUp(int localPort, int remotePort)
{
    for (int fd : acceptedSockets(localPort, remotePort)) {
        // The zero time-out makes this a glance, not a wait. POLLRDHUP has to be asked for;
        // POLLHUP and POLLERR are reported regardless.
        pollfd entry{fd, POLLRDHUP, 0};
        if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return true;
    }
    // Also the result when no socket matches the ports, so a connection already gone from this
    // process does not count as hung up.
    return false;
}

} // namespace

std::optional<std::string> LoopbackService::Request::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// Unlike header names, parameter names must match in case. A parameter sent without a value gives
// an empty string, not nullopt.
std::optional<std::string> LoopbackService::Request::queryValue(const std::string &name) const
{
    for (const auto &[key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

// The pointer leads into this request's `parts`, so it is valid only while the request lives and
// that vector is unchanged; null when no part has the name.
const LoopbackService::Part *LoopbackService::Request::part(const std::string &name) const
{
    for (const auto &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

LoopbackService::Response LoopbackService::Response::json(std::string body, int status)
{
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Builds on json() and replaces only the content type, which json() leaves at the default.
LoopbackService::Response LoopbackService::Response::text(std::string body, int status)
{
    Response r = json(std::move(body), status);
    r.contentType = "text/plain";
    return r;
}

LoopbackService::Response LoopbackService::Response::redirect(const std::string &location, int status)
{
    Response r = text({}, status);
    r.headers.emplace_back("Location", location);
    return r;
}

// An ordinary empty 200 answer behind an hour's delay; the destructor of the service cuts the wait
// short and the connection is then closed unanswered.
LoopbackService::Response LoopbackService::Response::hang()
{
    Response r;
    r.delay = std::chrono::hours(1);
    return r;
}

LoopbackService::Response LoopbackService::Response::silentUntilClientHangsUp(std::chrono::milliseconds limit)
{
    Response r;
    // For this kind of response `delay` is the upper limit of the wait, not a fixed time.
    r.delay = limit;
    r.untilClientHangsUp = true;
    return r;
}

// The values run from '0' to 'o' in steps of one. Offset 63 gives 'o' and 64 gives '0' again;
// offset 250 gives 'j' and 251 starts over at '0'.
char LoopbackService::Response::generatedByte(std::uint64_t offset)
{
    // Changes every byte and repeats only after 251 bytes, so a piece out of
    // place or written twice shows.
    return static_cast<char>('0' + offset % 251 % 64);
}

LoopbackService::Response LoopbackService::Response::generated(std::uint64_t length, std::string contentType)
{
    Response r;
    r.contentType = std::move(contentType);
    r.generatedLength = length;
    // `offset` counts from the start of the whole body, so the bytes come out the same however the
    // body is cut into pieces.
    r.fill = [](std::uint64_t offset, char *out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = generatedByte(offset + i);
    };
    return r;
}

LoopbackService::Response LoopbackService::Response::close()
{
    Response r;
    r.closeConnection = true;
    return r;
}

struct LoopbackService::Impl {
    struct Route {
        std::string method;
        std::string pattern;
        Match match;
        std::regex regex;
        Handler handler;

        // `path` is the decoded path without the query. Prefix compares characters, not path
        // segments, so "/api" also matches "/apiary"; Regex must match the whole path, not just a
        // part of it.
        bool matches(const std::string &m, const std::string &path) const
        {
            if (method != "*" && method != m)
                return false;
            switch (match) {
            case Match::Exact:
                return path == pattern;
            case Match::Prefix:
                return path.compare(0, pattern.size(), pattern) == 0;
            case Match::Regex:
                return std::regex_match(path, regex);
            }
            return false;
        }
    };

    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards `routes` and `requests`, which the workers and the test's own thread both use.
    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::vector<Request> requests;

    // Guards `stopping`, which goes from false to true once, in the destructor, and ends the
    // scripted waits.
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool stopping = false;

    static Request record(const httplib::Request &in)
    {
        Request r;
        r.method = in.method;
        r.path = in.path;
        r.target = in.target;
        for (const auto &[key, value] : in.params)
            r.query.emplace_back(key, value);
        // The library adds these four entries to the headers itself; the client did not send them.
        for (const auto &[key, value] : in.headers)
            if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT")
                r.headers.emplace_back(key, value);
        r.body = in.body;
        return r;
    }

    // Query parameters keep the order of the target (httplib's map sorts them).
    static void orderQuery(Request &r)
    {
        // Without a '?' the query stays as record() filled it; otherwise it is rebuilt from the
        // target.
        auto mark = r.target.find('?');
        if (mark == std::string::npos)
            return;
        httplib::Params ordered;
        std::vector<std::pair<std::string, std::string>> result;
        std::string query = r.target.substr(mark + 1);
        std::size_t start = 0;
        // For "a=1&&b" the items are "a=1", an empty one that is skipped, and "b", giving (a, 1)
        // and (b, empty). Splitting comes before decoding, so an encoded '&' or '=' stays part of
        // its key or value.
        while (start <= query.size()) {
            auto end = query.find('&', start);
            if (end == std::string::npos)
                end = query.size();
            std::string item = query.substr(start, end - start);
            if (!item.empty()) {
                auto eq = item.find('=');
                std::string key = item.substr(0, eq);
                std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
                // The `true` also turns '+' into a space.
                result.emplace_back(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
            }
            start = end + 1;
        }
        r.query = std::move(result);
    }

    void serve(Request request, const httplib::Request &in, httplib::Response &out)
    {
        orderQuery(request);
        Handler handler;
        {
            // The request is recorded before it is answered, so a client that has its reply finds
            // the request in the list. The handler is copied out and called after the lock is
            // released; it may therefore call route() or requests() itself without a deadlock.
            std::lock_guard lock(mutex);
            requests.push_back(request);
            // Walking backwards lets the route added last win.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->matches(request.method, request.path)) {
                    handler = it->handler;
                    break;
                }
            }
        }
        Response response = handler ? handler(request) : Response::text("no route", 404);

        bool stopped = false;
        if (response.untilClientHangsUp) {
            bool hungUp = false;
            const auto end = std::chrono::steady_clock::now() + response.delay;
            std::unique_lock lock(stopMutex);
            while (!stopped && !hungUp && std::chrono::steady_clock::now() < end) {
                // Wakes every 5 ms to look at the socket, since nothing signals the condition when
                // a client hangs up. The destructor does signal it, and `stopped` then ends the
                // loop.
                stopped = stopCondition.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping; });
                hungUp = clientHungUp(in.local_port, in.remote_port);
            }
        } else if (response.delay.count() > 0) {
            std::unique_lock lock(stopMutex);
            // True only when the service is stopping; after a full delay it is false and the
            // answer goes out.
            stopped = stopCondition.wait_for(lock, response.delay, [this] { return stopping; });
        }
        if (response.closeConnection || response.untilClientHangsUp || stopped) {
            // Shut down, not closed: the library still owns the descriptor and closes it later.
            // The status set below does not reach the client, as the connection can no longer
            // carry it.
            for (int fd : acceptedSockets(in.local_port, in.remote_port))
                ::shutdown(fd, SHUT_RDWR);
            out.status = 500;
            return;
        }
        out.status = response.status;
        for (const auto &[key, value] : response.headers)
            out.set_header(key, value);
        if (response.fill) {
            // The provider runs after serve() has returned, so it needs its own copy of `fill`;
            // `response` is gone by then.
            auto fill = response.fill;
            out.set_content_provider(static_cast<std::size_t>(response.generatedLength), response.contentType,
                                     [fill](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                         // The library asks again from the new offset until the
                                         // length is reached. A body of 100000 bytes goes out as
                                         // 65536 and then 34464, with one piece in memory at a
                                         // time.
                                         std::vector<char> piece(std::min<std::size_t>(length, 1 << 16));
                                         fill(offset, piece.data(), piece.size());
                                         return sink.write(piece.data(), piece.size());
                                     });
            return;
        }
        out.set_content(response.body, response.contentType);
    }

    // A request with neither header has no body in HTTP, and the reader is then not called. A
    // chunked one carries no length, so it is checked first.
    static bool hasBody(const httplib::Request &in)
    {
        if (in.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
            return true;
        return in.get_header_value<std::uint64_t>("Content-Length") > 0;
    }
};

LoopbackService::LoopbackService() : LoopbackService(std::uint16_t(0)) {}

// Port 0 asks for an ephemeral port.
LoopbackService::LoopbackService(std::uint16_t port) : d(std::make_unique<Impl>())
{
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test process

    auto plain = [this](const httplib::Request &in, httplib::Response &out) { d->serve(Impl::record(in), in, out); };
    auto withReader = [this](const httplib::Request &in, httplib::Response &out, const httplib::ContentReader &reader) {
        Request request = Impl::record(in);
        if (Impl::hasBody(in)) {
            if (in.is_multipart_form_data()) {
                reader(
                    [&](const httplib::MultipartFormData &file) {
                        // The first callback opens a part, the second appends to the latest one,
                        // whose content may arrive in several pieces.
                        request.parts.push_back({file.name, file.filename, file.content_type, {}});
                        return true;
                    },
                    [&](const char *data, std::size_t length) {
                        if (!request.parts.empty())
                            request.parts.back().content.append(data, length);
                        return true;
                    });
            } else {
                reader([&](const char *data, std::size_t length) {
                    request.body.append(data, length);
                    return true;
                });
            }
        }
        d->serve(std::move(request), in, out);
    };
    // The library routes by method only; paths are matched in serve(), so routes can change while
    // the server runs and unmatched requests are still recorded.
    const std::string any = ".*";
    d->server.Get(any, plain);
    d->server.Options(any, plain);
    d->server.Post(any, withReader);
    d->server.Put(any, withReader);
    d->server.Patch(any, withReader);
    d->server.Delete(any, withReader);

    // Like the real service, an idle connection stays open longer than the
    // application keeps an unused one (it closes those after 50 s). Hung up
    // after the library's 5 s, a connection could close under a request the
    // application wrote into it at that moment, and a request that changes
    // something is not sent again on another connection (it waits for the
    // next pass). Every kept connection holds a worker: there are many.
    d->server.set_keep_alive_timeout(120);
    d->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    if (port == 0) {
        d->port = d->server.bind_to_any_port("127.0.0.1");
    } else {
        // Address reuse only: a port left in TIME_WAIT binds, one that
        // another service listens on is refused (the library's default
        // SO_REUSEPORT would share it silently).
        d->server.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        d->port = d->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    // Checked before the thread starts: the destructor does not run after a throw here, and
    // destroying a running std::thread would end the process.
    if (d->port <= 0)
        throw std::runtime_error("loopback service: cannot bind 127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it here.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackService::~LoopbackService()
{
    {
        // Set under the mutex so that a worker about to wait cannot miss the change and sleep
        // through the notification.
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopCondition.notify_all();
    d->server.stop();
    // Connections a client keeps alive would hold the workers until their
    // keep-alive time-out: hang them up.
    for (int fd : acceptedSockets(d->port, -1))
        ::shutdown(fd, SHUT_RDWR);
    // The accept loop waits for its workers before it returns, so after the join no handler uses
    // `d` any more.
    if (d->thread.joinable())
        d->thread.join();
}

std::uint16_t LoopbackService::port() const
{
    return static_cast<std::uint16_t>(d->port);
}

QString LoopbackService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QUrl LoopbackService::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void LoopbackService::route(const std::string &method, const std::string &pattern, Response response, Match match)
{
    // The handler owns a copy of the response, which each matching request receives anew.
    route(method, pattern, Handler([response](const Request &) { return response; }), match);
}

void LoopbackService::route(const std::string &method, const std::string &pattern, std::vector<Response> sequence,
                            Match match)
{
    // An empty sequence would make `size() - 1` below wrap around to a huge index.
    if (sequence.empty())
        throw std::invalid_argument("loopback service: empty response sequence");
    // Shared because serve() copies the handler for each request, and the copies must advance one
    // counter. The mutex is there since workers may call it at once. Two responses are given out
    // as index 0, 1, 1 and so on.
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    route(method, pattern,
          Handler([state, sequence = std::move(sequence)](const Request &) {
              std::lock_guard lock(state->first);
              std::size_t index = std::min(state->second++, sequence.size() - 1);
              return sequence[index];
          }),
          match);
}

void LoopbackService::route(const std::string &method, const std::string &pattern, Handler handler, Match match)
{
    // Only a Regex route compiles its pattern, so other patterns may hold characters that are
    // special in regular expressions. An invalid expression throws std::regex_error here, before
    // the routes are touched.
    Impl::Route r{method, pattern, match, match == Match::Regex ? std::regex(pattern) : std::regex(),
                  std::move(handler)};
    std::lock_guard lock(d->mutex);
    d->routes.push_back(std::move(r));
}

// A request already being served keeps its copied handler; later ones get 404 until a route is
// added.
void LoopbackService::clearRoutes()
{
    std::lock_guard lock(d->mutex);
    d->routes.clear();
}

// Returns a copy made under the lock, so the caller can go through it while new requests arrive.
std::vector<LoopbackService::Request> LoopbackService::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

std::size_t LoopbackService::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->requests.size();
}

std::vector<LoopbackService::Request> LoopbackService::requestsTo(const std::string &method,
                                                                  const std::string &path) const
{
    std::lock_guard lock(d->mutex);
    std::vector<Request> found;
    // Compares the decoded path literally; the prefix and regex matching of routes does not apply
    // here.
    for (const auto &request : d->requests)
        if ((method == "*" || request.method == method) && request.path == path)
            found.push_back(request);
    return found;
}

std::optional<LoopbackService::Request> LoopbackService::lastRequest() const
{
    std::lock_guard lock(d->mutex);
    if (d->requests.empty())
        return std::nullopt;
    return d->requests.back();
}

// Forgets the records only: a scripted sequence of responses goes on from where it was.
void LoopbackService::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

} // namespace vtt::test
