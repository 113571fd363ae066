#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace vtt {

// The application's preferences domain: a persistent domain kept as an XML
// property list file and a volatile registration domain consulted when a key
// is absent from the persistent one. Values are property-list values held in
// QVariant: bool, qint64, double, QString, QByteArray, QDateTime, QVariantList
// and QVariantMap. Safe to use from several threads.
class UserDefaults {
public:
    // The standard domain: <XDG_CONFIG_HOME>/<bundle id>/<bundle id>.plist.
    static UserDefaults &standard();
    // Drops the standard instance so the next standard() reloads from disk
    // (tests use it to simulate a new process).
    static void resetStandardForTesting();

    explicit UserDefaults(QString filePath);
    ~UserDefaults();

    QString filePath() const;

    // The value in the persistent domain, else the registered one, else null.
    QVariant object(const QString &key) const;
    bool contains(const QString &key) const;

    // Typed reads. bool/string/data/array/dictionary reads give the fallback
    // (or nullopt) when the key is absent or holds another type. integer()
    // reads 0 when absent, converts a double or a numeric string like the
    // platform's integer read, and 0 for anything else; same for real().
    bool boolean(const QString &key, bool fallback = false) const;
    qint64 integer(const QString &key) const;
    double real(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;

    void set(const QString &key, const QVariant &value); // a null value removes
    void setBool(const QString &key, bool value) { set(key, value); }
    void setInteger(const QString &key, qint64 value) { set(key, value); }
    void setReal(const QString &key, double value) { set(key, value); }
    void setString(const QString &key, const QString &value) { set(key, value); }
    void setData(const QString &key, const QByteArray &value) { set(key, value); }
    void removeObject(const QString &key);

    // Volatile defaults; never written to the file.
    void registerDefaults(const QVariantMap &defaults);

    // Writes the persistent domain atomically; false when the write failed
    // (the previous file is then left as it was). A failure is logged with
    // the call that failed and the system's words for it, and posted once
    // per folder and reason (below).
    bool synchronize();
    // Posted on the default notification centre, on the thread that
    // synchronised, the first time this domain could not be written to a
    // folder for a reason: "folder" and "reason" (the system's words, "Read-
    // only file system") in the user info, the file's path as object.
    static inline const QString didFailToWriteNotification = QStringLiteral("UserDefaultsDidFailToWriteNotification");
    // Removes every persistent value and the domain file. With writeNoMore
    // (a reset before the process ends) no later synchronize() writes the
    // file again, so nothing this process still changes or saves on its way
    // out brings the removed values back; such a synchronize() succeeds
    // without writing.
    enum class AfterRemoval { keepWriting, writeNoMore };
    bool removePersistentDomain(AfterRemoval after = AfterRemoval::keepWriting);

    QStringList persistentKeys() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vtt
