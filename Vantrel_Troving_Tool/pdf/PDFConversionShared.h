#pragma once

// What the files of PDFConversionViewController share: the screen's palette
// and a few small helpers. Not for other screens.

#include "foundation/AppLogger.h"
#include "pdf/PDFConversionViewController.h"
#include "platform/Storyboard.h"
#include "ui/TitledButton.h"

#include <QColor>
#include <memory>

namespace vtt::pdfconversion {

using State = PdfConversionControllerState;

inline const QColor kDropZone(246, 246, 248);
inline const QColor kDropZoneDragging(228, 228, 235);
inline const QColor kFrame(232, 232, 238);
inline const QColor kTitle(15, 15, 15);
inline const QColor kTitleHover(58, 181, 255);
inline const QColor kBlue(0, 147, 255);
// Between the parts of the screen; the space under the rows is 16 points.
inline constexpr int kSpacing = 6;

inline void log(const QString &message) { AppLogger::log(message, AppLogger::PDF); }

inline bool tooLarge(const PdfItem &item) { return item.fileLength && *item.fileLength >= PdfItem::maxFileLength; }

// The lookup result taken into a row.
inline void takeLookup(PdfItem &row, const PdfItem &result)
{
    row.response = result.response;
    row.pdfID = result.pdfID;
    row.state = result.state;
    row.status = result.status;
}

// A scene of the "PDFConversion" storyboard; none while it is not registered.
template <typename Controller>
std::unique_ptr<Controller> conversionScene(const QString &identifier)
{
    Storyboard *board = Storyboard::named(QStringLiteral("PDFConversion"));
    return board ? board->instantiateAs<Controller>(identifier) : nullptr;
}

inline void setTitleColor(TitledButton *button, const QColor &color)
{
    if (button)
        applyTitleAttributes(button, color);
}

} // namespace vtt::pdfconversion
