#pragma once

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <memory>

#include "account/SignInProtocols.h"
#include "platform/ViewController.h"

namespace vtt {

class LayerView;
class RoundedColoredButton;

// Shows the account's new backup codes after a sign-in with a backup code,
// saves them as a text file on request, and hands the confirmation to its
// delegate. It shows no errors. Main thread only.
class MFABackupCodesViewController : public ViewController {
    Q_OBJECT
public:
    explicit MFABackupCodesViewController(QObject *parent = nullptr);
    ~MFABackupCodesViewController() override;

    std::weak_ptr<AuthVerificationDelegate> delegate;
    QStringList backupCodes;

    // Rebuilds the list from backupCodes.
    void showBackupCodes();
    // The file's text: the codes joined by line feeds, no final one.
    static QByteArray fileContents(const QStringList &codes);

    void onComplete();
    void onSaveAsTextFile();

    // Outlets (made with the view).
    QLabel *headLabel = nullptr;
    QWidget *mainContainerView = nullptr;
    RoundedColoredButton *completeButton = nullptr;
    RoundedColoredButton *downloadButton = nullptr;
    LayerView *backupCodesContainerView = nullptr;
    QVBoxLayout *backupCodesStackView = nullptr;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
};

} // namespace vtt
