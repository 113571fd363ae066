#pragma once

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "export/TrovExportCoordinator.h"
#include "foundation/AppSettings.h"
#include "foundation/Trov.h"
#include "platform/Bundle.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotifications.h"
#include "support/TempHome.h"

namespace vtt::test {

// An item with an id and, when given, a text (the DOCX and XLSX source).
inline Trov exportTrov(const QString &id, const QString &text = QStringLiteral("# Title"))
{
    QJsonObject json{{QStringLiteral("id"), id}};
    if (!text.isEmpty())
        json.insert(QStringLiteral("text"), text);
    return Trov::initFromDictionary(json).value_or(Trov());
}

// The body the service gives for a conversion with one output.
inline std::string conversionBody(const std::string &id, const std::string &key, const std::string &status,
                                  const std::string &route = {})
{
    QJsonObject conversion{
        {QStringLiteral("id"), QString::fromStdString(id)},
        {QStringLiteral("conversion_status"),
         QJsonObject{{QString::fromStdString(key), QJsonObject{{QStringLiteral("status"), QString::fromStdString(status)}}}}},
    };
    if (!route.empty())
        conversion.insert(QStringLiteral("output_formats"),
                          QJsonObject{{QString::fromStdString(key), QString::fromStdString(route)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("conversion"), conversion}}).toJson(QJsonDocument::Compact).toStdString();
}

// Spins the event loop and moves the manual clock in small steps until the
// predicate holds (or the virtual time limit passes). A local answer takes a
// few turns of the loop, during which the virtual clock moves by a few
// steps: far less than any transfer time-out.
template <typename Predicate>
bool pumpUntil(ManualClock &clock, Predicate &&predicate, double step = 0.05, double virtualLimit = 600)
{
    double advanced = 0;
    while (!predicate()) {
        if (advanced > virtualLimit)
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(300);
        clock.advance(step);
        advanced += step;
    }
    return true;
}

// Records what would have gone to the desktop.
struct RecordingNotifier final : UserNotifying {
    QList<UserNotification> delivered;
    void deliver(const UserNotification &notification) override { delivered.append(notification); }
};

// Each test with its own home, defaults and the build's resources.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<TempHome>();
        Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
        UserDefaults::resetStandardForTesting();
        AppSettings::resetForTesting();
    }
    void TearDown() override
    {
        AppSettings::resetForTesting();
        UserDefaults::resetStandardForTesting();
        m_home.reset();
    }
    // A later start of the application on the same files.
    static void restartProcess() { UserDefaults::resetStandardForTesting(); }

private:
    std::unique_ptr<TempHome> m_home;
};

} // namespace vtt::test
