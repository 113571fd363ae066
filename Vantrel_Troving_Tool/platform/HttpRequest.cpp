/*
 * Turns request data into the bytes that go on the wire. JSON parameters are flattened into one
 * escaped string that serves both the URL query and form bodies, while the body setters fill in a
 * Content-Type only when the caller gave none. A multipart form collects its parts first and is
 * laid out later in one of two ways: written to a device, or read on demand through a
 * random-access reader. Both layouts and the length calculation must agree byte for byte, because
 * the length is announced before the body is sent.
 */
#include "platform/HttpRequest.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Identifiers.h"

namespace vtt {

QByteArray httpMethodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Head:
        return "HEAD";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Patch:
        return "PATCH";
    case HttpMethod::Delete:
        return "DELETE";
    case HttpMethod::Options:
        return "OPTIONS";
    }
    // Reached only by a value outside the enumeration, which is then sent as GET.
    return "GET";
}

// POST, PATCH and OPTIONS give false, so HttpRequest::isRepeatable() holds for them only when
// readOnly is set.
bool isIdempotent(HttpMethod method)
{
    return method == HttpMethod::Get || method == HttpMethod::Head || method == HttpMethod::Put ||
           method == HttpMethod::Delete;
}

// --- headers -------------------------------------------------------------------

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QByteArray, QByteArray>> fields)
{
    // Going through set() collapses names that repeat in the list: the last value wins, at the
    // position of the first.
    for (const auto &[name, value] : fields)
        set(name, value);
}

// A replaced field keeps its position and the spelling of its name from the first time it was set;
// only a new name goes to the end.
void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    for (auto &field : m_fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
            field.second = value;
            // `field` is the first match, so removals only shift elements behind it and the
            // address test reliably spares it.
            m_fields.removeIf([&](const auto &other) {
                return &other != &field && other.first.compare(name, Qt::CaseInsensitive) == 0;
            });
            // The removal may have invalidated the loop's iterators, so the loop must not go on.
            return;
        }
    }
    m_fields.append({name, value});
}

void HttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const auto &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    for (const auto &field : m_fields)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The fallback stands for an absent field only; a field set to an empty value returns that empty
// value.
QByteArray HttpHeaders::value(const QByteArray &name, const QByteArray &fallback) const
{
    for (const auto &field : m_fields)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    return fallback;
}

// --- parameters ----------------------------------------------------------------

namespace {

// Works on UTF-8 bytes and writes a space as %20, not "+": "a b&c/d" becomes "a%20b%26c/d".
QByteArray escape(const QString &text)
{
    return text.toUtf8().toPercentEncoding("?/");
}

// Null and undefined become empty text, so such a parameter still appears, as "key=".
QString scalarText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers print without exponent or fraction, 3.0 as "3". Below 2^53 a double holds
        // each integer exactly and the cast cannot overflow; everything else, such as 0.5, takes
        // the shortest text that reads back as the same double.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    default:
        return {};
    }
}

// Descends to the scalars, carrying the unescaped key path along. {"a":{"b":[1,true]}} yields
// a[b][]=1 twice, with the brackets sent as %5B and %5D. An empty object or array adds nothing at
// all.
void appendComponents(QList<QByteArray> &out, const QString &key, const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) // QJsonObject keeps keys sorted
            appendComponents(out, key + QLatin1Char('[') + it.key() + QLatin1Char(']'), it.value());
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            appendComponents(out, key + QStringLiteral("[]"), element);
    } else {
        // The whole path is escaped here, once; escaping it at each level would encode the percent
        // signs again.
        out.append(escape(key) + '=' + escape(scalarText(value)));
    }
}

} // namespace

QByteArray encodeUrlParameters(const QJsonObject &parameters)
{
    QList<QByteArray> components;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        appendComponents(components, it.key(), it.value());
    return components.join('&');
}

HttpRequest &HttpRequest::setJsonBody(const QJsonValue &value)
{
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A bare scalar: wrap and strip the brackets of a one-element array.
        QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // The compact form has no padding, so exactly one bracket goes at each end: ["abc"]
        // becomes "abc" with its quotes, [7] becomes 7.
        body = wrapped.mid(1, wrapped.size() - 2);
    }
    if (!headers.contains("Content-Type"))
        headers.set("Content-Type", "application/json");
    return *this;
}

HttpRequest &HttpRequest::addQueryParameters(const QJsonObject &parameters)
{
    const QByteArray encoded = encodeUrlParameters(parameters);
    // Leaves the URL untouched, without a bare "?" or a trailing "&".
    if (encoded.isEmpty())
        return *this;
    // The fully encoded form keeps the escapes already in the query and is plain ASCII, so Latin-1
    // loses nothing. A query a=1 with {"b":"x y"} added becomes a=1&b=x%20y.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    query = query.isEmpty() ? encoded : query + '&' + encoded;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return *this;
}

HttpRequest &HttpRequest::setFormBody(const QJsonObject &parameters)
{
    body = encodeUrlParameters(parameters);
    if (!headers.contains("Content-Type"))
        headers.set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    return *this;
}

// The session sends a form in preference to `body` and takes the Content-Type from the form, since
// it must name the form's boundary. Holding the form as shared and const lets copies of the
// request, such as those made for retries, use one form.
HttpRequest &HttpRequest::setMultipart(MultipartFormData form)
{
    multipart = std::make_shared<const MultipartFormData>(std::move(form));
    body.clear();
    return *this;
}

// --- multipart -----------------------------------------------------------------

namespace {

// Quotes a name for a Content-Disposition parameter: a quote or a line break
// must not end the parameter or the header.
QByteArray dispositionValue(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

// The value stands unquoted on its own header line, so a line break in it would start another
// header; breaks are dropped rather than escaped.
QByteArray headerValue(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', "");
    bytes.replace('\n', "");
    return bytes;
}

Error fileError(int code, const QString &description)
{
    return Error{QStringLiteral("URLErrorDomain"), code, description, {}};
}

} // namespace

// Padding to 16 hex digits gives each boundary the same length, 13 + 16 = 29 bytes. Part contents
// are not searched for it; the random digits keep the two apart.
MultipartFormData::MultipartFormData()
    : m_boundary("vtt.boundary." + QByteArray::number(secureRandom(0, UINT64_MAX), 16).rightJustified(16, '0'))
{
}

// A null fileName leaves the parameter out, while an empty but non-null one writes filename="". An
// empty contentType omits that header line.
void MultipartFormData::append(const QByteArray &data, const QString &name, const QString &fileName,
                               const QString &contentType)
{
    QByteArray headers = "Content-Disposition: form-data; name=\"" + dispositionValue(name) + '"';
    if (!fileName.isNull())
        headers += "; filename=\"" + dispositionValue(fileName) + '"';
    headers += "\r\n";
    if (!contentType.isEmpty())
        headers += "Content-Type: " + headerValue(contentType) + "\r\n";
    headers += "\r\n";
    // The boundary line is not stored with the headers: it depends on the part's position, as the
    // first one has no line break before it.
    m_parts.append(Part{headers, data, {}});
}

// Only the path is recorded; the file is first looked at when the body is measured or encoded. An
// empty path leaves a part with empty data.
void MultipartFormData::appendFile(const QString &path, const QString &name, const QString &fileName,
                                   const QString &contentType)
{
    append({}, name, fileName, contentType);
    m_parts.last().filePath = path;
}

QByteArray MultipartFormData::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

// Has to count exactly what writeTo() and openReader() produce. One part "abc" named "a" has 44
// header bytes: 2 + 29 + 2 + 44 + 3 = 80, and the closing line adds 37, giving 117.
qint64 MultipartFormData::contentLength() const
{
    qint64 length = 0;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const Part &part = m_parts[i];
        length += (i == 0 ? 2 : 4) + m_boundary.size() + 2 + part.headers.size();
        if (part.filePath.isEmpty()) {
            length += part.data.size();
        } else {
            QFileInfo info(part.filePath);
            if (!info.isFile() || !info.isReadable())
                return -1;
            length += info.size();
        }
    }
    return length + 2 + 2 + m_boundary.size() + 2 + 2;
}

Result<void> MultipartFormData::writeTo(QIODevice &device) const
{
    // A short write counts as a failure, since the rest is not tried again.
    auto put = [&](const QByteArray &bytes) { return device.write(bytes) == bytes.size(); };
    const Error writeFailed = fileError(-3003, QStringLiteral("The multipart body could not be written."));
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const Part &part = m_parts[i];
        // The line break before a later boundary belongs to the delimiter, not to the preceding
        // part's content.
        if (!put((i == 0 ? QByteArray("--") : QByteArray("\r\n--")) + m_boundary + "\r\n" + part.headers))
            return Result<void>::failure(writeFailed);
        if (part.filePath.isEmpty()) {
            if (!put(part.data))
                return Result<void>::failure(writeFailed);
            continue;
        }
        QFile file(part.filePath);
        if (!QFileInfo(part.filePath).isFile() || !file.open(QIODevice::ReadOnly))
            return Result<void>::failure(
                fileError(-1100, QStringLiteral("A file of the multipart body cannot be read.")));
        // Pieces of 1 MiB keep memory use bounded however large the file is.
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            if (chunk.isEmpty() && file.error() != QFile::NoError)
                return Result<void>::failure(
                    fileError(-1100, QStringLiteral("A file of the multipart body cannot be read.")));
            if (!put(chunk))
                return Result<void>::failure(writeFailed);
        }
    }
    if (!put("\r\n--" + m_boundary + "--\r\n"))
        return Result<void>::failure(writeFailed);
    return Result<void>::success();
}

Result<QByteArray> MultipartFormData::encode() const
{
    QByteArray out;
    const qint64 length = contentLength();
    // Only saves reallocations. With -1 nothing is reserved, and writeTo() then reports the
    // unreadable file.
    if (length > 0)
        out.reserve(length);
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    auto written = writeTo(buffer);
    if (!written)
        return Result<QByteArray>::failure(written.error());
    return Result<QByteArray>::success(out);
}

namespace {

// Reads the encoded form piece by piece: boundary and header texts from
// memory, file parts from their files, opened on first use.
class MultipartReader final : public QIODevice {
public:
    struct Segment {
        QByteArray data;
        QString filePath;
        qint64 size = 0;
        // Offset of the segment's first byte in the whole body, filled in by the constructor.
        qint64 start = 0;
    };

    // Starts are running sums of the sizes: 77, 3 and 37 give starts 0, 77 and 80 and a total of
    // 117.
    explicit MultipartReader(QList<Segment> segments) : m_segments(std::move(segments))
    {
        qint64 start = 0;
        for (Segment &segment : m_segments) {
            segment.start = start;
            start += segment.size;
        }
        m_size = start;
        m_files.resize(m_segments.size());
    }

    // Random access lets the session seek back to 0 before sending the form again.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    // Fills the buffer across segment borders. QIODevice moves pos() only after this returns, so a
    // local position tracks the progress.
    qint64 readData(char *out, qint64 maxSize) override
    {
        qint64 done = 0;
        qint64 position = pos();
        while (done < maxSize && position < m_size) {
            qsizetype index = 0;
            // Picks the last segment starting at or before the position, which passes over empty
            // ones: with sizes 77, 0 and 37, position 77 lands in the third.
            while (index + 1 < m_segments.size() && m_segments[index + 1].start <= position)
                ++index;
            const Segment &segment = m_segments[index];
            const qint64 offset = position - segment.start;
            // Stops at the segment's recorded size, so a file that has grown since then cannot
            // push the body past its announced length.
            const qint64 wanted = std::min(maxSize - done, segment.size - offset);
            if (wanted <= 0)
                break;
            qint64 got = 0;
            if (segment.filePath.isEmpty()) {
                std::memcpy(out + done, segment.data.constData() + offset, static_cast<size_t>(wanted));
                got = wanted;
            } else {
                auto &file = m_files[index];
                if (!file) {
                    file = std::make_unique<QFile>(segment.filePath);
                    // Bytes already copied are handed over first; the next call begins at the
                    // failing position and can then return -1.
                    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                        return done > 0 ? done : -1;
                }
                // Reading straight on needs no seek; only a jump, such as a rewind for a new
                // attempt, does.
                if (file->pos() != offset && !file->seek(offset))
                    return done > 0 ? done : -1;
                got = file->read(out + done, wanted);
                if (got <= 0) // the file shrank or cannot be read
                    return done > 0 ? done : -1;
            }
            done += got;
            position += got;
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QList<Segment> m_segments;
    // One slot per segment, null for those in memory. A std::vector, since QList's copy-on-write
    // needs copyable elements.
    std::vector<std::unique_ptr<QFile>> m_files;
    qint64 m_size = 0;
};

} // namespace

// Lays out two segments per part, head and content, then the closing line, in the same order as
// writeTo(). The segments own their bytes or paths, so the reader does not refer back to the form.
std::unique_ptr<QIODevice> MultipartFormData::openReader() const
{
    QList<MultipartReader::Segment> segments;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const Part &part = m_parts[i];
        const QByteArray head = (i == 0 ? QByteArray("--") : QByteArray("\r\n--")) + m_boundary + "\r\n" + part.headers;
        segments.append({head, {}, head.size(), 0});
        if (part.filePath.isEmpty()) {
            segments.append({part.data, {}, part.data.size(), 0});
            continue;
        }
        QFileInfo info(part.filePath);
        // Opened only to find an unreadable file before sending starts; it closes at the end of
        // this pass, and the reader opens its own handle later.
        QFile probe(part.filePath);
        if (!info.isFile() || !probe.open(QIODevice::ReadOnly))
            return nullptr;
        segments.append({{}, part.filePath, info.size(), 0});
    }
    const QByteArray tail = "\r\n--" + m_boundary + "--\r\n";
    segments.append({tail, {}, tail.size(), 0});
    auto reader = std::make_unique<MultipartReader>(std::move(segments));
    if (!reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return reader;
}

} // namespace vtt
