#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace vtt {

// Kinds of file content a panel may offer; `image` is every image format the
// image reader knows.
enum class ContentType { png, jpeg, tiff, bmp, image, pdf };

// Answers of a modal panel.
inline constexpr int modalResponseCancel = 0;
inline constexpr int modalResponseOK = 1;

struct OpenPanelOptions {
    bool allowsMultipleSelection = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    // Empty: any file.
    QList<ContentType> allowedContentTypes;
    // The folder the panel opens in; empty: the folder last used (startFolder).
    QString directory;
};

struct OpenPanelResult {
    int response = modalResponseCancel;
    // The chosen files in the panel's order; empty unless the answer is OK.
    QList<QUrl> urls;
};

// The modal open panel (a QFileDialog). Tests replace the dialog with a
// runner, so no test ever waits on a person. Main thread only.
class OpenPanel {
public:
    using Runner = std::function<OpenPanelResult(const OpenPanelOptions &)>;

    OpenPanel() = delete;

    // Shows the panel and waits until the user confirms or cancels.
    static OpenPanelResult runModal(const OpenPanelOptions &options);
    // Installs a stand-in for the dialog; an empty runner restores the dialog.
    static void setRunner(Runner runner);

    // The file-name patterns ("*.png") of the content types, in their order,
    // each pattern once.
    static QStringList nameFilterPatterns(const QList<ContentType> &types);
    // The dialog's name filter for the content types: "PDF documents (...)"
    // for PDFs alone, else "Images (...)" for images, "Files (...)" for both.
    static QString nameFilter(const QList<ContentType> &types);

    // Where a panel (open or save) that names no folder opens: the folder of
    // the last file chosen in one (or the folder chosen), else the home
    // folder. Kept for the process.
    static QString startFolder();
    static void rememberFolderOf(const QUrl &chosen);
    static void forgetLastFolder();
};

// Installs a runner for its lifetime (tests).
class ScopedOpenPanelRunner {
public:
    explicit ScopedOpenPanelRunner(OpenPanel::Runner runner) { OpenPanel::setRunner(std::move(runner)); }
    ~ScopedOpenPanelRunner() { OpenPanel::setRunner({}); }
    ScopedOpenPanelRunner(const ScopedOpenPanelRunner &) = delete;
    ScopedOpenPanelRunner &operator=(const ScopedOpenPanelRunner &) = delete;
};

} // namespace vtt
