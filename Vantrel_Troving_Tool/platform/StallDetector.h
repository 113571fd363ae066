#pragma once

#include <QApplication>

namespace vtt {

// Watches the main thread for stalls, when the environment variable
// VTT_STALL_DETECTOR asks for it (any value but empty or "0"). Every stretch
// of more than `threshold` in which the main thread neither waits for events
// nor moves on to the next one is logged (standard error) when it ends:
//
//   Main-loop stall: 612 ms delivering <event type> to <class> "<object name>"; 410 ms of it waiting for a processor
//
// (the last part where the scheduler's statistics tell it: the time the
// main thread was ready to run but had no processor, which on a machine
// busier than it has cores says nothing about the code)
// followed by the main thread's stack as a watchdog thread took it while the
// stall lasted; the watchdog also says so at once ("Main-loop stall under
// way: ..." with the stack), for a stall that never ends. Code outside any
// event delivery (the start before the event loop runs) is named
// "(outside event delivery)".
class StallDetector {
public:
    static constexpr const char *environmentVariable = "VTT_STALL_DETECTOR";
    static constexpr double defaultThreshold = 0.2; // seconds
    static constexpr const char *thresholdVariable = "VTT_STALL_THRESHOLD_MS";

    // Whether the environment asks for the detector.
    static bool isRequested();
    // The threshold VTT_STALL_THRESHOLD_MS asks for (whole milliseconds),
    // else the default one.
    static double requestedThreshold();
    // Starts the watchdog; call on the main thread once the application object
    // exists. Later calls do nothing.
    static void install(double threshold = defaultThreshold);
    static bool isInstalled();
    // How many stacks the watchdog has taken so far.
    static int stacksTaken();

    // The application's notify hook (MonitoredApplication calls them).
    static void willDeliver(QObject *receiver, QEvent *event);
    static void didDeliver();
};

// The application object: QApplication with the stall detector's hook on the
// delivery of every event.
class MonitoredApplication final : public QApplication {
public:
    MonitoredApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace vtt
