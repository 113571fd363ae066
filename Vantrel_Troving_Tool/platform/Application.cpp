#include "platform/Application.h"

#include <QCoreApplication>
#include <QProcess>

namespace vtt::Application {

namespace {
ProcessControl &control()
{
    static ProcessControl instance;
    return instance;
}
} // namespace

void terminate()
{
    if (control().terminate) {
        control().terminate();
        return;
    }
    // Not quit(): on Qt 6 that asks every top-level window to close first and
    // gives up when one refuses, and the popover refuses (it only hides), so
    // the application would stay. exit() ends the event loop itself;
    // aboutToQuit is still emitted.
    QCoreApplication::exit(0);
}

bool launchDetached(const QString &program, const QStringList &arguments, QString *error)
{
    if (control().launchDetached)
        return control().launchDetached(program, arguments, error);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

void setProcessControl(ProcessControl replacement)
{
    control() = std::move(replacement);
}

} // namespace vtt::Application
