#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Result.h"

namespace vtt {

// The user's secure credential store: generic-password items, one per pair
// of service and account. There is deliberately no fallback to a plain file:
// when the store refuses, the caller decides (and typically keeps the secret
// in memory only). Error values never carry the secret.
class SecureStore {
public:
    static constexpr const char *errorDomain = "vtt.SecureStore";
    // `locked`: the item is there, but in a collection that is locked.
    enum ErrorCode { unavailable = 1, refused = 2, locked = 3 };

    virtual ~SecureStore() = default;

    // Writes the secret, replacing any earlier item of the pair.
    virtual Result<void> store(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // The item's secret, or none when there is no item; a `locked` error
    // when the item is only in a locked collection (a read never prompts).
    virtual Result<std::optional<QByteArray>> read(const QString &service, const QString &account) = 0;
    // Unlocks the collection of the item, asking the person (the desktop's
    // unlock prompt): true once unlocked (or when nothing is locked), false
    // when the prompt was dismissed. Blocks while the prompt is open.
    virtual Result<bool> unlock(const QString &service, const QString &account) = 0;
    // Deletes the item; removing an item that does not exist succeeds.
    virtual Result<void> remove(const QString &service, const QString &account) = 0;
    // Makes the call that is running now (on any thread) give up with an
    // error as soon as it can.
    virtual void cancelRunningCall() {}

    // The process-wide store: the Secret Service unless a test installed
    // another one.
    static SecureStore &shared();
    // Installs a store for the whole process (null restores the Secret Service).
    static void setShared(SecureStore *store);
};

// The freedesktop Secret Service (gnome-keyring, KWallet...) through
// libsecret, talking to the service on the session bus only. Items go into
// the default collection and are found by the attributes "service" and
// "account".
class SecretServiceStore final : public SecureStore {
public:
    Result<void> store(const QString &service, const QString &account, const QByteArray &secret) override;
    Result<std::optional<QByteArray>> read(const QString &service, const QString &account) override;
    Result<bool> unlock(const QString &service, const QString &account) override;
    Result<void> remove(const QString &service, const QString &account) override;
    void cancelRunningCall() override;

private:
    std::mutex m_mutex;
    void *m_cancellable = nullptr; // the running call's GCancellable
    friend struct RunningCall;
};

// The shared store's calls, one after another on one worker thread of their
// own, so that a store that does not answer (a locked or stopped keyring:
// its calls may block without end) never holds up the caller. Completions
// run on the main queue. The worker is never joined: a quit while a call
// hangs cancels that call and leaves.
class SecureStoreWorker {
public:
    static SecureStoreWorker &shared();

    void read(const QString &service, const QString &account,
              std::function<void(const Result<std::optional<QByteArray>> &)> completion);
    void store(const QString &service, const QString &account, const QByteArray &secret,
               std::function<void(const Result<void> &)> completion = {});
    void remove(const QString &service, const QString &account,
                std::function<void(const Result<void> &)> completion = {});
    // The unlock prompt's answer; other calls wait behind it while it is open.
    void unlock(const QString &service, const QString &account, std::function<void(const Result<bool> &)> completion);
    // Runs a read after the calls queued before it and waits at most
    // `timeout` seconds for its answer (an `unavailable` error after that).
    Result<std::optional<QByteArray>> readAndWait(const QString &service, const QString &account, double timeout);

    // Whether no call is queued or running.
    bool isIdle() const;
    // Waits at most `timeout` seconds for the calls queued so far; false
    // when they have not all ended by then.
    bool waitForQueuedCalls(double timeout);
    // Gives the queued calls a second (none when the running call has hung
    // for a while), then drops the rest and cancels the running one. Called
    // when the application quits; nothing waits for the worker after that.
    void shutDown();

    struct Impl;

private:
    SecureStoreWorker();
    Impl *d; // never freed: the worker thread may outlive every destructor
};

// Items held in memory only, for tests. It can be told to refuse every call,
// like a store that is missing, or to be locked.
class MemorySecureStore final : public SecureStore {
public:
    Result<void> store(const QString &service, const QString &account, const QByteArray &secret) override;
    Result<std::optional<QByteArray>> read(const QString &service, const QString &account) override;
    // While locked, waits for the test's answer to the prompt
    // (answerUnlockPrompt) or its cancellation.
    Result<bool> unlock(const QString &service, const QString &account) override;
    Result<void> remove(const QString &service, const QString &account) override;

    void cancelRunningCall() override;

    void setRefusing(bool refusing);
    // While locked, a read of an item there is a `locked` error.
    void setLocked(bool locked);
    // The person's answer to the open unlock prompt: unlocked, or dismissed.
    void answerUnlockPrompt(bool unlock);
    // The number of unlock prompts open now.
    int openUnlockPrompts() const;
    // While hanging, every call waits until it is cancelled (or hanging ends),
    // like a keyring whose daemon is stopped.
    void setHanging(bool hanging);
    // The number of calls waiting in a hang now.
    int hangingCalls() const;
    std::size_t itemCount() const;

private:
    // Waits while hanging; false when the wait was cancelled.
    bool waitWhileHanging(std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_refusing = false;
    bool m_locked = false;
    int m_openPrompts = 0;
    std::optional<bool> m_promptAnswer;
    bool m_hanging = false;
    int m_hangingCalls = 0;
    quint64 m_cancelGeneration = 0;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};

// Installs a MemorySecureStore as the shared store for its lifetime.
class ScopedMemorySecureStore {
public:
    ScopedMemorySecureStore() { SecureStore::setShared(&store); }
    ~ScopedMemorySecureStore() { SecureStore::setShared(nullptr); }
    ScopedMemorySecureStore(const ScopedMemorySecureStore &) = delete;
    ScopedMemorySecureStore &operator=(const ScopedMemorySecureStore &) = delete;
    MemorySecureStore store;
};

} // namespace vtt
