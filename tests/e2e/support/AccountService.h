/*
 * Routes registered on a shared loopback service turn its HTTP requests into lookups and edits of
 * accounts kept in memory. Sign-in finds an account by e-mail address and hands out its token; the
 * item calls then find the account by the bearer token. A test prepares accounts and items through
 * the public methods and reads the outcome back through them, while the route handlers work on the
 * same map. One mutex guards that shared state, so an account has to be added before its items,
 * and both before the application asks for them.
 */
#pragma once

// A loopback service with more than one account: each access token has its
// own items (listing, read, creation from text, capture), the sign-in calls
// answer by e-mail address, and the items' pictures carry their text.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LabelledImage.h"
#include "support/LoopbackService.h"

namespace vtt::test::e2e {

// The routes capture this object's address, so it must live as long as the service may still call
// them, and the service must outlive it in turn. The mutex member makes it neither copyable nor
// movable, which keeps that address valid.
class AccountService {
public:
    using Request = LoopbackService::Request;
    using Response = LoopbackService::Response;

    // Items stand in the order they were made. The counter rises for added, typed and captured
    // items alike and never falls, so a number is not used twice within an account.
    struct Account {
        std::string token;
        QString prefix;     // the account's item ids start with it
        bool secondFactor = false;
        std::vector<QJsonObject> items;
        int made = 0;
    };

    explicit AccountService(LoopbackService &service) : m_service(service)
    {
        // A prefix of "/" with any method gives calls that the test does not care about an empty
        // JSON object.
        service.route("*", "/", Response::json("{}"), LoopbackService::Match::Prefix);
        service.route("POST", "/v1/user/logins", Response::json(R"({"id":"process-e2e"})"));
        service.route("POST", "/v1/sso/check", Response::json(R"({"sso_enabled":false})"));
        service.route("POST", "/v1/user/verify_mfa_code", Response::json(R"({"success":true})"));
        service.route("POST", "/v1/user/logout", Response::json("{}"));
        service.route("POST", "/v1/user/login", [this](const Request &request) { return login(request); });
        service.route("GET", "/v1/trovs", [this](const Request &request) { return listing(request); });
        service.route("POST", "/v1/trovs/text",
                      [this](const Request &request) { return creation(request, "typed", bodyText(request)); });
        // The uploaded picture is not read: a capture gets the fixed text "x+y=z", and a body that
        // is not JSON yields no latex either.
        service.route("POST", "/v1/trovs-multipart",
                      [this](const Request &request) { return creation(request, "capture", QStringLiteral("x+y=z")); });
        service.route("GET", "^/v1/trovs/[^/]+$", [this](const Request &request) { return read(request); },
                      LoopbackService::Match::Regex);
        service.route("PATCH", "^/v1/trovs/[^/]+$", [this](const Request &request) { return change(request); },
                      LoopbackService::Match::Regex);
        service.route("GET", "/images/", [this](const Request &request) { return image(request); },
                      LoopbackService::Match::Prefix);
    }

    // An account signed in with that e-mail address gets the token.
    void addAccount(const QString &email, const std::string &token, const QString &prefix, bool secondFactor)
    {
        // Adding the same address again replaces the account, drops its items and starts its
        // numbering from 1 again.
        std::lock_guard lock(m_mutex);
        m_accounts[email] = Account{token, prefix, secondFactor, {}, 0};
    }

    // An item of the account, as another device made it.
    QString addItem(const std::string &token, const QString &text, const QString &latex = {})
    {
        // The token must belong to an account already added, as the pointer is used without a
        // check. With prefix "a" the first item becomes "a-1"; one typed in the application next
        // becomes "a-typed-2".
        std::lock_guard lock(m_mutex);
        Account *account = byToken(token);
        const QString id = account->prefix + QStringLiteral("-%1").arg(++account->made);
        account->items.push_back(itemJson(id, text, latex));
        return id;
    }

    // The account's session ends on the service: its token is refused
    // ("invalid_access_token", 401) from now on, and a sign-in gets this one.
    void renewToken(const QString &email, const std::string &token)
    {
        // Only the token changes: items, prefix and counter stay, so signing in again finds the
        // same history.
        std::lock_guard lock(m_mutex);
        m_accounts[email].token = token;
    }

    // While set, creations and changes of items are refused (500) before
    // anything is applied.
    void refuseChanges(bool refuse)
    {
        // Sign-in, listing, reading and pictures go on working while this is set.
        std::lock_guard lock(m_mutex);
        m_refusingChanges = refuse;
    }

    // The account's item as the service holds it.
    std::optional<QJsonObject> item(const std::string &token, const QString &id) const
    {
        // The item is returned as a copy, so the test can inspect it after the lock is released
        // while requests go on changing the original.
        std::lock_guard lock(m_mutex);
        for (const auto &[email, account] : m_accounts)
            if (account.token == token)
                for (const QJsonObject &item : account.items)
                    if (item.value("id").toString() == id)
                        return item;
        return std::nullopt;
    }

    // The items the account holds on the service.
    QStringList ids(const std::string &token) const
    {
        // Oldest first, the reverse of the listing; an unknown token gives an empty list.
        std::lock_guard lock(m_mutex);
        QStringList result;
        for (const auto &[email, account] : m_accounts)
            if (account.token == token)
                for (const QJsonObject &item : account.items)
                    result << item.value(QStringLiteral("id")).toString();
        return result;
    }

    static std::string bearer(const std::string &token) { return "Bearer " + token; }

private:
    static QString bodyText(const Request &request) { return bodyObject(request).value("text").toString(); }

    static std::string compact(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    // Call this, and the other private helpers that touch the accounts or the sequence, with the
    // mutex held. They do not lock it themselves, because a std::mutex must not be locked twice by
    // one thread.
    Account *byToken(const std::string &token)
    {
        for (auto &[email, account] : m_accounts)
            if (account.token == token)
                return &account;
        return nullptr;
    }

    Account *caller(const Request &request)
    {
        // A missing header becomes an empty string, which matches no account since each expected
        // value starts with "Bearer ".
        const std::string authorization = request.header("Authorization").value_or("");
        for (auto &[email, account] : m_accounts)
            if (authorization == bearer(account.token))
                return &account;
        return nullptr;
    }

    QJsonObject itemJson(const QString &id, const QString &text, const QString &latex = {})
    {
        // Each call moves the clock on by two seconds, whatever the account: the first item is
        // dated 08:00:02, the second 08:00:04. Dates therefore never tie and follow the order of
        // creations and changes.
        const QString date = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC)
                                 .addSecs(2 * ++m_sequence)
                                 .toString(Qt::ISODateWithMs);
        QJsonObject images;
        for (const char *kind : {"original", "rendered"}) {
            const QJsonObject picture{{"url", m_service.baseUrl() + "/images/" + id + "-" + kind + ".png"},
                                      {"width", 320},
                                      {"height", 120}};
            images.insert(kind, QJsonObject{{"thumbnail", picture}, {"fullsize", picture}});
        }
        QJsonObject item{{"id", id},           {"text", text},          {"created_at", date},
                         {"modified_at", date}, {"status", "completed"}, {"is_pending", false},
                         {"images", images}};
        // Without latex both keys are left out rather than sent empty.
        if (!latex.isEmpty()) {
            item.insert("latex", latex);
            item.insert("latex_styled", latex);
        }
        return item;
    }

    static Response refusedToken()
    {
        return Response::json(R"({"errors":[{"id":"invalid_access_token","message":"Sign in again."}]})", 401);
    }

    // Why the caller may not change items now: a refused token, or the
    // service refusing changes; none when it may.
    std::optional<Response> refusal(const Account *account) const
    {
        // The token is tested first, so a caller that gets no refusal back can use the account
        // pointer, which is then not null.
        if (!account)
            return refusedToken();
        if (m_refusingChanges)
            return Response::json(R"({"errors":[{"id":"unexpected_server_error","message":"Try again later."}]})", 500);
        return std::nullopt;
    }

    static QJsonObject bodyObject(const Request &request)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }

    Response login(const Request &request)
    {
        std::lock_guard lock(m_mutex);
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const auto found = m_accounts.find(body.value("email").toString());
        if (found == m_accounts.end())
            return Response::json(R"({"errors":[{"id":"incorrect_password","message":"Wrong password."}]})", 401);
        QJsonObject answer{{"token", QString::fromStdString(found->second.token)}};
        // The token is in the answer either way; the extra field only announces the second step.
        if (found->second.secondFactor)
            answer.insert("mfa_method", "totp");
        return Response::json(compact(answer));
    }

    Response listing(const Request &request)
    {
        std::lock_guard lock(m_mutex);
        const Account *account = caller(request);
        if (!account)
            return refusedToken();
        QJsonArray trovs;
        // Walked backwards to list the newest item first. A changed item keeps its place, as
        // changes are made in place.
        for (auto item = account->items.rbegin(); item != account->items.rend(); ++item)
            trovs.append(*item);
        return Response::json(compact(QJsonObject{{"trovs", trovs}, {"remaining_trovs", 1000}}));
    }

    Response creation(const Request &request, const char *kind, const QString &text)
    {
        std::lock_guard lock(m_mutex);
        Account *account = caller(request);
        if (const auto refused = refusal(account))
            return *refused;
        const QString id =
            account->prefix + QLatin1Char('-') + QLatin1String(kind) + QStringLiteral("-%1").arg(++account->made);
        account->items.push_back(itemJson(id, text, bodyObject(request).value("latex").toString()));
        return Response::json(compact(account->items.back()));
    }

    Response change(const Request &request)
    {
        std::lock_guard lock(m_mutex);
        Account *account = caller(request);
        if (const auto refused = refusal(account))
            return *refused;
        // The route's pattern guarantees the prefix, so "/v1/trovs/a-1" leaves "a-1".
        const QString id = QString::fromStdString(request.path.substr(std::string("/v1/trovs/").size()));
        const QJsonObject body = bodyObject(request);
        for (QJsonObject &item : account->items) {
            if (item.value("id").toString() != id)
                continue;
            // Building the item afresh gives it a later modification date. A field missing from
            // the body counts as empty, so a change that sends only text also removes the latex.
            const QJsonObject changed = itemJson(id, body.value("text").toString(), body.value("latex").toString());
            // The right side is evaluated before the assignment, so the old creation date
            // survives; the loop below skips the new one.
            item = QJsonObject{{"id", id}, {"created_at", item.value("created_at")}};
            for (auto field = changed.begin(); field != changed.end(); ++field)
                if (field.key() != QLatin1String("created_at"))
                    item.insert(field.key(), field.value());
            return Response::json(compact(item));
        }
        return Response::json(R"({"errors":[{"id":"invalid_trov_id","message":"Not found"}]})", 404);
    }

    Response read(const Request &request)
    {
        std::lock_guard lock(m_mutex);
        if (const Account *account = caller(request)) {
            const QString id = QString::fromStdString(request.path.substr(std::string("/v1/trovs/").size()));
            for (const QJsonObject &item : account->items)
                if (item.value("id").toString() == id)
                    return Response::json(compact(item));
        }
        return Response::json(R"({"errors":[{"id":"invalid_trov_id","message":"Not found"}]})", 404);
    }

    Response image(const Request &request)
    {
        // The greedy group keeps dashes inside the id: "/images/a-typed-3-rendered.png" gives
        // "a-typed-3" and "rendered".
        static const QRegularExpression name(QStringLiteral("^/images/(.+)-(original|rendered)\\.png$"));
        const auto match = name.match(QString::fromStdString(request.path));
        if (!match.hasMatch())
            return Response::json(R"({"message":"Not found"})", 404);
        QString text;
        {
            // No token is asked for here, so the id is searched across the accounts and their
            // prefixes must differ. The block ends the lock before the picture is drawn.
            std::lock_guard lock(m_mutex);
            for (const auto &[email, account] : m_accounts)
                for (const QJsonObject &item : account.items)
                    if (item.value("id").toString() == match.captured(1))
                        text = item.value("text").toString().isEmpty() ? item.value("latex").toString()
                                                                       : item.value("text").toString();
        }
        if (text.isEmpty())
            return Response::json(R"({"message":"Not found"})", 404);
        return labelledImage(match.captured(2) == QLatin1String("original") ? QColor(225, 232, 245) : Qt::white, text);
    }

    LoopbackService &m_service;
    // Mutable so that the const getters can lock it too.
    mutable std::mutex m_mutex;
    std::map<QString, Account> m_accounts;
    qint64 m_sequence = 0;
    bool m_refusingChanges = false;
};

} // namespace vtt::test::e2e
