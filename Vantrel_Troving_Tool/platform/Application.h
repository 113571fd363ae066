#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vtt {

// The running application as a process: ending it and starting programs
// that outlive it. Tests replace both with ScopedApplicationProcess.
namespace Application {

// Ends the application: ends its event loop with code 0, whatever windows
// are open.
void terminate();
// Starts `program` with `arguments` in a process of its own that is not
// waited for. False (with `error` set) when it could not be started.
bool launchDetached(const QString &program, const QStringList &arguments, QString *error = nullptr);

struct ProcessControl {
    std::function<void()> terminate;
    std::function<bool(const QString &, const QStringList &, QString *)> launchDetached;
};
// Installs a replacement for the process (an empty one restores the real).
void setProcessControl(ProcessControl control);

} // namespace Application

// Replaces the process calls for its lifetime.
class ScopedApplicationProcess {
public:
    explicit ScopedApplicationProcess(Application::ProcessControl control)
    {
        Application::setProcessControl(std::move(control));
    }
    ~ScopedApplicationProcess() { Application::setProcessControl({}); }
    ScopedApplicationProcess(const ScopedApplicationProcess &) = delete;
    ScopedApplicationProcess &operator=(const ScopedApplicationProcess &) = delete;
};

} // namespace vtt
