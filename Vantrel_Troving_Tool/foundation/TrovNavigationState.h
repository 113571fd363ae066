#pragma once

#include <QString>
#include <optional>

#include "foundation/Trov.h"
#include "foundation/VantrelApiError.h"

namespace vtt {

// What the main window's navigation bar shows. A plain value.
class TrovNavigationState {
public:
    enum class Case {
        editorLatex,
        editorMarkdown,
        canvas,
        searchList,
        maxLimitPaywall,
        rateLimitWarning,
        initial,
        editor,
        list,
        pdfConversion,
        pdfList,
    };

    TrovNavigationState() : m_case(Case::initial) {}

    static TrovNavigationState editorLatex(std::optional<Trov> trov) { return withTrov(Case::editorLatex, std::move(trov)); }
    static TrovNavigationState editorMarkdown(std::optional<Trov> trov)
    {
        return withTrov(Case::editorMarkdown, std::move(trov));
    }
    static TrovNavigationState canvas(std::optional<Trov> trov) { return withTrov(Case::canvas, std::move(trov)); }
    static TrovNavigationState searchList(QString query);
    static TrovNavigationState maxLimitPaywall(VantrelApiError error) { return withError(Case::maxLimitPaywall, std::move(error)); }
    static TrovNavigationState rateLimitWarning(VantrelApiError error)
    {
        return withError(Case::rateLimitWarning, std::move(error));
    }
    static TrovNavigationState initial() { return TrovNavigationState(Case::initial); }
    static TrovNavigationState editor() { return TrovNavigationState(Case::editor); }
    static TrovNavigationState list() { return TrovNavigationState(Case::list); }
    static TrovNavigationState pdfConversion() { return TrovNavigationState(Case::pdfConversion); }
    static TrovNavigationState pdfList() { return TrovNavigationState(Case::pdfList); }

    Case kind() const { return m_case; }
    // editorLatex, editorMarkdown, canvas.
    const std::optional<Trov> &trov() const { return m_trov; }
    // searchList.
    const QString &query() const { return m_query; }
    // maxLimitPaywall, rateLimitWarning.
    const std::optional<VantrelApiError> &error() const { return m_error; }

    // Same case, and: the same item (or both none) for the editor and canvas
    // cases, the same query for searchList, errors of the same type for the
    // two notices.
    bool operator==(const TrovNavigationState &other) const;

private:
    explicit TrovNavigationState(Case kind) : m_case(kind) {}
    static TrovNavigationState withTrov(Case kind, std::optional<Trov> trov);
    static TrovNavigationState withError(Case kind, VantrelApiError error);

    Case m_case;
    std::optional<Trov> m_trov;
    QString m_query;
    std::optional<VantrelApiError> m_error;
};

} // namespace vtt
