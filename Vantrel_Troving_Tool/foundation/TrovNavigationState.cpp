/*
 * Builds navigation values and compares them. The factories set the case through the private
 * constructor and fill just the payload member that case uses, leaving the others at their
 * defaults. Equality compares the cases first, then looks at that member alone.
 */
#include "foundation/TrovNavigationState.h"

namespace vtt {

TrovNavigationState TrovNavigationState::withTrov(Case kind, std::optional<Trov> trov)
{
    TrovNavigationState state(kind);
    state.m_trov = std::move(trov);
    return state;
}

TrovNavigationState TrovNavigationState::withError(Case kind, VantrelApiError error)
{
    TrovNavigationState state(kind);
    state.m_error = std::move(error);
    return state;
}

TrovNavigationState TrovNavigationState::searchList(QString query)
{
    TrovNavigationState state(Case::searchList);
    state.m_query = std::move(query);
    return state;
}

bool TrovNavigationState::operator==(const TrovNavigationState &other) const
{
    if (m_case != other.m_case)
        return false;
    switch (m_case) {
    case Case::editorLatex:
    case Case::editorMarkdown:
    case Case::canvas:
        return m_trov == other.m_trov; // Trov equality is identity
    case Case::searchList:
        return m_query == other.m_query;
    case Case::maxLimitPaywall:
    case Case::rateLimitWarning:
        // Both sides need an error. Two notices whose errors share a type are equal even if the
        // rest of the errors differs.
        return m_error && other.m_error && m_error->type == other.m_error->type;
    case Case::initial:
    case Case::editor:
    case Case::list:
    case Case::pdfConversion:
    case Case::pdfList:
        break;
    }
    return true;
}

} // namespace vtt
