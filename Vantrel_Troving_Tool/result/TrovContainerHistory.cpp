// TrovContainerResultViewController: the history, the item commands and the keys.
#include "result/TrovContainerResultViewController.h"

#include <QPushButton>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/UserSession.h"
#include "result/TrovContainerShared.h"
#include "result/WebContentLayout.h"
#include "ui/LayerView.h"

namespace vtt {

using namespace trovcontainer;

// --- history ---------------------------------------------------------------------------------

bool TrovContainerResultViewController::canMoveBackward() const
{
    // The button's enabled state is the only record of whether a move is possible;
    // updateHistoryControls sets it and the arrow keys read it here. A toolbar not yet built
    // counts as no move.
    return m_toolbar.historyBackButton && m_toolbar.historyBackButton->isEnabled();
}

bool TrovContainerResultViewController::canMoveForward() const
{
    return m_toolbar.historyForwardButton && m_toolbar.historyForwardButton->isEnabled();
}

void TrovContainerResultViewController::refreshHistoryPosition()
{
    if (!m_trov || !m_parts.historyPosition)
        return;
    // The answer may come after this controller is gone, so the callback holds a guarded pointer
    // instead of a bare this. The item asked about travels with the answer, which lets
    // applyHistoryPosition drop one that is out of date.
    const QPointer<TrovContainerResultViewController> self(this);
    m_parts.historyPosition(*m_trov, [self](const Trov &asked, const HistoryPosition &position) {
        if (self)
            self->applyHistoryPosition(asked, position.first.count, position.second.count);
    });
}

void TrovContainerResultViewController::applyHistoryPosition(const Trov &asked, qsizetype newer, qsizetype older)
{
    // An answer for an item no longer shown came too late.
    if (m_trov && isSameTrov(*m_trov, asked))
        updateHistoryControls(newer, older);
}

void TrovContainerResultViewController::updateHistoryControls(qsizetype newer, qsizetype older)
{
    // Asked for its effect: the view has to be loaded before the toolbar's buttons are used
    // unchecked below.
    view();
    const ResultToolbarViews &t = m_toolbar;
    t.historyBackButton->setEnabled(older >= 1);
    t.historyRewindBackButton->setEnabled(older >= 1);
    t.historyForwardButton->setEnabled(newer >= 1);
    t.historyRewindForwardButton->setEnabled(newer >= 1);
    // Positions count from the oldest item. With 2 newer and 3 older items the label reads "4/6";
    // an item alone in the history reads "1/1".
    t.historyLabel->setText(QString::number(older + 1) + QStringLiteral("/") + QString::number(newer + older + 1));
    // No hover colour stays on a button that has just been disabled.
    for (LayerButton *button : {t.historyBackButton.data(), t.historyRewindBackButton.data(),
                                t.historyForwardButton.data(), t.historyRewindForwardButton.data()})
        if (!button->isEnabled())
            button->setBackgroundColor(m_defaultButtonBackgroundColor);
}

void TrovContainerResultViewController::historyBack()
{
    if (m_trov)
        sendAction(TrovResultAction::historyBackward(*m_trov));
}

void TrovContainerResultViewController::historyRewindBack()
{
    if (m_trov)
        sendAction(TrovResultAction::historyRewindBackward(*m_trov));
}

void TrovContainerResultViewController::historyForward()
{
    if (!m_trov)
        return;
    sendAction(TrovResultAction::historyForward(*m_trov));
    // Moving forward leads to the newer items, so the count of new ones not yet presented starts
    // again at zero. The backward moves leave it alone.
    ApplicationController::setNewUnpresentedTrovsCount(0);
}

void TrovContainerResultViewController::historyRewindForward()
{
    if (!m_trov)
        return;
    sendAction(TrovResultAction::historyRewindForward(*m_trov));
    ApplicationController::setNewUnpresentedTrovsCount(0);
}

// --- item commands ---------------------------------------------------------------------------

void TrovContainerResultViewController::setDeleteEnabled(const Trov &trov)
{
    m_toolbar.deleteButton->setEnabled(!isDeleted(trov));
}

// In editor mode this empties the editor and leaves the stored item alone. Otherwise it only asks;
// the delete action is sent from confirmDelete.
void TrovContainerResultViewController::deleteTrov()
{
    if (m_mode == ResultContainerMode::editor) {
        if (m_editor)
            m_editor->clearEditor();
        return;
    }
    if (m_trov)
        showDeleteConfirmation();
}

void TrovContainerResultViewController::showDeleteConfirmation()
{
    if (m_confirmView) {
        m_confirmView->hide();
        m_confirmView->deleteLater();
        // Cleared at once, since the old overlay is deleted later and the method may still return
        // without a new one. isAsking would otherwise go on reporting a question that is no longer
        // visible.
        m_confirmView = nullptr;
    }
    RemoveTrovConfirmationInput *input = nullptr;
    std::unique_ptr<QWidget> overlay = makeRemoveTrovConfirmation(m_parts.removeTrovConfirmation, input);
    // Without an input nobody could answer the question, so any overlay that was made is destroyed
    // on return and nothing is asked.
    if (!input) {
        AppLogger::log(QStringLiteral("no delete confirmation to show"), AppLogger::RESULT);
        return;
    }
    input->setTrov(*m_trov);
    input->setDelegate(this);
    // It covers the whole container and follows its size.
    QWidget *cover = overlay.release();
    // The parent widget now owns the overlay, which is why the unique pointer had to release it
    // first; two owners would delete it twice.
    cover->setParent(view());
    cover->setGeometry(view()->rect());
    cover->raise();
    cover->show();
    // From here on isAsking is true and the key handlers stand back.
    m_confirmView = cover;
}

void TrovContainerResultViewController::confirmDelete(const Trov &trov)
{
    // Sends the item the overlay hands back, not m_trov, which replaceTrov may have changed while
    // the question was up.
    sendAction(TrovResultAction::delete_(trov));
    m_trov.reset();
    cancelDelete();
}

void TrovContainerResultViewController::cancelDelete()
{
    if (m_confirmView) {
        // The overlay may still be in its own click handler: it goes once that returns.
        m_confirmView->hide();
        m_confirmView->deleteLater();
    }
    // The guarded pointer would stay set until the deferred deletion runs, and the keys would be
    // held back that long, so it is cleared now.
    m_confirmView = nullptr;
}

void TrovContainerResultViewController::backToList()
{
    // A searched item leads back to its search, with an empty query if none was kept. The action
    // is sent before m_trov is reset because it is built from it.
    if (m_trov && m_trov->isSearched)
        sendAction(TrovResultAction::back(TrovResultAction::BackType::searchList(m_trov->searchQuery.value_or(QString()))));
    else
        sendAction(TrovResultAction::back(TrovResultAction::BackType::list()));
    m_trov.reset();
    m_backAfterDeletionElsewhere.reset();
    for (TrovPresentable *tab :
         {m_data.presentable, m_origin.presentable, m_content.presentable, m_empty.presentable, m_solver.presentable})
        tab->reset();
    m_search.presentable->reset();
    // The next editor mode makes a new editor.
    removeEmbeddedEditor();
    m_editor = nullptr;
    m_editorViewController.reset();
}

void TrovContainerResultViewController::openOriginalImage()
{
    if (m_trov)
        sendAction(TrovResultAction::openOrigin(*m_trov));
}

void TrovContainerResultViewController::openTrovWeb()
{
    if (!m_trov)
        return;
    if (const std::optional<QUrl> address = webURL(*m_trov))
        sendAction(TrovResultAction::openTrovWebURL(*address));
}

void TrovContainerResultViewController::showSettingsMenu(QWidget *sender)
{
    // The menu opens below a push button only; another kind of sender is ignored.
    if (m_mainMenu && qobject_cast<QPushButton *>(sender))
        popUpMenuBelow(m_mainMenu, sender);
}

// --- keys ----------------------------------------------------------------------------------------

// While the delete question is up its overlay has the keyboard: every key
// goes on to it (Return and Space to its focused button, Escape to its
// close answer), and no key moves the item, opens the editor or asks again.
bool TrovContainerResultViewController::isAsking() const
{
    return !m_confirmView.isNull();
}

// In these key handlers, returning the event lets it travel on to whatever has the focus, while
// returning null means the key has been used up.
QKeyEvent *TrovContainerResultViewController::returnDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    // Return on the OCR tab opens the editor on its preferred format.
    const std::optional<Kind> selected = selectedTabKind();
    if (!selected || !m_trov || m_mode == ResultContainerMode::editor || *selected != Kind::result)
        return event;
    // Clears the editor first, so text left from an earlier item does not show up in this one.
    openEditorMode(ContainerTabsCarrier::shared().preferredFormat(Kind::result), *m_trov, true);
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::controlReturnDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    // Outside the editor there is nothing to save and the key travels on. In editor mode it is
    // used up, so it does not reach the text as well.
    if (m_mode != ResultContainerMode::editor)
        return event;
    if (m_editor)
        m_editor->save();
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::shiftReturnDidPressWithEvent(QKeyEvent *event)
{
    return controlReturnDidPressWithEvent(event);
}

// The action's maker is passed as a function, so the four arrow handlers share one path. A move
// that is not possible still uses up the key, so the arrow does nothing else at the end of the
// history.
QKeyEvent *TrovContainerResultViewController::historyKey(bool enabled, TrovResultAction (*make)(Trov), bool forward)
{
    if (!enabled || !m_trov)
        return nullptr;
    sendAction(make(*m_trov));
    if (forward)
        ApplicationController::setNewUnpresentedTrovsCount(0);
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::leftArrowDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    // In the editor the arrows belong to the text, where they move the cursor.
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(canMoveBackward(), &TrovResultAction::historyBackward, false);
}

QKeyEvent *TrovContainerResultViewController::leftArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(m_toolbar.historyRewindBackButton->isEnabled(), &TrovResultAction::historyRewindBackward, false);
}

QKeyEvent *TrovContainerResultViewController::rightArrowDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    if (m_mode == ResultContainerMode::editor)
        return event;
    // Passing true resets the count of new items, just as the forward button does.
    return historyKey(canMoveForward(), &TrovResultAction::historyForward, true);
}

QKeyEvent *TrovContainerResultViewController::rightArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    if (m_mode == ResultContainerMode::editor)
        return event;
    return historyKey(m_toolbar.historyRewindForwardButton->isEnabled(), &TrovResultAction::historyRewindForward, true);
}

QKeyEvent *TrovContainerResultViewController::removeDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    // Checked before deleteTrov is called, because in editor mode that would empty the whole
    // editor at a single key press.
    if (m_mode == ResultContainerMode::editor)
        return event;
    deleteTrov();
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::moveTabKey(bool up)
{
    const auto index = m_tabsControl->selectedButtonIndex();
    if (!index || m_tabItems.isEmpty())
        return nullptr;
    // The selection wraps at both ends. With three tabs, up from index 0 goes to 2 and down from 2
    // goes to 0; with one tab it stays at 0. Going down, an index past the end also returns to the
    // first tab.
    const qsizetype last = m_tabItems.size() - 1;
    qsizetype next = 0;
    if (up)
        next = *index == 0 ? last : *index - 1;
    else
        next = *index >= last ? 0 : *index + 1;
    m_tabsControl->selectItemAtIndex(next, true);
    return nullptr;
}

QKeyEvent *TrovContainerResultViewController::upArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    if (m_mode == ResultContainerMode::editor)
        return event;
    return moveTabKey(true);
}

QKeyEvent *TrovContainerResultViewController::downArrowShiftDidPressWithEvent(QKeyEvent *event)
{
    if (isAsking())
        return event;
    if (m_mode == ResultContainerMode::editor)
        return event;
    return moveTabKey(false);
}

} // namespace vtt
