/*
 * Keeps an application's settings as two maps in memory, one loaded from a property-list file and
 * one of registered defaults, and reads the first before the second. Values are brought to a small
 * set of types on the way in, and the typed getters rely on that set. set() and removeObject()
 * change memory only and then tell observers; the file changes when synchronize() writes a
 * snapshot or removePersistentDomain() deletes it. Where both locks of a domain are needed,
 * writeMutex is taken before mutex, and notifications go out with neither held.
 */
#include "platform/UserDefaults.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsNotifications.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/FileLocations.h"
#include "platform/PropertyList.h"

namespace vtt {

namespace {

// The form a value is kept in: integers as qint64, reals as double, dates as
// UTC to the second, lists and maps recursively; nullopt for anything a
// property list cannot hold.
std::optional<QVariant> normalized(const QVariant &value)
{
    // Many types go in and few come out, and the getters test for exactly those: an int is found
    // again as LongLong, a QStringList as QVariantList, a QVariantHash as QVariantMap.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Anything above 9223372036854775807 would turn negative in a qint64, so it is refused
        // rather than changed.
        if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant::fromValue<qint64>(qint64(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid())
            return std::nullopt;
        // The file keeps whole seconds; so does memory, so a reload reads the same.
        return QVariant(QDateTime::fromSecsSinceEpoch(value.toDateTime().toSecsSinceEpoch(), QTimeZone::utc()));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &item : value.toList()) {
            auto n = normalized(item);
            // One item without a form rejects the whole list, at whatever depth it sits; a list is
            // never stored with gaps. Maps below follow the same rule.
            if (!n)
                return std::nullopt;
            out.append(*n);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            auto n = normalized(it.value());
            if (!n)
                return std::nullopt;
            out.insert(it.key(), *n);
        }
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

// Converting a double outside the qint64 range is undefined in C++, so NaN and both ends are
// settled before the cast. 2.9 gives 2 and -2.9 gives -2.
qint64 clampToInteger(double v)
{
    if (std::isnan(v))
        return 0;
    // This literal rounds to 2^63 as a double, one more than the largest qint64, so >= also
    // catches 2^63 itself.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(v); // toward zero
}

// The leading integer of a text, as the platform's integer read takes it:
// white space, a sign, digits; saturating; 0 when there is none.
qint64 leadingInteger(const QString &text)
{
    // "  -12abc" gives -12, and "abc" gives 0 because the digit loop never runs.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    quint64 magnitude = 0;
    // The negative side reaches one further than the positive, hence the extra 1.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - u'0');
        // Tests whether magnitude * 10 + digit would pass the limit, without computing it. With
        // 922337203685477580 read so far and no minus sign, a 7 still fits and gives the maximum
        // exactly, while an 8 saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude of 2^63 has no positive qint64 to negate, so the minimum is returned directly.
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

// Reads the longest number at the start of the text and ignores the rest: "3.5 pt" gives 3.5, and
// "1e" gives 1 because an exponent without digits is left out of the match. A number too large for
// a double fails the conversion and gives 0.
double leadingReal(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*([+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto match = re.match(text);
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double v = match.captured(1).toDouble(&ok);
    return ok ? v : 0.0;
}

// The bundle identifier names both the folder and the file, so the folder that synchronize()
// prepares is the application's own and not the shared configuration folder.
QString standardPath()
{
    const QString id = Bundle::main().bundleIdentifier();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1Char('/') + id + QLatin1Char('/') + id + QStringLiteral(".plist");
}

// A missing file is the normal first start and passes silently; an unreadable one or a wrong root
// is logged. In each case the domain starts empty, so callers need no error path.
QVariantMap loadDomain(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const auto read = PropertyList::readFile(path);
    if (!read) {
        // The file stays as it is until the next successful write replaces it.
        qWarning().noquote() << "UserDefaults: ignoring unreadable" << path << "-" << read.error().description;
        return {};
    }
    if (read.value().typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << "UserDefaults: ignoring" << path << "- its root is not a dictionary";
        return {};
    }
    return read.value().toMap();
}

// Held while the shared instance is created or reset, so two threads asking at once cannot both
// build it.
std::mutex &standardMutex()
{
    static std::mutex m;
    return m;
}
std::unique_ptr<UserDefaults> &standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

} // namespace

struct UserDefaults::Impl {
    QString path;
    mutable std::mutex mutex; // guards the two domains
    // Separate from `mutex` so that getters need not wait for the disk: synchronize() holds this
    // one throughout but the data lock only while it copies.
    std::mutex writeMutex;    // orders the writes of synchronize()
    QVariantMap persistent;
    QVariantMap registered;
    // Once set, only resetStandardForTesting() clears it.
    bool writesStopped = false; // guarded by writeMutex
    QSet<QPair<QString, QString>> reportedFailures; // folder and reason; guarded by writeMutex

    // Logs why the domain was not written; the notification to post when
    // it is the first time for that folder and reason.
    std::optional<Notification> reportFailure(const QString &what, const QString &folder, const Error &error)
    {
        qWarning().noquote() << "UserDefaults:" << what << "-" << error.description;
        QString reason = error.userInfo.value(QStringLiteral("reason")).toString();
        if (reason.isEmpty())
            reason = error.description;
        // The failure is logged each time but announced once per pair; the same folder failing for
        // another reason is announced again.
        if (reportedFailures.contains({folder, reason}))
            return std::nullopt;
        reportedFailures.insert({folder, reason});
        // `path` is read without the data lock here. That holds because it is replaced only under
        // both locks, and the caller has writeMutex.
        return Notification{didFailToWriteNotification, path,
                            {{QStringLiteral("folder"), folder}, {QStringLiteral("reason"), reason}}};
    }

    // Returns a copy, so the caller holds nothing that a later set() could change. A key in
    // neither map gives an invalid QVariant, which the typed getters turn into their fallback.
    QVariant lookup(const QString &key) const
    {
        std::lock_guard lock(mutex);
        auto it = persistent.constFind(key);
        if (it != persistent.cend())
            return *it;
        return registered.value(key);
    }
};

UserDefaults &UserDefaults::standard()
{
    std::lock_guard lock(standardMutex());
    auto &instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(standardPath());
    return *instance;
}

void UserDefaults::resetStandardForTesting()
{
    // The instance itself stays, so references cached by callers remain
    // valid; it forgets everything in memory and reads the file again.
    std::lock_guard lock(standardMutex());
    auto &instance = standardInstance();
    if (!instance)
        return;
    // Worked out afresh, since the configuration location or the bundle identifier may differ from
    // when the instance was made.
    const QString path = standardPath();
    QVariantMap loaded = loadDomain(path);
    std::lock_guard writeLock(instance->d->writeMutex);
    std::lock_guard dataLock(instance->d->mutex);
    instance->d->path = path;
    instance->d->persistent = std::move(loaded);
    instance->d->registered.clear();
    instance->d->writesStopped = false;
}

UserDefaults::UserDefaults(QString filePath) : d(std::make_unique<Impl>())
{
    d->path = std::move(filePath);
    d->persistent = loadDomain(d->path);
}

// Nothing is written here: changes made since the last synchronize() go with the object.
UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const
{
    std::lock_guard lock(d->mutex);
    return d->path;
}

QVariant UserDefaults::object(const QString &key) const
{
    return d->lookup(key);
}

// A registered default counts as present, even when nothing was ever stored under the key.
bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(d->mutex);
    return d->persistent.contains(key) || d->registered.contains(key);
}

// No conversion, unlike integer(): a stored 1 or "true" gives the fallback, as a missing key does.
bool UserDefaults::boolean(const QString &key, bool fallback) const
{
    const QVariant v = d->lookup(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

// Converts by the stored type: true gives 1, 2.9 gives 2, "42px" gives 42. A missing key and an
// unsuitable type both give 0, so contains() is needed to tell a stored 0 from nothing.
qint64 UserDefaults::integer(const QString &key) const
{
    const QVariant v = d->lookup(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
        return clampToInteger(v.toDouble());
    case QMetaType::QString:
        return leadingInteger(v.toString());
    default:
        return 0;
    }
}

double UserDefaults::real(const QString &key) const
{
    const QVariant v = d->lookup(key);
    switch (v.typeId()) {
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::LongLong:
        // Integers beyond 2^53 may be rounded, as a double cannot hold them all.
        return double(v.toLongLong());
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::QString:
        return leadingReal(v.toString());
    default:
        return 0.0;
    }
}

// This getter and the three below never convert: a stored number is not turned into text, and a
// value of another type looks the same as a missing key.
std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = d->lookup(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = d->lookup(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QVariantList> UserDefaults::array(const QString &key) const
{
    const QVariant v = d->lookup(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString &key) const
{
    const QVariant v = d->lookup(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

NotificationCenter &userDefaultsChangeCenter()
{
    static NotificationCenter *center = new NotificationCenter; // never destroyed: set() may run at exit
    return *center;
}

namespace {

// Outside the domain's locks, so observers may read and write the domain.
void announceChange(const UserDefaults *domain, const QString &key)
{
    // The domain travels as its address in number form, which lets an observer compare it with a
    // domain it knows. One centre serves every domain, so that comparison is what tells them
    // apart.
    userDefaultsChangeCenter().post(userDefaultsDidChangeNotificationName,
                                             QVariant::fromValue(reinterpret_cast<quintptr>(domain)),
                                             QVariantMap{{QStringLiteral("key"), key}});
}

} // namespace

void UserDefaults::set(const QString &key, const QVariant &value)
{
    // An empty value means removal, after which a registered default shows through again.
    // removeObject() makes the announcement in that case.
    if (!value.isValid() || value.isNull()) {
        removeObject(key);
        return;
    }
    const auto n = normalized(value);
    if (!n) {
        // Storing it would make every later synchronize() fail.
        qWarning().noquote() << "UserDefaults: not storing" << key << "- a" << value.typeName()
                             << "has no property-list form";
        return;
    }
    {
        // The inner block lets the lock go before the announcement. std::mutex is not recursive,
        // so an observer reading this domain in its callback would otherwise block on it.
        std::lock_guard lock(d->mutex);
        d->persistent.insert(key, *n);
    }
    // Sent even when the new value equals the old one.
    announceChange(this, key);
}

void UserDefaults::removeObject(const QString &key)
{
    {
        std::lock_guard lock(d->mutex);
        // Only the stored value goes; the registered default stays. A key that was not stored is
        // announced all the same.
        d->persistent.remove(key);
    }
    announceChange(this, key);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    // Values are checked one by one before the lock is taken, and a refused one does not hold back
    // the others.
    QVariantMap accepted;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (auto n = normalized(it.value()))
            accepted.insert(it.key(), *n);
        else
            qWarning().noquote() << "UserDefaults: not registering" << it.key();
    }
    std::lock_guard lock(d->mutex);
    // Merges into earlier registrations: a repeated key takes the new value and other keys stay.
    // Nothing is announced.
    d->registered.insert(accepted);
}

bool UserDefaults::synchronize()
{
    // Held from the snapshot to the end of the write. Otherwise a thread with an older snapshot
    // could finish last and put old values over newer ones.
    std::unique_lock writeLock(d->writeMutex);
    // Posted once the lock is let go: an observer may write the domain.
    const auto failed = [&](std::optional<Notification> notification) {
        writeLock.unlock();
        if (notification)
            NotificationCenter::defaultCenter().post(*notification);
        return false;
    };
    // Reports success without touching the disk, so true does not prove that a file was written.
    if (d->writesStopped)
        return true;
    QVariantMap snapshot;
    QString path;
    {
        // The copy shares its data with the original until one of them changes, so the lock is
        // held only briefly; encoding and writing work on the snapshot.
        std::lock_guard lock(d->mutex);
        snapshot = d->persistent;
        path = d->path;
    }
    const auto bytes = PropertyList::write(QVariant(snapshot));
    // An encoding failure is only logged, with no notification, and leaves the existing file as it
    // is.
    if (!bytes) {
        qWarning().noquote() << "UserDefaults: cannot encode the domain:" << bytes.error().description;
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (const auto ready = FileLocations::preparePrivateDirectory(folder); !ready) {
        return failed(d->reportFailure(QStringLiteral("cannot use the folder ") + folder, folder, ready.error()));
    }
    // Rewritten at every synchronisation, on the main thread: an fsync each
    // time stalled it for hundreds of milliseconds on a busy disk.
    const auto written = AtomicFile::write(path, bytes.value(), AtomicFile::Access::Private, AtomicFile::Flush::Deferred);
    if (!written) {
        return failed(d->reportFailure(QStringLiteral("cannot write the domain"), folder, written.error()));
    }
    return true;
}

bool UserDefaults::removePersistentDomain(AfterRemoval after)
{
    // Waits for a write under way to finish, so that write cannot bring the file back after it is
    // deleted here.
    std::lock_guard writeLock(d->writeMutex);
    // Set under the write lock, so a synchronize() waiting for that lock sees it and writes
    // nothing. Without this choice the next synchronize() creates the file again.
    if (after == AfterRemoval::writeNoMore)
        d->writesStopped = true;
    QString path;
    {
        std::lock_guard lock(d->mutex);
        // Registered defaults survive, and observers are not told.
        d->persistent.clear();
        path = d->path;
    }
    // A file that is already gone counts as removed.
    if (!QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

QStringList UserDefaults::persistentKeys() const
{
    std::lock_guard lock(d->mutex);
    // Keys come in ascending order, as QMap keeps them, and leave out those that have only a
    // registered default.
    return d->persistent.keys();
}

} // namespace vtt
