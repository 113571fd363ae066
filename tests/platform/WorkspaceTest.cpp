// The desktop's opener as Workspace starts it: xdg-open found on the PATH,
// handed the file's encoded address, and reaped once it ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <optional>
#include <unistd.h>

#include "platform/MainQueue.h"
#include "platform/Workspace.h"
#include "support/WaitUntil.h"

using namespace vtt;
using namespace vtt::test;
using namespace std::chrono_literals;

namespace {

// The children of this process that have ended and not been waited for.
int zombieChildren()
{
    int zombies = 0;
    const QString self = QString::number(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, the state follows its ")".
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(0) == "Z" && rest.at(1) == self.toLatin1())
            ++zombies;
    }
    return zombies;
}

// An xdg-open of the test's own, first on the PATH, that writes down its
// arguments and exits with `status`.
class StandInXdgOpen {
public:
    explicit StandInXdgOpen(int status = 0) : m_previousPath(qgetenv("PATH"))
    {
        QFile script(m_dir.path() + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(record()) + ".part'\nmv '" +
                     QFile::encodeName(record()) + ".part' '" + QFile::encodeName(record()) + "'\nexit " +
                     QByteArray::number(status) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_previousPath);
    }
    ~StandInXdgOpen() { qputenv("PATH", m_previousPath); }
    QString record() const { return m_dir.path() + QStringLiteral("/arguments"); }
    QByteArray arguments() const
    {
        QFile file(record());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousPath;
};

// A small file of that name in the folder; its path.
QString writtenFile(const QTemporaryDir &folder, const QString &name)
{
    const QString path = folder.path() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    return path;
}

} // namespace

TEST(WorkspaceTest, AFileGoesToXdgOpenAsItsEncodedAddressAndTheOpenerIsReaped)
{
    StandInXdgOpen opener;
    QTemporaryDir folder;
    const QString path = writtenFile(folder, QStringLiteral("Formula 1 é.png"));
    const int zombiesBefore = zombieChildren();

    ASSERT_TRUE(Workspace::openFile(path));
    ASSERT_TRUE(waitUntil([&] { return !opener.arguments().isEmpty(); }, 10s));
    EXPECT_EQ(opener.arguments(), QUrl::fromLocalFile(path).toEncoded() + '|') << "one argument, the encoded address";
    EXPECT_TRUE(waitUntil([&] { return zombieChildren() <= zombiesBefore; }, 10s)) << "the ended opener was waited for";

    // What is refused never reaches the opener.
    EXPECT_FALSE(Workspace::openFile(folder.path() + QStringLiteral("/missing.png")));
    EXPECT_FALSE(Workspace::openUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
}

// How the opener ended comes back to the main queue, after the call: its
// exit status 0 opened the file, 2 found no such file, 3 found no
// application for it, anything else failed; a path that is no file never
// reaches it.
TEST(WorkspaceTest, HowTheOpenerEndedIsToldOnTheMainQueue)
{
    QTemporaryDir folder;
    const QString path = writtenFile(folder, QStringLiteral("rendered_image.png"));
    struct Row {
        int status;
        Workspace::FileOpening outcome;
    } rows[] = {
        {0, Workspace::FileOpening::opened},
        {3, Workspace::FileOpening::noApplication},
        {4, Workspace::FileOpening::failed},
        {1, Workspace::FileOpening::failed},
        {2, Workspace::FileOpening::notAFile},
    };
    for (const Row &row : rows) {
        StandInXdgOpen opener(row.status);
        std::optional<Workspace::FileOpening> told;
        ASSERT_TRUE(Workspace::openFile(path, [&](Workspace::FileOpening outcome) { told = outcome; }));
        EXPECT_FALSE(told.has_value()) << "told inside the call";
        ASSERT_TRUE(waitUntil([&] { return told.has_value(); }, 10s)) << row.status;
        EXPECT_EQ(*told, row.outcome) << row.status;
    }

    std::optional<Workspace::FileOpening> missing;
    EXPECT_FALSE(Workspace::openFile(folder.path() + QStringLiteral("/gone.png"),
                                     [&](Workspace::FileOpening outcome) { missing = outcome; }));
    ASSERT_TRUE(waitUntil([&] { return missing.has_value(); }, 10s));
    EXPECT_EQ(*missing, Workspace::FileOpening::notAFile);
    EXPECT_EQ(Workspace::openingFailureText(Workspace::FileOpening::noApplication),
              QStringLiteral("The file could not be opened: no application is set up to open it."));
    EXPECT_TRUE(Workspace::openingFailureText(Workspace::FileOpening::opened).isEmpty());
}

// A page the desktop does not open is told once: to the caller's completion
// when it gave one, else to the page-failure reporter, with the address the
// person may be shown (no query, which may carry an e-mail address).
TEST(WorkspaceTest, APageTheDesktopDoesNotOpenIsToldOnce)
{
    QList<QPair<QUrl, Workspace::FileOpening>> reported;
    Workspace::setPageFailureReporter([&](const QUrl &url, Workspace::FileOpening outcome) { reported.append({url, outcome}); });
    const QUrl page(QStringLiteral("https://app.vantrel.example/trov/42?expected_email=ada%40example.com#top"));
    struct Row {
        int status;
        Workspace::FileOpening outcome;
    } rows[] = {{3, Workspace::FileOpening::noApplication}, {4, Workspace::FileOpening::failed}, {0, Workspace::FileOpening::opened}};
    for (const Row &row : rows) {
        StandInXdgOpen opener(row.status);
        reported.clear();
        ASSERT_TRUE(Workspace::openUrl(page));
        ASSERT_TRUE(waitUntil([&] { return !opener.arguments().isEmpty(); }, 10s));
        // The reporter hears it after the opener ended, once.
        if (row.outcome != Workspace::FileOpening::opened) {
            ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 10s)) << row.status;
        } else {
            bool settled = false;
            MainQueue::asyncAfter(0.3, [&] { settled = true; });
            ASSERT_TRUE(waitUntil([&] { return settled; }, 10s));
        }
        EXPECT_EQ(reported.size(), row.outcome == Workspace::FileOpening::opened ? 0 : 1) << row.status;
        if (!reported.isEmpty()) {
            EXPECT_EQ(reported.first().first, page);
            EXPECT_EQ(reported.first().second, row.outcome);
        }

        // With a completion of its own the caller alone hears it.
        std::optional<Workspace::FileOpening> told;
        reported.clear();
        ASSERT_TRUE(Workspace::openUrl(page, [&](Workspace::FileOpening outcome) { told = outcome; }));
        ASSERT_TRUE(waitUntil([&] { return told.has_value(); }, 10s));
        EXPECT_EQ(*told, row.outcome);
        EXPECT_TRUE(reported.isEmpty());
    }
    Workspace::setPageFailureReporter({});

    EXPECT_EQ(Workspace::shownAddress(page), QStringLiteral("https://app.vantrel.example/trov/42"));
    EXPECT_EQ(Workspace::pageOpeningFailureText(Workspace::FileOpening::noApplication),
              QStringLiteral("The page could not be opened: no web browser is set up."));
    EXPECT_TRUE(Workspace::pageOpeningFailureText(Workspace::FileOpening::opened).isEmpty());
}
