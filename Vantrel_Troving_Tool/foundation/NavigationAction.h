#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "foundation/DrawnStackV3.h"
#include "foundation/Trov.h"
#include "platform/Result.h"

class QMenu;

namespace vtt {

// A request that a window of the signed-in state sends up to the active flow
// (show the history, open this item, a file panel is about to open, ...).
// Windows never act on it themselves: the presenter forwards it and the flow
// decides. A value; the case index is the declaration order.
class NavigationAction {
public:
    enum class Case {
        // with a payload
        openLatexEditor = 0,
        openMarkdownEditor = 1,
        openCanvas = 2,
        recognizeCanvas = 3,
        create = 4,
        openSearchList = 5,
        openTrov = 6,
        deleteTrov = 7,
        openSearchedTrov = 8,
        requestNextPage = 9,
        openTrovWebURL = 10,
        openFolder = 11,
        deleteAll = 12,
        didGetApiError = 13,
        // plain
        takeScreenshot = 14,
        uploadImage = 15,
        openEditor = 16,
        backFromCanvas = 17,
        popOutCanvas = 18,
        openList = 19,
        sync = 20,
        upgradeAccount = 21,
        enableProExtraUsage = 22,
        enableOrgExtraUsage = 23,
        openTerms = 24,
        openUserGuide = 25,
        openAccountBillingUserGuide = 26,
        openFeedback = 27,
        openTrovWebHome = 28,
        inviteFriends = 29,
        pdfConversion = 30,
        pdfList = 31,
        willOpenFileWindow = 32,
        didCLoseFileWindow = 33,
        willOpenMenu = 34,
        didCLoseMenu = 35,
        closePDFTab = 36,
        attachWindow = 37,
    };
    static constexpr int caseCount = 38;

    // Called once the next history page is loaded.
    using PageCompletion = std::function<void()>;
    // Called with nothing on success, or the error.
    using DeleteAllCompletion = std::function<void(const std::optional<Error> &)>;

    // --- cases with a payload
    static NavigationAction openLatexEditor(std::optional<Trov> trov);
    static NavigationAction openMarkdownEditor(std::optional<Trov> trov);
    static NavigationAction openCanvas(std::optional<Trov> trov);
    static NavigationAction recognizeCanvas(DrawnStackV3 stack);
    static NavigationAction create(Trov trov);
    static NavigationAction openSearchList(QString query);
    static NavigationAction openTrov(Trov trov);
    static NavigationAction deleteTrov(Trov trov);
    static NavigationAction openSearchedTrov(Trov trov);
    static NavigationAction requestNextPage(PageCompletion completion);
    static NavigationAction openTrovWebURL(QUrl url);
    static NavigationAction openFolder(QUrl url);
    static NavigationAction deleteAll(DeleteAllCompletion completion);
    static NavigationAction didGetApiError(Error error);
    // --- plain cases (any case from takeScreenshot on; a case with a payload
    // made here carries an empty one)
    static NavigationAction plain(Case kind);

    Case kind() const { return m_case; }
    bool hasPayload() const { return m_case < Case::takeScreenshot; }
    // The item of the item cases (optional for the two editors and the canvas).
    const std::optional<Trov> &trov() const { return m_trov; }
    const std::optional<DrawnStackV3> &stack() const { return m_stack; }
    // The query of openSearchList.
    const QString &query() const { return m_query; }
    // The address of openTrovWebURL and openFolder.
    const QUrl &url() const { return m_url; }
    const PageCompletion &pageCompletion() const { return m_pageCompletion; }
    const DeleteAllCompletion &deleteAllCompletion() const { return m_deleteAllCompletion; }
    const std::optional<Error> &error() const { return m_error; }

    // The case's name as the code spells it ("didCLoseMenu").
    static QString name(Case kind);
    // The case with its payload, as the navigation log shows it:
    // "openTrov(id: 12)", "openSearchList(query: \"x\")", "takeScreenshot".
    // Items appear by their ids only; closures and drawings by their kind.
    QString description() const;

private:
    explicit NavigationAction(Case kind) : m_case(kind) {}
    static NavigationAction withTrov(Case kind, std::optional<Trov> trov);

    Case m_case;
    std::optional<Trov> m_trov;
    std::optional<DrawnStackV3> m_stack;
    QString m_query;
    QUrl m_url;
    PageCompletion m_pageCompletion;
    DeleteAllCompletion m_deleteAllCompletion;
    std::optional<Error> m_error;
};

// The active flow as the presenters reach it: the status menu that windows
// pop up from their menu buttons, and the handler of their requests. The
// signed-out flow ignores every request.
class ContainerViewNavigationActionDelegate {
public:
    virtual ~ContainerViewNavigationActionDelegate() = default;
    virtual QMenu *mainMenu() const = 0;
    virtual void handleNavigationAction(const NavigationAction &action) = 0;
};

} // namespace vtt
