/*
 * Gives tests secrets that share one marker per process, and searches the home directories for
 * that marker once the tests have run. A file that contains it fails the run, so only secrets
 * built by keyringTestSecret are covered.
 */
#include "KeyringSecrets.h"

#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace vtt::test {

namespace {

QByteArray processMarker()
{
    // Made once, on the first call, so the secrets and the final search agree; the random part
    // keeps another run's files from matching.
    static const QByteArray marker =
        "vtt-secret-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    return marker;
}

} // namespace

QStringList filesContaining(const QString &root, const QByteArray &needle)
{
    QStringList hits;
    // Without QDir::Hidden the search would miss dot files and folders such as .local.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            hits << path;
    }
    return hits;
}

namespace {

// Runs after every test of the suite, while the temporary home still exists.
class NoSecretInFiles : public ::testing::Environment {
public:
    void TearDown() override
    {
        QStringList roots{qEnvironmentVariable("HOME")};
        if (!qEnvironmentVariableIsEmpty("VTT_KEYRING_HOME"))
            roots << qEnvironmentVariable("VTT_KEYRING_HOME");
        for (const QString &root : roots) {
            if (root.isEmpty())
                continue;
            const QStringList hits = filesContaining(root, processMarker());
            EXPECT_TRUE(hits.isEmpty()) << "a test secret was written to: " << hits.join(QStringLiteral(", ")).toStdString();
        }
    }
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership and
// deletes the object.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new NoSecretInFiles);

} // namespace

QByteArray keyringTestSecret(const char *tag)
{
    return processMarker() + '-' + QByteArray(tag);
}

} // namespace vtt::test
