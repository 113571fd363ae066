#pragma once

// The kept-changes cases' shared steps: the requests sent with a token, the
// folder of kept files, a new LaTeX item typed, a kill.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/AccountService.h"
#include "support/AppSession.h"
#include "support/Desktop.h"
#include "support/LoopbackService.h"
#include "support/SignInSteps.h"
#include "support/WaitUntil.h"

namespace vtt::test::e2e {

// The requests of that method and path sent with the token.
inline std::vector<LoopbackService::Request> keptSentWith(const LoopbackService &service, const std::string &method,
                                                          const std::string &path, const std::string &token,
                                                          LoopbackService::Match match = LoopbackService::Match::Exact)
{
    std::vector<LoopbackService::Request> found;
    for (const auto &request : service.requests()) {
        const bool pathMatches = match == LoopbackService::Match::Prefix ? request.path.rfind(path, 0) == 0
                                                                         : request.path == path;
        if (request.method == method && pathMatches &&
            request.header("Authorization") == AccountService::bearer(token))
            found.push_back(request);
    }
    return found;
}

inline QString keptFolder(const Desktop &desktop)
{
    return desktop.dataHome() + u'/' + kBundle + QStringLiteral("/KeptChanges");
}

inline QStringList keptFiles(const Desktop &desktop)
{
    return QDir(keptFolder(desktop)).entryList(QDir::Files);
}

// Where the account's changes are kept: named after the SHA-256 of its
// case-folded address.
inline QString keptFileOf(const Desktop &desktop, const QString &email)
{
    const QByteArray digest = QCryptographicHash::hash(email.trimmed().toCaseFolded().toUtf8(), QCryptographicHash::Sha256);
    return keptFolder(desktop) + u'/' + QString::fromLatin1(digest.toHex()) + QStringLiteral(".cbor");
}

inline mode_t keptModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline void killKeptApp(AppProcess &app)
{
    ASSERT_GT(app.pid(), 0);
    ::kill(static_cast<pid_t>(app.pid()), SIGKILL);
    ASSERT_TRUE(app.waitForExit(10s));
}

// A new item typed in the LaTeX editor (its hot key) and saved; waits until
// its creation was sent with the token.
inline void typeNewLatexItem(Desktop &desktop, const AppProcess &app, const LoopbackService &service,
                             const QString &formula, const std::string &token)
{
    ASSERT_TRUE(openWithHotKey(desktop, app, QStringLiteral("ctrl+super+l"))) << app.output().toStdString();
    desktop.waitUntilQuiet();
    const QRect popover = desktop.windowGeometry(*largestWindow(desktop, app));
    desktop.click(QPoint(popover.left() + 200, popover.top() + 120));
    desktop.waitUntilQuiet();
    desktop.type(formula);
    desktop.key(QStringLiteral("shift+Return"));
    ASSERT_TRUE(waitUntil([&] { return !keptSentWith(service, "POST", "/v1/trovs/text", token).empty(); }, 60s))
        << app.output().toStdString();
}

// The kept creation of `email`, sent once with the token with its formula
// (two listings later still once), both items stored, none of them still
// local only, and the kept file gone.
inline void expectKeptCreationSentOnce(const Desktop &desktop, const LoopbackService &service, const AppProcess &app,
                                       const QString &email, const QString &formula, const std::string &token)
{
    ASSERT_TRUE(waitUntil([&] { return !keptSentWith(service, "POST", "/v1/trovs/text", token).empty(); }, 60s))
        << app.output().toStdString();
    const std::size_t listings = keptSentWith(service, "GET", "/v1/trovs", token).size();
    ASSERT_TRUE(waitUntil([&] { return keptSentWith(service, "GET", "/v1/trovs", token).size() >= listings + 2; }, 60s));
    const auto creations = keptSentWith(service, "POST", "/v1/trovs/text", token);
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(creations.front().body)).object().value("latex").toString(),
              formula)
        << creations.front().body;
    EXPECT_TRUE(waitUntil([&] { return storedCount(desktop) == 2; }, 30s)) << storedIds(desktop).join(' ').toStdString();
    EXPECT_TRUE(storeRows(desktop, QStringLiteral("SELECT \"id\" FROM \"ManagedTrov\" WHERE \"createdLocalOnly\";")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(keptFileOf(desktop, email)));
}

// The service ends the session of `ended` (its token renewed), and
// `email` signs in with `token`. The failure that ended the session stays
// up until the switch to the signed-out flow, which opens the login screen
// a second later in a window of its own: what is typed before lands in the
// failure and is lost. The login screen is a window shown once the
// application showed none, or one it did not show before its store was
// emptied. `beforeSignIn` runs once the login screen is there.
inline void endSessionThenSignIn(Desktop &desktop, LoopbackService &service, AccountService &accounts, AppProcess &app,
                                 const QString &ended, const std::string &renewed, const QString &email,
                                 const std::string &token, const std::function<void()> &beforeSignIn = {})
{
    QSet<quint64> signedIn;
    const auto noteShown = [&] {
        for (const quint64 window : app.visibleWindows())
            signedIn.insert(window);
    };
    accounts.renewToken(ended, renewed);
    ASSERT_TRUE(waitUntil([&] {
        noteShown();
        return !desktop.secret(kBundle, QStringLiteral("accessToken")).has_value();
    }, 60s));
    ASSERT_TRUE(waitUntil([&] {
        if (storedCount(desktop) == 0)
            return true;
        noteShown();
        return false;
    }, 30s));
    bool noneShown = false;
    ASSERT_TRUE(waitUntil([&] {
        const QList<quint64> shown = app.visibleWindows();
        noneShown = noneShown || shown.isEmpty();
        return !shown.isEmpty() &&
               (noneShown || std::any_of(shown.begin(), shown.end(), [&](quint64 w) { return !signedIn.contains(w); }));
    }, 30s)) << app.output().toStdString();
    if (beforeSignIn)
        beforeSignIn();
    signIn(desktop, app, service, email, token, false);
}

} // namespace vtt::test::e2e
