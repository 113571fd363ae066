#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/OpenPanel.h"

namespace vtt {

struct SavePanelOptions {
    bool canCreateDirectories = true;
    bool showsTagField = false;        // no tags on this desktop
    bool isExtensionHidden = false;    // the name field shows what is typed
    QString nameFieldStringValue;      // the proposed file name
    bool aboveOtherWindows = false;    // the modal-panel level: stays on top
    QString directory;                 // the folder the panel opens in; empty: OpenPanel::startFolder()
    QStringList allowedFileTypes;      // extensions without dot ("zip"); empty: any file
};

struct SavePanelResult {
    int response = modalResponseCancel;
    QUrl url; // the chosen file; empty unless the answer is OK
};

// The save panel (a QFileDialog), begun without a parent window; the
// completion runs on the main thread once the user confirms or cancels.
// Tests replace the dialog with a runner. Main thread only.
class SavePanel {
public:
    using Runner = std::function<SavePanelResult(const SavePanelOptions &)>;
    using Completion = std::function<void(const SavePanelResult &)>;

    SavePanel() = delete;

    static void begin(const SavePanelOptions &options, Completion completion);
    // Installs a stand-in for the dialog; an empty runner restores the dialog.
    static void setRunner(Runner runner);
};

// Installs a runner for its lifetime (tests).
class ScopedSavePanelRunner {
public:
    explicit ScopedSavePanelRunner(SavePanel::Runner runner) { SavePanel::setRunner(std::move(runner)); }
    ~ScopedSavePanelRunner() { SavePanel::setRunner({}); }
    ScopedSavePanelRunner(const ScopedSavePanelRunner &) = delete;
    ScopedSavePanelRunner &operator=(const ScopedSavePanelRunner &) = delete;
};

} // namespace vtt
