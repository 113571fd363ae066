/*
 * Checks a settings store kept as a property list, mostly by writing through one UserDefaults and
 * reading through a second one on the same path, which can only know what reached the disk.
 * Setters change memory, synchronize() writes the file, and registered values fill gaps without
 * being stored. The fixture gives its tests a fresh temporary folder each, while one test works on
 * the shared standard() instance. The scope guards play failures or collect warnings by changing
 * process-wide state, and put it back on destruction.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "platform/Bundle.h"
#include "platform/FileLocations.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

using namespace vtt;

namespace {

// The mask drops the file type bits, so a regular file of mode 0100600 gives 0600. A path that
// cannot be read gives -1, which equals no mode and so fails the comparison.
int permissionsOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// A file that cannot be opened reads as empty, just like a file of no bytes, so a caller must know
// by other means that the file exists.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The "domain" folder is not made here: the first synchronize() has to create it, which lets a
    // test check the mode it gets.
    QString path() const { return dir.path() + QStringLiteral("/domain/com.example.plist"); }
};

// Limits the size of files this process may write, so a write fails even
// for root; restored when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. Ignored, it leaves the oversized write
        // to fail with an error, so it must be ignored before the limit drops.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so even an unprivileged
        // process can raise the soft one again in the destructor.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Comes after the limit is lifted, so that no write meets the low limit with the default
        // action back in force.
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// Warnings logged while it lives.
class CapturedWarnings {
public:
    // Qt takes a plain function as handler, so the object is reached through s_current. That holds
    // one object, so two captures must not overlap.
    CapturedWarnings() : m_previous(qInstallMessageHandler(&CapturedWarnings::handle)) { s_current = this; }
    ~CapturedWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QString text() const { return lines.join(QLatin1Char('\n')); }
    QStringList lines;

private:
    // Messages are not passed on to the previous handler: warnings are collected and other types
    // are dropped while the capture lives.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type == QtWarningMsg)
            s_current->lines << message;
    }
    static inline CapturedWarnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Writes under a folder fail with an errno while it lives (root passes every
// permission, so a read-only or full file system is played).
class FolderWriteFailure {
public:
    FolderWriteFailure(const QString &folder, int error) { FileLocations::setWriteFailureForTesting(folder, error); }
    // The failure is set through a static call and would outlast this object, so it has to be
    // cleared here for later writes to succeed.
    ~FolderWriteFailure() { FileLocations::setWriteFailureForTesting({}, 0); }
};

} // namespace

TEST_F(UserDefaultsTest, EveryTypeSurvivesAReload)
{
    const QDateTime date(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    const QVariantList list{qint64(1), QStringLiteral("two"), QVariantMap{{QStringLiteral("x"), 1.5}}};
    const QVariantMap map{{QStringLiteral("inner"), QVariantList{true, QByteArray("z")}}};
    {
        // This instance ends with its scope, so the checks on the reloaded one rest on the file
        // alone.
        UserDefaults defaults(path());
        defaults.setBool(QStringLiteral("bool"), true);
        // The lowest value, -9223372036854775808, has no positive counterpart in qint64, so
        // reading the digits first and negating afterwards would overflow.
        defaults.setInteger(QStringLiteral("int"), std::numeric_limits<qint64>::min());
        defaults.set(QStringLiteral("uint32"), quint32(4352));
        defaults.setReal(QStringLiteral("real"), 0.1);
        defaults.setString(QStringLiteral("string"), QStringLiteral("Ünïcode ✓"));
        // The length is given because the bytes hold a NUL: seven for the braces and their
        // content, the NUL and the x make 9. Without it the array would end at the NUL.
        defaults.setData(QStringLiteral("data"), QByteArray("{\"a\":1}\0x", 9));
        defaults.set(QStringLiteral("date"), date.addMSecs(678).toLocalTime()); // stored as UTC seconds
        // The 678 ms are already gone before anything is written, so the date reads the same
        // before and after a reload. The comparison is by instant, so the local time zone does not
        // matter.
        EXPECT_EQ(defaults.object(QStringLiteral("date")).toDateTime(), date);
        defaults.set(QStringLiteral("array"), list);
        defaults.set(QStringLiteral("dictionary"), map);
        ASSERT_TRUE(defaults.synchronize());
    }
    // Settings are for the owner alone: the file and the folder that synchronize() made give no
    // rights to group or others.
    EXPECT_EQ(permissionsOf(path()), 0600);
    EXPECT_EQ(permissionsOf(QFileInfo(path()).absolutePath()), 0700);

    UserDefaults reloaded(path());
    EXPECT_TRUE(reloaded.boolean(QStringLiteral("bool")));
    EXPECT_EQ(reloaded.integer(QStringLiteral("int")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(reloaded.integer(QStringLiteral("uint32")), 4352);
    EXPECT_EQ(reloaded.real(QStringLiteral("real")), 0.1);
    EXPECT_EQ(reloaded.string(QStringLiteral("string")), QStringLiteral("Ünïcode ✓"));
    EXPECT_EQ(reloaded.data(QStringLiteral("data")), QByteArray("{\"a\":1}\0x", 9));
    EXPECT_EQ(reloaded.object(QStringLiteral("date")).toDateTime(), date);
    EXPECT_EQ(reloaded.array(QStringLiteral("array")), list);
    EXPECT_EQ(reloaded.dictionary(QStringLiteral("dictionary")), map);
    // One key for each of the nine setter calls above; a type lost in writing would lower the
    // count.
    EXPECT_EQ(reloaded.persistentKeys().size(), 9);
}

TEST_F(UserDefaultsTest, TypedReadsFollowTheReadingRules)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("text"), QStringLiteral("  -42abc"));
    defaults.setString(QStringLiteral("realText"), QStringLiteral("2.5e1x"));
    defaults.setString(QStringLiteral("word"), QStringLiteral("abc"));
    defaults.setReal(QStringLiteral("real"), -7.9);
    defaults.setInteger(QStringLiteral("int"), 3);
    defaults.setBool(QStringLiteral("bool"), true);
    defaults.setData(QStringLiteral("data"), QByteArray("d"));

    // Strings are read as far as they form a number: "  -42abc" gives -42 after its leading
    // spaces, and "2.5e1x" gives 2 as an integer, stopping at the point, but 25 as a real. A real
    // is cut toward zero, so -7.9 gives -7. Without a number the result is 0.
    const struct {
        const char *key;
        qint64 integer;
        double real;
        // True in every row: for "bool" it is the stored value, for the others the fallback. Only
        // the check with a false fallback after the loop shows that the integer 3 is not taken as
        // true.
        bool boolFallbackTrue; // boolean(key, true)
        // Only a stored string reads as a string; numbers and data are not turned into text.
        bool hasString;
    } cases[] = {
        {"absent", 0, 0.0, true, false},
        {"text", -42, -42.0, true, true},
        {"realText", 2, 25.0, true, true},
        {"word", 0, 0.0, true, true},
        {"real", -7, -7.9, true, false},
        {"int", 3, 3.0, true, false},
        {"bool", 1, 1.0, true, false},
        {"data", 0, 0.0, true, false},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(defaults.integer(key), c.integer) << c.key;
        EXPECT_DOUBLE_EQ(defaults.real(key), c.real) << c.key;
        EXPECT_EQ(defaults.boolean(key, true), c.boolFallbackTrue) << c.key;
        EXPECT_EQ(defaults.string(key).has_value(), c.hasString) << c.key;
    }
    // A value of another type gives the fallback, never a conversion.
    EXPECT_FALSE(defaults.boolean(QStringLiteral("int"), false));
    EXPECT_FALSE(defaults.data(QStringLiteral("text")));
    EXPECT_FALSE(defaults.array(QStringLiteral("data")));
    EXPECT_FALSE(defaults.dictionary(QStringLiteral("text")));
    EXPECT_EQ(defaults.integer(QStringLiteral("overflow")), 0);
    // Twenty digits exceed the largest qint64, 9223372036854775807, so the read stops at that
    // maximum instead of wrapping round. The read before this line shows that an absent key gives
    // 0.
    defaults.setString(QStringLiteral("overflow"), QStringLiteral("99999999999999999999"));
    EXPECT_EQ(defaults.integer(QStringLiteral("overflow")), std::numeric_limits<qint64>::max());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsStayOutOfTheFileAndComeBack)
{
    {
        UserDefaults defaults(path());
        defaults.registerDefaults({{QStringLiteral("flag"), true}, {QStringLiteral("count"), 5}});
        EXPECT_TRUE(defaults.boolean(QStringLiteral("flag")));
        defaults.setBool(QStringLiteral("flag"), false);
        // The stored false wins over both the registered true and the fallback true.
        EXPECT_FALSE(defaults.boolean(QStringLiteral("flag"), true));
        ASSERT_TRUE(defaults.synchronize());
        defaults.removeObject(QStringLiteral("flag"));
        // With the stored value gone, the registered one shows through again.
        EXPECT_TRUE(defaults.boolean(QStringLiteral("flag")));
        EXPECT_TRUE(defaults.contains(QStringLiteral("count")));
        EXPECT_EQ(defaults.integer(QStringLiteral("count")), 5);
        defaults.set(QStringLiteral("count"), QVariant()); // null removes the persistent value only
        EXPECT_EQ(defaults.integer(QStringLiteral("count")), 5);
        ASSERT_TRUE(defaults.synchronize());
    }
    const auto file = PropertyList::readFile(path());
    ASSERT_TRUE(file);
    // The file exists but holds an empty dictionary: "flag" was removed before the second write,
    // and "count" was only ever registered.
    EXPECT_EQ(file.value().toMap(), QVariantMap{});
    UserDefaults reloaded(path());
    // Registered values belong to the instance they were given to, so a new one on the same path
    // has none.
    EXPECT_FALSE(reloaded.contains(QStringLiteral("flag")));
}

TEST_F(UserDefaultsTest, WritesStayInMemoryUntilSynchronize)
{
    UserDefaults defaults(path());
    defaults.setInteger(QStringLiteral("n"), 1);
    defaults.set(QStringLiteral("ignored"), QPoint(1, 2)); // no property-list form: not stored
    EXPECT_FALSE(defaults.contains(QStringLiteral("ignored")));
    EXPECT_FALSE(QFileInfo::exists(path()));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(path()).integer(QStringLiteral("n")), 1);
}

TEST_F(UserDefaultsTest, FailedSynchronizeKeepsThePreviousFile)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("kept"), QStringLiteral("old"));
    ASSERT_TRUE(defaults.synchronize());
    const QByteArray before = contents(path());

    // Far more than the 64 bytes allowed below, so the new content cannot be written in full.
    defaults.setString(QStringLiteral("kept"), QString(4096, QLatin1Char('n')));
    {
        FileSizeLimit limit(64); // as a full disk would
        EXPECT_FALSE(defaults.synchronize());
    }
    EXPECT_EQ(contents(path()), before);
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("kept")), QStringLiteral("old"));
    // The one entry is the old property list. Hidden files are counted too, so a partial file left
    // behind by the failed write would show up here.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The target being a folder.
    const QString blocked = dir.path() + QStringLiteral("/blocked.plist");
    ASSERT_TRUE(QDir().mkpath(blocked));
    UserDefaults other(blocked);
    other.setBool(QStringLiteral("x"), true);
    EXPECT_FALSE(other.synchronize());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmptyUntilTheNextWrite)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Cut off after a key, with no value and no closing tags, so it does not parse.
    f.write("<plist><dict><key>a</key>");
    f.close();

    UserDefaults defaults(path());
    EXPECT_TRUE(defaults.persistentKeys().isEmpty());
    // Opening a damaged file leaves its bytes alone; they are replaced only by the synchronize()
    // that follows a change.
    EXPECT_EQ(contents(path()), QByteArray("<plist><dict><key>a</key>"));
    defaults.setBool(QStringLiteral("a"), true);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(UserDefaults(path()).boolean(QStringLiteral("a")));
}

TEST_F(UserDefaultsTest, RemovePersistentDomainDeletesTheFile)
{
    UserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("r"), true}});
    defaults.setBool(QStringLiteral("a"), true);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(defaults.removePersistentDomain());
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    // Registered values were never in the file, so removing the domain does not touch them.
    EXPECT_TRUE(defaults.boolean(QStringLiteral("r")));
    EXPECT_TRUE(defaults.removePersistentDomain()); // nothing left to remove
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    // One instance is shared by all four threads, so its setters and synchronize() have to cope
    // with concurrent calls.
    UserDefaults defaults(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 50; ++i) {
                defaults.setInteger(QStringLiteral("t%1-%2").arg(t).arg(i), i);
                // Each thread writes the file at i = 0, 10, 20, 30 and 40, while the others are
                // still setting values.
                if (i % 10 == 0)
                    defaults.synchronize();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Picks up what was set after the last write of each thread, at the latest i = 41 to 49. The
    // keys differ by thread and index, so 4 times 50 gives 200.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(path()).persistentKeys().size(), 200);
}

TEST(UserDefaultsStandard, LivesUnderTheConfigFolderAndReloadsOnReset)
{
    UserDefaults &standard = UserDefaults::standard();
    const QString id = Bundle::main().bundleIdentifier();
    EXPECT_EQ(standard.filePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                       + QLatin1Char('/') + id + QLatin1Char('/') + id + QStringLiteral(".plist"));
    standard.registerDefaults({{QStringLiteral("registered"), true}});
    standard.setString(QStringLiteral("saved"), QStringLiteral("yes"));
    standard.setString(QStringLiteral("unsaved"), QStringLiteral("lost"));
    standard.removeObject(QStringLiteral("unsaved"));
    ASSERT_TRUE(standard.synchronize());
    // Set again after the write, so the value exists in memory only and must vanish with the
    // reset.
    standard.setString(QStringLiteral("unsaved"), QStringLiteral("lost"));

    UserDefaults::resetStandardForTesting();
    EXPECT_EQ(&UserDefaults::standard(), &standard); // cached references stay valid
    EXPECT_EQ(standard.string(QStringLiteral("saved")), QStringLiteral("yes"));
    EXPECT_FALSE(standard.contains(QStringLiteral("unsaved")));
    EXPECT_FALSE(standard.contains(QStringLiteral("registered")));
    EXPECT_TRUE(standard.removePersistentDomain());
}

// A folder that cannot be written: the log names the call that failed and the
// system's reason (a folder that exists is not "cannot create"), and the
// failure is posted once per folder and reason, with both.
TEST_F(UserDefaultsTest, AFolderThatCannotBeWrittenIsReportedWithItsCauseOnce)
{
    const QString folder = QFileInfo(path()).absolutePath();
    // Each starting state makes a different step fail first: mode 0755 has to be tightened by
    // chmod, 0700 goes straight on to the file, and a missing folder needs mkdir.
    struct Case {
        const char *name;
        int existingMode; // -1: the folder is missing
        QString logged;
    } cases[] = {
        {"an existing folder that cannot be made private", 0755,
         QStringLiteral("chmod 0700 ") + folder + QStringLiteral(": Read-only file system")},
        {"a private folder whose file cannot be written", 0700,
         QStringLiteral("Could not write ") + path() + QStringLiteral(": Read-only file system")},
        {"a folder that cannot be made", -1, QStringLiteral("mkdir ") + folder + QStringLiteral(": Read-only file system")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, including the file its last synchronize() wrote.
        QDir(folder).removeRecursively();
        if (c.existingMode >= 0) {
            ASSERT_TRUE(QDir().mkpath(folder));
            // Set explicitly because the mode that mkpath gives depends on the umask.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.existingMode)), 0);
        }
        UserDefaults defaults(path());
        std::vector<QVariantMap> posted;
        // Observing with the path as sender limits this to failures of this domain.
        const auto token = NotificationCenter::defaultCenter().addObserver(
            UserDefaults::didFailToWriteNotification,
            [&](const Notification &notification) { posted.push_back(notification.userInfo); }, path());
        CapturedWarnings warnings;
        {
            FolderWriteFailure readOnly(folder, EROFS);
            defaults.setBool(QStringLiteral("popUp"), false);
            EXPECT_FALSE(defaults.synchronize());
            defaults.setBool(QStringLiteral("other"), true);
            EXPECT_FALSE(defaults.synchronize()); // the same cause again: said once
        }
        EXPECT_TRUE(warnings.text().contains(c.logged)) << warnings.text().toStdString();
        EXPECT_FALSE(warnings.text().contains(QStringLiteral("cannot create"))) << warnings.text().toStdString();
        // Two failed writes with the same folder and reason give a single notification.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].value(QStringLiteral("folder")).toString(), folder);
        EXPECT_EQ(posted[0].value(QStringLiteral("reason")).toString(), QStringLiteral("Read-only file system"));
        {
            FolderWriteFailure full(folder, ENOSPC); // another cause is said too
            // Nothing was set since the last failure: the earlier changes are still unwritten, so
            // this call tries again and meets the new error.
            EXPECT_FALSE(defaults.synchronize());
        }
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[1].value(QStringLiteral("reason")).toString(), QStringLiteral("No space left on device"));
        // Writable again: the changes made meanwhile are written.
        EXPECT_TRUE(defaults.synchronize());
        // The fallback is true, so false can only come from the file.
        EXPECT_FALSE(UserDefaults(path()).boolean(QStringLiteral("popUp"), true));
        // Holds for all three starts, so the folder that began as 0755 has been made private by
        // now.
        EXPECT_EQ(permissionsOf(folder), 0700);
        // The observer refers to this round's list, so it must go before the list does.
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}
