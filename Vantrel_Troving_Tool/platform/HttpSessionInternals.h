#pragma once

// What the files of HttpSession share: the failure of the transport and the
// request body that can be read once. Not for other classes.

#include "platform/HttpSession.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cstring>

namespace vtt::httpsession {

inline HttpFailure underlyingFailure(TransportError code, const QString &description = {})
{
    return HttpFailure{HttpFailure::Kind::Underlying, makeTransportError(code, description), 0};
}

inline HttpFailure cancelledFailure()
{
    return HttpFailure{HttpFailure::Kind::Cancelled, makeTransportError(TransportError::Cancelled), 0};
}

// The session's own headers under the request's (the request's win).
inline HttpRequest withSessionHeaders(const HttpSessionConfiguration &configuration, HttpRequest request)
{
    HttpHeaders merged = configuration.additionalHeaders;
    for (const auto &[name, value] : request.headers.fields())
        merged.set(name, value);
    request.headers = merged;
    return request;
}

inline bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether the system reports no network at all.
bool networkIsDisconnected();
// Whether a QNetworkReply::NetworkError (as int) is Qt's report of an HTTP
// status, which for us is an answer that status validation judges.
bool isHttpStatusError(int qtNetworkError);

// A request body that can be read once only. Qt sends a request again by
// itself when the connection closes before the answer, but only when it can
// rewind the body; given this device (unbuffered) it fails the request.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    // Reads `source` (open, at its start) as it goes; the source must outlive this.
    explicit OneShotBody(QIODevice *source) : m_source(source) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 bytesAvailable() const override
    {
        return (m_source ? m_source->bytesAvailable() : m_data.size() - m_position) + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_source) {
            const qint64 read = m_source->read(data, maxSize);
            return read == 0 && m_source->atEnd() ? -1 : read;
        }
        const qint64 count = std::min<qint64>(maxSize, m_data.size() - m_position);
        if (count <= 0)
            return -1;
        std::memcpy(data, m_data.constData() + m_position, static_cast<size_t>(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
    QIODevice *m_source = nullptr;
};

} // namespace vtt::httpsession
