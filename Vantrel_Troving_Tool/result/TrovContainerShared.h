/*
 * Looks up localized text, names tabs by kind, instantiates storyboard scenes and recognises
 * deleted items, in inline helpers that keep no state of their own.
 */
#pragma once

// What the files of TrovContainerResultViewController share. Not for other
// classes.

#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/Trov.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Storyboard.h"
#include "platform/ViewController.h"

#include <QColor>
#include <QString>
#include <memory>

namespace vtt::trovcontainer {

using Kind = ContainerTabItemType;

inline QString localized(const char *key, const char *defaultText)
{
    // The key is read as Latin-1 but the default text as UTF-8, so only the latter may hold
    // characters beyond Latin-1.
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

// The tab strip's title of a kind, in the current language.
inline QString tabTitle(Kind kind)
{
    switch (kind) {
    case Kind::result: return localized("ocr", "OCR");
    case Kind::data: return localized("data", "Data");
    default: return localized("original", "Original");
    }
}

inline std::unique_ptr<ViewController> fromStoryboard(const QString &storyboard, const QString &identifier)
{
    if (Storyboard *board = Storyboard::named(storyboard))
        return board->instantiateAs<ViewController>(identifier);
    // Callers must accept null; makeTab() turns to its fallback then.
    return nullptr;
}

inline bool isDeleted(const Trov &trov)
{
    return trov.status() == PdfStatus::deleted;
}

inline const QColor kVantrelBlue(0, 147, 255);

} // namespace vtt::trovcontainer
