// The desktop's keyring prompter for the tests (vtt_keyring_prompter): owns
// org.gnome.keyring.SystemPrompter on the session bus and answers the
// keyring daemon's prompts (org.gnome.keyring.internal.Prompter) as the test
// tells it on standard input, one command a line:
//   dismiss           the open prompt (or the next) is cancelled, as Escape does
//   password <text>   the open prompt (or the next) is answered with the text
// A prompt with no command waits, as a prompt the person has not answered
// yet. What happens is printed on standard output, one event a line:
// "ready" once the name is owned, "prompt <type>" when a prompt opens,
// "answered", "dismissed", "stopped".
//
// The password travels in gcr's secret exchange (a key agreement and an
// encryption the daemon checks), taken from the gcr library that the keyring
// daemon itself depends on, through its public functions.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <deque>
#include <dlfcn.h>
#include <optional>
#include <unistd.h>

namespace {

// gcr's GcrSecretExchange, opened at run time (the package has no headers here).
struct SecretExchange {
    using New = void *(*)(const char *protocol);
    using Begin = char *(*)(void *exchange);
    using Receive = int (*)(void *exchange, const char *received);
    using Send = char *(*)(void *exchange, const char *secret, long length);
    using Unref = void (*)(void *object);
    using Free = void (*)(void *memory);

    static const SecretExchange *load()
    {
        static const std::optional<SecretExchange> loaded = []() -> std::optional<SecretExchange> {
            void *library = ::dlopen("libgcr-base-3.so.1", RTLD_NOW | RTLD_GLOBAL);
            if (!library)
                return std::nullopt;
            SecretExchange functions;
            functions.create = reinterpret_cast<New>(::dlsym(library, "gcr_secret_exchange_new"));
            functions.begin = reinterpret_cast<Begin>(::dlsym(library, "gcr_secret_exchange_begin"));
            functions.receive = reinterpret_cast<Receive>(::dlsym(library, "gcr_secret_exchange_receive"));
            functions.send = reinterpret_cast<Send>(::dlsym(library, "gcr_secret_exchange_send"));
            functions.unref = reinterpret_cast<Unref>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
            functions.free = reinterpret_cast<Free>(::dlsym(RTLD_DEFAULT, "g_free"));
            if (!functions.create || !functions.begin || !functions.receive || !functions.send || !functions.unref
                || !functions.free)
                return std::nullopt;
            return functions;
        }();
        return loaded ? &*loaded : nullptr;
    }

    QString take(char *text) const
    {
        const QString taken = QString::fromUtf8(text ? text : "");
        free(text);
        return taken;
    }

    New create = nullptr;
    Begin begin = nullptr;
    Receive receive = nullptr;
    Send send = nullptr;
    Unref unref = nullptr;
    Free free = nullptr;
};

void say(const QString &event)
{
    std::fprintf(stdout, "%s\n", event.toUtf8().constData());
    std::fflush(stdout);
}

const QString callbackInterface = QStringLiteral("org.gnome.keyring.internal.Prompter.Callback");

} // namespace

class Prompter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")
public:
    explicit Prompter(const SecretExchange &gcr) : m_gcr(gcr) {}

    // A command line of the test.
    void command(const QString &line)
    {
        if (line == QLatin1String("dismiss"))
            m_answers.push_back(std::nullopt);
        else if (line.startsWith(QLatin1String("password ")))
            m_answers.push_back(line.mid(9));
        else if (!line.isEmpty())
            say(QStringLiteral("unknown command ") + line);
        answerIfAsked();
    }

public slots:
    Q_SCRIPTABLE void BeginPrompting(const QDBusObjectPath &callback)
    {
        m_waiting.push_back(Caller{message().service(), callback.path()});
        // After this call's reply: the caller waits for readiness only then.
        QMetaObject::invokeMethod(this, [this] { readyNext(); }, Qt::QueuedConnection);
    }

    Q_SCRIPTABLE void PerformPrompt(const QDBusObjectPath &callback, const QString &type, const QVariantMap &properties,
                                    const QString &exchange)
    {
        (void)properties;
        if (!m_active || m_active->path != callback.path() || m_active->service != message().service()) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("Not begun prompting for this prompt callback"));
            return;
        }
        if (!m_gcr.receive(m_active->exchange, exchange.toUtf8().constData())) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Invalid secret exchange received"));
            return;
        }
        m_active->asked = true;
        m_active->confirm = type == QLatin1String("confirm");
        say(QStringLiteral("prompt ") + type);
        QMetaObject::invokeMethod(this, [this] { answerIfAsked(); }, Qt::QueuedConnection);
    }

    Q_SCRIPTABLE void StopPrompting(const QDBusObjectPath &callback)
    {
        const QString service = message().service();
        if (m_active && m_active->path == callback.path() && m_active->service == service) {
            call(*m_active, QStringLiteral("PromptDone"), {});
            m_gcr.unref(m_active->exchange);
            m_active.reset();
            say(QStringLiteral("stopped"));
        }
        std::erase_if(m_waiting, [&](const Caller &c) { return c.path == callback.path() && c.service == service; });
        QMetaObject::invokeMethod(this, [this] { readyNext(); }, Qt::QueuedConnection);
    }

private:
    struct Caller {
        QString service;
        QString path;
    };
    struct Active : Caller {
        void *exchange = nullptr;
        bool asked = false;
        bool confirm = false;
    };

    void call(const Caller &caller, const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(caller.service, caller.path, callbackInterface, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [method](QDBusPendingCallWatcher *finished) {
            if (finished->isError() && method != QLatin1String("PromptDone")) // a caller may be gone by then
                std::fprintf(stderr, "vtt_keyring_prompter: %s: %s\n", method.toUtf8().constData(),
                             finished->error().message().toUtf8().constData());
            finished->deleteLater();
        });
    }

    // The next caller may start prompting: its exchange begins.
    void readyNext()
    {
        if (m_active || m_waiting.empty())
            return;
        Active active;
        static_cast<Caller &>(active) = m_waiting.front();
        m_waiting.pop_front();
        active.exchange = m_gcr.create(nullptr);
        m_active = active;
        call(*m_active, QStringLiteral("PromptReady"),
             {QString(), QVariantMap(), m_gcr.take(m_gcr.begin(m_active->exchange))});
    }

    void answerIfAsked()
    {
        if (!m_active || !m_active->asked || m_answers.empty())
            return;
        const std::optional<QString> answer = m_answers.front();
        m_answers.pop_front();
        m_active->asked = false;
        const QByteArray secret = answer.value_or(QString()).toUtf8();
        const bool yes = answer.has_value();
        const QString sent = m_gcr.take(
            m_gcr.send(m_active->exchange, yes && !m_active->confirm ? secret.constData() : nullptr, -1));
        call(*m_active, QStringLiteral("PromptReady"),
             {yes ? QStringLiteral("yes") : QStringLiteral("no"), QVariantMap(), sent});
        say(yes ? QStringLiteral("answered") : QStringLiteral("dismissed"));
    }

    const SecretExchange &m_gcr;
    std::deque<Caller> m_waiting;
    std::optional<Active> m_active;
    std::deque<std::optional<QString>> m_answers;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const SecretExchange *gcr = SecretExchange::load();
    if (!gcr) {
        std::fprintf(stderr, "vtt_keyring_prompter: gcr's secret exchange (libgcr-base-3.so.1) is missing\n");
        return 2;
    }
    Prompter prompter(*gcr);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter,
                            QDBusConnection::ExportScriptableSlots)
        || !bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"))) {
        std::fprintf(stderr, "vtt_keyring_prompter: %s\n", bus.lastError().message().toUtf8().constData());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit(); // the test ended
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            prompter.command(QString::fromUtf8(pending.left(end)));
    });
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "KeyringPrompter.moc"
