#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

#include "platform/Result.h"

namespace vtt {

enum class HttpMethod { Get, Head, Post, Put, Patch, Delete, Options };

QByteArray httpMethodName(HttpMethod method);
// GET, HEAD, PUT and DELETE: the methods a lost attempt may be repeated for.
bool isIdempotent(HttpMethod method);

// Header fields in the order they were set; names compare case-insensitively.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<std::pair<QByteArray, QByteArray>> fields);

    // Replaces every field of that name by one field.
    void set(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);
    bool contains(const QByteArray &name) const;
    QByteArray value(const QByteArray &name, const QByteArray &fallback = {}) const;
    const QList<std::pair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

private:
    QList<std::pair<QByteArray, QByteArray>> m_fields;
};

// Parameters as a query or form body: keys in ascending order, nested objects
// as key[sub], arrays as key[], Booleans as 1 and 0, names and values
// percent-encoded with every reserved character escaped except "?" and "/".
QByteArray encodeUrlParameters(const QJsonObject &parameters);

// A multipart/form-data body. Parts are kept as given (data, or a file read
// when the body is encoded); a form larger than the request's memory
// threshold is encoded into a private temporary file and streamed from there.
class MultipartFormData {
public:
    static constexpr qint64 kEncodingMemoryThreshold = 10'000'000;

    MultipartFormData();

    void append(const QByteArray &data, const QString &name, const QString &fileName = {},
                const QString &contentType = {});
    void appendFile(const QString &path, const QString &name, const QString &fileName,
                    const QString &contentType);

    QByteArray boundary() const { return m_boundary; }
    QByteArray contentType() const; // "multipart/form-data; boundary=..."
    // Size of the encoded body; -1 when a file part cannot be read.
    qint64 contentLength() const;
    bool isEmpty() const { return m_parts.isEmpty(); }

    Result<QByteArray> encode() const;
    // Writes the encoded body to an open device.
    Result<void> writeTo(QIODevice &device) const;
    // A read-only, random-access device over the encoded body that reads
    // file parts from disk piece by piece as it is read; nullptr when a file
    // part cannot be opened.
    std::unique_ptr<QIODevice> openReader() const;

private:
    struct Part {
        QByteArray headers; // boundary line and part headers
        QByteArray data;
        QString filePath; // when set, the content is this file's
    };
    QByteArray m_boundary;
    QList<Part> m_parts;
};

// One request as the session sends it.
struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::shared_ptr<const MultipartFormData> multipart;
    qint64 multipartMemoryThreshold = MultipartFormData::kEncodingMemoryThreshold;
    // Accepted status codes (both ends included); validation is off when
    // `validatesStatus` is false.
    int minimumStatus = 200;
    int maximumStatus = 299;
    bool validatesStatus = true;
    // A form above the memory threshold is read straight from its parts
    // (files included) while it is sent, instead of through a temporary copy.
    bool streamsMultipart = false;
    // A POST that changes nothing on the server (a search): it may be sent
    // again like a GET after a lost attempt.
    bool readOnly = false;
    // Transfer progress (bytes done, bytes expected or -1), on the main thread.
    std::function<void(qint64, qint64)> uploadProgress;
    std::function<void(qint64, qint64)> downloadProgress;

    HttpRequest() = default;
    HttpRequest(HttpMethod m, QUrl u, HttpHeaders h = {}) : method(m), url(std::move(u)), headers(std::move(h)) {}

    // The value as a JSON body, with Content-Type application/json unless
    // one is already set.
    HttpRequest &setJsonBody(const QJsonValue &value);
    // Appends the parameters to the URL's query (after "&" when there is one).
    HttpRequest &addQueryParameters(const QJsonObject &parameters);
    // The parameters as an application/x-www-form-urlencoded body.
    HttpRequest &setFormBody(const QJsonObject &parameters);
    HttpRequest &setMultipart(MultipartFormData form);

    bool isUpload() const { return multipart != nullptr; }
    // Whether a second copy of the request is harmless: an idempotent
    // method, or a read-only request.
    bool isRepeatable() const { return readOnly || isIdempotent(method); }
    bool accepts(int status) const { return !validatesStatus || (status >= minimumStatus && status <= maximumStatus); }
};

} // namespace vtt
