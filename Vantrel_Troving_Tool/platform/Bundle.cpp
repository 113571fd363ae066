/*
 * Finds the application's resource files and answers questions about its Info values and texts. A
 * Bundle reads Info.plist and Localizable.json once, in its constructor, and the accessors then
 * work from those two maps; only path() goes back to the disk. One shared main bundle is created
 * on first use, or earlier by setMainBundlePath(), and both routes take the same mutex.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <mutex>

#include "platform/PropertyList.h"

namespace vtt {

namespace {

constexpr const char *kFallbackIdentifier = "com.vantrel.troving-tool";

std::mutex &mainMutex()
{
    static std::mutex m;
    return m;
}
std::unique_ptr<Bundle> &mainInstance()
{
    static std::unique_ptr<Bundle> instance;
    return instance;
}

// Read when the main bundle is first created without an explicit path, so changing the variable
// after that has no effect.
QString defaultResourcesPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VTT_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
}

// One path component that cannot leave its folder.
bool safeComponent(const QString &part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..")
        && !part.contains(QLatin1Char('/')) && !part.contains(QChar(u'\0'));
}

// Gives an empty string both for a missing key and for a value of another type, so a number in the
// plist is not turned into text.
QString stringInfo(const QVariantMap &info, const char *key)
{
    const QVariant v = info.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

Bundle &Bundle::main()
{
    std::lock_guard lock(mainMutex());
    auto &instance = mainInstance();
    if (!instance)
        instance = std::make_unique<Bundle>(defaultResourcesPath());
    return *instance;
}

void Bundle::setMainBundlePath(const QString &resourcesPath)
{
    std::lock_guard lock(mainMutex());
    auto &instance = mainInstance();
    // Assigned in place, so references to the main bundle stay valid.
    if (instance)
        *instance = Bundle(resourcesPath);
    else
        instance = std::make_unique<Bundle>(resourcesPath);
}

// The path is made absolute here, so a later change of working directory does not move the bundle.
// A missing or unreadable file leaves its map empty, and the accessors then give their fallbacks.
Bundle::Bundle(QString resourcesPath) : m_path(QDir::cleanPath(QDir(resourcesPath).absolutePath()))
{
    const QString infoPath = m_path + QStringLiteral("/Info.plist");
    if (QFileInfo::exists(infoPath)) {
        const auto info = PropertyList::readFile(infoPath);
        if (info && info.value().typeId() == QMetaType::QVariantMap)
            m_info = info.value().toMap();
    }
    QFile strings(m_path + QStringLiteral("/Localizable.json"));
    // Text that does not parse as JSON, or whose top level is not an object, yields an empty
    // table.
    if (strings.open(QIODevice::ReadOnly))
        m_strings = QJsonDocument::fromJson(strings.readAll()).object().toVariantMap();
}

QString Bundle::resourcePath() const
{
    return m_path;
}

// For example, "icon", "png" and "img/dark" give <m_path>/img/dark/icon.png. With an empty type no
// dot is added, and with an empty directory the file is looked up directly in the bundle folder.
std::optional<QString> Bundle::path(const QString &forResource, const QString &ofType,
                                    const QString &inDirectory) const
{
    if (!safeComponent(forResource))
        return std::nullopt;
    QString fileName = forResource;
    if (!ofType.isEmpty()) {
        if (!safeComponent(ofType))
            return std::nullopt;
        fileName += QLatin1Char('.') + ofType;
    }

    QString folder = m_path;
    if (!inDirectory.isEmpty()) {
        if (inDirectory.startsWith(QLatin1Char('/')))
            return std::nullopt;
        // Empty parts are dropped, so "img//dark/" means the same as "img/dark".
        const QStringList parts = inDirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            if (!safeComponent(part))
                return std::nullopt;
            folder += QLatin1Char('/') + part;
        }
    }
    const QString candidate = folder + QLatin1Char('/') + fileName;
    // A folder of that name does not count as a match.
    if (!QFileInfo(candidate).isFile())
        return std::nullopt;
    return candidate;
}

QVariant Bundle::infoValue(const QString &key) const
{
    return m_info.value(key);
}

QString Bundle::bundleIdentifier() const
{
    const QString id = stringInfo(m_info, "CFBundleIdentifier");
    return id.isEmpty() ? QString::fromLatin1(kFallbackIdentifier) : id;
}

QString Bundle::shortVersion() const
{
    return stringInfo(m_info, "CFBundleShortVersionString");
}

QString Bundle::buildVersion() const
{
    return stringInfo(m_info, "CFBundleVersion");
}

// An empty text in the table counts as missing, so the key is shown instead.
QString Bundle::localizedString(const QString &key) const
{
    const QString text = m_strings.value(key).toString();
    return text.isEmpty() ? key : text;
}

QString Bundle::localizedString(const char *key, const char *english) const
{
    const QString text = m_strings.value(QString::fromLatin1(key)).toString();
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

QString Bundle::name() const
{
    return stringInfo(m_info, "CFBundleName");
}

} // namespace vtt
