/*
 * Loads the bundled font files into Qt's font database and builds fonts from names made of a base
 * and a face joined by a dash. namedFont turns the name into a family, weight and slant, and asks
 * a mutex-guarded cache whether the family exists before choosing it over the system font.
 * Registration clears that cache, so a "no" remembered before the files were loaded cannot hide a
 * family they brought.
 */
#include "ui/Fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <mutex>

#include "foundation/AppLogger.h"
#include "platform/Bundle.h"

namespace vtt {

namespace {

// The lower bound of 1 is there because QFont needs a pixel size above zero: 12.5 becomes 13 and
// 0.2 becomes 1.
void applySize(QFont &font, double points)
{
    // Fractional sizes are rounded: QFont keeps pixel sizes as integers.
    font.setPixelSize(qMax(1, qRound(points)));
}

// "IBMPlexSans" -> "IBM Plex Sans": the family names the font files carry.
QString familyFromPostScriptName(const QString &base)
{
    if (base == QLatin1String("IBMPlexSans"))
        return QStringLiteral("IBM Plex Sans");
    return base;
}

// The font database's answers to whether it has a family: each costs a font
// configuration query (a good part of a millisecond). Fonts are only added
// by registerApplicationFonts(), which forgets the answers.
struct FamilyAnswers {
    std::mutex mutex;
    QHash<QString, bool> answers;
};

FamilyAnswers &familyAnswers()
{
    static FamilyAnswers answers;
    return answers;
}

bool hasFamily(const QString &family)
{
    FamilyAnswers &known = familyAnswers();
    {
        const std::lock_guard lock(known.mutex);
        if (const auto found = known.answers.constFind(family); found != known.answers.cend())
            return *found;
    }
    // The slow query runs outside the lock. Two threads may then both ask about one family, and
    // the second insert merely overwrites the first.
    const bool has = QFontDatabase::hasFamily(family);
    const std::lock_guard lock(known.mutex);
    known.answers.insert(family, has);
    return has;
}

} // namespace

QStringList registerApplicationFonts()
{
    static QStringList families;
    static bool registered = false;
    if (registered)
        return families;
    // Set before loading starts, so a missing folder or unreadable files are not tried again by
    // later calls, which get whatever list was gathered.
    registered = true;
    const QDir folder(Bundle::main().resourcePath() + QStringLiteral("/fonts"));
    const QStringList files =
        folder.entryList({QStringLiteral("*.woff2"), QStringLiteral("*.woff"), QStringLiteral("*.otf"),
                          QStringLiteral("*.ttf")},
                         QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) {
            AppLogger::log(QStringLiteral("Could not load the font ") + file, AppLogger::MISC);
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families.append(family);
    }
    FamilyAnswers &known = familyAnswers();
    const std::lock_guard lock(known.mutex);
    known.answers.clear();
    return families;
}

QFont systemFont(double points, bool bold)
{
    QFont font = QGuiApplication::font();
    applySize(font, points);
    font.setBold(bold);
    return font;
}

QFont namedFont(const QString &postScriptName, double points)
{
    // "IBMPlexSans-SemiBoldItalic" splits into the base "IBMPlexSans" and the face
    // "SemiBoldItalic", giving DemiBold and italic. A name without a dash has an empty face and
    // stays normal and upright.
    const qsizetype dash = postScriptName.indexOf(u'-');
    const QString base = dash < 0 ? postScriptName : postScriptName.left(dash);
    const QString face = dash < 0 ? QString() : postScriptName.mid(dash + 1);
    const bool italic = face.contains(QLatin1String("Italic"));
    QFont::Weight weight = QFont::Normal;
    if (face.startsWith(QLatin1String("SemiBold")))
        weight = QFont::DemiBold;
    else if (face.startsWith(QLatin1String("Bold")))
        weight = QFont::Bold;
    else if (face.startsWith(QLatin1String("Medium")))
        weight = QFont::Medium;
    else if (face.startsWith(QLatin1String("Light")))
        weight = QFont::Light;

    const QString family = familyFromPostScriptName(base);
    QFont font = hasFamily(family) ? QFont(family) : systemFont(points);
    // Size, weight and slant are set after the family is chosen, so the system font standing in
    // gets them too.
    applySize(font, points);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

} // namespace vtt
