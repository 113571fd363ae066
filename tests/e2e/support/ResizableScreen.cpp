// A desktop whose screen can change its size, as a person choosing another
// resolution: Xorg with the dummy video driver (one output, DUMMY0, that
// takes any mode RandR gives it) in place of Xvfb, whose screen keeps the
// size it started with.
#include <QDir>
#include <QFile>

#include "support/Desktop.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

namespace {

const QString kDummyOutput = QStringLiteral("DUMMY0");

// A mode line for the size that the dummy driver's monitor ranges accept.
QStringList modeLine(const QString &name, const QSize &size)
{
    const int width = size.width();
    const int height = size.height();
    // The pixel clock in MHz for 60 frames a second, blanking included: 1920 x 1080 gives 2080 *
    // 1110 * 60 / 1e6, written as 138.53.
    const double clock = double(width + 160) * (height + 30) * 60 / 1e6;
    // Display size, sync start, sync end and total, first across and then down: 1920 1968 2000
    // 2080 and 1080 1083 1089 1110.
    return {QStringLiteral("--newmode"), name, QString::number(clock, 'f', 2), QString::number(width),
            QString::number(width + 48), QString::number(width + 80), QString::number(width + 160),
            QString::number(height), QString::number(height + 3), QString::number(height + 9),
            QString::number(height + 30), QStringLiteral("-hsync"), QStringLiteral("+vsync")};
}

} // namespace

// Writes a configuration of its own, starts Xorg with it, waits for the display number and only
// then sets the size asked for, since xrandr needs a running display. The last step goes through
// setScreenSize(), so the resizableScreen option must be on or the start fails.
bool Desktop::startResizableXorg()
{
    const QString folder = home() + QStringLiteral("/xorg");
    // Left empty: given as -configdir, it takes the place of the machine's own
    // /etc/X11/xorg.conf.d.
    QDir().mkpath(folder + QStringLiteral("/conf.d"));
    QFile config(folder + QStringLiteral("/xorg.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("the Xorg configuration could not be written");
        return false;
    }
    // AutoAddDevices off keeps the host's keyboards and mice out of this server. The sync ranges
    // are wide so that the 60 Hz modes of modeLine() fall inside them.
    config.write("Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n  Option \"AutoAddGPU\" \"false\"\n"
                 "  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
                 "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
                 "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n"
                 "EndSection\n"
                 "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
                 "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual 2560 1600\n"
                 "  EndSubSection\nEndSection\n");
    // Closing flushes the text to disk before Xorg reads it.
    config.close();
    // Standard output carries the display number (-displayfd 1), so error messages must not mix
    // into it.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.setStandardErrorFile(QProcess::nullDevice());
    // The process member is the one named for Xvfb, here running Xorg. Without -noreset the server
    // would start afresh whenever its last client left, and each xrandr call is such a short-lived
    // client.
    m_xvfb.start(QStringLiteral("Xorg"),
                 {QStringLiteral("-config"), config.fileName(), QStringLiteral("-configdir"),
                  folder + QStringLiteral("/conf.d"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-logfile"), folder + QStringLiteral("/xorg.log"),
                  QStringLiteral("-displayfd"), QStringLiteral("1")});
    if (!readAnnouncedDisplay(m_xvfb, QStringLiteral("Xorg with the dummy driver")))
        return false;
    if (!setScreenSize(m_options.size)) {
        m_failure = QStringLiteral("the dummy screen could not be set to %1 x %2")
                        .arg(m_options.size.width())
                        .arg(m_options.size.height());
        return false;
    }
    return true;
}

bool Desktop::setScreenSize(const QSize &size) const
{
    if (!m_options.resizableScreen)
        return false;
    const QString mode = QStringLiteral("vtt%1x%2").arg(size.width()).arg(size.height());
    // Made once per size; a second --newmode of that name fails harmlessly.
    run(QStringLiteral("xrandr"), modeLine(mode, size));
    // The result isn't checked here; a mode that could not be added makes the --mode call below
    // fail.
    run(QStringLiteral("xrandr"), {QStringLiteral("--addmode"), kDummyOutput, mode});
    const QString framebuffer = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // --fb sets the whole screen to the size of the mode, which is what the wait below looks for.
    if (run(QStringLiteral("xrandr"), {QStringLiteral("--output"), kDummyOutput, QStringLiteral("--mode"), mode,
                                       QStringLiteral("--pos"), QStringLiteral("0x0"), QStringLiteral("--primary"),
                                       QStringLiteral("--fb"), framebuffer})
            .exitCode != 0)
        return false;
    // Success means that a newly connected client sees the new size, not just that xrandr
    // returned; gives up after ten seconds.
    return waitUntil(
        [&] {
            // The spaces must match the output of xdpyinfo exactly, as in "dimensions:    1280x800
            // pixels".
            return run(QStringLiteral("xdpyinfo"), {}).output.contains(
                QStringLiteral("dimensions:    %1 pixels").arg(framebuffer).toUtf8());
        },
        std::chrono::seconds(10));
}

} // namespace vtt::test::e2e
