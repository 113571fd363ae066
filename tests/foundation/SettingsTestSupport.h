#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "support/TempHome.h"

#include "foundation/AppSettings.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"

namespace vtt::test {

// Each test gets its own home (so its own defaults file), a fresh defaults
// domain and an empty bundle folder of its own.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<TempHome>();
        ASSERT_TRUE(m_bundle.isValid());
        Bundle::setMainBundlePath(m_bundle.path());
        UserDefaults::standard();
        UserDefaults::resetStandardForTesting();
        AppSettings::resetForTesting();
    }
    void TearDown() override
    {
        AppSettings::resetForTesting();
        UserDefaults::resetStandardForTesting();
        Bundle::setMainBundlePath(qEnvironmentVariable("VTT_RESOURCES_DIR"));
        m_home.reset();
    }

    // A later start of the application on the same files.
    static void restartProcess() { UserDefaults::resetStandardForTesting(); }

    static UserDefaults &defaults() { return UserDefaults::standard(); }
    // What the defaults file holds now, read by a separate instance.
    static UserDefaults onDisk() { return UserDefaults(UserDefaults::standard().filePath()); }

    QString bundlePath() const { return m_bundle.path(); }
    void writeBundleFile(const QString &name, const QByteArray &content) const
    {
        QFile file(QDir(m_bundle.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private:
    std::unique_ptr<TempHome> m_home;
    QTemporaryDir m_bundle;
};

} // namespace vtt::test
