#include "platform/SecureStore.h"

#include <atomic>

// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#ifdef signals
#undef signals
#endif
#include <libsecret/secret.h>

namespace vtt {

namespace {

std::atomic<SecureStore *> g_installed{nullptr};

const SecretSchema *genericPasswordSchema()
{
    static const SecretSchema schema = {
        "vtt.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Attribute table owned by the caller; keys are static, values copies.
struct Attributes {
    Attributes(const QString &service, const QString &account)
        : serviceUtf8(service.toUtf8()), accountUtf8(account.toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char *>("service"), serviceUtf8.data());
        g_hash_table_insert(table, const_cast<char *>("account"), accountUtf8.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    QByteArray serviceUtf8;
    QByteArray accountUtf8;
    GHashTable *table;
};

Error makeError(int code, const QString &what, GError *gerror)
{
    Error error;
    error.domain = QString::fromLatin1(SecureStore::errorDomain);
    error.code = code;
    error.description = what;
    if (gerror) {
        // The service's message names the failure, never the secret.
        error.description += QStringLiteral(": ") + QString::fromUtf8(gerror->message);
        g_error_free(gerror);
    }
    return error;
}

// The Secret Service proxy with an open (encrypted) session.
Result<SecretService *> connectService()
{
    GError *gerror = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &gerror);
    if (!service)
        return Result<SecretService *>::failure(
            makeError(SecureStore::unavailable, QStringLiteral("the Secret Service is not available"), gerror));
    if (gerror)
        g_error_free(gerror);
    return Result<SecretService *>::success(service);
}

} // namespace

SecureStore &SecureStore::shared()
{
    if (SecureStore *installed = g_installed.load())
        return *installed;
    static SecretServiceStore system;
    return system;
}

void SecureStore::setShared(SecureStore *store)
{
    g_installed.store(store);
}

// --- Secret Service ----------------------------------------------------------

Result<void> SecretServiceStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    auto connection = connectService();
    if (!connection)
        return Result<void>::failure(connection.error());
    SecretService *proxy = connection.value();

    Attributes attributes(service, account);
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const QByteArray label = (service + QStringLiteral(" (") + account + QStringLiteral(")")).toUtf8();
    GError *gerror = nullptr;
    const gboolean stored = secret_service_store_sync(proxy, genericPasswordSchema(), attributes.table,
                                                      SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                                      nullptr, &gerror);
    secret_value_unref(value);
    g_object_unref(proxy);
    if (!stored)
        return Result<void>::failure(makeError(refused, QStringLiteral("the Secret Service refused to store the item"),
                                               gerror));
    return Result<void>::success();
}

Result<std::optional<QByteArray>> SecretServiceStore::read(const QString &service, const QString &account)
{
    using R = Result<std::optional<QByteArray>>;
    auto connection = connectService();
    if (!connection)
        return R::failure(connection.error());
    SecretService *proxy = connection.value();

    Attributes attributes(service, account);
    GError *gerror = nullptr;
    SecretValue *value = secret_service_lookup_sync(proxy, genericPasswordSchema(), attributes.table, nullptr, &gerror);
    g_object_unref(proxy);
    if (gerror) {
        if (value)
            secret_value_unref(value);
        return R::failure(makeError(refused, QStringLiteral("the Secret Service refused to read the item"), gerror));
    }
    if (!value)
        return R::success(std::nullopt);
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QByteArray secret(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return R::success(std::move(secret));
}

Result<void> SecretServiceStore::remove(const QString &service, const QString &account)
{
    auto connection = connectService();
    if (!connection)
        return Result<void>::failure(connection.error());
    SecretService *proxy = connection.value();

    Attributes attributes(service, account);
    GError *gerror = nullptr;
    secret_service_clear_sync(proxy, genericPasswordSchema(), attributes.table, nullptr, &gerror);
    g_object_unref(proxy);
    // FALSE without an error only means there was nothing to delete.
    if (gerror)
        return Result<void>::failure(
            makeError(refused, QStringLiteral("the Secret Service refused to delete the item"), gerror));
    return Result<void>::success();
}

// --- memory ------------------------------------------------------------------

Result<void> MemorySecureStore::store(const QString &service, const QString &account, const QByteArray &secret)
{
    std::lock_guard lock(m_mutex);
    if (m_refusing)
        return Result<void>::failure(makeError(refused, QStringLiteral("the store refused to store the item"), nullptr));
    m_items[{service, account}] = secret;
    return Result<void>::success();
}

Result<std::optional<QByteArray>> MemorySecureStore::read(const QString &service, const QString &account)
{
    using R = Result<std::optional<QByteArray>>;
    std::lock_guard lock(m_mutex);
    if (m_refusing)
        return R::failure(makeError(refused, QStringLiteral("the store refused to read the item"), nullptr));
    const auto found = m_items.find({service, account});
    if (found == m_items.end())
        return R::success(std::nullopt);
    return R::success(found->second);
}

Result<void> MemorySecureStore::remove(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    if (m_refusing)
        return Result<void>::failure(makeError(refused, QStringLiteral("the store refused to delete the item"), nullptr));
    m_items.erase({service, account});
    return Result<void>::success();
}

void MemorySecureStore::setRefusing(bool refusing)
{
    std::lock_guard lock(m_mutex);
    m_refusing = refusing;
}

std::size_t MemorySecureStore::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace vtt
