#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "contracts/SignedInWindows.h"
#include "foundation/NavigationAction.h"
#include "foundation/Trov.h"
#include "foundation/WebViewTypes.h"

namespace vtt {

// The screens that the main window's navigation bar embeds, and what they
// ask of the bar. Each screen is a ViewController of a storyboard scene
// that adopts its "...Screen" interface; the bar sets itself as its
// delegate and hands every request on as a NavigationAction. Main thread
// only; delegates are held weakly by the screens.

// --- what the screens ask of the bar -------------------------------------------

// The history list.
class TrovListViewControllerDelegate {
public:
    virtual ~TrovListViewControllerDelegate() = default;
    // The handler of the list's requests; empty while none is set, and a
    // request then is dropped.
    virtual NavigationActionCompletion actionCompletion() const = 0;
    virtual void showRemoveTrovConfirmation(const Trov &trov) = 0;
};

// The search results.
class TrovSearchListViewControllerDelegate {
public:
    virtual ~TrovSearchListViewControllerDelegate() = default;
    virtual NavigationActionCompletion actionCompletion() const = 0;
    virtual void showRemoveTrovConfirmation(const Trov &trov) = 0;
};

// The new-item editor (and the item editor of the result window).
class TrovEditorViewControllerDelegate {
public:
    virtual ~TrovEditorViewControllerDelegate() = default;
    virtual void didCreate(const Trov &trov) = 0;
    virtual void didUpdate(const Trov &trov) = 0;
    virtual void didChangeText(const QString &text) = 0;
};

// The usage-limit notices and what they ask of the bar
// (RateLimitWarningViewControllerDelegate, MaxPaywallViewControllerDelegate)
// are those of account/UsageLimitNotices.h.

// The two PDF screens hand their requests (pdfConversion or pdfList,
// openTrovWebURL, openFolder, didGetApiError, the file-window and menu
// notes) to the bar as they are.
class PDFListViewControllerDelegate {
public:
    virtual ~PDFListViewControllerDelegate() = default;
    virtual void pdfListDidRequest(const NavigationAction &action) = 0;
};

class PDFConversionViewControllerDelegate {
public:
    virtual ~PDFConversionViewControllerDelegate() = default;
    virtual void pdfConversionDidRequest(const NavigationAction &action) = 0;
};

// The two delete confirmations over the bar. The answers carry the kind of
// overlay in their names, as the bar answers both.
class RemoveTrovConfirmationViewDelegate {
public:
    virtual ~RemoveTrovConfirmationViewDelegate() = default;
    virtual void confirmRemoveTrov(const Trov &trov) = 0;
    virtual void closeRemoveTrovConfirmation() = 0;
};

class RemoveAllTrovsConfirmationViewDelegate {
public:
    virtual ~RemoveAllTrovsConfirmationViewDelegate() = default;
    // Hands the delete-all request on; the completion receives the outcome.
    virtual void confirmRemoveAllTrovs(NavigationAction::DeleteAllCompletion completion) = 0;
    virtual void closeRemoveAllTrovsConfirmation() = 0;
};

// --- what the bar drives on the screens ----------------------------------------

// "List" / "TrovListViewController".
class TrovListScreen {
public:
    virtual ~TrovListScreen() = default;
    virtual void setDelegate(TrovListViewControllerDelegate *delegate) = 0;
};

// "List" / "TrovSearchListViewController".
class TrovSearchListScreen {
public:
    virtual ~TrovSearchListScreen() = default;
    virtual void setDelegate(TrovSearchListViewControllerDelegate *delegate) = 0;
    // Shows the first page of hits for the query (nothing for the query shown).
    virtual void search(const QString &query) = 0;
    // Ends the search: no query, an empty grid.
    virtual void resetSearch() = 0;
};

// "Main" / "TrovCreatorViewController".
class TrovCreatorScreen {
public:
    virtual ~TrovCreatorScreen() = default;
    virtual void setDelegate(TrovEditorViewControllerDelegate *delegate) = 0;
    virtual WebRenderingMode renderingMode() const = 0;
    virtual void setRenderingMode(WebRenderingMode mode) = 0;
    virtual void applyRenderingMode() = 0;
    // The editor's current item becomes absent; its text stays.
    virtual void dropCurrentTrov() = 0;
    // Empties the text and its undo history (after a save, for a new item).
    virtual void clearEditor() = 0;
    // Empties the text as one step the user can undo (the bar's clear button).
    virtual void clearEditorUndoably() = 0;
};

// "ResultSupport" / "TrovEditorViewController": the item editor that the
// result window shows in place of its tabs while it is in editor mode.
class TrovEditorScreen {
public:
    virtual ~TrovEditorScreen() = default;
    virtual void setDelegate(TrovEditorViewControllerDelegate *delegate) = 0;
    // Shows the item's text for the mode (markdown, else LaTeX) at the
    // container's width and renders its preview.
    virtual void loadTrov(const Trov &trov, bool markdown, double width) = 0;
    // Empties the text and the preview.
    virtual void clearEditor() = 0;
    // Saves the typed text into the loaded item (reported through didUpdate)
    // or, with none loaded, as a new item (didCreate); then clears.
    virtual void save() = 0;
    // Whether the text differs from the one the last load or clear put in
    // (typing not saved yet).
    virtual bool hasUnsavedTyping() const = 0;
    // The loaded item was changed on another device: the copy takes its
    // place (a save applies the text to it), the text stays, and the editor
    // says so.
    virtual void keepTypingForChangedTrov(const Trov &copy) = 0;
    // The loaded item was deleted on another device: the text stays, read
    // only and not to be saved, and the editor says so.
    virtual void keepTypingForDeletedTrov() = 0;
};

// "PDFConversion" / "PDFConversionViewController".
class PDFConversionScreen {
public:
    virtual ~PDFConversionScreen() = default;
    virtual void setDelegate(PDFConversionViewControllerDelegate *delegate) = 0;
    // Back to the start after a finished conversion run.
    virtual void resetIfFinished() = 0;
};

// "PDFList" / "PDFListViewController".
class PDFListScreen {
public:
    virtual ~PDFListScreen() = default;
    virtual void setDelegate(PDFListViewControllerDelegate *delegate) = 0;
};

// A delete-one overlay: the item to delete and who hears the answer.
class RemoveTrovConfirmationInput {
public:
    virtual ~RemoveTrovConfirmationInput() = default;
    virtual void setTrov(const Trov &trov) = 0;
    virtual void setDelegate(RemoveTrovConfirmationViewDelegate *delegate) = 0;
};

// A delete-one overlay from the maker when given, else from the "List" /
// "RemoveTrovConfirmationView" scene; none (with `input` cleared) when
// neither gives a RemoveTrovConfirmationInput.
std::unique_ptr<QWidget> makeRemoveTrovConfirmation(const std::function<std::unique_ptr<QWidget>()> &maker,
                                                    RemoveTrovConfirmationInput *&input);

class RemoveAllTrovsConfirmationInput {
public:
    virtual ~RemoveAllTrovsConfirmationInput() = default;
    virtual void setDelegate(RemoveAllTrovsConfirmationViewDelegate *delegate) = 0;
};

} // namespace vtt
