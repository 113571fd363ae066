/*
 * Serves made-up screens and their pixels: an image set under a screen's name wins over the
 * generated pattern, and a refused, failing or unknown screen gives a null image.
 */
#include "platform/FakeScreenCapture.h"

#include "platform/NotificationCenter.h"

namespace vtt {

FakeScreenCapture::FakeScreenCapture(QList<CaptureScreen> screens) : m_screens(std::move(screens)) {}

QImage FakeScreenCapture::grab(const CaptureScreen &screen)
{
    ++grabCount;
    if (grabsFail || !accessGranted)
        return {};
    if (m_images.contains(screen.name))
        return m_images.value(screen.name);
    const int index = int(m_screens.indexOf(screen));
    return index < 0 ? QImage() : pattern(screen, index);
}

void FakeScreenCapture::changeScreens(QList<CaptureScreen> screens)
{
    // Replaced before the post, so an observer that asks for the screens during the notification
    // finds the new ones.
    m_screens = std::move(screens);
    NotificationCenter::defaultCenter().post(didChangeScreenParametersNotification);
}

QRgb FakeScreenCapture::patternPixel(int x, int y, int screenIndex)
{
    // Blue holds bits 8 to 11 of x (low half) and y (high half): x = 300, y = 520 on screen 0
    // gives red 44, green 8, blue 0x21.
    const int high = ((x >> 8) & 0x0f) | (((y >> 8) & 0x0f) << 4);
    return qRgb(x & 0xff, y & 0xff, high ^ ((screenIndex * 0x55) & 0xff));
}

QImage FakeScreenCapture::pattern(const CaptureScreen &screen, int screenIndex)
{
    const int width = int(screen.frame.width() * screen.devicePixelRatio);
    const int height = int(screen.frame.height() * screen.devicePixelRatio);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = patternPixel(x, y, screenIndex);
    }
    image.setDevicePixelRatio(screen.devicePixelRatio);
    return image;
}

} // namespace vtt
