/*
 * Checks how a resource folder is searched, how its Info.plist is read, and how the per-user
 * folders are created. Each test builds a throwaway folder tree with touch, points a Bundle or
 * FileLocations at it, and compares paths or permission bits read back with mode. The main bundle
 * is one object shared by the whole process, so the test that redirects it has to put the original
 * folder back. The folder tests take their expected names from that same main bundle's identifier.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Bundle.h"
#include "platform/FileLocations.h"
#include "platform/PropertyList.h"

using namespace vtt;

namespace {

// Creates the parent folders first, because opening a file for writing does not create them. The
// ASSERT leaves only this helper when it fails; the calling test carries on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Keeps just the nine permission bits, so results compare directly with octal values such as 0700.
// A path that cannot be examined gives -1, which equals no permission value.
int mode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace

TEST(Bundle, FindsOnlyExistingFilesInsideTheBundle)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/resources");
    touch(root + QStringLiteral("/Vantrel-Settings.plist"));
    touch(root + QStringLiteral("/locales/en/translation.json"));
    touch(root + QStringLiteral("/LICENSE"));
    // Really exists one level above the root, so the rows that aim at it show a refusal to leave
    // the bundle and not merely a missing file.
    touch(dir.path() + QStringLiteral("/secret.txt"));
    // A folder with a file's name: the path exists, yet the lookup has to find nothing because it
    // is not a file.
    QDir().mkpath(root + QStringLiteral("/folder.plist"));
    const Bundle bundle(root);
    const QByteArray outside = QFile::encodeName(dir.path()); // outlives the table below

    // Rows cover plain hits, a trailing slash on the directory, and escapes tried through each of
    // the three arguments. The last row names a file that exists inside the bundle and is still
    // refused, because its directory contains a "." component.
    const struct {
        const char *name, *type, *directory;
        const char *found; // relative to the bundle; nullptr when refused or missing
    } cases[] = {
        {"Vantrel-Settings", "plist", "", "Vantrel-Settings.plist"},
        {"translation", "json", "locales/en", "locales/en/translation.json"},
        {"translation", "json", "locales/en/", "locales/en/translation.json"},
        {"LICENSE", "", "", "LICENSE"},
        {"Missing", "plist", "", nullptr},
        {"folder", "plist", "", nullptr},
        {"secret", "txt", "..", nullptr},
        {"secret", "txt", "locales/../..", nullptr},
        {"../secret", "txt", "", nullptr},
        {"secret", "txt/../../secret.txt", "", nullptr},
        {"..", "", "", nullptr},
        {"", "plist", "", nullptr},
        {"secret", "txt", outside.constData(), nullptr},
        {"translation", "json", "locales/./en", nullptr},
    };
    for (const auto &c : cases) {
        const auto found = bundle.path(QString::fromUtf8(c.name), QString::fromUtf8(c.type),
                                       QString::fromUtf8(c.directory));
        if (c.found)
            EXPECT_EQ(found, root + QLatin1Char('/') + QString::fromUtf8(c.found)) << c.name << " " << c.directory;
        else
            EXPECT_FALSE(found) << c.name << " " << c.directory;
    }
}

TEST(Bundle, ReadsInfoValuesWithAFallbackIdentifier)
{
    QTemporaryDir dir;
    const Bundle bare(dir.path());
    EXPECT_EQ(bare.bundleIdentifier(), QStringLiteral("com.vantrel.troving-tool"));
    EXPECT_TRUE(bare.shortVersion().isEmpty());

    // The identifier is present but empty, which must lead to the same fallback as the missing
    // file above. The version is stored as the number 17, so buildVersion has no string to return
    // while infoValue still yields the integer.
    ASSERT_TRUE(PropertyList::writeFile(dir.path() + QStringLiteral("/Info.plist"),
                                        QVariantMap{{QStringLiteral("CFBundleIdentifier"), QString()},
                                                    {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.4")},
                                                    {QStringLiteral("CFBundleVersion"), 17}}));
    const Bundle bundle(dir.path());
    EXPECT_EQ(bundle.bundleIdentifier(), QStringLiteral("com.vantrel.troving-tool"));
    EXPECT_EQ(bundle.shortVersion(), QStringLiteral("2.3.4"));
    EXPECT_TRUE(bundle.buildVersion().isEmpty()); // not a string
    EXPECT_EQ(bundle.infoValue(QStringLiteral("CFBundleVersion")), QVariant(qint64(17)));
}

TEST(Bundle, MainBundleIsTheBuildResourcesFolder)
{
    Bundle &main = Bundle::main();
    // The expected folder comes from the environment, so VTT_RESOURCES_DIR must be set for the
    // test run.
    EXPECT_EQ(main.resourcePath(), QDir::cleanPath(qEnvironmentVariable("VTT_RESOURCES_DIR")));
    EXPECT_EQ(main.bundleIdentifier(), QStringLiteral("com.vantrel.troving-tool"));
    EXPECT_EQ(main.name(), QStringLiteral("Vantrel Troving Tool"));
    EXPECT_FALSE(main.shortVersion().isEmpty());
    EXPECT_FALSE(main.buildVersion().isEmpty());
    EXPECT_TRUE(main.path(QStringLiteral("Vantrel-Settings"), QStringLiteral("plist")));

    QTemporaryDir dir;
    // Kept for the last line of the test, since later tests read their resources and identifier
    // through the same object. The checks in between are EXPECTs, which do not return early and so
    // cannot skip the restore.
    const QString original = main.resourcePath();
    Bundle::setMainBundlePath(dir.path());
    EXPECT_EQ(main.resourcePath(), QDir::cleanPath(dir.path())); // same object, new folder
    EXPECT_FALSE(main.path(QStringLiteral("Vantrel-Settings"), QStringLiteral("plist")));
    Bundle::setMainBundlePath(original);
}

TEST(FileLocations, FoldersAreCreatedPrivateUnderTheBundleId)
{
    const QString id = Bundle::main().bundleIdentifier();
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {FileLocations::applicationSupportDirectory(),
         QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + id},
        {FileLocations::cachesDirectory(),
         QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + id},
        {FileLocations::configDirectory(),
         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + id},
        {FileLocations::temporaryDirectory(), QDir::tempPath() + QLatin1Char('/') + id},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.path, c.expected);
        // An exact match: 0755 would fail as surely as a folder that was not created, for which
        // mode gives -1.
        EXPECT_EQ(mode(c.path), 0700) << c.path.toStdString();
    }
    EXPECT_FALSE(FileLocations::downloadsDirectory().isEmpty());

    QTemporaryDir dir;
    // Neither a nor b exists yet, so the call has to create both levels.
    const QString nested = dir.path() + QStringLiteral("/a/b");
    ASSERT_TRUE(FileLocations::makePrivateDirectory(nested));
    EXPECT_EQ(mode(nested), 0700);
    touch(dir.path() + QStringLiteral("/file"));
    // A regular file already occupies the path, so no folder can be made there and the call
    // reports false.
    EXPECT_FALSE(FileLocations::makePrivateDirectory(dir.path() + QStringLiteral("/file")));
    // touch left the file with the default permissions of the process; the call narrows them to
    // owner read and write.
    ASSERT_TRUE(FileLocations::makePrivateFile(dir.path() + QStringLiteral("/file")));
    EXPECT_EQ(mode(dir.path() + QStringLiteral("/file")), 0600);
    EXPECT_FALSE(FileLocations::makePrivateFile(dir.path() + QStringLiteral("/missing")));
}
