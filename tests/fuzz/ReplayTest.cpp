// Every fuzz target, built with the ordinary toolchain, fed its seed corpus
// and every saved finding: a reader that breaks on them fails here without
// a sanitized build.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include "FuzzTarget.h"

namespace {

const QString kFuzzDir = QStringLiteral(VTT_FUZZ_SOURCE_DIR);

// Records a non-fatal failure at the check's own file and line and then returns, so the target
// carries on after a broken property.
void recordingFailureHandler(const char *target, const char *condition, const char *file, int line)
{
    ADD_FAILURE_AT(file, line) << "target " << target << ": " << condition;
}

QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // Hidden files are included, so an input whose name starts with a dot is replayed as well.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // The iterator promises no order; sorting makes every run replay the inputs in the same
    // sequence.
    files.sort();
    return files;
}

QStringList targetNames()
{
    QStringList names;
    for (const vtt::fuzz::Target &target : vtt::fuzz::targets())
        names.append(QString::fromLatin1(target.name));
    return names;
}

} // namespace

TEST(FuzzReplay, EveryTargetHasASeedCorpus)
{
    // Without targets the loop below would pass without checking anything.
    ASSERT_FALSE(vtt::fuzz::targets().empty());
    for (const QString &name : targetNames())
        EXPECT_FALSE(filesUnder(kFuzzDir + QStringLiteral("/corpus/") + name).isEmpty()) << name.toStdString();
}

TEST(FuzzReplay, EveryInputFolderBelongsToATarget)
{
    const QStringList names = targetNames();
    // A folder that matches no target, for instance after a target is renamed, would never be
    // replayed. A missing folder lists as empty and passes.
    for (const char *kind : {"corpus", "findings"}) {
        const QDir dir(kFuzzDir + QLatin1Char('/') + QLatin1String(kind));
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(names.contains(folder)) << kind << "/" << folder.toStdString();
    }
    const QDir dictionaries(kFuzzDir + QStringLiteral("/dictionaries"));
    // Only the last suffix is removed, so "a.b.dict" would have to belong to a target named "a.b".
    for (const QString &file : dictionaries.entryList(QDir::Files))
        EXPECT_TRUE(names.contains(QFileInfo(file).completeBaseName())) << file.toStdString();
}

TEST(FuzzReplay, CorpusAndFindingsPassEveryTarget)
{
    // The default handler aborts, which would end the whole test process at the first failed
    // check.
    vtt::fuzz::setFailureHandler(&recordingFailureHandler);
    int inputs = 0;
    for (const vtt::fuzz::Target &target : vtt::fuzz::targets()) {
        // Must come before run(), because VTT_FUZZ_CHECK takes the name for its message from
        // currentTarget().
        vtt::fuzz::setCurrentTarget(target.name);
        const QString name = QString::fromLatin1(target.name);
        QStringList files = filesUnder(kFuzzDir + QStringLiteral("/corpus/") + name);
        files += filesUnder(kFuzzDir + QStringLiteral("/findings/") + name);
        for (const QString &path : files) {
            // Adds the input's path to any failure reported during this round.
            SCOPED_TRACE(path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            target.run(file.readAll());
            ++inputs;
        }
    }
    vtt::fuzz::setFailureHandler(&vtt::fuzz::abortingFailureHandler);
    EXPECT_GT(inputs, 0);
}
