/*
 * Reads and writes the application's preferences, hot keys, unfinished sign-out record and JSON
 * values through the one UserDefaults object that userDefaults hands out. Nothing is cached here,
 * so a value changed elsewhere shows at the next getter call. The sign-out reset goes through
 * resetAccountDefaults, which runs a session step between two groups of removals. For the full
 * reset that step is clearStoredSession, which ends in a hook for the token kept outside the
 * defaults; the hook has to be set beforehand, or that token is left alone.
 */
#include "foundation/ApplicationController.h"

#include <QJsonParseError>
#include <QRegularExpression>
#include <cmath>
#include <mutex>

#include "platform/Identifiers.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace vtt {

namespace K = DefaultsKey;

namespace {

bool boolOr(QLatin1StringView key, bool absent)
{
    return ApplicationController::userDefaults().boolean(key, absent);
}

std::mutex &hookMutex()
{
    static std::mutex m;
    return m;
}
std::function<void()> &storedTokenRemoval()
{
    static std::function<void()> removal;
    return removal;
}

// An unsigned 32-bit number stored as an integer (or a real without a
// fraction); anything else is none.
std::optional<quint32> storedUInt32(const QVariant &value)
{
    // The range is checked on the 64-bit value before the cast, because a cast alone would wrap:
    // 4294967297 would become 1 and pass for a valid key code.
    if (value.typeId() == QMetaType::LongLong) {
        const qint64 v = value.toLongLong();
        if (v >= 0 && v <= qint64(0xFFFFFFFFu))
            return quint32(v);
    } else if (value.typeId() == QMetaType::Double) {
        // The limit 4294967295 is exact in a double. 46.0 gives 46 while 46.5 gives none, and NaN
        // fails the first comparison, so no out-of-range real reaches the cast.
        const double v = value.toDouble();
        if (v >= 0 && v <= 4294967295.0 && std::trunc(v) == v)
            return quint32(v);
    }
    return std::nullopt;
}

StoredHotKey hotKey(QLatin1StringView codeKey, QLatin1StringView modifiersKey, StoredHotKey fallback)
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    const auto code = storedUInt32(defaults.object(codeKey));
    const auto modifiers = storedUInt32(defaults.object(modifiersKey));
    // Key code and modifiers count only as a pair. With a stored code of 12 and no usable
    // modifiers the whole fallback is returned, rather than 12 combined with the default
    // modifiers, a shortcut nobody chose.
    if (!code || !modifiers)
        return fallback;
    return StoredHotKey{*code, *modifiers};
}

void setHotKey(QLatin1StringView codeKey, QLatin1StringView modifiersKey, const StoredHotKey &hotKey)
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    defaults.setInteger(codeKey, hotKey.carbonKeyCode);
    defaults.setInteger(modifiersKey, hotKey.carbonModifiers);
    defaults.synchronize();
}

// The sum of the Carbon modifier masks 256 (Command) and 4096 (Control).
constexpr quint32 kDefaultModifiers = 4352; // Command + Control

void removeAll(UserDefaults &defaults, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys)
        defaults.removeObject(key);
}

} // namespace

UserDefaults &ApplicationController::userDefaults()
{
    static UserDefaults &defaults = UserDefaults::standard();
    return defaults;
}

StoredHotKey ApplicationController::getLatexHotKey()
{
    return hotKey(K::getLatexHotKeyKey, K::getLatexHotKeyModifiersKey, {46, kDefaultModifiers});
}
StoredHotKey ApplicationController::latexEditorHotKey()
{
    return hotKey(K::latexEditorHotKeyKey, K::latexEditorHotKeyModifiersKey, {37, kDefaultModifiers});
}
StoredHotKey ApplicationController::textEditorHotKey()
{
    return hotKey(K::textEditorHotKeyKey, K::textEditorHotKeyModifiersKey, {45, kDefaultModifiers});
}
StoredHotKey ApplicationController::openAppHotKey()
{
    return hotKey(K::openAppHotKeyKey, K::openAppHotKeyModifiersKey, {31, kDefaultModifiers});
}
void ApplicationController::setGetLatexHotKey(const StoredHotKey &key)
{
    setHotKey(K::getLatexHotKeyKey, K::getLatexHotKeyModifiersKey, key);
}
void ApplicationController::setLatexEditorHotKey(const StoredHotKey &key)
{
    setHotKey(K::latexEditorHotKeyKey, K::latexEditorHotKeyModifiersKey, key);
}
void ApplicationController::setTextEditorHotKey(const StoredHotKey &key)
{
    setHotKey(K::textEditorHotKeyKey, K::textEditorHotKeyModifiersKey, key);
}
void ApplicationController::setOpenAppHotKey(const StoredHotKey &key)
{
    setHotKey(K::openAppHotKeyKey, K::openAppHotKeyModifiersKey, key);
}

std::optional<QString> ApplicationController::appId()
{
    return userDefaults().string(K::appIdKey);
}

// AppSettings::selected asks this on every lookup, so a changed switch takes effect at the next
// lookup without the dictionaries being loaded again. The sign-out reset removes the key, which
// leads back to production.
bool ApplicationController::useStagingApi() { return boolOr(K::useStagingApiKey, false); }

VantrelLocalization ApplicationController::localization()
{
    const auto code = userDefaults().string(K::vantrelLocalizationKey);
    // An absent code and an unknown one both end as an empty optional here, so the single value_or
    // below covers both cases.
    const auto locale = code ? VantrelLocalization::localeFromRawValue(*code) : std::nullopt;
    return VantrelLocalization(locale.value_or(VantrelLocalization::Locale::en));
}
bool ApplicationController::isFirstLaunch() { return boolOr(K::firstLaunchKey, true); }
bool ApplicationController::isSyncEnabled() { return boolOr(K::syncEnabledKey, true); }
bool ApplicationController::isFirstTakeScreenshotAction() { return boolOr(K::isFirstTakeScreenshotActionKey, true); }
bool ApplicationController::hideWindowOnScreenCapture() { return boolOr(K::hideWindowOnScreenCaptureKey, true); }
bool ApplicationController::popUpWindowOnNewResult() { return boolOr(K::popUpWindowOnNewResultKey, true); }
bool ApplicationController::alwaysOnTopInDetachedState() { return boolOr(K::alwaysOnTopInDetachedStateKey, true); }

std::optional<QRectF> ApplicationController::detachedCanvasFrame()
{
    const auto text = userDefaults().string(K::detachedCanvasFrameKey);
    if (!text)
        return std::nullopt;
    const QRectF rect = rectFromString(*text);
    // The test is written as a negated conjunction so that a NaN size would be refused too. It
    // also catches text with too few numbers: "{{10, 20}, {300" reads as height 0 and yields none.
    if (!(rect.width() > 0 && rect.height() > 0))
        return std::nullopt;
    return rect;
}

std::optional<QString> ApplicationController::pdfExportLocation()
{
    return userDefaults().string(K::pdfExportLocationKey);
}

DrawBackground::Style ApplicationController::drawBackgroundStyle()
{
    switch (userDefaults().integer(K::drawBackgroundStyleKey)) {
    case 1:
        return DrawBackground::Style::grid;
    case 2:
        return DrawBackground::Style::lines;
    default:
        return DrawBackground::Style::dots;
    }
}

int ApplicationController::galleryListType()
{
    const qint64 stored = userDefaults().integer(K::galleryListTypeKey);
    // The comparison is made on the 64-bit value, so a stored number too large for int becomes 0
    // instead of being cut down to something that looks valid.
    return stored == 1 || stored == 2 ? int(stored) : 0;
}

std::optional<QString> ApplicationController::selectedPNGImageExportPresetUID()
{
    return userDefaults().string(K::selectedPNGImageExportPresetUIDKey);
}

std::optional<QString> ApplicationController::selectedTIFFImageExportPresetUID()
{
    return userDefaults().string(K::selectedTIFFImageExportPresetUIDKey);
}

void ApplicationController::setActiveImageExportPresetUID(const std::optional<QString> &uid)
{
    UserDefaults &defaults = userDefaults();
    if (uid)
        defaults.setString(K::activeImageExportPresetUIDKey, *uid);
    else
        defaults.removeObject(K::activeImageExportPresetUIDKey);
    defaults.synchronize();
    // Posted after the write and the synchronise, so an observer that reads the preset back finds
    // the new identifier. A removed preset is announced with an invalid QVariant as the object.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(exportImageSettingsChangedNotificationName),
                                             uid ? QVariant(*uid) : QVariant());
}

void ApplicationController::setNewUnpresentedTrovsCount(qint64 count)
{
    UserDefaults &defaults = userDefaults();
    defaults.setInteger(K::newUnpresentedTrovsKey, count);
    defaults.synchronize();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(didUpdateNewUnpresentedTrovsCountNotificationName));
}

void ApplicationController::registerDefaults()
{
    UserDefaults &defaults = userDefaults();
    // The id is generated once and then kept: the sign-out reset does not list its key, so it
    // stays the same across accounts.
    if (!appId()) {
        defaults.setString(K::appIdKey, uuidString().remove(QLatin1Char('-')));
        defaults.synchronize();
    }
    // Zero means that no bucket has been drawn yet. The 1 added to the random number keeps a drawn
    // 0 from being stored as 0, which would be taken for unset and drawn again at the next launch,
    // moving the installation to another bucket.
    if (defaults.integer(K::distributionSubSetPercentageKey) == 0) {
        defaults.setInteger(K::distributionSubSetPercentageKey, qint64(secureRandom(0, 99)) + 1);
        defaults.synchronize();
    }
    for (QLatin1StringView key : {K::getLatexShortcutEnabledKey, K::latexEditorShortcutEnabledKey,
                                  K::markdownEditorShortcutEnabledKey, K::openAppShortcutEnabledKey})
        defaults.registerDefaults({{key, true}});
    defaults.registerDefaults({
        {K::enhancedDiagramDataKey, true},
        {K::itemizeListsKey, true},
        {K::shouldAskSaveEachFileKey, true},
        {K::shouldShowDownloadsKey, true},
    });
}

namespace {

// The account's keys of the sign-out reset, around the stored session's.
void resetAccountDefaults(UserDefaults &defaults, const std::function<void()> &session)
{
    // Hot keys, the application id, the rollout bucket and the image presets are not listed, so
    // they outlive a sign-out. The unfinished sign-out record is not listed either: it has to
    // survive this reset until removeUnfinishedSignOutAccount is called for its account.
    removeAll(defaults, {K::checkUpdatesAutomaticallyKey, K::takePictureActionCountKey, K::twitterTokenKeyKey,
                         K::twitterTokenSecretKey, K::subscribeUpdatesKey, K::syncEnabledKey,
                         K::newUnpresentedTrovsKey, K::firstTrovsSycningDoneKey, K::showDebugLatencyKey,
                         K::useStagingApiKey, K::moveToApplicationsFolderAlertSuppress, K::areTrovsRefreshedKey,
                         K::uncertainTrovCreationsKey, K::detachedCanvasFrameKey});
    // The caller decides here what happens to the session's keys: the full reset clears them all,
    // the other variant drops only the date of the last synchronisation.
    session();
    removeAll(defaults, {K::tabsPriorityKey, K::formatsPriorityKey, K::formatSettingsKey, K::enhancedDiagramDataKey,
                         K::itemizeListsKey, K::galleryListTypeKey, K::shouldAskSaveEachFileKey,
                         K::shouldShowDownloadsKey, K::pdfExportLocationKey, K::skippedVersionKey});
    // The session step may have synchronised already, but the second group of removals came after
    // it and needs this one.
    defaults.synchronize();
}

} // namespace

void ApplicationController::resetUserDefaults()
{
    resetAccountDefaults(userDefaults(), [] { clearStoredSession(); });
}

void ApplicationController::resetUserDefaultsKeepingSession()
{
    UserDefaults &defaults = userDefaults();
    // The synchronisation's date is the earlier account's; the session's
    // records are the current one's.
    resetAccountDefaults(defaults, [&defaults] { defaults.removeObject(K::lastSyncUpdateDateKey); });
}

namespace {

// Both marks end in a space that belongs to them. Reader and writer share these constants, so
// cutting off the mark's length leaves the bare address.
const QString kVoluntarySignOutMark = QStringLiteral("(voluntary) ");
const QString kConfirmedLossMark = QStringLiteral("(lost) ");

} // namespace

std::optional<ApplicationController::UnfinishedSignOut> ApplicationController::unfinishedSignOut()
{
    const std::optional<QString> stored = userDefaults().string(K::unfinishedSignOutAccountKey);
    if (!stored)
        return std::nullopt;
    // The marks are peeled off from the left. "X" gives X with both flags false, "(voluntary) X"
    // gives X as voluntary, and "(voluntary) (lost) X" gives X with both flags set.
    if (!stored->startsWith(kVoluntarySignOutMark))
        return UnfinishedSignOut{*stored, false};
    const QString rest = stored->mid(kVoluntarySignOutMark.size());
    if (rest.startsWith(kConfirmedLossMark))
        return UnfinishedSignOut{rest.mid(kConfirmedLossMark.size()), true, true};
    return UnfinishedSignOut{rest, true};
}

void ApplicationController::setUnfinishedSignOut(const QString &email, bool voluntary, bool lossConfirmed)
{
    UserDefaults &defaults = userDefaults();
    // A confirmed loss is recorded only together with voluntary. For a forced sign-out the mark is
    // empty and lossConfirmed is ignored, so reading the record back gives false for it.
    const QString mark = voluntary ? kVoluntarySignOutMark + (lossConfirmed ? kConfirmedLossMark : QString()) : QString();
    defaults.setString(K::unfinishedSignOutAccountKey, mark + email);
    defaults.synchronize();
}

void ApplicationController::removeUnfinishedSignOutAccount(const QString &email)
{
    UserDefaults &defaults = userDefaults();
    const auto unfinished = unfinishedSignOut();
    // The address is compared without its marks, so a voluntary and a forced record match alike. A
    // record that names another account stays, because that account's sign-out is still to be
    // finished.
    if (!unfinished || unfinished->email != email)
        return;
    defaults.removeObject(K::unfinishedSignOutAccountKey);
    defaults.synchronize();
}

void ApplicationController::clearStoredSession()
{
    UserDefaults &defaults = userDefaults();
    removeAll(defaults, {K::userEmailKey, K::accessTokenKey, K::userSessionRemoteSettingsKey,
                         K::userSessionLocalSettingsKey, K::lastSyncUpdateDateKey, K::userSessionWorksheetInfoKey,
                         K::userSessionUserInfoKey});
    defaults.synchronize();

    // The hook is copied under the lock and run after it is released, so it may take its time or
    // set a new hook without deadlocking on this mutex. It runs last, when the session keys are
    // already gone from the defaults.
    std::function<void()> removal;
    {
        std::lock_guard lock(hookMutex());
        removal = storedTokenRemoval();
    }
    if (removal)
        removal();
}

void ApplicationController::setStoredTokenRemoval(std::function<void()> removal)
{
    std::lock_guard lock(hookMutex());
    storedTokenRemoval() = std::move(removal);
}

std::optional<QJsonDocument> ApplicationController::jsonDocument(QLatin1StringView key)
{
    const auto bytes = userDefaults().data(key);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Parse errors and a null document are treated like an absent key, so jsonList and jsonRecord
    // have a single case to handle.
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

void ApplicationController::storeJson(QLatin1StringView key, const std::optional<QJsonDocument> &document)
{
    UserDefaults &defaults = userDefaults();
    // With no document the stored bytes are left as they were. setJsonList and setJsonRecord rely
    // on this: a record that does not encode costs the update, not the earlier data.
    if (document)
        defaults.setData(key, document->toJson(QJsonDocument::Compact));
    defaults.synchronize();
}

QString stringFromRect(const QRectF &rect)
{
    // The shortest form that reads back as the same double, so a frame survives saving and loading
    // unchanged: 20.5 stays "20.5". The 'g' format may write an exponent for large or tiny values,
    // which the pattern in rectFromString accepts.
    const auto n = [](qreal v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(n(rect.x()), n(rect.y()), n(rect.width()), n(rect.height()));
}

QRectF rectFromString(const QString &text)
{
    // Matches numbers alone and skips braces, commas and spaces, so the layout of the text does
    // not matter, only the order x, y, width, height.
    static const QRegularExpression number(QStringLiteral("[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?"));
    qreal values[4] = {0, 0, 0, 0};
    int count = 0;
    auto it = number.globalMatch(text);
    while (count < 4 && it.hasNext()) {
        bool ok = false;
        const qreal v = it.next().captured(0).toDouble(&ok);
        // A number that overflows, such as 1e999, is stored as 0 but still takes its place, so the
        // numbers after it are not shifted into the wrong field. Numbers beyond the fourth are
        // ignored.
        values[count++] = ok && std::isfinite(v) ? v : 0;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

} // namespace vtt
