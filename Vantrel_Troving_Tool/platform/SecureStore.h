#pragma once

#include <QByteArray>
#include <QString>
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
    enum ErrorCode { unavailable = 1, refused = 2 };

    virtual ~SecureStore() = default;

    // Writes the secret, replacing any earlier item of the pair.
    virtual Result<void> store(const QString &service, const QString &account, const QByteArray &secret) = 0;
    // The item's secret, or none when there is no item.
    virtual Result<std::optional<QByteArray>> read(const QString &service, const QString &account) = 0;
    // Deletes the item; removing an item that does not exist succeeds.
    virtual Result<void> remove(const QString &service, const QString &account) = 0;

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
    Result<void> remove(const QString &service, const QString &account) override;
};

// Items held in memory only, for tests. It can be told to refuse every call,
// like a store that is locked or missing.
class MemorySecureStore final : public SecureStore {
public:
    Result<void> store(const QString &service, const QString &account, const QByteArray &secret) override;
    Result<std::optional<QByteArray>> read(const QString &service, const QString &account) override;
    Result<void> remove(const QString &service, const QString &account) override;

    void setRefusing(bool refusing);
    std::size_t itemCount() const;

private:
    mutable std::mutex m_mutex;
    bool m_refusing = false;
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
