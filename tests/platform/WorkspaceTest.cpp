// The desktop's opener as Workspace starts it: xdg-open found on the PATH,
// handed the file's encoded address, and reaped once it ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <unistd.h>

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

// An xdg-open of the test's own, first on the PATH, that writes down its arguments.
class StandInXdgOpen {
public:
    StandInXdgOpen() : m_previousPath(qgetenv("PATH"))
    {
        QFile script(m_dir.path() + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(record()) + ".part'\nmv '" +
                     QFile::encodeName(record()) + ".part' '" + QFile::encodeName(record()) + "'\n");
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

} // namespace

TEST(WorkspaceTest, AFileGoesToXdgOpenAsItsEncodedAddressAndTheOpenerIsReaped)
{
    StandInXdgOpen opener;
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Formula 1 é.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    const int zombiesBefore = zombieChildren();

    ASSERT_TRUE(Workspace::openFile(path));
    ASSERT_TRUE(waitUntil([&] { return !opener.arguments().isEmpty(); }, 10s));
    EXPECT_EQ(opener.arguments(), QUrl::fromLocalFile(path).toEncoded() + '|') << "one argument, the encoded address";
    EXPECT_TRUE(waitUntil([&] { return zombieChildren() <= zombiesBefore; }, 10s)) << "the ended opener was waited for";

    // What is refused never reaches the opener.
    EXPECT_FALSE(Workspace::openFile(folder.path() + QStringLiteral("/missing.png")));
    EXPECT_FALSE(Workspace::openUrl(QUrl(QStringLiteral("file:///etc/passwd"))));
}
