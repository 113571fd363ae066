// The result window in editor mode with the real item editor while the
// stored items change under it: typing that is not saved outlives a copy
// changed on another device (the save goes into that copy) and a deletion
// there (read-only, back to where the item came from); without typing the
// editor follows the change and the deletion sends the window back at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "ResultWindowTestSupport.h"
#include "library/TrovEditorViewController.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"
#include "platform/UserDefaults.h"
#include "support/ScopedLanguage.h"
#include "store/TrovsObserver.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

using namespace vtt;
using namespace vtt::test;
using Case = TrovResultAction::Case;
using Elsewhere = TrovEditorViewController::Elsewhere;

namespace {

const QString kTyped = QStringLiteral(" + MINE2");

// A stored item of the account: the JSON its edits are made in kept beside it.
Trov storedItem(QJsonObject fields)
{
    fields.insert(QStringLiteral("id"), QStringLiteral("t1"));
    Trov trov = Trov::initFromDictionary(fields).value();
    trov.data = KeyedArchiver::archive(fields).value();
    return trov;
}

const QJsonObject kFormula{{QStringLiteral("latex"), QStringLiteral("x^{2}+1")},
                           {QStringLiteral("text"), QStringLiteral("\\( x^{2}+1 \\)")},
                           {QStringLiteral("confidence"), 0.87}};

// The same item as another device left it: another text and another
// confidence, which no typing touches.
Trov changedElsewhere(const Trov &trov)
{
    QJsonObject fields = *trov.parsed;
    fields.insert(QStringLiteral("latex"), QStringLiteral("x^{3}"));
    fields.insert(QStringLiteral("text"), QStringLiteral("\\( x^{3} \\)"));
    fields.insert(QStringLiteral("confidence"), 0.5);
    return storedItem(fields);
}

class EditorOverChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardForTesting();
        resetCarrier();
        TrovTextEditorController::setPreviewAnimationDuration(0);
        Storyboard::registry(QStringLiteral("ResultSupport"))
            .registerScene(QStringLiteral("WebViewController"), [] { return scriptedWebController(); });
        ResultContainerParts parts;
        parts.webController = scriptedWebController;
        parts.data = [] { return std::make_unique<RecordingTab>(); };
        parts.origin = [this] {
            auto tab = std::make_unique<RecordingTab>();
            origin = tab.get();
            return tab;
        };
        parts.empty = [] { return std::make_unique<RecordingTab>(false); };
        parts.editor = [this]() -> std::unique_ptr<ViewController> {
            auto made = std::make_unique<TrovEditorViewController>();
            editor = made.get();
            return made;
        };
        container = std::make_unique<TrovContainerResultViewController>(std::move(parts));
        container->setActionCompletion([this](const TrovResultAction &action) { actions.append(action); });
        container->view()->resize(800, 700);
        container->view()->show();
    }
    void TearDown() override
    {
        container.reset();
        Storyboard::registry(QStringLiteral("ResultSupport")).removeScene(QStringLiteral("WebViewController"));
        TrovTextEditorController::setPreviewAnimationDuration(180);
        resetCarrier();
    }

    // The item shown, then its editor opened on the format as Return does.
    void edit(const Trov &trov, TrovOutputFormatV2::FormatType format)
    {
        container->presentTrov(trov, HistoryPosition{{Direction::forward, 0}, {Direction::backward, 2}}, {});
        container->openEditorMode(formatOf(format), trov, true);
        ASSERT_NE(editor, nullptr);
        actions.clear();
    }
    void type(const QString &text)
    {
        QPlainTextEdit *box = editor->textView();
        box->setFocus();
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, text);
    }
    void postChange(const QList<Trov> &trovs, const QList<Trov> &deleted = {})
    {
        NotificationCenter::defaultCenter().post(
            didChangeTrovsNotificationName, {},
            QVariantMap{{QStringLiteral("trovs"), QVariant::fromValue(trovs + deleted)},
                        {QStringLiteral("deleted"), QVariant::fromValue(deleted)}});
        QCoreApplication::processEvents();
    }
    void saveByKeys()
    {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        container->controlReturnDidPressWithEvent(&key);
    }
    QList<Case> kinds() const
    {
        QList<Case> out;
        for (const TrovResultAction &action : actions)
            out << action.kind();
        return out;
    }
    bool lineShown() const { return editor->elsewhereLabel()->isVisibleTo(editor->view()); }

    ScopedManualClock time;
    TrovEditorViewController *editor = nullptr;
    RecordingTab *origin = nullptr;
    std::unique_ptr<TrovContainerResultViewController> container;
    QList<TrovResultAction> actions;
};

} // namespace

// The typing stays over the other device's copy in both modes; the save
// applies it to that copy, so what the other device changed elsewhere in
// the item (its confidence here) is kept.
TEST_F(EditorOverChanges, TypingOverAChangedCopyIsKeptAndSavedIntoTheCopy)
{
    struct Row {
        const char *name;
        TrovOutputFormatV2::FormatType format;
        QString loaded; // what the editor shows first
    } rows[] = {
        {"latex", TrovOutputFormatV2::FormatType::latex, QStringLiteral("x^{2}+1")},
        {"markdown", TrovOutputFormatV2::FormatType::text, QStringLiteral("\\( x^{2}+1 \\)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Trov trov = storedItem(kFormula);
        edit(trov, row.format);
        ASSERT_EQ(editor->text(), row.loaded);
        type(kTyped);

        postChange({changedElsewhere(trov)});
        EXPECT_EQ(editor->text(), row.loaded + kTyped);
        EXPECT_EQ(container->mode(), ResultContainerMode::editor);
        EXPECT_TRUE(lineShown());
        EXPECT_EQ(editor->elsewhereLabel()->text(),
                  QStringLiteral("This item was changed on another device. Save replaces its text with yours."));
        EXPECT_TRUE(editor->saveButton()->isEnabled());
        EXPECT_EQ(*container->trov()->latex(), QStringLiteral("x^{3}"));
        EXPECT_EQ(kinds(), QList<Case>{Case::refreshData});

        // A second pass with the same copy leaves the typing too: it is
        // compared with what was loaded, not with the copy.
        postChange({changedElsewhere(trov)});
        EXPECT_EQ(editor->text(), row.loaded + kTyped);

        actions.clear();
        saveByKeys();
        ASSERT_FALSE(actions.isEmpty());
        ASSERT_EQ(kinds().last(), Case::update); // after the saved item is shown
        const Trov saved = *actions.last().trov();
        if (row.format == TrovOutputFormatV2::FormatType::latex)
            EXPECT_EQ(saved.latex(), std::optional<QString>((row.loaded + kTyped).trimmed()));
        else
            EXPECT_EQ(saved.text(), std::optional<QString>(row.loaded + kTyped));
        EXPECT_DOUBLE_EQ(saved.confidence(), 0.5);
        EXPECT_EQ(container->mode(), ResultContainerMode::result);
        EXPECT_EQ(editor->elsewhere(), Elsewhere::nothing);
    }
}

// The deleted item's typing stays on screen to be copied, not saved, its
// line in the chosen language; Back goes where the deletion would have sent
// the window and forgets the item.
TEST_F(EditorOverChanges, TypingOverADeletedItemIsKeptReadOnlyUntilBack)
{
    Trov trov = storedItem(kFormula);
    trov.isSearched = true;
    trov.searchQuery = QStringLiteral("sum");
    edit(trov, TrovOutputFormatV2::FormatType::latex);
    type(kTyped);

    postChange({}, {trov});
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(container->mode(), ResultContainerMode::editor);
    EXPECT_EQ(editor->text(), QStringLiteral("x^{2}+1") + kTyped);
    EXPECT_TRUE(lineShown());
    EXPECT_EQ(editor->elsewhereLabel()->text(), QStringLiteral("This item was deleted on another device."));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->textView()->isReadOnly());
    {
        ScopedLanguage german(QStringLiteral("de"),
                              {{QStringLiteral("editor_deleted_elsewhere"), QStringLiteral("Auf einem anderen Gerät gelöscht.")}});
        ScopedLanguage::announce();
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->elsewhereLabel()->text(), QStringLiteral("Auf einem anderen Gerät gelöscht."));
    }
    ScopedLanguage::announce();
    QCoreApplication::processEvents();

    // Selected by the keyboard as by the pointer; neither the keys nor a
    // later pass change anything.
    QTest::keyClick(editor->textView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->textView()->textCursor().selectedText(), QStringLiteral("x^{2}+1") + kTyped);
    QTest::keyClicks(editor->textView(), QStringLiteral("zz"));
    saveByKeys();
    postChange({changedElsewhere(trov)});
    EXPECT_TRUE(actions.isEmpty());
    EXPECT_EQ(editor->text(), QStringLiteral("x^{2}+1") + kTyped);
    EXPECT_EQ(editor->elsewhere(), Elsewhere::deleted);

    origin->calls.clear();
    container->toolbar().backButton->click();
    ASSERT_EQ(kinds(), QList<Case>{Case::back});
    EXPECT_EQ(*actions.first().backType(), TrovResultAction::BackType::searchList(QStringLiteral("sum")));
    EXPECT_FALSE(container->trov().has_value());
    EXPECT_TRUE(origin->calls.isEmpty()); // the deleted item is not presented again
    EXPECT_EQ(container->embeddedTab(), nullptr);
    EXPECT_TRUE(editor->text().isEmpty());
    EXPECT_FALSE(lineShown());
}

// Without typing (none, or typing taken back) the editor shows the other
// device's text, and a deletion sends the window back at once.
TEST_F(EditorOverChanges, WithoutTypingTheEditorFollowsTheChangeAndTheDeletion)
{
    for (const QString &typedThenErased : {QString(), kTyped}) {
        SCOPED_TRACE(typedThenErased.toStdString());
        const Trov trov = storedItem(kFormula);
        edit(trov, TrovOutputFormatV2::FormatType::latex);
        type(typedThenErased);
        for (qsizetype i = 0; i < typedThenErased.size(); ++i)
            QTest::keyClick(editor->textView(), Qt::Key_Backspace);

        postChange({changedElsewhere(trov)});
        EXPECT_EQ(editor->text(), QStringLiteral("x^{3}"));
        EXPECT_FALSE(lineShown());
        EXPECT_EQ(container->mode(), ResultContainerMode::editor);

        actions.clear();
        postChange({}, {changedElsewhere(trov)});
        ASSERT_EQ(kinds(), QList<Case>{Case::back});
        EXPECT_EQ(*actions.first().backType(), TrovResultAction::BackType::list());
        EXPECT_FALSE(container->trov().has_value());
        EXPECT_FALSE(lineShown());
    }
}
