// A capture after a quiet spell: the service (the tests' loopback service,
// which closes a keep-alive connection after 5 s without a request) has
// closed the connection the last request used, or is closing it just then.
// Each round warms the connection with a GET, stays quiet for a while around
// the service's limit, and sends one POST that may be sent once only. Printed
// per idle connection lifetime of the session: rounds, POSTs that failed, and
// POSTs the service received.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <optional>

#include "platform/HttpSession.h"
#include "support/LoopbackService.h"

using namespace vtt;
using vtt::test::LoopbackService;

namespace {

HttpDataResponse send(HttpSession &session, HttpRequest request)
{
    std::optional<HttpDataResponse> result;
    session.request(std::move(request), [&](const HttpDataResponse &r) { result = r; });
    QElapsedTimer clock;
    clock.start();
    while (!result && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return result.value_or(HttpDataResponse{});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LoopbackService service;
    service.route("GET", "/", LoopbackService::Response::json("{}"));
    service.route("POST", "/v1/trovs-multipart", LoopbackService::Response::json(R"({"id":"x"})"));
    const int idlesMs[] = {4800, 4950, 5000, 5050, 5200, 6000};
    std::printf("lifetime_s idle_ms rounds failed posts_at_service\n");
    for (const int lifetime : {50, 3}) {
        for (const int idle : idlesMs) {
            HttpSessionConfiguration configuration;
            configuration.idleConnectionLifetime = lifetime;
            HttpSession session(configuration);
            const int rounds = 3;
            int failed = 0;
            service.clearRequests();
            for (int round = 0; round < rounds; ++round) {
                HttpRequest warm(HttpMethod::Get, service.url("/"));
                warm.validatesStatus = false;
                send(session, warm);
                QElapsedTimer quiet;
                quiet.start();
                while (quiet.elapsed() < idle)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                HttpRequest post(HttpMethod::Post, service.url("/v1/trovs-multipart"));
                post.setJsonBody(QJsonObject{{"image", "x"}});
                if (!send(session, post).isSuccess())
                    ++failed;
            }
            std::printf("%10d %7d %6d %6d %16zu\n", lifetime, idle, rounds, failed,
                        service.requestsTo("POST", "/v1/trovs-multipart").size());
            std::fflush(stdout);
        }
    }
    return 0;
}
