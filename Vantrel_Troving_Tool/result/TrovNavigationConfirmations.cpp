// TrovNavigationViewController: the confirmations of a removal.
#include "result/TrovNavigationViewController.h"

#include "foundation/AppLogger.h"
#include "platform/Storyboard.h"
#include "result/TrovNavigationShared.h"

namespace vtt {

using namespace trovnavigation;

// --- confirmations ----------------------------------------------------------------------------------

void TrovNavigationViewController::placeOverlay(QWidget *overlay)
{
    overlay->setParent(view());
    overlay->setGeometry(view()->rect());
    overlay->raise();
    overlay->show();
}

// Replaces an earlier confirmation that is still up, so two never stack.
void TrovNavigationViewController::showRemoveTrovConfirmation(const Trov &trov)
{
    if (m_confirmDeleteTrovView) {
        m_confirmDeleteTrovView->hide();
        m_confirmDeleteTrovView->deleteLater();
    }
    RemoveTrovConfirmationInput *input = nullptr;
    std::unique_ptr<QWidget> overlay = makeRemoveTrovConfirmation(m_parts.removeTrovConfirmation, input);
    // On this path the local unique_ptr destroys whatever widget was made. The member is cleared
    // because the earlier overlay is already due for deletion.
    if (!input) {
        m_confirmDeleteTrovView = nullptr;
        AppLogger::log(QStringLiteral("no delete confirmation to show"), AppLogger::NAVIGATION);
        return;
    }
    input->setTrov(trov);
    input->setDelegate(this);
    // Ownership is released here and taken up by the view in placeOverlay, so nothing that can
    // return early belongs between the two.
    m_confirmDeleteTrovView = overlay.release();
    placeOverlay(m_confirmDeleteTrovView);
}

void TrovNavigationViewController::showRemoveAllTrovsConfirmation()
{
    if (m_confirmDeleteAllTrovsView) {
        m_confirmDeleteAllTrovsView->hide();
        m_confirmDeleteAllTrovsView->deleteLater();
    }
    std::unique_ptr<QWidget> overlay;
    // A factory in m_parts takes precedence over the storyboard. If neither yields a widget,
    // overlay stays null, the cast below gives null too, and the method logs and returns.
    if (m_parts.removeAllTrovsConfirmation)
        overlay = m_parts.removeAllTrovsConfirmation();
    else if (Storyboard *board = Storyboard::named(QStringLiteral("List")))
        overlay = board->instantiateAs<QWidget>(QStringLiteral("RemoveAllTrovsConfirmationView"));
    auto *input = dynamic_cast<RemoveAllTrovsConfirmationInput *>(overlay.get());
    if (!input) {
        m_confirmDeleteAllTrovsView = nullptr;
        AppLogger::log(QStringLiteral("no delete-all confirmation to show"), AppLogger::NAVIGATION);
        return;
    }
    input->setDelegate(this);
    m_confirmDeleteAllTrovsView = overlay.release();
    placeOverlay(m_confirmDeleteAllTrovsView);
}

// Raises the deletion first, then drops the overlay without waiting for a result.
void TrovNavigationViewController::confirmRemoveTrov(const Trov &trov)
{
    raise(NavigationAction::deleteTrov(trov));
    if (m_confirmDeleteTrovView) {
        // The overlay is still in its own click handler: it goes once that returns.
        m_confirmDeleteTrovView->hide();
        m_confirmDeleteTrovView->deleteLater();
    }
    m_confirmDeleteTrovView = nullptr;
}

void TrovNavigationViewController::closeRemoveTrovConfirmation()
{
    AppLogger::log(QStringLiteral("close delete trov confirmation view"), AppLogger::NAVIGATION);
    if (m_confirmDeleteTrovView) {
        m_confirmDeleteTrovView->hide();
        m_confirmDeleteTrovView->deleteLater();
    }
    m_confirmDeleteTrovView = nullptr;
}

// Unlike confirmRemoveTrov, this leaves the overlay up: the completion passed along reports the
// outcome to it, and closeRemoveAllTrovsConfirmation takes it down.
void TrovNavigationViewController::confirmRemoveAllTrovs(NavigationAction::DeleteAllCompletion completion)
{
    if (!m_actionCompletion) {
        // Nobody deletes: the confirmation shows its failure instead of
        // waiting for ever.
        if (completion)
            completion(Error{});
        return;
    }
    raise(NavigationAction::deleteAll(std::move(completion)));
}

void TrovNavigationViewController::closeRemoveAllTrovsConfirmation()
{
    AppLogger::log(QStringLiteral("close delete all trovs confirmation view"), AppLogger::NAVIGATION);
    // Closing twice is harmless: the pointer is null after the first call, so the second one just
    // logs.
    if (m_confirmDeleteAllTrovsView) {
        m_confirmDeleteAllTrovsView->hide();
        m_confirmDeleteAllTrovsView->deleteLater();
    }
    m_confirmDeleteAllTrovsView = nullptr;
}

} // namespace vtt
