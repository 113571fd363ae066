// The open and save panels' own dialogs, looked at from inside their event
// loops: the name filter they offer and the folder they open in.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "platform/MainQueue.h"
#include "platform/OpenPanel.h"
#include "platform/SavePanel.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

using namespace vtt;

namespace {

// What the panel's dialog showed while it was open. Both fields stay empty if no visible dialog
// was found, and the comparisons in the tests then fail.
struct SeenDialog {
    QStringList nameFilters;
    QString directory;
};

// Once the panel's dialog shows, records what it offers and answers it:
// chooses `choose` when given, else cancels.
void answerDialogWhenShown(SeenDialog &seen, const QString &choose = {})
{
    // Queued, so the lambda runs only when an event loop turns, by which time the dialog is up. It
    // keeps a reference to seen, which must live until then, but its own copy of choose.
    QMetaObject::invokeMethod(
        qApp,
        [&seen, choose] {
            QFileDialog *dialog = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *candidate = qobject_cast<QFileDialog *>(widget); candidate && candidate->isVisible())
                    dialog = candidate;
            if (!dialog)
                return;
            seen.nameFilters = dialog->nameFilters();
            // Symbolic links are resolved here and in canonical, so a temporary or home folder
            // reached through a link still compares equal.
            seen.directory = QDir(dialog->directory()).canonicalPath();
            if (choose.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(choose);
            QMetaObject::invokeMethod(dialog, "accept"); // as the Open button does
        },
        Qt::QueuedConnection);
}

// The answer is queued before runModal, because that call returns only once the dialog has been
// answered. A non-empty choose must name an existing file.
SeenDialog runOpenPanel(const OpenPanelOptions &options, const QString &choose = {})
{
    SeenDialog seen;
    answerDialogWhenShown(seen, choose);
    OpenPanel::runModal(options);
    return seen;
}

// Here the panel is started first and reports through a callback. The answer is queued after that,
// and waitUntil runs the event loop until the callback has set done.
SeenDialog runSavePanel(const SavePanelOptions &options)
{
    SeenDialog seen;
    bool done = false;
    SavePanel::begin(options, [&](const SavePanelResult &) { done = true; });
    answerDialogWhenShown(seen);
    EXPECT_TRUE(vtt::test::waitUntil([&] { return done; }));
    return seen;
}

QString canonical(const QString &path)
{
    return QDir(path).canonicalPath();
}

} // namespace

TEST(FilePanels, theFilterNamesWhatThePanelOffers)
{
    // The last folder is shared by the panels of the whole process; forgetting it keeps one test's
    // choice out of the next.
    OpenPanel::forgetLastFolder();
    OpenPanelOptions pdfs;
    pdfs.allowedContentTypes = {ContentType::pdf};
    EXPECT_EQ(runOpenPanel(pdfs).nameFilters, QStringList{QStringLiteral("PDF documents (*.pdf *.PDF)")});
    OpenPanelOptions images;
    images.allowedContentTypes = {ContentType::png, ContentType::jpeg};
    EXPECT_EQ(runOpenPanel(images).nameFilters,
              QStringList{QStringLiteral("Images (*.png *.jpg *.jpeg *.jpe)")});
}

TEST(FilePanels, panelsOpenInTheHomeFolderThenInTheFolderLastUsed)
{
    OpenPanel::forgetLastFolder();
    // If the tests ran from the home folder, a dialog that simply opened in the current folder
    // would pass the first two checks without proving anything.
    ASSERT_NE(canonical(QDir::currentPath()), canonical(QDir::homePath()));
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    SavePanelOptions save;
    save.nameFieldStringValue = QStringLiteral("codes");
    EXPECT_EQ(runOpenPanel(options).directory, canonical(QDir::homePath()));
    EXPECT_EQ(runSavePanel(save).directory, canonical(QDir::homePath()));

    // A file chosen elsewhere: both kinds of panel open there next.
    QTemporaryDir elsewhere;
    // The file has to exist on disk, since the open dialog accepts only existing files.
    QFile chosen(elsewhere.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(chosen.open(QIODevice::WriteOnly));
    chosen.close();
    runOpenPanel(options, chosen.fileName());
    // This run is cancelled, as is the save panel after it. A cancelled panel must leave the
    // remembered folder as it was, which the next line relies on.
    EXPECT_EQ(runOpenPanel(options).directory, canonical(elsewhere.path()));
    EXPECT_EQ(runSavePanel(save).directory, canonical(elsewhere.path()));

    // A folder the caller names wins.
    QTemporaryDir named;
    // Set while the other temporary folder is still the remembered one, so the check shows the
    // named folder taking precedence over it.
    save.directory = named.path();
    EXPECT_EQ(runSavePanel(save).directory, canonical(named.path()));
    OpenPanel::forgetLastFolder();
}
