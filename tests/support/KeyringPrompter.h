#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace vtt::test {

// The stand-in for the desktop's keyring prompter (tests/keyring's
// vtt_keyring_prompter) on a session bus: it owns the prompter's name while
// it lives, and its prompts wait until told (`tell`: "dismiss", "password
// <text>"). Usable without an event loop.
class KeyringPrompter {
public:
    // On the bus of `environment` (the process's own by default).
    explicit KeyringPrompter(const QString &program,
                             const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProgram(program);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~KeyringPrompter()
    {
        m_process.closeWriteChannel(); // it ends at the end of its input
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    KeyringPrompter(const KeyringPrompter &) = delete;
    KeyringPrompter &operator=(const KeyringPrompter &) = delete;

    // Waits (at most `milliseconds`) for a line it prints: "ready" once it
    // owns the name, "prompt password" when a prompt opens, "answered",
    // "dismissed", "stopped".
    bool waitFor(const QString &event, int milliseconds = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            while (m_process.canReadLine())
                if (QString::fromUtf8(m_process.readLine()).trimmed() == event)
                    return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(200);
        }
        return false;
    }
    void tell(const QString &command)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
    }

private:
    QProcess m_process;
};

} // namespace vtt::test
