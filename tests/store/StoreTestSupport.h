#pragma once

// Shared set-up of the item-store suites: a private home per test, a stack
// over the build's model whose alert and exit are recorded, items made from
// service JSON, and a recorder of the analytics log messages.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "foundation/ApplicationControllerStorage.h"
#include "foundation/Trov.h"
#include "foundation/UserSession.h"
#include "platform/persistence/ObjectContext.h"
#include "store/CoreDataStack.h"
#include "support/RecordingAnalytics.h"
#include "support/SilentUserApi.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace vtt::test {

// A current session with a token for the scope, whose account requests go
// nowhere: the requests that carry its token (AuthInterceptor) get refusals
// that speak of it.
class ScopedSessionToken {
public:
    explicit ScopedSessionToken(const QString &token)
    {
        auto session = UserSession::create({QStringLiteral("ada@example.com"), token}, {}, {}, std::nullopt,
                                           std::nullopt, std::nullopt,
                                           std::make_shared<ApplicationControllerStorage>(), std::make_shared<SilentUserApi>());
        session->invalidateTimers();
        UserSession::setCurrent(session);
    }
    ~ScopedSessionToken() { UserSession::setCurrent(nullptr); }
    ScopedSessionToken(const ScopedSessionToken &) = delete;
    ScopedSessionToken &operator=(const ScopedSessionToken &) = delete;
};

inline QString serviceDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// An item as the service sends it.
inline Trov makeTrov(const QString &id, const QDateTime &created, const QJsonObject &extra = {},
                     std::optional<QDateTime> updated = std::nullopt)
{
    QJsonObject json{{"id", id},
                     {"created_at", serviceDate(created)},
                     {"modified_at", serviceDate(updated.value_or(created))},
                     {"status", "completed"},
                     {"text", "text of " + id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    auto trov = Trov::initFromDictionary(json);
    EXPECT_TRUE(trov.has_value());
    return *trov;
}

inline QDateTime at(int minutes)
{
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addSecs(minutes * 60);
}

// Records the analytics events (log messages among them) while it lives.
using LogMessageRecorder = ScopedRecordingAnalytics;

struct RecordedAlerts {
    std::vector<CoreDataStack::Alert> alerts;
    std::vector<int> exits;
    int answer = 0; // the button the fake user picks
};

inline CoreDataStack::Environment recordingEnvironment(const std::shared_ptr<RecordedAlerts> &record,
                                                       const QString &storeDirectory = {})
{
    CoreDataStack::Environment environment;
    environment.storeDirectory = storeDirectory;
    environment.presentAlert = [record](const CoreDataStack::Alert &alert) {
        record->alerts.push_back(alert);
        return record->answer;
    };
    environment.exitProcess = [record](int status) { record->exits.push_back(status); };
    return environment;
}

// Runs a block on the context's queue and waits for it.
template <typename Block>
void onQueue(persistence::ObjectContext &context, Block &&block)
{
    context.performAndWait(std::forward<Block>(block));
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record = std::make_shared<RecordedAlerts>();
        stack = CoreDataStack::create(recordingEnvironment(record));
        ASSERT_TRUE(stack->persistentStoreCoordinator().hasStore());
    }

    TempHome home;
    std::shared_ptr<RecordedAlerts> record;
    std::shared_ptr<CoreDataStack> stack;
};

} // namespace vtt::test
