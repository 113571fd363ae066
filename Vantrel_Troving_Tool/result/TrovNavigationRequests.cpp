// TrovNavigationViewController: the bar's requests, the search, the
// new-items dot and the embedded screens' requests.
#include "result/TrovNavigationViewController.h"

#include <QPushButton>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "result/TrovNavigationShared.h"
#include "store/TrovRemoteDataSource.h"

namespace vtt {

using namespace trovnavigation;

// --- requests ------------------------------------------------------------------------------------

void TrovNavigationViewController::raise(const NavigationAction &action) const
{
    // Without a completion the request is dropped silently, so callers need no check of their own.
    if (m_actionCompletion) {
        const NavigationActionCompletion completion = m_actionCompletion; // may be replaced while it runs
        completion(action);
    }
}

void TrovNavigationViewController::onTakeScreenshot()
{
    raise(NavigationAction::plain(Nav::takeScreenshot));
}

void TrovNavigationViewController::onUploadImage()
{
    raise(NavigationAction::plain(Nav::uploadImage));
}

void TrovNavigationViewController::onEditor()
{
    raise(NavigationAction::plain(Nav::openEditor));
}

void TrovNavigationViewController::onCanvas()
{
    // The bar's button has nothing to hand to the canvas, hence the empty optional.
    raise(NavigationAction::openCanvas(std::nullopt));
}

void TrovNavigationViewController::onList()
{
    // Text left in the field survives a visit to the editor, which only hides the field. The list
    // button then leads back to that search: with "abc" in the field it asks for the search list
    // of "abc", not for the plain list.
    const QString text = m_searchField ? m_searchField->text() : QString();
    raise(text.isEmpty() ? NavigationAction::plain(Nav::openList) : NavigationAction::openSearchList(text));
}

void TrovNavigationViewController::onPDFList()
{
    raise(NavigationAction::plain(Nav::pdfList));
}

void TrovNavigationViewController::onOpenTrovWeb()
{
    raise(NavigationAction::plain(Nav::openTrovWebHome));
}

void TrovNavigationViewController::onClosePDFTab()
{
    raise(NavigationAction::plain(Nav::closePDFTab));
}

void TrovNavigationViewController::onAttachWindow()
{
    raise(NavigationAction::plain(Nav::attachWindow));
}

void TrovNavigationViewController::onDeleteAll()
{
    // Takes the keyboard focus from the field that has it before the confirmation comes up, so
    // typing does not go on behind it. focusWidget() is null when nothing has the focus.
    if (QWidget *focused = view()->window()->focusWidget())
        focused->clearFocus();
    showRemoveAllTrovsConfirmation();
}

void TrovNavigationViewController::onClearEditor()
{
    // Undoable: a slip of the mouse does not cost the typed text.
    if (auto *editor = inputOf<TrovCreatorScreen>(m_editorViewController.get()))
        editor->clearEditorUndoably();
}

void TrovNavigationViewController::onChangeEditorType()
{
    // Changes the editor screen directly and raises no action, so m_state stays as it was.
    applyEditorRenderingMode();
}

void TrovNavigationViewController::onSearch()
{
    startSearch();
}

void TrovNavigationViewController::menuDidClick(QObject *sender)
{
    showMainMenu(sender);
}

void TrovNavigationViewController::showMainMenu(QObject *sender)
{
    // Both more buttons come through here, and the sender decides where the menu opens. A sender
    // that is no push button gives null and no menu.
    auto *button = qobject_cast<QPushButton *>(sender);
    if (!m_mainMenu || !button)
        return;
    // The point is in the button's own coordinates: for a button 32 high it is (0, 42), ten pixels
    // under the left bottom corner. popup() returns at once and does not wait for a choice.
    m_mainMenu->popup(button->mapToGlobal(QPoint(0, button->height() + 10)));
}

// --- search --------------------------------------------------------------------------------------

bool TrovNavigationViewController::isSearchPending() const
{
    return m_searchFieldTimer && m_searchFieldTimer->isValid();
}

void TrovNavigationViewController::invalidateSearchTimer()
{
    if (m_searchFieldTimer)
        m_searchFieldTimer->invalidate();
    m_searchFieldTimer.reset();
}

void TrovNavigationViewController::controlTextDidChange()
{
    // Text that the code itself puts into the field must not count as typing. clearSearch() and
    // applyState() raise this flag around their changes.
    if (m_settingSearchText)
        return;
    const QString text = m_searchField->text();
    // An emptied field acts at once, while other text waits for the timer.
    if (text.isEmpty())
        clearSearch();
    else
        scheduleSearch(text);
}

void TrovNavigationViewController::scheduleSearch(const QString &query)
{
    // Each change cancels the search before it. Typing "a", "ab" and "abc" faster than the
    // interval therefore raises a single request, for "abc".
    invalidateSearchTimer();
    // The timer may outlive the controller; the QPointer is null by then and the callback does
    // nothing. The query is captured by value, so it is the text as it was when the timer was set.
    const QPointer<TrovNavigationViewController> weakSelf(this);
    m_searchFieldTimer = Timer::scheduled(searchTimeInterval, false, [weakSelf, query](Timer &) {
        if (weakSelf && weakSelf->m_actionCompletion)
            weakSelf->raise(NavigationAction::openSearchList(query));
    });
}

void TrovNavigationViewController::startSearch()
{
    const QString text = m_searchField->text();
    if (text.isEmpty())
        return;
    // Return searches now, so the waiting timer goes first; otherwise it would raise the same
    // query a second time.
    invalidateSearchTimer();
    raise(NavigationAction::openSearchList(text));
    AppLogger::log(QStringLiteral("Enter Search"), AppLogger::SEARCH);
}

void TrovNavigationViewController::searchFieldDidEndSearching()
{
    AppLogger::log(QStringLiteral("searchField Did End Searching"), AppLogger::SEARCH);
    clearSearch();
}

void TrovNavigationViewController::clearSearch()
{
    // The timer must stop before the list is asked for, or a waiting query could fire later and
    // bring the search list back. applyState() calls this method for the list state as well, so
    // openList can be raised while that state is being applied. A receiver that then sets the list
    // state again changes nothing, since applyState() returns on an equal state.
    invalidateSearchTimer();
    raise(NavigationAction::plain(Nav::openList));
    if (auto *search = inputOf<TrovSearchListScreen>(m_searchListViewController.get()))
        search->resetSearch();
    if (m_searchField) {
        m_settingSearchText = true;
        m_searchField->clear();
        m_settingSearchText = false;
    }
}

// --- the new-items dot ----------------------------------------------------------------------------

void TrovNavigationViewController::updateNewTrovsNotificationView()
{
    if (!m_newTrovsNotificationView)
        return;
    UserDefaults &defaults = UserDefaults::standard();
    // Until the first synchronization is done the dot stays hidden, whatever the count says.
    if (defaults.boolean(QString(DefaultsKey::firstTrovsSycningDoneKey))) {
        const qint64 count = defaults.integer(QString(DefaultsKey::newUnpresentedTrovsKey));
        AppLogger::log(QStringLiteral("set unpresented trovs: ") + QString::number(count), AppLogger::SYNCHRONIZATION);
        m_newTrovsNotificationView->setVisible(count != 0);
    } else {
        m_newTrovsNotificationView->hide();
    }
}

void TrovNavigationViewController::resetUnpresentedCount()
{
    AppLogger::log(QStringLiteral("auto reset trovs"), AppLogger::SYNCHRONIZATION);
    // The dot is not touched here. It follows the notification about the count, which viewDidLoad
    // ties to updateNewTrovsNotificationView().
    ApplicationController::setNewUnpresentedTrovsCount(0);
}

void TrovNavigationViewController::resetNewTrovsNotificationViewToDefaultIfVisible()
{
    // The count goes to zero only while the list is really on screen; in another state or with a
    // hidden view the new items stay counted. The loaded check must come first, since view() would
    // build the view.
    if (!isViewLoaded() || !view()->isVisible() || m_state.kind() != Case::list)
        return;
    resetUnpresentedCount();
}

// --- the embedded screens' requests -------------------------------------------------------------------

void TrovNavigationViewController::didCreate(const Trov &trov)
{
    raise(NavigationAction::create(trov));
}

void TrovNavigationViewController::updateClearEditorButton(const QString &text)
{
    // The editor's text decides whether there is something to clear. Blanks count as text, and
    // before loadView there is no button to change.
    if (m_clearEditorButton)
        m_clearEditorButton->setEnabled(!text.isEmpty());
}

void TrovNavigationViewController::rateLimitWarningDidSelectTerms()
{
    raise(NavigationAction::plain(Nav::openTerms));
}

void TrovNavigationViewController::rateLimitWarningDidSelectContactUs()
{
    raise(NavigationAction::plain(Nav::openFeedback));
}

void TrovNavigationViewController::maxPaywallDidSelectUpgrade()
{
    // This is called from the notice's own button. The receiver may change the state and so
    // replace that notice during the click, which is why dropNotice() deletes it later and not at
    // once.
    raise(NavigationAction::plain(Nav::upgradeAccount));
}

void TrovNavigationViewController::maxPaywallDidSelectProExtraUsage()
{
    raise(NavigationAction::plain(Nav::enableProExtraUsage));
}

void TrovNavigationViewController::maxPaywallDidSelectOrgExtraUsage()
{
    raise(NavigationAction::plain(Nav::enableOrgExtraUsage));
}

void TrovNavigationViewController::maxPaywallDidSelectInviteFriends()
{
    raise(NavigationAction::plain(Nav::inviteFriends));
}

} // namespace vtt
