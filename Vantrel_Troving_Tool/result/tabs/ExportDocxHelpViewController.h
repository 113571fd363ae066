#pragma once

#include <QPointer>

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

class QLabel;

namespace vtt {

// The help the OCR tab's "?" beside "Open DOCX" shows in a popover: what
// the DOCX export makes and where the file goes. Scene "Supplementary" /
// "ExportDocxHelpViewController".
class ExportDocxHelpViewController final : public ViewController {
    Q_OBJECT
public:
    explicit ExportDocxHelpViewController(QObject *parent = nullptr);
    ~ExportDocxHelpViewController() override;
    void localize();
    QString titleText() const;
    QString messageText() const;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_message;
    NotificationCenter::Token m_languageObservation;
};

} // namespace vtt
