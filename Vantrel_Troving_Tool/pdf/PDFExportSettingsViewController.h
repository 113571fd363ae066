#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <optional>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

namespace vtt {

class ToggleSwitch;

// The "PDF Export" pane of the preferences: the folder converted PDFs are
// saved to, whether to ask where to save each file, and whether to open the
// folder after a download. Every value lives in the user defaults and every
// change goes there at once.
class PDFExportSettingsViewController : public ViewController {
    Q_OBJECT
public:
    explicit PDFExportSettingsViewController(QObject *parent = nullptr);
    ~PDFExportSettingsViewController() override;

    QPointer<QLabel> locationTitle;
    QPointer<QLabel> locationSubTitle;
    QPointer<QLabel> askSaveEachFileTitle;
    QPointer<QLabel> showDownloadsTitle;
    QPointer<ToggleSwitch> askSaveEachFileSwitch;
    QPointer<ToggleSwitch> showDownloadsSwitch;
    QPointer<QPushButton> changeLocationButton;

    // The user's Downloads folder, fixed on first use.
    QString defaultDownloadsDirectory();
    // The size the preferences window gives this tab.
    QSize preferredContentSize() const { return m_preferredContentSize; }

    void onChangeLocation();
    void localize();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void applyFonts();
    void applyTexts();
    void showLocation();
    void chooseLocation();
    void showSwitches();

    std::optional<QString> m_defaultDownloadsDirectory;
    QSize m_preferredContentSize;
    NotificationCenter::Token m_languageObserver;
    NotificationCenter::Token m_defaultsObserver;
};

} // namespace vtt
