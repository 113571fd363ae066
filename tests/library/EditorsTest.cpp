// The typed-item editors on a scripted renderer page: what a save makes in
// each mode, the placeholder, the preview's requests and height, undo, the
// item editor's loading and editability, the keys of the new-item editor,
// the navigation bar's editor screen, and the plain text editor's reports.
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "foundation/Trov.h"
#include "foundation/VantrelLocalization.h"
#include "library/EditorViewController.h"
#include "library/LibraryScenes.h"
#include "library/TrovCreatorViewController.h"
#include "library/TrovEditorViewController.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/ScriptedWebView.h"
#include "platform/Storyboard.h"
#include "rendering/JSMethodInvocation.h"
#include "result/TrovNavigationViewController.h"
#include "ui/FocusRing.h"
#include "ui/RoundedColoredButton.h"
#include "support/AccessibleTree.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

using namespace vtt;
using J = JSMethodInvocation;

namespace {

// Keeps the creates, updates and text reports in separate lists, each in call order, so a test can
// check how many calls of one kind came and also that another kind never came.
struct RecordingEditorDelegate final : TrovEditorViewControllerDelegate {
    QList<Trov> created;
    QList<Trov> updated;
    QStringList texts;
    void didCreate(const Trov &trov) override { created << trov; }
    void didUpdate(const Trov &trov) override { updated << trov; }
    void didChangeText(const QString &text) override { texts << text; }
};

// The renderer page as the editors see it: every setText answers a size.
class ScriptedPages {
public:
    // Registers a scene factory, so an editor that asks the storyboard for its web view gets a
    // scripted page instead of a real one. The factory and the script handler both capture this
    // object, so it has to outlive the editors that use them.
    ScriptedPages()
    {
        Storyboard::registry(QStringLiteral("ResultSupport"))
            .registerScene(QStringLiteral("WebViewController"), [this] {
                return std::make_unique<WebViewController>(
                    [this] {
                        auto view = std::make_unique<ScriptedWebView>();
                        // The handler reads contentHeight each time a script runs, so a test can
                        // change the height after its editor exists and the next render answers
                        // with the new value. Scripts other than setText succeed with an empty
                        // value.
                        view->setScriptHandler([this](const QString &script) {
                            if (script.startsWith(QStringLiteral("window.setText")))
                                return WebScriptResult::success(QVariantList{
                                    true, QVariantMap{{QStringLiteral("width"), 300.0},
                                                      {QStringLiteral("height"), contentHeight}}});
                            return WebScriptResult::success(QVariant());
                        });
                        // Recorded before ownership moves to the web view controller. The list
                        // holds guarded pointers, so an entry turns null when its page is
                        // destroyed.
                        views << view.get();
                        return view;
                    },
                    QStringLiteral("/nonexistent/renderer/bundle.html"));
            });
    }
    // The registry outlives this object, so a factory left in it would still point here when a
    // later test builds an editor.
    ~ScriptedPages() { Storyboard::remove(QStringLiteral("ResultSupport")); }

    // The page made last, which belongs to the newest editor. With two editors alive, the records
    // and answers of the older one can't be reached through this method. Null before the first
    // page is made.
    ScriptedWebView *page() const { return views.isEmpty() ? nullptr : views.last().data(); }
    void finishLoading()
    {
        // Scripts that run because loading finished are dropped here, so tests count from zero. A
        // page must exist by now, which means the editor's view has already been created.
        page()->finishLoading();
        page()->clearRecords();
    }
    // The scripts of the page since the last clear that set content.
    QStringList contentScripts() const
    {
        // Font size requests and other scripts are left out, and the order of sending is kept, so
        // the size of this list is the number of renders.
        QStringList out;
        for (const QString &s : page()->evaluatedScripts())
            if (s.startsWith(QStringLiteral("window.setText")))
                out << s;
        return out;
    }

    double contentHeight = 40.0;
    QList<QPointer<ScriptedWebView>> views;
};

// Typed as a person would: one key press per character.
void typeInto(QPlainTextEdit *textView, const QString &text)
{
    // The text goes in at the cursor and nothing is cleared first, so typing into a filled editor
    // adds to what is there.
    textView->setFocus();
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(textView, Qt::Key_Return);
        else
            QTest::keyClicks(textView, QString(c));
    }
}

Trov itemFrom(const QJsonObject &json)
{
    // The dictionary is also archived into the item's data, because the item editor's save needs
    // it: an item without that archive comes back with its old text.
    Trov trov = Trov::initFromDictionary(json).value();
    trov.data = KeyedArchiver::archive(json).value();
    return trov;
}

class EditorsTest : public ::testing::Test {
protected:
    // The duration is a static setting shared by all the editors. At 0 the preview takes its final
    // height without a running animation, and TearDown puts 180 back for the tests that follow.
    void SetUp() override { TrovTextEditorController::setPreviewAnimationDuration(0); }
    void TearDown() override { TrovTextEditorController::setPreviewAnimationDuration(180); }

    // Returns an editor whose page has loaded and whose script records are empty. The delegate is
    // set before the view is created, and the page can finish loading only after that, since
    // creating the view is what asks for the page.
    template <typename Editor>
    std::unique_ptr<Editor> makeEditor()
    {
        auto editor = std::make_unique<Editor>();
        editor->setDelegate(&delegate);
        editor->view()->resize(720, 480);
        editor->view()->show();
        pages.finishLoading();
        return editor;
    }

    ScopedManualClock clock;
    // The editors are locals of the tests, so they are destroyed before these members, whose
    // addresses they and their pages hold.
    ScriptedPages pages;
    RecordingEditorDelegate delegate;
};

} // namespace

TEST_F(EditorsTest, ASaveMakesANewItemFromTheTextByModeAndEmptiesTheEditor)
{
    struct Row {
        WebRenderingMode mode;
        QString typed;
        std::optional<QString> latex; // what the new item carries
        std::optional<QString> text;
    } rows[] = {
        {WebRenderingMode::latex, "  x^2 \n", "x^2", std::nullopt},
        {WebRenderingMode::markdown, "  *a* \n", std::nullopt, "  *a* \n"},
        // Only white space: an item without content, which the flow drops.
        {WebRenderingMode::latex, " \n ", std::nullopt, std::nullopt},
    };
    auto creator = makeEditor<TrovCreatorViewController>();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        // Cleared for each row, so a size of 1 means this row's save reported once. The editor
        // itself is reused, so each row also starts from the state the previous save left behind.
        delegate.created.clear();
        creator->setRenderingMode(row.mode);
        typeInto(creator->textView(), row.typed);
        // Holds for the white-space row too: the button looks at whether there is any text at all,
        // not at what would remain after trimming.
        EXPECT_TRUE(creator->saveButton()->isEnabled());
        creator->saveButton()->click();
        ASSERT_EQ(delegate.created.size(), 1);
        const Trov &made = delegate.created.first();
        EXPECT_EQ(made.latex(), row.latex);
        EXPECT_EQ(made.text(), row.text);
        // A local id equal to the item's own id marks an item that exists only on this device. The
        // item editor refuses to edit such an item, as OnlyStoredItemsThatAreNotDeletedCanBeEdited
        // shows.
        EXPECT_EQ(made.localId, std::optional<QString>(made.id)) << "a new local item";
        EXPECT_TRUE(made.createdLocalOnly());
        if (!row.latex && !row.text) {
            EXPECT_EQ(made.type(), TrovType::empty);
        }
        // Emptied: no text, Save off, the placeholder back, nothing to undo.
        EXPECT_TRUE(creator->text().isEmpty());
        EXPECT_FALSE(creator->saveButton()->isEnabled());
        EXPECT_FALSE(creator->placeholderLabel()->isHidden());
        EXPECT_FALSE(creator->textView()->document()->isUndoAvailable());
        EXPECT_EQ(delegate.texts.last(), QString());
    }

    // An empty text saves nothing.
    creator->save();
    // The one item is from the last row, as the list was cleared at the start of that row. A
    // second entry would mean that save() reported an empty text.
    EXPECT_EQ(delegate.created.size(), 1);
    EXPECT_TRUE(delegate.updated.isEmpty()) << "the creator never reports an update";
}

TEST_F(EditorsTest, ThePlaceholderFollowsTheTextTheModeAndTheLanguage)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    QLabel *placeholder = creator->placeholderLabel();
    EXPECT_FALSE(placeholder->isHidden());
    // No mode has been set yet, so this also fixes LaTeX as the mode a creator starts in.
    EXPECT_EQ(placeholder->text(), QStringLiteral("Start typing LaTeX\u2026"));
    creator->setRenderingMode(WebRenderingMode::markdown);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Start typing Markdown\u2026"));

    typeInto(creator->textView(), QStringLiteral("a"));
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_EQ(delegate.texts.last(), QStringLiteral("a"));
    // Deleting the only character has to undo everything that typing it did: the placeholder
    // returns and Save goes off.
    QTest::keyClick(creator->textView(), Qt::Key_Backspace);
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_FALSE(creator->saveButton()->isEnabled());

    // A language change re-applies the texts at once.
    placeholder->setText(QStringLiteral("stale"));
    creator->saveButton()->setText(QStringLiteral("stale"));
    // The language itself does not change, so only a fresh lookup can replace "stale" with the
    // same wording as before. The placeholder must also come back in its Markdown form, which
    // shows that the current mode is used.
    NotificationCenter::defaultCenter().post(
        Notification{VantrelLocalization::didChangeLanguageNotificationName, QVariant(), QVariantMap()});
    EXPECT_EQ(placeholder->text(), QStringLiteral("Start typing Markdown\u2026"));
    EXPECT_EQ(creator->saveButton()->text(), QStringLiteral("Save"));
}

TEST_F(EditorsTest, EachChangeSendsOneRenderAndTheModeSwitchKeepsTheText)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    typeInto(creator->textView(), QStringLiteral("x^2"));
    // One text request (with its font size) per key press, the latest text
    // centred in display math.
    const QStringList sent = pages.contentScripts();
    // Three key presses give three renders, "x", "x^" and "x^2". A preview that waited for a pause
    // in the typing would send fewer.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.last(), J::setTextCenterAlignment(QStringLiteral("\\[x^2\\]"), {}, true).script());
    // The size goes along with each text rather than once per page, so the count equals the number
    // of key presses. 16 is the size used for plain content.
    EXPECT_EQ(pages.page()->evaluatedScripts().count(J::setFontSize(16).script()), 3);

    pages.page()->clearRecords();
    // A mode switch renders even though the text is the same, because the form of the request
    // differs: LaTeX is centred between display delimiters, Markdown is left-aligned and sent as
    // it is.
    creator->setRenderingMode(WebRenderingMode::markdown);
    EXPECT_EQ(creator->text(), QStringLiteral("x^2"));
    EXPECT_EQ(pages.contentScripts(), QStringList{J::setTextLeftAlignment(QStringLiteral("x^2"), {}, true).script()});

    // The text as it is when a page is still loading is what it shows once loaded.
    auto other = std::make_unique<TrovCreatorViewController>();
    // Built by hand because makeEditor would finish loading the page. From here on pages.page() is
    // this editor's page, the last one made.
    other->view()->show();
    typeInto(other->textView(), QStringLiteral("ab"));
    EXPECT_TRUE(pages.page()->evaluatedScripts().isEmpty());
    // Called on the page itself, as the helper of the same name in ScriptedPages would clear the
    // very scripts the next line checks.
    pages.page()->finishLoading();
    // Two characters were typed but one render arrives, so the changes made during loading are not
    // queued; just the final text is sent.
    EXPECT_EQ(pages.contentScripts(), QStringList{J::setTextCenterAlignment(QStringLiteral("\\[ab\\]"), {}, true).script()});
}

TEST_F(EditorsTest, UndoWorksWhileTypingAndClearingForgetsIt)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    typeInto(creator->textView(), QStringLiteral("abc"));
    creator->textView()->undo();
    // Qt may join several typed characters into one undo step, so the test asks only that
    // something was taken back, not how much.
    EXPECT_NE(creator->text(), QStringLiteral("abc"));
    creator->textView()->redo();
    EXPECT_EQ(creator->text(), QStringLiteral("abc"));
    // An undo is a change like any other: it renders and updates the controls.
    pages.page()->clearRecords();
    creator->textView()->undo();
    // One render for the whole undo, even where it removes several characters at once.
    EXPECT_EQ(pages.contentScripts().size(), 1);
    EXPECT_EQ(delegate.texts.last(), creator->text());

    // clearEditor() drops both the undo and the redo steps. The navigation bar's clear button
    // behaves differently and leaves a step that can be undone.
    creator->clearEditor();
    EXPECT_TRUE(creator->text().isEmpty());
    EXPECT_FALSE(creator->textView()->document()->isUndoAvailable());
    EXPECT_FALSE(creator->textView()->document()->isRedoAvailable());
    EXPECT_EQ(pages.contentScripts().last(), J::setTextCenterAlignment(QString(), {}, true).script());
}

TEST_F(EditorsTest, AnEmptyLatexTextIsPreviewedAsNothingNotAsEmptyDelimiters)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    // On appearing, after the last character is deleted, and for white
    // space only: no delimiters reach the page.
    creator->refreshPreview();
    // makeEditor emptied the records, so this script can come only from refreshPreview(). Sending
    // "\\[\\]" instead would ask the page to typeset an empty formula.
    EXPECT_EQ(pages.contentScripts().last(), J::setTextCenterAlignment(QString(), {}, true).script());
    typeInto(creator->textView(), QStringLiteral("x"));
    QTest::keyClick(creator->textView(), Qt::Key_Backspace);
    EXPECT_EQ(pages.contentScripts().last(), J::setTextCenterAlignment(QString(), {}, true).script());
    // White space counts as no content for the preview, although it is real text in the editor and
    // keeps Save enabled.
    typeInto(creator->textView(), QStringLiteral("  \n "));
    EXPECT_EQ(pages.contentScripts().last(), J::setTextCenterAlignment(QString(), {}, true).script());
    // Text keeps its delimiters.
    typeInto(creator->textView(), QStringLiteral("y"));
    // Trimming only decides whether there is anything to show. The text that is sent keeps its
    // white space, so "  \n " followed by "y" arrives whole between the delimiters. Saving is
    // where LaTeX gets trimmed.
    EXPECT_EQ(pages.contentScripts().last(),
              J::setTextCenterAlignment(QStringLiteral("\\[  \n y\\]"), {}, true).script());
}

TEST_F(EditorsTest, ThePreviewHeightFollowsTheRenderedContent)
{
    struct Row {
        // The creator's values fit the rendered height plus 20, held between 100 and 250: 50 gives
        // 70 and is raised to 100, 150 gives 170, 300 gives 320 and is cut to 250. The item
        // editor's fit plus 25, held between 50 and 250: 10 gives 35 and is raised to 50, 50 gives
        // 75.
        double rendered, creator, editor;
    } rows[] = {{10, 100, 50}, {50, 100, 75}, {100, 120, 125}, {150, 170, 175}, {300, 250, 250}, {400, 250, 250}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rendered);
        EXPECT_EQ(TrovCreatorViewController::previewHeightFor(row.rendered), row.creator);
        // With 0 as the second argument the 800 leaves room enough, so only the fixed bounds show
        // in these rows.
        EXPECT_EQ(TrovEditorViewController::previewHeightFor(row.rendered, 0, 800), row.editor);
    }
    // The item editor leaves room for the rest of the window on the screen.
    EXPECT_EQ(TrovEditorViewController::previewHeightFor(400, 400, 800), 100);

    // The page's answer sets the height.
    auto creator = makeEditor<TrovCreatorViewController>();
    // Set after the page has loaded, which works because the height is read at each answer. 150
    // plus the creator's 20 gives the 170 expected below.
    pages.contentHeight = 150;
    typeInto(creator->textView(), QStringLiteral("x"));
    // The height follows from the page's answer, not directly from the key press, so the test
    // waits for it instead of reading it at once.
    ASSERT_TRUE(test::waitUntil([&] { return creator->previewHeight() == 170; }));
    // Can be checked without another wait because SetUp turned the animation off; otherwise the
    // container could still be on its way to 170.
    EXPECT_EQ(creator->previewContainer()->height(), 170);
}

TEST_F(EditorsTest, TheItemEditorShowsTheItemsTextForTheModeAtItsFontSize)
{
    // Carries both forms of LaTeX, so the first row can show that the styled one is preferred. The
    // plain item below has no styled form and falls back to its ordinary LaTeX.
    const Trov styled = itemFrom({{"id", "s1"}, {"latex", "x"}, {"latex_styled", "x_{s}"}, {"text", "\\(x\\)"}});
    const Trov plain = itemFrom({{"id", "p1"}, {"latex", "y"}});
    auto editor = makeEditor<TrovEditorViewController>();
    struct Row {
        Trov trov;
        bool markdown;
        // The last row expects an empty editor: an item with no Markdown text does not borrow its
        // LaTeX, and the text of the row before must not stay behind.
        QString shown;
    } rows[] = {{styled, false, "x_{s}"}, {plain, false, "y"}, {styled, true, "\\(x\\)"}, {plain, true, ""}};
    for (const Row &row : rows) {
        editor->loadTrov(row.trov, row.markdown, 640);
        EXPECT_EQ(editor->text(), row.shown);
        EXPECT_EQ(editor->renderingMode(), row.markdown ? WebRenderingMode::markdown : WebRenderingMode::latex);
    }
    EXPECT_EQ(editor->mainViewWidth(), 640);

    // Content with SMILES, fenced or tagged, gets 8, a tabular gets 12 and other text 16.
    struct Size {
        QString text;
        int size;
    } sizes[] = {{"```smiles\nCCO\n```", 8}, {"<smiles>CCO</smiles>", 8}, {"\\begin{tabular}{l} a \\end{tabular}", 12},
                 {"plain", 16}};
    for (const Size &s : sizes)
        EXPECT_EQ(TrovEditorViewController::fontSizeFor(itemFrom({{"id", "f"}, {"text", s.text}})), s.size) << s.text.toStdString();
    // With no item loaded the ordinary size applies.
    EXPECT_EQ(TrovEditorViewController::fontSizeFor(std::nullopt), 16);

    // The preview renders at the item's size, whatever is typed.
    const Trov table = itemFrom({{"id", "t1"}, {"text", "\\begin{tabular}{l} a \\end{tabular}"}});
    editor->loadTrov(table, true, 640);
    // Cleared after loading, so the size 12 found below belongs to the render caused by typing and
    // not to the one caused by the load.
    pages.page()->clearRecords();
    typeInto(editor->textView(), QStringLiteral("z"));
    EXPECT_TRUE(pages.page()->evaluatedScripts().contains(J::setFontSize(12).script()));
}

TEST_F(EditorsTest, LoadingTheSameTextKeepsTheUndoHistoryAndOnlyRendersAgain)
{
    auto editor = makeEditor<TrovEditorViewController>();
    editor->loadTrov(itemFrom({{"id", "a1"}, {"latex", "a"}}), false, 600);
    // Emptying also forgets the history, which leaves the typed "b" as the only thing to undo.
    editor->clearEditor();
    typeInto(editor->textView(), QStringLiteral("b"));
    pages.page()->clearRecords();
    editor->loadTrov(itemFrom({{"id", "a1"}, {"latex", "b"}}), false, 600);
    EXPECT_EQ(pages.contentScripts().size(), 1) << "one render for the mode, none for an unchanged text";
    // Setting the text of a Qt text edit resets its undo history, even when the new text is the
    // same. The history surviving here means the load compared the texts and left the field alone.
    ASSERT_TRUE(editor->textView()->document()->isUndoAvailable());
    editor->textView()->undo();
    EXPECT_EQ(editor->text(), QString()) << "the typing is still there to undo";

    // A new text renders twice: the old text in the new mode, then the new one.
    typeInto(editor->textView(), QStringLiteral("c"));
    pages.page()->clearRecords();
    editor->loadTrov(itemFrom({{"id", "a2"}, {"text", "new"}}), true, 600);
    // Loading applies the mode before the text, so "c" is first sent again in Markdown form and
    // then replaced by "new". Swapping the two steps would send "new" in the old LaTeX form first.
    EXPECT_EQ(pages.contentScripts(), (QStringList{J::setTextLeftAlignment(QStringLiteral("c"), {}, true).script(),
                                                   J::setTextLeftAlignment(QStringLiteral("new"), {}, true).script()}));
    EXPECT_EQ(editor->text(), QStringLiteral("new"));
}

TEST_F(EditorsTest, OnlyStoredItemsThatAreNotDeletedCanBeEdited)
{
    // What matters is whether the local id equals the item's id. None at all, or a different one
    // such as "other" for e2, leaves the item editable; e3 with local id "e3" exists only locally
    // and is refused. A deleted item is refused without regard to its local id.
    struct Row {
        QJsonObject json;
        std::optional<QString> localId;
        bool editable;
    } rows[] = {
        {{{"id", "e1"}, {"latex", "a"}}, std::nullopt, true},
        {{{"id", "e2"}, {"latex", "a"}}, QStringLiteral("other"), true},
        {{{"id", "e3"}, {"latex", "a"}}, QStringLiteral("e3"), false},
        {{{"id", "e4"}, {"latex", "a"}, {"status", "completed"}, {"deleted", 1}}, std::nullopt, false},
    };
    auto editor = makeEditor<TrovEditorViewController>();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.json.value("id").toString().toStdString());
        Trov trov = itemFrom(row.json);
        trov.localId = row.localId;
        // All the rows share the text "a", so without this the later loads would find it unchanged
        // and leave the field untouched.
        editor->clearEditor();
        editor->loadTrov(trov, false, 600);
        EXPECT_EQ(TrovEditorViewController::isEditable(trov), row.editable);
        EXPECT_EQ(editor->saveButton()->isEnabled(), row.editable);
        // The text field follows the same rule as the button, so nobody can type into an item that
        // could not be saved.
        EXPECT_EQ(editor->textView()->isReadOnly(), !row.editable);
    }
}

TEST_F(EditorsTest, TheItemEditorSavesIntoACopyOfTheItem)
{
    auto editor = makeEditor<TrovEditorViewController>();
    const Trov item = itemFrom({{"id", "u1"}, {"text", "old"}, {"latex", "old"}});
    editor->loadTrov(item, true, 600);
    // Loading put "old" in the field, and typing adds to what is there, so it has to be emptied
    // first.
    editor->clearEditor();
    typeInto(editor->textView(), QStringLiteral("  new *md* \n"));
    editor->save();
    ASSERT_EQ(delegate.updated.size(), 1);
    EXPECT_EQ(delegate.updated.first().id, QStringLiteral("u1"));
    EXPECT_EQ(delegate.updated.first().text(), QStringLiteral("  new *md* \n")) << "Markdown is kept as typed";
    // The item had both fields, but the saved copy holds only the one for the current mode. The
    // old LaTeX would no longer match the new Markdown.
    EXPECT_EQ(delegate.updated.first().latex(), std::nullopt);
    EXPECT_TRUE(delegate.created.isEmpty());
    // The loaded item stays as it was; the editor is emptied but Save stays
    // on for the editable item, and pressing it does nothing.
    EXPECT_EQ(editor->trov()->text(), QStringLiteral("old"));
    EXPECT_TRUE(editor->text().isEmpty());
    // In the item editor Save follows whether the item can be edited, while the creator's button
    // follows the text. The check for an empty text is therefore made in the save itself, as the
    // click below shows.
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->saveButton()->click();
    EXPECT_EQ(delegate.updated.size(), 1);

    // LaTeX is trimmed.
    editor->loadTrov(item, false, 600);
    editor->clearEditor();
    typeInto(editor->textView(), QStringLiteral(" y^3 "));
    editor->save();
    ASSERT_EQ(delegate.updated.size(), 2);
    EXPECT_EQ(delegate.updated.last().latex(), QStringLiteral("y^3"));

    // An item without its archive comes back unchanged, still reported.
    Trov bare = item;
    // The changed copy is built from the archived dictionary. Without it there is nothing to write
    // the new text into, so "ignored" is lost and the delegate receives the item with its old
    // text.
    bare.data.reset();
    editor->loadTrov(bare, true, 600);
    editor->clearEditor();
    typeInto(editor->textView(), QStringLiteral("ignored"));
    editor->save();
    ASSERT_EQ(delegate.updated.size(), 3);
    EXPECT_EQ(delegate.updated.last().text(), QStringLiteral("old"));
    EXPECT_TRUE(delegate.texts.isEmpty()) << "the item editor never reports its text";
}

TEST_F(EditorsTest, ControlReturnAndShiftReturnSaveWhileTheCreatorIsOnScreen)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    // Keys come through the window, as the desktop delivers them.
    QWindow *window = creator->view()->windowHandle();
    typeInto(creator->textView(), QStringLiteral("a"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(creator->text(), QStringLiteral("a\n")) << "plain Return breaks the line";
    // Alt-Return and Ctrl-Return (Option and Command) are not taken.
    QTest::keyClick(window, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(delegate.created.isEmpty());

    QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_EQ(delegate.created.size(), 1);
    // A press that was handled but also passed on would put a line break into the editor that had
    // just been emptied.
    EXPECT_TRUE(creator->text().isEmpty()) << "the key press went no further";
    typeInto(creator->textView(), QStringLiteral("b"));
    QTest::keyClick(window, Qt::Key_Return, Qt::MetaModifier); // Control on the other desktop
    ASSERT_EQ(delegate.created.size(), 2);
    EXPECT_EQ(delegate.created.last().latex(), QStringLiteral("b"));
    // With an empty text the key saves nothing but is still swallowed.
    QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(delegate.created.size(), 2);
    // Guards the same thing for a save that did nothing: passing the key on here would leave "\n"
    // in the field.
    EXPECT_TRUE(creator->text().isEmpty());

    creator->view()->hide();
    // The monitor runs only while the creator is on screen. Left running, it would go on taking
    // Shift+Return from whatever is shown next.
    EXPECT_FALSE(creator->keyMonitor().isStarted());
}

TEST_F(EditorsTest, TheNavigationBarsEditorScreenIsTheCreatorAndRaisesCreate)
{
    library::registerScenes();
    // Declared outside the inner block because the bar's completion writes into it, and the bar
    // lives until the end of that block.
    QList<NavigationAction> actions;
    {
        // The history screens stand in; the editor is the registered scene.
        NavigationBarParts parts;
        parts.list = [] { return std::make_unique<ViewController>(); };
        parts.searchList = [] { return std::make_unique<ViewController>(); };
        TrovNavigationViewController bar(parts);
        bar.setActionCompletion([&](const NavigationAction &action) { actions << action; });
        bar.view()->resize(720, 600);
        bar.view()->show();
        // Entering the editor state is what creates the editor, so its page can finish loading
        // only after this line. The state also carries the Markdown mode that is checked below.
        bar.setNavigationState(TrovNavigationState::editorMarkdown(std::nullopt));
        auto *creator = qobject_cast<TrovCreatorViewController *>(bar.editorViewController());
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->renderingMode(), WebRenderingMode::markdown);
        pages.finishLoading();
        typeInto(creator->textView(), QStringLiteral("# Title"));
        EXPECT_TRUE(bar.clearEditorButton()->isEnabled());
        creator->saveButton()->click();
        QList<NavigationAction> creations;
        // The bar may raise other actions while the state changes and text is typed, so only the
        // creations are counted.
        for (const NavigationAction &action : std::as_const(actions))
            if (action.kind() == NavigationAction::Case::create)
                creations << action;
        ASSERT_EQ(creations.size(), 1);
        EXPECT_EQ(creations.first().trov()->text(), QStringLiteral("# Title"));
        // The save emptied the editor, and the bar's own button has to follow that change without
        // being told separately.
        EXPECT_FALSE(bar.clearEditorButton()->isEnabled());
    }
    // The scenes sit in a global registry and would still be found by later tests. The inner block
    // has ended, so the bar is gone before its scenes are.
    Storyboard::remove(QStringLiteral("Main"));
    Storyboard::remove(QStringLiteral("List"));
}

TEST_F(EditorsTest, TheBarsClearButtonIsOneUndoableStepButASavedItemsTextNeverComesBack)
{
    library::registerScenes();
    {
        NavigationBarParts parts;
        parts.list = [] { return std::make_unique<ViewController>(); };
        parts.searchList = [] { return std::make_unique<ViewController>(); };
        TrovNavigationViewController bar(parts);
        bar.setActionCompletion([](const NavigationAction &) {});
        bar.view()->resize(720, 600);
        bar.view()->show();
        bar.setNavigationState(TrovNavigationState::editorLatex(std::nullopt));
        auto *creator = qobject_cast<TrovCreatorViewController *>(bar.editorViewController());
        ASSERT_NE(creator, nullptr);
        pages.finishLoading();
        // Sent straight to the text field, because undo is handled there and not by the creator's
        // key monitor.
        const auto undoKey = [&] { QTest::keyClick(creator->textView(), Qt::Key_Z, Qt::ControlModifier); };

        typeInto(creator->textView(), QStringLiteral("a+b"));
        // Unlike clearEditor(), this removes the text as an edit of its own, which keeps the
        // history. An accidental click can so be taken back.
        bar.clearEditorButton()->click();
        EXPECT_TRUE(creator->text().isEmpty());
        EXPECT_FALSE(bar.clearEditorButton()->isEnabled());
        EXPECT_FALSE(creator->saveButton()->isEnabled());
        // One Ctrl+Z brings the whole text back, with its preview and controls.
        pages.page()->clearRecords();
        // One press must restore all of "a+b", not a single character, because the clearing was
        // recorded as one step.
        undoKey();
        EXPECT_EQ(creator->text(), QStringLiteral("a+b"));
        EXPECT_TRUE(bar.clearEditorButton()->isEnabled());
        EXPECT_TRUE(creator->saveButton()->isEnabled());
        ASSERT_FALSE(pages.contentScripts().isEmpty());
        EXPECT_EQ(pages.contentScripts().last(), J::setTextCenterAlignment(QStringLiteral("\\[a+b\\]"), {}, true).script());
        // Redone: cleared again.
        QTest::keyClick(creator->textView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(creator->text().isEmpty());

        // Saved as a new item: the text is gone for good.
        typeInto(creator->textView(), QStringLiteral("c"));
        // Saving empties the field and drops the history with it, so neither "c" nor the earlier
        // "a+b" can return and be saved a second time.
        creator->saveButton()->click();
        EXPECT_TRUE(creator->text().isEmpty());
        // Pressed twice in case the clearing and the typing before it had been kept as two
        // separate steps.
        undoKey();
        undoKey();
        EXPECT_TRUE(creator->text().isEmpty());
        EXPECT_FALSE(creator->textView()->document()->isUndoAvailable());
    }
    Storyboard::remove(QStringLiteral("Main"));
    Storyboard::remove(QStringLiteral("List"));
}

namespace {

// All four reports go into one list, so the test can check their order relative to each other and
// not just their number.
struct PlainEditorDelegate final : EditorControllerDelegate {
    QStringList calls;
    void textDidChangeTo(const QString &text) override { calls << "change " + text; }
    void didConfirmWith(const QString &text) override { calls << "confirm " + text; }
    void didBeginEditingWith(const QString &text) override { calls << "begin " + text; }
    void didEndEditingWith(const QString &text) override { calls << "end " + text; }
};

// Overrides a single method. The others have default bodies in the base, so a delegate may leave
// out the reports it has no use for.
struct ConfirmOnly final : EditorControllerDelegate {
    QStringList calls;
    void didConfirmWith(const QString &text) override { calls << "confirm " + text; }
};

} // namespace

TEST(PlainTextEditor, ReportsEveryStepOfTheEditingWithTheText)
{
    EditorViewController editor;
    PlainEditorDelegate delegate;
    editor.setDelegate(&delegate);
    editor.view()->show();
    editor.view()->activateWindow();
    // Focus moves are reported only in an active window, and the begin and end reports depend on
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.view()));
    editor.confirmButton()->click();
    EXPECT_EQ(delegate.calls, QStringList{"confirm "}) << "the editor checks nothing";
    delegate.calls.clear();

    typeInto(editor.textView(), QStringLiteral("ab"));
    // Calling click() from code does not move the focus the way a mouse click can, so the end of
    // editing has to be caused here.
    editor.textView()->clearFocus();
    editor.confirmButton()->click();
    // Editing begins with the first change and not with the focus: "begin" already carries "a" and
    // comes just before the change report for the same character.
    EXPECT_EQ(delegate.calls, (QStringList{"begin a", "change a", "change ab", "end ab", "confirm ab"}));
    EXPECT_EQ(editor.confirmButton()->text(), QStringLiteral("success.editor.buttons.confirm.title"))
        << "a missing title shows its key";

    ConfirmOnly partial;
    editor.setDelegate(&partial);
    // Confirming does not empty this editor, so the "c" follows the "ab" typed earlier and the
    // report reads "abc". The begin and change reports reach the default bodies and leave no
    // trace.
    typeInto(editor.textView(), QStringLiteral("c"));
    editor.confirm();
    EXPECT_EQ(partial.calls, QStringList{"confirm abc"});
}

// A screen reader finds the text field and every button of both editors by
// name, in both modes: the creator (a new item) and the item editor.
TEST_F(EditorsTest, EveryControlOfBothEditorsHasANameOnTheAccessibilityTree)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    auto editor = makeEditor<TrovEditorViewController>();
    // Has both LaTeX and Markdown, so the item editor shows a text in either mode.
    const Trov item = itemFrom({{"id", "n1"}, {"latex", "x"}, {"text", "\\(x\\)"}});
    for (const bool markdown : {false, true}) {
        creator->setRenderingMode(markdown ? WebRenderingMode::markdown : WebRenderingMode::latex);
        creator->applyRenderingMode();
        editor->loadTrov(item, markdown, 640);
        for (ViewController *screen : {static_cast<ViewController *>(creator.get()), static_cast<ViewController *>(editor.get())}) {
            const QStringList controls = vtt::test::actionableControls(screen->view(), false);
            // Exactly one text field is expected; the full list of controls is printed on failure.
            EXPECT_TRUE(controls.filter(QStringLiteral("EditableText")).size() == 1) << controls.join('\n').toStdString();
            EXPECT_EQ(vtt::test::unnamedControls(screen->view()), QStringList()) << markdown;
        }
    }
}

// Tab types a tab in the text; Ctrl+Tab leaves the text for the window's
// next control, so Save is reached by the keyboard, and Ctrl+Shift+Tab
// comes back. Keys come through the window, as the desktop delivers them.
TEST_F(EditorsTest, CtrlTabLeavesTheTextForSaveAndTabStillTypesATab)
{
    auto creator = makeEditor<TrovCreatorViewController>();
    auto editor = makeEditor<TrovEditorViewController>();
    // Has no local id, so the item can be edited and Save is enabled. A disabled button can't take
    // the focus, and the walk below would never reach it.
    editor->loadTrov(itemFrom({{"id", "t1"}, {"latex", "x"}}), false, 640);
    for (ViewController *screen : {static_cast<ViewController *>(creator.get()), static_cast<ViewController *>(editor.get())}) {
        auto *text = screen->view()->findChild<QPlainTextEdit *>(QStringLiteral("textView"));
        ASSERT_NE(text, nullptr);
        screen->view()->activateWindow();
        // Keyboard focus follows the active window, and the test before this point has shown two
        // of them.
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen->view()));
        text->setFocus(Qt::OtherFocusReason);
        text->setPlainText(QStringLiteral("a"));
        // Setting the text leaves the cursor at the start, where the tab would land in front of
        // the "a".
        text->moveCursor(QTextCursor::End);
        QWindow *window = screen->view()->windowHandle();
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("a\t")) << "Tab types a tab";
        EXPECT_EQ(QApplication::focusWidget(), text);

        QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("a\t")) << "Ctrl+Tab types nothing";
        QWidget *reached = QApplication::focusWidget();
        EXPECT_NE(reached, text);
        QStringList stops;
        // Ctrl+Tab may land on another control first, so plain Tab walks on until Save is reached.
        // The limit of 8 ends the walk when Save is not in the tab order, and the names passed on
        // the way are printed in that case.
        for (int step = 0; step < 8 && reached && reached->objectName() != QStringLiteral("saveButton"); ++step) {
            stops << reached->objectName();
            QTest::keyClick(window, Qt::Key_Tab);
            reached = QApplication::focusWidget();
        }
        ASSERT_NE(reached, nullptr);
        EXPECT_EQ(reached->objectName(), QStringLiteral("saveButton")) << stops.join(' ').toStdString();
        // Reaching the button is not enough: someone using only the keyboard must also see where
        // the focus is.
        EXPECT_TRUE(showsFocusRing(*reached));
        for (int step = 0; step < 8 && QApplication::focusWidget() != text; ++step)
            QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), text) << "Shift+Tab goes back into the text";
        // Ctrl+Shift+Tab leaves it for the control before it, Tab comes back.
        QTest::keyClick(window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_NE(QApplication::focusWidget(), text);
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), text);
        // None of the moves in or out of the field typed anything or replaced a selection.
        EXPECT_EQ(text->toPlainText(), QStringLiteral("a\t"));
    }
}
