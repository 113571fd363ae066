#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "support/LoopbackService.h"

namespace vtt::test {

// The PDF endpoints that a conversion of local files calls, on a loopback
// service: the look-up of a file name and the processing status
// (GET /v1/pdfs/), the upload (POST /v1/pdfs), the conversion look-up,
// creation and status (/v1/conversions) and the converted file's download.
// A name the service knows, or has received, is found under the id
// "id-<name>". The script is shared with the service's threads; change it
// through the setters.
class PdfConversionService {
public:
    struct Script {
        std::set<std::string> known;      // names the account holds already
        std::set<std::string> failCreate; // names whose conversion creation fails
        std::set<std::string> failLookup; // names whose look-up fails
        std::chrono::milliseconds downloadDelay{0};
    };

    explicit PdfConversionService(LoopbackService &service) : PdfConversionService(service, Script()) {}
    PdfConversionService(LoopbackService &service, Script script) : m_state(std::make_shared<State>())
    {
        m_state->script = std::move(script);
        install(service);
    }

    void setKnown(std::set<std::string> names)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->script.known = std::move(names);
    }
    void setFailCreate(std::set<std::string> names)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->script.failCreate = std::move(names);
    }
    void setDownloadDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->script.downloadDelay = delay;
    }
    std::set<std::string> uploaded() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->uploaded;
    }

    // The upload of a file: the service keeps it under its name. For an
    // endpoint of its own that answers faults in between (FaultyEndpoint).
    LoopbackService::Response acceptUpload(const LoopbackService::Request &request) { return upload(*m_state, request); }

    // The body of a converted file.
    static std::string convertedBody(const std::string &name) { return "converted " + name; }

private:
    using Response = LoopbackService::Response;
    using Request = LoopbackService::Request;

    struct State {
        mutable std::mutex mutex;
        Script script;
        std::set<std::string> uploaded;
    };

    static std::string withoutPdf(std::string name)
    {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
            name.resize(name.size() - 4);
        return name;
    }
    static Response upload(State &state, const Request &r)
    {
        const auto *file = r.part("file");
        const std::string name = withoutPdf(file ? file->filename : "none.pdf");
        std::lock_guard lock(state.mutex);
        state.uploaded.insert(name);
        return Response::json(R"({"pdf":{"id":"id-)" + name + R"(","status":"pending"}})");
    }
    static std::string nameOf(const std::string &id) { return id.rfind("id-", 0) == 0 ? id.substr(3) : id; }

    void install(LoopbackService &service)
    {
        const std::shared_ptr<State> state = m_state;
        service.route("POST", "/v1/pdfs", LoopbackService::Handler([state](const Request &r) { return upload(*state, r); }));
        service.route("GET", "/v1/pdfs/", LoopbackService::Handler([state](const Request &r) {
                          const std::string name = withoutPdf(r.queryValue("input_file").value_or(""));
                          std::lock_guard lock(state->mutex);
                          if (state->script.failLookup.count(name))
                              return Response::json(
                                  R"({"errors":[{"id":"unexpected_server_error","message":"Look-up failed"}]})", 500);
                          if (!state->script.known.count(name) && !state->uploaded.count(name))
                              return Response::json(R"({"pdfs":[]})");
                          return Response::json(R"({"pdfs":[{"id":"id-)" + name +
                                                R"(","status":"completed","input_file_name":")" + name +
                                                R"(.pdf"}]})");
                      }));
        // No conversion exists before it is created.
        service.route("GET", "^/v1/conversions/id-[^/]+$",
                      Response::json(R"({"errors":[{"id":"unknown_conversion_id","message":"none"}]})", 404),
                      LoopbackService::Match::Regex);
        service.route("POST", "/v1/conversions", LoopbackService::Handler([state](const Request &r) {
                          const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
                          const std::string id = body.value("pdf_uuid").toString().toStdString();
                          std::lock_guard lock(state->mutex);
                          if (state->script.failCreate.count(nameOf(id)))
                              return Response::json(
                                  R"({"errors":[{"id":"unexpected_server_error","message":"Conversion failed"}]})", 500);
                          return Response::json(R"({"conversion":{"id":"c-)" + id +
                                                R"(","conversion_status":{"docx":{"status":"processing"}}}})");
                      }));
        service.route("GET", "^/v1/conversions/c-id-[^/]+$", LoopbackService::Handler([](const Request &r) {
                          const std::string id = r.path.substr(std::string("/v1/conversions/").size());
                          return Response::json(R"({"conversion":{"id":")" + id +
                                                R"(","conversion_status":{"docx":{"status":"completed"}}}})");
                      }),
                      LoopbackService::Match::Regex);
        service.route("GET", "^/v1/conversions/c-id-[^/]+/docx$", LoopbackService::Handler([state](const Request &r) {
                          static const std::regex pattern("^/v1/conversions/c-id-([^/]+)/docx$");
                          std::smatch match;
                          std::regex_match(r.path, match, pattern);
                          Response file = Response::text(convertedBody(match[1]));
                          file.contentType =
                              "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
                          std::lock_guard lock(state->mutex);
                          file.delay = state->script.downloadDelay;
                          return file;
                      }),
                      LoopbackService::Match::Regex);
    }

    std::shared_ptr<State> m_state;
};

} // namespace vtt::test
