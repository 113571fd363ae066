#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "foundation/TrovOutputFormatV2.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vtt {

class DataFormatsViewController;
class FormatsListHost;
class LayerView;
class FormatsContentController;
class FormatsControllerDelegate;

// What the result tabs share: the format values they build, their button
// and badge looks, and the click animation of their copy targets.
namespace ResultTabSupport {

// The format of a type with the default delimiter pair and an empty text.
TrovOutputFormatV2 defaultFormat(TrovOutputFormatV2::FormatType type);
// DOCX, XLSX and CSV travel only in exports, never in a copy.
bool isExportOnly(TrovOutputFormatV2::FormatType type);

// A flat button with the bundle image and a title in the tabs' colours.
QPushButton *makeImageButton(const QString &imageName, QWidget *parent);
// The blue "COPIED" pill shown beside the output that was copied last.
QLabel *makeCopiedBadge(QWidget *parent);
// The frame every tab of the item shares, top to bottom: the widgets above
// (the image or the rendered result), a separator, the row of copy buttons
// with the confidence at its end, the tinted area of the formats list, and
// the white cover laid over all of it while an item is being prepared.
struct TabFrame {
    LayerView *root = nullptr;
    QProgressBar *confidence = nullptr; // 0 to 10
    QLabel *confidenceCaption = nullptr;
    FormatsListHost *formatsHost = nullptr;
    LayerView *cover = nullptr;
};
TabFrame makeTabFrame(const QList<QWidget *> &above, const QList<QWidget *> &buttons);
// Fades the view to 0.8 and fades it to 0.6 for 0.2 s, then back in 0.1 s.
void animateClick(QWidget *view);
// The formats list of a tab, embedded in `host` and pinned to its edges.
DataFormatsViewController *embedFormatsList(DataFormatsViewController *list, QWidget *host,
                                            FormatsControllerDelegate *delegate,
                                            const std::shared_ptr<FormatsContentController> &content);

} // namespace ResultTabSupport
} // namespace vtt
