// TrovContainerResultViewController: the recognition feedback, the editor mode
// and the changes of the stored items.
#include "result/TrovContainerResultViewController.h"

#include <algorithm>

#include "foundation/AppLogger.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/UserSession.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "result/TrovContainerShared.h"
#include "result/WebContentLayout.h"

namespace vtt {

using namespace trovcontainer;

namespace {

// A text of the bundle's table, or the English one when the table lacks it.
QString bundleText(const char *key, const char *english)
{
    const QString name = QString::fromLatin1(key);
    const QString text = Bundle::main().localizedString(name);
    // The table counts as lacking a text both when it gives an empty one and when it gives the key
    // back, so the person reads English rather than a raw key such as
    // "notice.notAvailableYet.format".
    return text.isEmpty() || text == name ? QString::fromUtf8(english) : text;
}

// A missing key or a value of another type gives an empty list, which the caller cannot tell from
// a list that was sent empty. handleTrovsChange therefore needs no extra check when a notification
// carries no "deleted" entry.
QList<Trov> trovsOf(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    return value.canConvert<QList<Trov>>() ? value.value<QList<Trov>>() : QList<Trov>();
}

} // namespace

// --- OCR feedback ------------------------------------------------------------------------------

void TrovContainerResultViewController::onOCRThumbsUp(int clickCount)
{
    // The second press of a double click comes with a count of 2 and is dropped, so a double click
    // gives one verdict, not two.
    if (clickCount == 1)
        giveOCRFeedback(OCRFeedback::Accuracy::accurate);
}

void TrovContainerResultViewController::onOCRThumbsDown(int clickCount)
{
    if (clickCount == 1)
        giveOCRFeedback(OCRFeedback::Accuracy::inaccurate);
}

void TrovContainerResultViewController::onTellUsWhy(int clickCount)
{
    if (clickCount == 1)
        tellUsWhy();
}

void TrovContainerResultViewController::giveOCRFeedback(OCRFeedback::Accuracy accuracy)
{
    if (!m_trov)
        return;
    OCRFeedback feedback;
    feedback.trovID = m_trov->id;
    feedback.ocrFeedback = accuracy;
    feedback.isFilled = true;
    // Read before the next line overwrites it: the flow gets the new verdict together with the one
    // it replaces, which is empty when the item had none.
    const std::optional<OCRFeedback> previous = m_trov->ocrFeedback;
    m_trov->ocrFeedback = feedback;
    m_ocrFeedbackFlow->setTrov(feedback, previous, *m_trov);
}

// Ends in the same path as a thumbs down, so asking to explain also rates the item inaccurate. The
// report setting is written only while it is off, and before the verdict is given. Without a
// session neither the setting nor the verdict changes.
void TrovContainerResultViewController::tellUsWhy()
{
    const std::shared_ptr<UserSession> session = UserSession::current();
    if (!session)
        return;
    if (!session->localSettings().isShowOCRFeedbackReport) {
        SessionRecords::LocalSettings settings = session->localSettings();
        settings.isShowOCRFeedbackReport = true;
        // Saved and announced by the session.
        session->updateLocalSettings(settings);
    }
    giveOCRFeedback(OCRFeedback::Accuracy::inaccurate);
}

void TrovContainerResultViewController::updateOCRFeedbackControls()
{
    if (!m_trov || !m_trov->hasOriginImage())
        return;
    const ResultToolbarViews &t = m_toolbar;
    const QColor chosen = ColorPalette::colorFromHexString(QStringLiteral("#0093FF")).value_or(kVantrelBlue);
    const QColor neutral = ColorPalette::colorFromHexString(QStringLiteral("#7D819C")).value_or(Qt::gray);
    const QColor notChosen = ColorPalette::colorFromHexString(QStringLiteral("#D8DAE1")).value_or(Qt::lightGray);
    const QSize size = t.ocrFeedbackThumbsUpButton->iconSize();
    std::optional<OCRFeedback> verdict = m_trov->ocrFeedback;
    // Noted before the fallback below can fill the verdict. Afterwards a verdict stored on the
    // item and one only scheduled in the flow would look the same, and the choice about the "tell
    // us why" button needs the difference.
    const bool fromItem = verdict.has_value();
    if (!verdict)
        verdict = m_ocrFeedbackFlow->scheduledFeedback(*m_trov);
    if (verdict) {
        const bool accurate = verdict->ocrFeedback == OCRFeedback::Accuracy::accurate;
        t.ocrFeedbackThumbsUpButton->setIcon(tintedImage(QStringLiteral("thumbs_up"), accurate ? chosen : notChosen, size));
        t.ocrFeedbackThumbsDownButton->setIcon(
            tintedImage(QStringLiteral("thumbs_down"), accurate ? notChosen : chosen, size));
        t.ocrFeedbackNonInteractiveCover->show();
        // Showing a widget keeps its place in the stacking order; raising it is what puts the
        // cover above its siblings.
        t.ocrFeedbackNonInteractiveCover->raise();
        // Only a filled verdict stored on the item hides the button. One from giveOCRFeedback has
        // isFilled set, so it hides the button once it is on the item, while a scheduled verdict
        // leaves the button visible whatever its isFilled says.
        t.ocrFeedbackTellUsWhyButton->setHidden(fromItem && verdict->isFilled);
    } else {
        t.ocrFeedbackThumbsUpButton->setIcon(tintedImage(QStringLiteral("thumbs_up"), neutral, size));
        t.ocrFeedbackThumbsDownButton->setIcon(tintedImage(QStringLiteral("thumbs_down"), neutral, size));
        t.ocrFeedbackTellUsWhyButton->hide();
        t.ocrFeedbackNonInteractiveCover->hide();
    }
}

// Pairs with resumeAfterFeedbackWindow, which undoes both steps. A suspend without its resume
// would leave the controls disabled and the key monitor stopped.
void TrovContainerResultViewController::suspendForFeedbackWindow()
{
    sendAction(TrovResultAction::plain(TrovResultAction::Case::disableControls));
    m_keyMonitor.stop();
}

void TrovContainerResultViewController::resumeAfterFeedbackWindow()
{
    sendAction(TrovResultAction::plain(TrovResultAction::Case::enableControls));
    startKeyMonitor();
}

void TrovContainerResultViewController::ocrFeedbackDidSubmit(const OCRFeedback &feedback, const Trov &trov)
{
    if (m_trov && isSameTrov(*m_trov, trov)) {
        m_trov->ocrFeedback = feedback;
        updateOCRFeedbackControls();
    }
    // Sent even when another item is shown by now, so a rating that arrives late still reaches the
    // receiver of the actions. The feedback is put on a copy because the item passed in may not
    // carry it yet.
    Trov rated = trov;
    rated.ocrFeedback = feedback;
    sendAction(TrovResultAction::addOCRFeedback(rated));
}

void TrovContainerResultViewController::ocrFeedbackDidChange(const Trov &trov, const std::optional<OCRFeedback> &feedback)
{
    // Done before the item is compared, so the keys work again even if the person has moved on to
    // another item meanwhile.
    startKeyMonitor();
    if (m_trov && isSameTrov(*m_trov, trov)) {
        m_trov->ocrFeedback = feedback;
        updateOCRFeedbackControls();
    }
}

void TrovContainerResultViewController::ocrFeedbackDidFail(const Trov &trov, const SessionError &error)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    // The verdict was put on the item before it was sent, so a failure has to take it off again.
    // The thumbs then turn neutral unless the flow still has a scheduled verdict, and they are
    // redrawn before the modal alert opens.
    m_trov->ocrFeedback.reset();
    updateOCRFeedbackControls();
    showOCRFeedbackError(error);
}

void TrovContainerResultViewController::showOCRFeedbackError(const std::optional<SessionError> &error)
{
    // An alert is shown only over a visible window. isViewLoaded comes first so that the test does
    // not go on to ask for a view that has not been loaded.
    if (!isViewLoaded() || !view()->window() || !view()->window()->isVisible())
        return;
    Alert alert;
    alert.style = Alert::Style::critical;
    alert.messageText = QStringLiteral("Error with OCR Feedback");
    if (error)
        alert.informativeText = std::holds_alternative<NetworkError>(*error) ? QStringLiteral("Check internet connection")
                                                                             : localizedDescription(*error);
    Alerts::runModal(alert);
}

// --- editor mode ------------------------------------------------------------------------------

void TrovContainerResultViewController::notAvailable(const QString &what)
{
    // A handler supplied in m_parts replaces the log entry and the alert altogether.
    if (m_parts.notAvailable) {
        m_parts.notAvailable(what);
        return;
    }
    AppLogger::log(what + QStringLiteral(": not available yet"), AppLogger::EDITOR);
    Alert alert;
    alert.style = Alert::Style::informational;
    // With the English text, "The item editor" becomes "The item editor is not available yet." A
    // translated text must keep the %1, or the name is lost.
    alert.messageText = bundleText("notice.notAvailableYet.format", "%1 is not available yet.").arg(what);
    alert.buttons = {QStringLiteral("OK")};
    Alerts::runModal(alert);
}

// Callers pass clearFirst to start afresh, as the Return key does; replaceTrov passes false when
// it reloads a changed item. The mode, toolbar and tabs change only after showEditor has
// succeeded, so a failure leaves the result view as it was.
void TrovContainerResultViewController::openEditorMode(const TrovOutputFormatV2 &format, const Trov &trov,
                                                       bool clearFirst)
{
    if (clearFirst && m_editor)
        m_editor->clearEditor();
    if (!showEditor())
        return; // no editor in this build: the tabs stay
    m_mode = ResultContainerMode::editor;
    updateToolbarForMode();
    updateNewTrovsBanner();
    m_tabsControl->setFixedHeight(0);
    // Either condition is enough: a text item is loaded as markdown even when the preferred format
    // is of another type.
    const bool markdown = format.type == TrovOutputFormatV2::FormatType::text || trov.type() == TrovType::text;
    if (m_editor)
        m_editor->loadTrov(trov, markdown, view()->width());
}

bool TrovContainerResultViewController::showEditor()
{
    if (!m_editor) {
        std::unique_ptr<ViewController> editor =
            m_parts.editor ? m_parts.editor() : fromStoryboard(QStringLiteral("ResultSupport"), QStringLiteral("TrovEditorViewController"));
        // m_editor is a second view of the object that m_editorViewController owns, so the two
        // have to be set and cleared together. If the cast fails, the local pointer destroys the
        // controller and both members stay empty.
        auto *screen = dynamic_cast<TrovEditorScreen *>(editor.get());
        if (!screen) {
            notAvailable(localized("placeholder_value", "The item editor"));
            return false;
        }
        m_editorViewController = std::move(editor);
        m_editor = screen;
        m_editor->setDelegate(this);
        m_editorViewController->view();
    }
    // An editor that already exists may have been taken out of the container, so embedding is
    // tracked apart from creation. The embedded result controller has to leave before the page
    // goes in.
    if (!m_editorEmbedded) {
        removeEmbeddedController();
        embedEditor();
    }
    return true;
}

void TrovContainerResultViewController::embedEditor()
{
    QWidget *page = m_editorViewController->view();
    m_containerLayout->addWidget(page);
    page->show();
    m_editorEmbedded = true;
}

void TrovContainerResultViewController::removeEmbeddedEditor()
{
    if (!m_editorEmbedded || !m_editorViewController)
        return;
    QWidget *page = m_editorViewController->view();
    if (m_containerLayout)
        m_containerLayout->removeWidget(page);
    // A widget without a parent is a window of its own, so the page is hidden before it is
    // detached. It is not deleted here: the controller keeps it, and embedEditor can put it back.
    page->hide();
    page->setParent(nullptr);
    m_editorEmbedded = false;
}

void TrovContainerResultViewController::backToResult()
{
    if (!m_trov)
        return;
    // The item is gone: back where its deletion would have gone, and the
    // typing with it (the person saw it and chose to leave).
    if (m_backAfterDeletionElsewhere) {
        // Copied out and cleared before the action is sent, so that a call coming back during the
        // action finds no deletion pending.
        const TrovResultAction::BackType back = *m_backAfterDeletionElsewhere;
        m_backAfterDeletionElsewhere.reset();
        sendAction(TrovResultAction::back(back));
        m_trov.reset();
        if (m_editor)
            m_editor->clearEditor();
        return;
    }
    // A copy, because presenting may assign m_trov while the argument is still being read.
    const Trov shown = *m_trov;
    presentTrov(shown, std::nullopt, TrovTimeline());
    if (m_editor)
        m_editor->clearEditor();
}

void TrovContainerResultViewController::editorDidUpdateTrov(const Trov &trov)
{
    // A deleted item is not presented again, but its update is still sent.
    if (!isDeleted(trov))
        presentTrov(trov, std::nullopt, TrovTimeline());
    sendAction(TrovResultAction::update(trov));
}

// --- changes of the stored items ---------------------------------------------------------------

void TrovContainerResultViewController::handleTrovsChange(const Notification &notification)
{
    // An item deleted elsewhere stays only in the editor's kept typing.
    if (!m_trov || m_backAfterDeletionElsewhere)
        return;
    // Comes before the search for the shown item, since other items added or removed shift its
    // position even when it has not changed itself.
    refreshHistoryPosition();
    if (!notification.userInfo.value(QStringLiteral("trovs")).canConvert<QList<Trov>>())
        return;
    const QList<Trov> changed = trovsOf(notification.userInfo, QStringLiteral("trovs"));
    const auto match = std::find_if(changed.begin(), changed.end(),
                                    [this](const Trov &trov) { return isSameTrov(*m_trov, trov); });
    if (match == changed.end())
        return;
    Trov m = *match;
    // How the person reached the item is known only to the shown copy. Without these values
    // backToList would go to the plain list instead of the search the item came from.
    m.isSearched = m_trov->isSearched;
    m.searchQuery = m_trov->searchQuery;
    m.preloaded = m_trov->preloaded;
    // An item the store removed counts as deleted, whatever its last answer
    // from the service said.
    const QList<Trov> removed = trovsOf(notification.userInfo, QStringLiteral("deleted"));
    const bool deleted = isDeleted(m) || std::any_of(removed.begin(), removed.end(), [&m](const Trov &trov) {
                             return isSameTrov(m, trov);
                         });
    // All three must match. An item whose id has changed goes on to replaceTrov even with the same
    // text, so the tabs and the receiver of the actions get the new id.
    if (!deleted && m.id == m_trov->id && m.localId == m_trov->localId && m.hasSameText(*m_trov)) {
        m_trov = m; // nothing to redraw
        return;
    }
    if (deleted) {
        const TrovResultAction::BackType back = TrovResultAction::BackType::forTrov(*m_trov);
        // Unsaved typing is not taken from the person: the editor keeps it
        // and says what happened; its back button leaves.
        if (m_mode == ResultContainerMode::editor && m_editor && m_editor->hasUnsavedTyping()) {
            // m_trov stays set here, because backToResult does nothing without it. Until the
            // pending back action is cleared, later changes are ignored at the top of this method.
            m_backAfterDeletionElsewhere = back;
            m_editor->keepTypingForDeletedTrov();
            return;
        }
        sendAction(TrovResultAction::back(back));
        m_trov.reset();
        return;
    }
    replaceTrov(m);
}

// Takes over a changed copy of the shown item. The tabs get it in editor mode too, so they are
// current when the person goes back. Open feedback windows are closed because they were opened for
// the earlier copy.
void TrovContainerResultViewController::replaceTrov(const Trov &trov)
{
    if (m_mode == ResultContainerMode::editor) {
        // Over unsaved typing the copy is only what a save applies it to.
        if (m_editor && m_editor->hasUnsavedTyping())
            m_editor->keepTypingForChangedTrov(trov);
        else
            openEditorMode(ContainerTabsCarrier::shared().preferredFormat(Kind::result), trov, false);
    }
    m_trov = trov;
    for (TrovPresentable *tab : m_presentables)
        tab->present(trov);
    refreshHistoryPosition();
    m_ocrFeedbackFlow->closeFeedbackWindows();
    updateOCRFeedbackControls();
    setDeleteEnabled(trov);
    sendAction(TrovResultAction::refreshData(trov));
}

} // namespace vtt
