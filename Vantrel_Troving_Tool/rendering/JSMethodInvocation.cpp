/*
 * Builds the JavaScript text for each call into the renderer page. The factories, most of them
 * generated by macros, store a case with the arguments it uses and leave the others at their
 * defaults; script() then picks the page function by case and writes those arguments into the
 * call. Text for setText and setLatex is escaped for a single-quoted literal, while addResultJson,
 * setLatexList and fromSerializedJson insert theirs unquoted, so it must already be a JavaScript
 * expression.
 */
#include "rendering/JSMethodInvocation.h"

#include <algorithm>


namespace vtt {

namespace {

// Spells a bool as a JavaScript literal, for call arguments as well as option values.
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// Works in one pass over the UTF-16 units, so a backslash added for one character is not escaped
// again. The text \frac becomes \\frac, and it's becomes it\'s. Characters stored as surrogate
// pairs pass through unit by unit, unchanged.
QString escapeCommon(const QString &text, bool keepLineBreaks)
{
    QString out;
    // Leaves room for a few escapes; the string still grows if more are needed.
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\'': out += QLatin1String("\\'"); break;
        case '\n':
            // A raw line feed may not stand inside a quoted literal. When breaks are not kept, no
            // space takes their place: a, line feed, b gives ab.
            if (keepLineBreaks)
                out += QLatin1String("\\n");
            break;
        // A raw carriage return ends the string literal and breaks the script.
        case '\r':
            if (keepLineBreaks)
                out += QLatin1String("\\r");
            break;
        // Line terminators too in older engines; harmless as escapes.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default: out += ch;
        }
    }
    return out;
}

// Sets `bodyProperty` of the page's body to the colour, then runs the same
// statement on every table cell and row: the element, `before`, the colour
// and `after`.
QString tableColorScript(const QString &color, const QString &bodyProperty, const QString &before,
                         const QString &after)
{
    // The loops write "cell" or "row" directly in front of this statement, so `before` has to
    // start with a dot. For a background of #ffffffff the cell loop runs
    // cell.style.backgroundColor = '#ffffffff'.
    const QString statement = before + color + after;
    return QStringLiteral("document.body.style.") + bodyProperty + QStringLiteral(" = '") + color
           + QStringLiteral("'; var tds = document.querySelectorAll('td'); for (let cell of tds) { cell") + statement
           + QStringLiteral("}; var trs = document.querySelectorAll('tr'); for (let row of trs) { row") + statement
           + QStringLiteral("};");
}

} // namespace

// The name serves as both factory and enumerator, so the two must be spelled alike.
#define VTT_SIMPLE_CASE(name)                                                                                          \
    JSMethodInvocation JSMethodInvocation::name() { return JSMethodInvocation(Case::name); }

VTT_SIMPLE_CASE(getFormats)
VTT_SIMPLE_CASE(newImageProcessing)
VTT_SIMPLE_CASE(getLatexListJson)
VTT_SIMPLE_CASE(requestLatexShareLink)
VTT_SIMPLE_CASE(serializeToJson)
VTT_SIMPLE_CASE(clearWebview)
VTT_SIMPLE_CASE(getWidth)
VTT_SIMPLE_CASE(getHeight)
VTT_SIMPLE_CASE(isRendered)
VTT_SIMPLE_CASE(disableScrolling)
#undef VTT_SIMPLE_CASE

#define VTT_TEXT_CASE(name)                                                                                            \
    JSMethodInvocation JSMethodInvocation::name(Text text) { return JSMethodInvocation(Case::name, std::move(text)); }

VTT_TEXT_CASE(addResultJson)
VTT_TEXT_CASE(setLatex)
VTT_TEXT_CASE(setLatexList)
VTT_TEXT_CASE(fromSerializedJson)
VTT_TEXT_CASE(setBackgroundColor)
VTT_TEXT_CASE(setFontColor)
#undef VTT_TEXT_CASE

#define VTT_SET_TEXT_CASE(name)                                                                                        \
    JSMethodInvocation JSMethodInvocation::name(Text text, FormatKinds formats, bool copyButtonEnabled)                \
    {                                                                                                                  \
        return JSMethodInvocation(Case::name, std::move(text), std::move(formats), copyButtonEnabled);                 \
    }

VTT_SET_TEXT_CASE(setText)
VTT_SET_TEXT_CASE(setTextCenterAlignment)
VTT_SET_TEXT_CASE(setTextLeftAlignment)
VTT_SET_TEXT_CASE(setTextRightAlignment)
#undef VTT_SET_TEXT_CASE

#define VTT_FLAG_CASE(name)                                                                                            \
    JSMethodInvocation JSMethodInvocation::name(bool on) { return JSMethodInvocation(Case::name, {}, {}, on); }

VTT_FLAG_CASE(setReplaceLatex)
VTT_FLAG_CASE(setWriteMode)
VTT_FLAG_CASE(setShowDelete)
#undef VTT_FLAG_CASE

JSMethodInvocation JSMethodInvocation::setFontSize(int size)
{
    // The text stays absent and the flag false; they are passed only to reach the number, which is
    // the last parameter.
    return JSMethodInvocation(Case::setFontSize, {}, {}, false, size);
}

JSMethodInvocation JSMethodInvocation::setMaxWidth(int width, bool flag)
{
    // The constructor takes the flag before the number, so the two arguments swap places here.
    return JSMethodInvocation(Case::setMaxWidth, {}, {}, flag, width);
}

QString JSMethodInvocation::escapedForSetText(const QString &text)
{
    // Line breaks are kept as escapes, so the page's string contains them again once the literal
    // is parsed.
    return escapeCommon(text, true);
}

QString JSMethodInvocation::escapedForSetLatex(const QString &text)
{
    return escapeCommon(text, false);
}

QString JSMethodInvocation::formatOptions(const FormatKinds &formats)
{
    // Looks for a format of the given kind anywhere in the list. Duplicates make no difference,
    // and an empty list gives false for each kind asked about.
    const auto has = [&formats](FormatType kind) {
        return flag(std::any_of(formats.begin(), formats.end(),
                                [kind](const TrovOutputFormatV2 &f) { return f.type == kind; }));
    };
    // Starts with a comma because it is appended straight after the previous argument. Only the
    // MathML, Word MathML, AsciiMath and TSV entries depend on the list; the others are fixed. A
    // list holding just a TSV format sets include_tsv to true and leaves the other three false.
    return QStringLiteral(", { include_mathml: ") + has(FormatType::mathML)
           + QStringLiteral(", include_mathml_word: ") + has(FormatType::mathMLWord)
           + QStringLiteral(", include_asciimath: ") + has(FormatType::asciiMath)
           + QStringLiteral(", include_latex: false, include_tsv: ") + has(FormatType::tsv)
           + QStringLiteral(", include_svg: ") + QStringLiteral("true")
           + QStringLiteral(", include_table_html: ") + QStringLiteral("true")
           + QStringLiteral(", include_smiles: true, include_cxsmiles: true}");
}

QString JSMethodInvocation::backgroundColorScript(const QString &c)
{
    // The quote opened at the end of `before` is closed by `after`, with the colour between them.
    return tableColorScript(c, QStringLiteral("backgroundColor"), QStringLiteral(".style.backgroundColor = '"),
                            QStringLiteral("'"));
}

QString JSMethodInvocation::fontColorScript(const QString &c)
{
    // The body gets the text colour, but cells and rows get it as their border colour. setProperty
    // is used because a plain style assignment cannot carry the important priority; `after` also
    // closes its parenthesis.
    return tableColorScript(c, QStringLiteral("color"), QStringLiteral(".style.setProperty('border-color', '"),
                            QStringLiteral("', 'important') "));
}

QString JSMethodInvocation::script() const
{
    const auto copyObject = [this] {
        return m_flag ? QStringLiteral(", {copyButtonEnabled: true}") : QStringLiteral(", {copyButtonEnabled: false}");
    };
    // Shared by the four setText cases. The text x with left alignment starts as
    // window.setText('x', 'left' , { include_mathml: and ends with the copy button object. Without
    // an alignment the options object moves up to second argument. The gap only varies the spaces,
    // which mean nothing to JavaScript.
    const auto setTextScript = [&](const QString &alignment, const QString &gap) {
        if (!m_text)
            return QString();
        return QStringLiteral("window.setText('") + escapedForSetText(*m_text) + QLatin1Char('\'') + alignment
               + QLatin1Char(' ') + formatOptions(m_formats) + gap + copyObject() + QStringLiteral(");");
    };
    // There is no default branch, so a new case needs its own line here; otherwise it falls
    // through to the empty script at the end.
    switch (m_case) {
    case Case::addResultJson:
        return m_text ? QStringLiteral("addResultJson(") + *m_text + QStringLiteral(");") : QString();
    case Case::setLatex:
        return m_text ? QStringLiteral("window.setLatex('") + escapedForSetLatex(*m_text) + QStringLiteral("');")
                      : QString();
    case Case::setText: return setTextScript(QString(), QStringLiteral("  "));
    case Case::setTextCenterAlignment: return setTextScript(QStringLiteral(", 'center'"), QStringLiteral(" "));
    case Case::setTextLeftAlignment: return setTextScript(QStringLiteral(", 'left'"), QStringLiteral(" "));
    case Case::setTextRightAlignment: return setTextScript(QStringLiteral(", 'right'"), QStringLiteral("  "));
    case Case::setLatexList:
        return m_text ? QStringLiteral("window.setLatexList(") + *m_text + QStringLiteral(");") : QString();
    case Case::setReplaceLatex: return QStringLiteral("setReplaceLatex(") + flag(m_flag) + QStringLiteral(");");
    case Case::setWriteMode: return QStringLiteral("setWriteMode(") + flag(m_flag) + QStringLiteral(");");
    case Case::fromSerializedJson:
        return m_text ? QStringLiteral("fromSerializedJson(") + *m_text + QStringLiteral(");") : QString();
    case Case::setShowDelete: return QStringLiteral("window.setShowDelete(") + flag(m_flag) + QStringLiteral(");");
    case Case::setFontSize: return QStringLiteral("window.setFontSize(") + QString::number(m_number) + QStringLiteral(");");
    case Case::setBackgroundColor: return m_text ? backgroundColorScript(*m_text) : QString();
    case Case::setFontColor: return m_text ? fontColorScript(*m_text) : QString();
    case Case::setMaxWidth:
        // Width 50 with a true flag gives window.setMaxWidth('50vw', true); so the number is a
        // share of the viewport width.
        return QStringLiteral("window.setMaxWidth('") + QString::number(m_number) + QStringLiteral("vw', ")
               + flag(m_flag) + QStringLiteral(");");
    case Case::getFormats: return QStringLiteral("window.getFormats();");
    case Case::newImageProcessing: return QStringLiteral("newImageProcessing(0);");
    case Case::getLatexListJson: return QStringLiteral("getLatexListJson();");
    // Page functions do not always share the case's name: this one calls onShare, clearWebview
    // calls clear and disableScrolling calls clearMaxWidth.
    case Case::requestLatexShareLink: return QStringLiteral("onShare();");
    case Case::serializeToJson: return QStringLiteral("serializeToJson();");
    case Case::clearWebview: return QStringLiteral("clear();");
    case Case::getWidth: return QStringLiteral("window.equationWidth();");
    case Case::getHeight: return QStringLiteral("window.equationHeight();");
    case Case::isRendered: return QStringLiteral("window.isRendered();");
    case Case::disableScrolling: return QStringLiteral("window.clearMaxWidth();");
    }
    return QString();
}

bool JSMethodInvocation::operator==(const JSMethodInvocation &other) const
{
    // Compares the stored arguments and not the scripts. An absent text differs from an empty one,
    // and the same formats in another order make two calls unequal.
    return m_case == other.m_case && m_text == other.m_text && m_formats == other.m_formats && m_flag == other.m_flag
           && m_number == other.m_number;
}

} // namespace vtt
