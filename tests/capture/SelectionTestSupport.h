#pragma once

// Fakes and helpers shared by the region-selection suites.
#include <QApplication>
#include <QImage>
#include <QList>
#include <optional>

#include "contracts/ErrorHandling.h"
#include "capture/RegionSelection.h"
#include "capture/ScreenshotUtility.h"

namespace vtt::test {

// Keeps every error it is handed.
struct RecordingHandler : ErrorHandling {
    QList<Error> errors;
    void handleError(const std::optional<Error> &error, bool, RecognitionOperationTag) override
    {
        if (error)
            errors.append(*error);
    }
};

// The screenshot utility's delegate: keeps the images it is asked to
// recognise with their timelines, and the active-action flag.
struct FakeFacade : ScreenshotUtilityDelegate {
    RecordingHandler handler;
    bool active = true;
    QList<QImage> images;
    QList<TrovTimeline> timelines;
    void recognize(const QImage &image, const TrovTimeline &timeline) override
    {
        images.append(image);
        timelines.append(timeline);
    }
    ErrorHandling *errorHandler() const override { return const_cast<RecordingHandler *>(&handler); }
    bool isActiveAction() const override { return active; }
    void setIsActiveAction(bool value) override { active = value; }
};

// The selection windows on screen now.
inline QList<ScreenshotWindow *> visibleSelectionWindows()
{
    QList<ScreenshotWindow *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<ScreenshotWindow *>(widget); window && window->isVisible())
            windows.append(window);
    return windows;
}

} // namespace vtt::test
