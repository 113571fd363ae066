/*
 * Builds the requests that windows send to the active flow and renders them as text for the log. A
 * factory with an argument moves it into the one member that belongs to its case; the other
 * payload members stay empty, so a receiver has to look at kind() before it picks an accessor.
 * description() makes the same match between case and member, and name() supplies the case's text
 * from a table.
 */
#include "foundation/NavigationAction.h"

#include <array>

namespace vtt {

// Shared by the seven cases whose payload is an item. An empty optional is stored as it is, so a
// request without an item stays distinguishable from one with it.
NavigationAction NavigationAction::withTrov(Case kind, std::optional<Trov> trov)
{
    NavigationAction action(kind);
    action.m_trov = std::move(trov);
    return action;
}

NavigationAction NavigationAction::openLatexEditor(std::optional<Trov> trov)
{
    return withTrov(Case::openLatexEditor, std::move(trov));
}

NavigationAction NavigationAction::openMarkdownEditor(std::optional<Trov> trov)
{
    return withTrov(Case::openMarkdownEditor, std::move(trov));
}

NavigationAction NavigationAction::openCanvas(std::optional<Trov> trov)
{
    return withTrov(Case::openCanvas, std::move(trov));
}

NavigationAction NavigationAction::recognizeCanvas(DrawnStackV3 stack)
{
    NavigationAction action(Case::recognizeCanvas);
    action.m_stack = std::move(stack);
    return action;
}

NavigationAction NavigationAction::create(Trov trov)
{
    return withTrov(Case::create, std::move(trov));
}

NavigationAction NavigationAction::openSearchList(QString query)
{
    NavigationAction action(Case::openSearchList);
    action.m_query = std::move(query);
    return action;
}

NavigationAction NavigationAction::openTrov(Trov trov)
{
    return withTrov(Case::openTrov, std::move(trov));
}

NavigationAction NavigationAction::deleteTrov(Trov trov)
{
    return withTrov(Case::deleteTrov, std::move(trov));
}

NavigationAction NavigationAction::openSearchedTrov(Trov trov)
{
    return withTrov(Case::openSearchedTrov, std::move(trov));
}

// The closure is only stored here, and an empty one is stored too, so test pageCompletion() before
// calling it.
NavigationAction NavigationAction::requestNextPage(PageCompletion completion)
{
    NavigationAction action(Case::requestNextPage);
    action.m_pageCompletion = std::move(completion);
    return action;
}

NavigationAction NavigationAction::openTrovWebURL(QUrl url)
{
    NavigationAction action(Case::openTrovWebURL);
    action.m_url = std::move(url);
    return action;
}

// Fills the same member as openTrovWebURL, so url() alone does not tell the two apart.
NavigationAction NavigationAction::openFolder(QUrl url)
{
    NavigationAction action(Case::openFolder);
    action.m_url = std::move(url);
    return action;
}

NavigationAction NavigationAction::deleteAll(DeleteAllCompletion completion)
{
    NavigationAction action(Case::deleteAll);
    action.m_deleteAllCompletion = std::move(completion);
    return action;
}

NavigationAction NavigationAction::didGetApiError(Error error)
{
    NavigationAction action(Case::didGetApiError);
    action.m_error = std::move(error);
    return action;
}

NavigationAction NavigationAction::plain(Case kind)
{
    // The comparison works because the payload cases come first in the enum; hasPayload() relies
    // on the same border.
    Q_ASSERT(kind >= Case::takeScreenshot);
    return NavigationAction(kind);
}

QString NavigationAction::name(Case kind)
{
    // The position is the case value: a new case needs its name at the same place here and a
    // larger caseCount, or later names shift.
    static const std::array<const char *, caseCount> names = {
        "openLatexEditor", "openMarkdownEditor", "openCanvas", "recognizeCanvas", "create", "openSearchList",
        "openTrov", "deleteTrov", "openSearchedTrov", "requestNextPage", "openTrovWebURL", "openFolder",
        "deleteAll", "didGetApiError", "takeScreenshot", "uploadImage", "openEditor", "backFromCanvas",
        "popOutCanvas", "openList", "sync", "upgradeAccount", "enableProExtraUsage", "enableOrgExtraUsage",
        "openTerms", "openUserGuide", "openAccountBillingUserGuide", "openFeedback", "openTrovWebHome",
        "inviteFriends", "pdfConversion", "pdfList", "willOpenFileWindow", "didCLoseFileWindow", "willOpenMenu",
        "didCLoseMenu", "closePDFTab", "attachWindow"};
    // A negative value becomes huge in the unsigned cast, so one comparison rejects both ends and
    // gives an empty string.
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

QString NavigationAction::description() const
{
    const QString caseName = name(m_case);
    // An item with id 12 and localId 3 reads "id: 12, localId: 3"; no item reads "nil".
    const auto item = [this] {
        if (!m_trov)
            return QStringLiteral("nil");
        QString text = QStringLiteral("id: ") + m_trov->id;
        if (m_trov->localId)
            text += QStringLiteral(", localId: ") + *m_trov->localId;
        return text;
    };
    QString payload;
    switch (m_case) {
    case Case::openLatexEditor:
    case Case::openMarkdownEditor:
    case Case::openCanvas:
    case Case::create:
    case Case::openTrov:
    case Case::deleteTrov:
    case Case::openSearchedTrov:
        payload = item();
        break;
    case Case::recognizeCanvas:
        payload = QStringLiteral("stack: DrawnStackV3");
        break;
    case Case::openSearchList:
        payload = QStringLiteral("query: \"") + m_query + QLatin1Char('"');
        break;
    // A function has no text to show. With the outer parentheses added below, the result is
    // "deleteAll((Function))".
    case Case::requestNextPage:
    case Case::deleteAll:
        payload = QStringLiteral("(Function)");
        break;
    case Case::openTrovWebURL:
    case Case::openFolder:
        // Without query and fragment: they may carry personal data.
        payload = QStringLiteral("url: ") + m_url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        break;
    // Shows the domain and code but leaves out the error's description.
    case Case::didGetApiError:
        payload = QStringLiteral("error: ") + (m_error ? m_error->domain + QLatin1Char(' ') + QString::number(m_error->code)
                                                       : QStringLiteral("nil"));
        break;
    // Plain cases return without parentheses. A payload case missing from this switch would land
    // here too, and its payload would not be logged.
    default:
        return caseName;
    }
    return caseName + QLatin1Char('(') + payload + QLatin1Char(')');
}

} // namespace vtt
