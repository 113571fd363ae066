#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "foundation/TrovOutputFormatV2.h"

namespace vtt {

// One call into the renderer page. Its script() (also description()) is the
// JavaScript text to evaluate; building it has no side effect. A case whose
// text argument is absent gives the empty script.
// Of the formats of a setText call only their kinds matter.
class JSMethodInvocation {
public:
    enum class Case {
        addResultJson,
        setLatex,
        setText,
        setTextCenterAlignment,
        setTextLeftAlignment,
        setTextRightAlignment,
        setLatexList,
        setReplaceLatex,
        setWriteMode,
        fromSerializedJson,
        setShowDelete,
        setFontSize,
        setBackgroundColor,
        setFontColor,
        setMaxWidth,
        getFormats,
        newImageProcessing,
        getLatexListJson,
        requestLatexShareLink,
        serializeToJson,
        clearWebview,
        getWidth,
        getHeight,
        isRendered,
        disableScrolling,
    };

    using Text = std::optional<QString>;
    using FormatKinds = QList<TrovOutputFormatV2>;

    static JSMethodInvocation addResultJson(Text text);
    static JSMethodInvocation setLatex(Text text);
    static JSMethodInvocation setText(Text text, FormatKinds formats, bool copyButtonEnabled);
    static JSMethodInvocation setTextCenterAlignment(Text text, FormatKinds formats, bool copyButtonEnabled);
    static JSMethodInvocation setTextLeftAlignment(Text text, FormatKinds formats, bool copyButtonEnabled);
    static JSMethodInvocation setTextRightAlignment(Text text, FormatKinds formats, bool copyButtonEnabled);
    static JSMethodInvocation setLatexList(Text text);
    static JSMethodInvocation setReplaceLatex(bool on);
    static JSMethodInvocation setWriteMode(bool on);
    static JSMethodInvocation fromSerializedJson(Text text);
    static JSMethodInvocation setShowDelete(bool on);
    static JSMethodInvocation setFontSize(int size);
    static JSMethodInvocation setBackgroundColor(Text color);
    static JSMethodInvocation setFontColor(Text color);
    static JSMethodInvocation setMaxWidth(int width, bool flag);
    static JSMethodInvocation getFormats();
    static JSMethodInvocation newImageProcessing();
    static JSMethodInvocation getLatexListJson();
    static JSMethodInvocation requestLatexShareLink();
    static JSMethodInvocation serializeToJson();
    static JSMethodInvocation clearWebview();
    static JSMethodInvocation getWidth();
    static JSMethodInvocation getHeight();
    static JSMethodInvocation isRendered();
    static JSMethodInvocation disableScrolling();

    Case kind() const { return m_case; }
    QString script() const;
    QString description() const { return script(); }

    // The options object of the setText variants, from its leading comma to
    // its closing brace.
    static QString formatOptions(const FormatKinds &formats);

    // Text escaped for the page's single-quoted string literal: backslash,
    // apostrophe, line feed and carriage return (as \n and \r for setText;
    // removed for setLatex), U+2028 and U+2029.
    static QString escapedForSetText(const QString &text);
    static QString escapedForSetLatex(const QString &text);

    // Colours are texts of ColorPalette::hexStringWithAlpha ("#rrggbbaa").
    static QString backgroundColorScript(const QString &color);
    static QString fontColorScript(const QString &color);

    bool operator==(const JSMethodInvocation &other) const;

private:
    explicit JSMethodInvocation(Case c, Text text = {}, FormatKinds formats = {}, bool flag = false, int number = 0)
        : m_case(c), m_text(std::move(text)), m_formats(std::move(formats)), m_flag(flag), m_number(number)
    {
    }
    Case m_case;
    Text m_text;
    FormatKinds m_formats;
    bool m_flag = false;
    int m_number = 0;
};

} // namespace vtt
