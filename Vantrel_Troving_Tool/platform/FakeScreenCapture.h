#pragma once

#include <QMap>

#include "platform/ScreenCapture.h"

namespace vtt {

// Screens made up by tests and benchmarks: geometry, ratios and pixels are
// whatever the test sets; the permission can be refused. Each screen's grab
// is a deterministic pattern unless an image was set for it.
class FakeScreenCapture final : public ScreenCapture {
public:
    explicit FakeScreenCapture(QList<CaptureScreen> screens = {});

    QList<CaptureScreen> screens() const override { return m_screens; }
    bool screensHaveSeparateSpaces() const override { return separateSpaces; }
    bool preflightAccess() const override { return accessGranted; }
    void requestAccess() override { ++requestCount; }
    bool openAccessSettings() override
    {
        ++openSettingsCount;
        return false;
    }
    QImage grab(const CaptureScreen &screen) override;
    void freeze(Frozen done) override
    {
        ++freezeCount;
        done(freezeError);
    }

    QImage frozenCapture() const override { return chosenCapture; }

    // Replaces the screens and posts the change notification.
    void changeScreens(QList<CaptureScreen> screens);
    void setImage(const QString &screenName, QImage image) { m_images[screenName] = std::move(image); }

    // The pattern grab of a screen: every pixel encodes its own device-pixel
    // position and the screen's index, so a crop can be checked exactly.
    static QImage pattern(const CaptureScreen &screen, int screenIndex);
    static QRgb patternPixel(int x, int y, int screenIndex);

    bool separateSpaces = true;
    bool accessGranted = true;
    bool grabsFail = false;
    int requestCount = 0;
    int openSettingsCount = 0;
    int grabCount = 0;
    int freezeCount = 0;
    std::optional<Error> freezeError; // what freeze() answers
    QImage chosenCapture;             // what frozenCapture() answers

private:
    QList<CaptureScreen> m_screens;
    QMap<QString, QImage> m_images;
};

} // namespace vtt
