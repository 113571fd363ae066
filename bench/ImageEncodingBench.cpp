// Time to encode a 2560 x 1440 screenshot as the recognition upload JPEG.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include "foundation/ImageEncoding.h"

namespace {
// Paints the sample picture once per benchmark run: 40 lines of text over a gradient, so the JPEG
// encoder meets both smooth areas and sharp edges.
QImage screenshot()
{
    QImage image(2560, 1440, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 2560, 1440);
    gradient.setColorAt(0, QColor(240, 240, 245));
    gradient.setColorAt(1, QColor(200, 210, 230));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(28);
    painter.setFont(font);
    // Baselines run from y = 40 to 40 + 39 * 34 = 1366, so the last row still fits the 1440 pixel
    // height.
    for (int row = 0; row < 40; ++row)
        painter.drawText(40, 40 + row * 34, QStringLiteral("Line %1: f(x) = \u222B x^2 dx = x^3/3 + C").arg(row));
    return image;
}

void EncodeUploadJpeg(benchmark::State &state)
{
    // Drawn before the timed loop, so painting does not count.
    const QImage image = screenshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(vtt::encodedData(image, vtt::BitmapFileType::jpeg, 0.4, 72));
}
BENCHMARK(EncodeUploadJpeg)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Must precede the QGuiApplication, which chooses its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts need a GUI application
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
