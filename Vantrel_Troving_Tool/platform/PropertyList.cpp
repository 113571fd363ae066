/*
 * Turns XML property lists into QVariant trees and back, in memory or through files. Reading walks
 * a QXmlStreamReader token by token: containers call back into the value reader for their
 * children, and the first error stops the walk and becomes the failed Result. Writing mirrors
 * this, picking the element from the variant's type. The two directions have to agree on the depth
 * limit and on the spelling of numbers and dates, so a change to what one side emits must be
 * matched by what the other accepts.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

#include "platform/AtomicFile.h"

namespace vtt::PropertyList {

namespace {

constexpr int kMaxDepth = 256; // deeper nesting is refused rather than risking the stack

// Puts each error in the property-list domain with no userInfo. Error's equality compares domain
// and code but not the description, so the code is what callers can test.
Error makeError(ErrorCode code, const QString &description)
{
    return Error{QString::fromLatin1(kErrorDomain), code, description, {}};
}

// Narrower than Qt's own ISO parser: whole seconds and a capital Z are required.
// 2024-05-01T10:00:00Z passes, while an offset such as +02:00 or a fraction of a second does not.
// The static is compiled once, on first use.
const QRegularExpression &dateFormat()
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    return re;
}

// Checks the shape only, an optional sign and decimal digits; the range is left to toLongLong() in
// readValue().
const QRegularExpression &integerFormat()
{
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
    return re;
}

// Digits may be missing on one side of the point but not on both: "5.", ".5" and "1e-3" match, "."
// and "e5" do not. The words for infinity and NaN do not match either, so readValue() has to test
// for them first.
const QRegularExpression &realFormat()
{
    static const QRegularExpression re(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re;
}

// ---------------------------------------------------------------- reading

class Reader {
public:
    explicit Reader(const QByteArray &xml) : m_xml(xml) {}

    // Accepts exactly one value inside <plist>. The steps rely on the cursor: readValue() needs
    // the value's start element to be current and leaves its end element current, so the next
    // significant token has to be </plist>. fail() is for the case where a helper returned false
    // and has filled m_error; the structural checks here build their own error.
    Result<QVariant> run()
    {
        // Everything before the root: declaration, DOCTYPE, comments.
        if (!nextSignificant())
            return fail();
        if (!m_xml.isStartElement() || m_xml.name() != QLatin1String("plist"))
            return Result<QVariant>::failure(
                makeError(InvalidStructure, QStringLiteral("The document has no <plist> root")));

        if (!nextSignificant())
            return fail();
        if (!m_xml.isStartElement())
            return Result<QVariant>::failure(
                makeError(InvalidStructure, QStringLiteral("<plist> holds no value")));
        QVariant value;
        if (!readValue(value, 0))
            return fail();
        if (!nextSignificant())
            return fail();
        if (!m_xml.isEndElement())
            return Result<QVariant>::failure(
                makeError(InvalidStructure, QStringLiteral("<plist> holds more than one value")));

        // Only comments and white space may follow the root.
        while (!m_xml.atEnd()) {
            // Reading must go on to the end of the document, because the parser reports faults
            // behind the root only when it reaches them. Stopping at </plist> would let trailing
            // content through.
            m_xml.readNext();
            if (m_xml.hasError())
                return Result<QVariant>::failure(makeError(
                    MalformedXml, QStringLiteral("Content after </plist>: %1").arg(m_xml.errorString())));
            if (m_xml.isEndDocument())
                break;
            if (!ignorable())
                return Result<QVariant>::failure(
                    makeError(MalformedXml, QStringLiteral("Content after </plist>")));
        }
        return Result<QVariant>::success(value);
    }

private:
    // White-space-only text counts as ignorable, which lets the indentation between elements pass.
    // readText() does not use this check, so blanks inside a leaf are kept.
    bool ignorable() const
    {
        return m_xml.isWhitespace() || m_xml.isComment() || m_xml.isProcessingInstruction()
            || m_xml.isDTD() || m_xml.isStartDocument();
    }

    // Moves to the next start element, end element or text that is not white
    // space; false (with m_error set) on malformed XML or text out of place.
    bool nextSignificant()
    {
        while (true) {
            m_xml.readNext();
            if (m_xml.hasError()) {
                setXmlError();
                return false;
            }
            if (m_xml.atEnd() || m_xml.isEndDocument()) {
                m_error = makeError(MalformedXml, QStringLiteral("Unexpected end of document"));
                return false;
            }
            if (ignorable())
                continue;
            if (m_xml.isCharacters()) {
                m_error = makeError(InvalidStructure,
                                    QStringLiteral("Text where an element belongs (line %1)")
                                        .arg(m_xml.lineNumber()));
                return false;
            }
            return true;
        }
    }

    void setXmlError()
    {
        m_error = makeError(MalformedXml, QStringLiteral("Malformed XML at line %1: %2")
                                              .arg(m_xml.lineNumber())
                                              .arg(m_xml.errorString()));
    }

    // The text of a leaf element; refuses child elements.
    bool readText(QString &text)
    {
        text.clear();
        while (true) {
            m_xml.readNext();
            if (m_xml.hasError()) {
                setXmlError();
                return false;
            }
            if (m_xml.isEndElement())
                return true;
            // The text of one leaf can arrive in several pieces, for example around a comment, so
            // they are joined until the end element: a<!-- x -->b gives "ab".
            if (m_xml.isCharacters())
                text += m_xml.text();
            else if (m_xml.isStartElement()) {
                m_error = makeError(InvalidStructure,
                                    QStringLiteral("<%1> inside a text element").arg(m_xml.name()));
                return false;
            } else if (m_xml.atEnd()) {
                m_error = makeError(MalformedXml, QStringLiteral("Unexpected end of document"));
                return false;
            }
            // Comments and processing instructions inside a leaf are ignored.
        }
    }

    // Quotes at most 64 characters of the offending text, which keeps the message short for a
    // large data block. Returns false so that callers can return its result directly.
    bool invalid(const QString &what, const QString &text)
    {
        m_error = makeError(InvalidValue, QStringLiteral("Invalid %1 '%2' at line %3")
                                              .arg(what, text.left(64))
                                              .arg(m_xml.lineNumber()));
        return false;
    }

    // Reads the value whose start element is current, up to its end element.
    bool readValue(QVariant &out, int depth)
    {
        // The root value has depth 0 and each container adds one, so a value at depth 256 is still
        // read and one at 257 is refused. The test comes before any recursion.
        if (depth > kMaxDepth) {
            m_error = makeError(InvalidStructure, QStringLiteral("Nesting too deep"));
            return false;
        }
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("dict"))
            return readDict(out, depth);
        if (name == QLatin1String("array"))
            return readArray(out, depth);
        // The text is read even for an empty <true/>, because that is what moves the cursor to the
        // end element callers expect. White space inside is tolerated, other text is not.
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            QString text;
            if (!readText(text))
                return false;
            if (!text.trimmed().isEmpty())
                return invalid(QStringLiteral("boolean"), text);
            out = QVariant(name == QLatin1String("true"));
            return true;
        }

        const bool known = name == QLatin1String("string") || name == QLatin1String("integer")
            || name == QLatin1String("real") || name == QLatin1String("data")
            || name == QLatin1String("date");
        // Unknown names are refused before their content is read, so the error names the element
        // itself and not something inside it.
        if (!known) {
            m_error = makeError(UnknownElement, QStringLiteral("Unknown element <%1> at line %2")
                                                    .arg(name)
                                                    .arg(m_xml.lineNumber()));
            return false;
        }
        QString text;
        if (!readText(text))
            return false;

        // Strings keep their white space exactly as written; the types below are parsed from
        // trimmed text.
        if (name == QLatin1String("string")) {
            out = QVariant(text);
            return true;
        }
        const QString trimmed = text.trimmed();
        if (name == QLatin1String("integer")) {
            // ok stays false when the pattern does not match, so one check covers both a wrong
            // shape and overflow: 9223372036854775808 has the right shape but is one above the
            // qint64 maximum, and is refused.
            bool ok = false;
            const qint64 v = integerFormat().match(trimmed).hasMatch() ? trimmed.toLongLong(&ok, 10) : 0;
            if (!ok)
                return invalid(QStringLiteral("integer"), text);
            out = QVariant::fromValue<qint64>(v);
            return true;
        }
        if (name == QLatin1String("real")) {
            // Compared in lower case, so "NaN" and "+Infinity" are read as well as the lower-case
            // forms writeValue() emits.
            const QString lower = trimmed.toLower();
            if (lower == QLatin1String("nan")) {
                out = QVariant(std::nan(""));
                return true;
            }
            if (lower == QLatin1String("+infinity") || lower == QLatin1String("infinity")
                || lower == QLatin1String("inf") || lower == QLatin1String("+inf")) {
                out = QVariant(HUGE_VAL);
                return true;
            }
            if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf")) {
                out = QVariant(-HUGE_VAL);
                return true;
            }
            bool ok = false;
            double v = realFormat().match(trimmed).hasMatch() ? trimmed.toDouble(&ok) : 0.0;
            if (!ok)
                return invalid(QStringLiteral("real"), text);
            if (v == 0.0 && trimmed.startsWith(QLatin1Char('-')))
                v = -0.0; // the text conversion drops the sign of zero
            out = QVariant(v);
            return true;
        }
        if (name == QLatin1String("data")) {
            QByteArray compact;
            // Base64 in a property list is often wrapped and indented, and the strict decoder
            // below would stop at the white space, so it is taken out first. A character outside
            // Latin-1 turns into a zero byte, which the decoder refuses.
            for (const QChar c : text) {
                if (!c.isSpace())
                    compact.append(c.toLatin1());
            }
            const auto decoded =
                QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return invalid(QStringLiteral("data"), text);
            out = QVariant(*decoded);
            return true;
        }
        // date
        QDateTime date;
        // A text of the wrong shape leaves date default-constructed and therefore invalid, so it
        // fails the same check as an impossible day such as 2024-02-30T00:00:00Z, which does match
        // the pattern.
        if (dateFormat().match(trimmed).hasMatch())
            date = QDateTime::fromString(trimmed, Qt::ISODate);
        if (!date.isValid())
            return invalid(QStringLiteral("date"), text);
        out = QVariant(date.toUTC());
        return true;
    }

    // Entered with <array> current. Each readValue() call uses up its item's end element, so an
    // end element seen by this loop is the array's own. out is assigned only on success.
    bool readArray(QVariant &out, int depth)
    {
        QVariantList list;
        while (true) {
            if (!nextSignificant())
                return false;
            if (m_xml.isEndElement())
                break;
            QVariant item;
            if (!readValue(item, depth + 1))
                return false;
            list.append(item);
        }
        out = QVariant(list);
        return true;
    }

    // Entered with <dict> current; each turn takes one key and one value. For
    // <dict><key>a</key><integer>1</integer></dict> the first turn reads "a", moves on to
    // <integer> and stores 1; the second meets </dict> and ends the loop. QVariantMap sorts by
    // key, so the order of the document is lost.
    bool readDict(QVariant &out, int depth)
    {
        QVariantMap map;
        while (true) {
            if (!nextSignificant())
                return false;
            if (m_xml.isEndElement())
                break;
            if (m_xml.name() != QLatin1String("key")) {
                m_error = makeError(InvalidStructure, QStringLiteral("<%1> where a <key> belongs at line %2")
                                                          .arg(m_xml.name())
                                                          .arg(m_xml.lineNumber()));
                return false;
            }
            QString key;
            if (!readText(key))
                return false;
            // Tested before the value is read, because insert() would silently replace the earlier
            // entry.
            if (map.contains(key)) {
                m_error = makeError(DuplicateKey, QStringLiteral("Duplicate key '%1'").arg(key.left(64)));
                return false;
            }
            if (!nextSignificant())
                return false;
            // An end element at this point is the dict closing straight after a key, as in
            // <dict><key>a</key></dict>.
            if (!m_xml.isStartElement()) {
                m_error = makeError(InvalidStructure, QStringLiteral("Key '%1' has no value").arg(key.left(64)));
                return false;
            }
            QVariant value;
            if (!readValue(value, depth + 1))
                return false;
            map.insert(key, value);
        }
        out = QVariant(map);
        return true;
    }

    Result<QVariant> fail() const { return Result<QVariant>::failure(m_error); }

    QXmlStreamReader m_xml;
    Error m_error;
};

// ---------------------------------------------------------------- writing

} // namespace

// Walks UTF-16 units, not characters. A character above U+FFFF takes two units, a high surrogate
// and then a low one; the pair is accepted together and the extra step skips its low half, which
// the next test would otherwise take for a lone surrogate. An empty text passes.
bool canHoldText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

namespace {

// Writes straight into the caller's byte array, which has to outlive the writer. After a failure
// that array holds part of a document, so only the returned Result counts.
class Writer {
public:
    explicit Writer(QByteArray *out) : m_xml(out) {}

    // out must be the same array the constructor was given, since the result is copied from it
    // once the document is closed.
    Result<QByteArray> run(const QVariant &value, QByteArray *out)
    {
        m_xml.writeStartDocument();
        m_xml.writeCharacters(QStringLiteral("\n"));
        m_xml.writeDTD(QStringLiteral(
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        m_xml.writeCharacters(QStringLiteral("\n"));
        m_xml.writeStartElement(QStringLiteral("plist"));
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        if (!writeValue(value, 0))
            return Result<QByteArray>::failure(m_error);
        m_xml.writeCharacters(QStringLiteral("\n"));
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
        if (m_xml.hasError())
            return Result<QByteArray>::failure(
                makeError(UnsupportedType, QStringLiteral("The value cannot be written as XML")));
        return Result<QByteArray>::success(*out);
    }

private:
    // Depth 0 gives a bare line feed, depth 2 a line feed and two tabs. This belongs between
    // elements only, where the reader skips white space; inside a <string> it would become part of
    // the value.
    void newline(int depth)
    {
        m_xml.writeCharacters(QStringLiteral("\n") + QString(depth, QLatin1Char('\t')));
    }

    bool text(const QString &value)
    {
        if (!canHoldText(value)) {
            m_error = makeError(UnsupportedType,
                                QStringLiteral("A text holds a character XML cannot carry"));
            return false;
        }
        // A carriage return would come back as a line feed; keep it as a reference.
        const QStringList parts = value.split(QLatin1Char('\r'));
        // A reference goes between neighbouring parts: "a\rb" splits into "a" and "b" with one
        // between them, and "\r\r" splits into three empty parts, which gives two references and
        // no other text.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                m_xml.writeEntityReference(QStringLiteral("#13"));
            if (!parts.at(i).isEmpty())
                m_xml.writeCharacters(parts.at(i));
        }
        return true;
    }

    // escape is set for strings and dict keys, whose content comes from the caller and has to pass
    // canHoldText(). Numbers, dates and base64 are built here from plain ASCII and skip that.
    // Markup characters such as & are escaped either way by writeCharacters().
    bool leaf(int depth, const QString &element, const QString &value, bool escape = false)
    {
        newline(depth);
        m_xml.writeStartElement(element);
        if (escape) {
            if (!text(value))
                return false;
        } else {
            m_xml.writeCharacters(value);
        }
        m_xml.writeEndElement();
        return true;
    }

    // Goes by the exact type the variant stores and tries no conversion, so a QUrl is refused and
    // not written as a string. The depth limit is the reader's, which keeps the nesting of any
    // written document readable.
    bool writeValue(const QVariant &value, int depth)
    {
        if (depth > kMaxDepth) {
            m_error = makeError(UnsupportedType, QStringLiteral("Nesting too deep"));
            return false;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
            newline(depth);
            m_xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            return true;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return leaf(depth, QStringLiteral("integer"), QString::number(value.toLongLong()));
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong v = value.toULongLong();
            // The reader parses integers as qint64, so a larger unsigned value could not be read
            // back; 9223372036854775807 is the greatest one written.
            if (v > qulonglong(std::numeric_limits<qint64>::max())) {
                m_error = makeError(UnsupportedType, QStringLiteral("Integer out of range"));
                return false;
            }
            return leaf(depth, QStringLiteral("integer"), QString::number(v));
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            // A float is widened first and gets the digits of the double, so 0.1f is written as
            // 0.10000000149011612.
            const double v = value.toDouble();
            QString t;
            // These values need words because the reader's pattern knows only digits. Negative
            // zero is found by its sign bit, as it compares equal to 0.0. Other numbers use the
            // shortest digits that read back as the same double.
            if (std::isnan(v))
                t = QStringLiteral("nan");
            else if (std::isinf(v))
                t = v > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
            else if (v == 0.0 && std::signbit(v))
                t = QStringLiteral("-0.0");
            else
                t = QString::number(v, 'g', QLocale::FloatingPointShortest);
            return leaf(depth, QStringLiteral("real"), t);
        }
        case QMetaType::QString:
            return leaf(depth, QStringLiteral("string"), value.toString(), true);
        case QMetaType::QByteArray:
            return leaf(depth, QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) {
                m_error = makeError(UnsupportedType, QStringLiteral("Invalid date"));
                return false;
            }
            // Converting to UTC makes the ISO text end in Z, which dateFormat() insists on.
            return leaf(depth, QStringLiteral("date"), date.toUTC().toString(Qt::ISODate));
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            newline(depth);
            if (list.isEmpty()) {
                m_xml.writeEmptyElement(QStringLiteral("array"));
                return true;
            }
            m_xml.writeStartElement(QStringLiteral("array"));
            for (const QVariant &item : list) {
                if (!writeValue(item, depth + 1))
                    return false;
            }
            newline(depth);
            m_xml.writeEndElement();
            return true;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            const QVariantMap map = value.toMap(); // sorted keys: stable output
            newline(depth);
            if (map.isEmpty()) {
                m_xml.writeEmptyElement(QStringLiteral("dict"));
                return true;
            }
            m_xml.writeStartElement(QStringLiteral("dict"));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                // Key and value are siblings at the same depth; only their order ties them
                // together, so nothing may be written between the two calls.
                if (!leaf(depth + 1, QStringLiteral("key"), it.key(), true))
                    return false;
                if (!writeValue(it.value(), depth + 1))
                    return false;
            }
            newline(depth);
            m_xml.writeEndElement();
            return true;
        }
        // An invalid QVariant ends up here too, and its missing type name is reported as "null".
        // Failures pass up through the containers, so one such value anywhere in the tree fails
        // the whole write.
        default:
            m_error = makeError(UnsupportedType, QStringLiteral("A value of type %1 has no property-list form")
                                                     .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "null")));
            return false;
        }
    }

    QXmlStreamWriter m_xml;
    Error m_error;
};

} // namespace

Result<QVariant> read(const QByteArray &xml)
{
    return Reader(xml).run();
}

// Only a failed open gives FileError. An empty file opens normally and then fails in read() as
// MalformedXml.
Result<QVariant> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QVariant>::failure(
            makeError(FileError, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())));
    return read(file.readAll());
}

Result<QByteArray> write(const QVariant &value)
{
    QByteArray out;
    Writer writer(&out);
    return writer.run(value, &out);
}

// The value is serialised before the file is touched, so one that cannot be written leaves an
// existing target as it was.
Result<void> writeFile(const QString &path, const QVariant &value)
{
    const auto bytes = write(value);
    if (!bytes)
        return Result<void>::failure(bytes.error());
    const auto written = AtomicFile::write(path, bytes.value());
    if (!written) {
        // Moves the file layer's error into this domain but keeps its description and details, so
        // callers have one set of codes to handle.
        Error error = written.error();
        error.domain = QString::fromLatin1(kErrorDomain);
        error.code = FileError;
        return Result<void>::failure(error);
    }
    return Result<void>::success();
}

} // namespace vtt::PropertyList
