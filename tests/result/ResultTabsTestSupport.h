/*
 * Supplies the scripted neighbours and sample items for tests of result tabs. The container turns
 * what a tab sends into plain lists a test can compare, and the image loader holds back its
 * answers, so a test can look at a tab before and after an image arrives. The item builders go
 * through the same dictionary parsing as a service answer and then add output formats by hand. The
 * remaining helpers save a picture of the screen and build a label to show in place of rendered
 * maths.
 */
#pragma once

// Stand-ins around the Data and Empty result tabs: the result container (a
// delegate that records what the tabs send), the image cache (answers when
// the test says so) and the items they show.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>

#include "contracts/TrovDataProviderDelegate.h"
#include "formats/FormatListsTestSupport.h"
#include "result/tabs/TrovPresentable.h"
#include "ui/Fonts.h"

namespace vtt::test {

struct RecordingContainer final : TrovPresentableDelegate {
    QList<TrovResultAction> actions;
    QStringList moves;
    void sendAction(const TrovResultAction &action) override { actions << action; }
    void openLink(const QString &address) override { moves << QStringLiteral("link ") + address; }
    void selectNextTab() override { moves << QStringLiteral("next"); }
    void selectPreviousTab() override { moves << QStringLiteral("previous"); }
    void didCopyResultFormat(TrovOutputFormatV2::FormatType) override {}
    void openEditorMode(const TrovOutputFormatV2 &, const Trov &, bool) override {}

    // "copy <type>" / "export <type>" / "openOrigin" / "takeScreenshot", one per action.
    QStringList lines() const
    {
        // Formats appear as the integer value of their type, so an expected line has to be built
        // from the same enum value. The copy and export cases dereference the action's format and
        // rely on it being set for those two kinds.
        QStringList out;
        for (const TrovResultAction &a : actions) {
            switch (a.kind()) {
            case TrovResultAction::Case::copyToClipboard:
                out << QStringLiteral("copy %1").arg(int(a.format()->type));
                break;
            case TrovResultAction::Case::export_:
                out << QStringLiteral("export %1").arg(int(a.format()->type));
                break;
            case TrovResultAction::Case::openOrigin: out << QStringLiteral("openOrigin"); break;
            case TrovResultAction::Case::takeScreenshot: out << QStringLiteral("takeScreenshot"); break;
            default: out << QStringLiteral("other %1").arg(int(a.kind())); break;
            }
        }
        return out;
    }
};

// Keeps every request until the test answers it.
struct ManualImageLoader final : TrovImageLoading {
    struct Request {
        Trov trov;
        std::function<void(const Trov &)> completion;
    };
    QList<Request> requests;
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override
    {
        // The item is stored with its completion because the answer hands back that same item with
        // an image filled in.
        requests.append({trov, std::move(completion)});
    }
    // Answers the oldest request with the image (none when null).
    void answer(const QImage &image)
    {
        // There must be a waiting request, since takeFirst needs a non-empty list. The request
        // leaves the list before its completion runs, so a completion that asks for another image
        // appends behind the ones still waiting.
        Request request = requests.takeFirst();
        Trov loaded = request.trov;
        loaded.originImage = image;
        request.completion(loaded);
    }
};

inline QImage sampleOriginal(int width = 320, int height = 90)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(250, 250, 245));
    // Draws a dark bar across a light page. At the default 320 by 90 it covers x 20 to 299 and y
    // 43 to 46; a width of 40 or less leaves the page blank.
    for (int x = 20; x < width - 20; ++x)
        for (int y = height / 2 - 2; y < height / 2 + 2; ++y)
            image.setPixelColor(x, y, QColor(40, 40, 40));
    return image;
}

// A service answer with an original image address and a confidence.
inline QJsonObject serviceItem(const QString &id, const QString &latex, const QString &text, double confidence,
                               bool withOriginal = true)
{
    // An empty latex or text is left out of the object instead of being sent as an empty string,
    // so the parser sees a missing key.
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("confidence"), confidence}};
    if (!latex.isEmpty())
        json.insert(QStringLiteral("latex"), latex);
    if (!text.isEmpty())
        json.insert(QStringLiteral("text"), text);
    if (withOriginal) {
        // The size given here equals the default size of sampleOriginal, so the announced and the
        // delivered image agree.
        const QJsonObject fullsize{{QStringLiteral("url"), QStringLiteral("https://img.example.com/") + id + ".png"},
                                   {QStringLiteral("width"), 320},
                                   {QStringLiteral("height"), 90}};
        json.insert(QStringLiteral("images"),
                    QJsonObject{{QStringLiteral("original"), QJsonObject{{QStringLiteral("fullsize"), fullsize}}}});
    }
    return json;
}

inline Trov formulaWithData(const QString &id = QStringLiteral("formula-1"), bool withOriginal = true)
{
    // If parsing refuses the dictionary, the result is a default item, without the id the test
    // asked for.
    Trov trov = Trov::initFromDictionary(serviceItem(id, QStringLiteral("x^{2}+y"),
                                                     QStringLiteral("\\(x^{2}+y\\)"), 0.93, withOriginal))
                    .value_or(Trov());
    trov.dataFormats.formats = {
        listFormatOf(FormatType::mathMLWord, QStringLiteral("<mml:math><mml:msup><mml:mi>x</mml:mi></mml:msup></mml:math>")),
        listFormatOf(FormatType::mathML, QStringLiteral("<math><msup><mi>x</mi><mn>2</mn></msup><mo>+</mo><mi>y</mi></math>")),
        listFormatOf(FormatType::asciiMath, QStringLiteral("x^(2)+y")),
        listFormatOf(FormatType::csv, QStringLiteral("x,2\ny,1")),
        listFormatOf(FormatType::tsv, QStringLiteral("x\t2\ny\t1")),
    };
    return trov;
}

inline Trov emptyItem(const QString &id = QStringLiteral("empty-1"))
{
    // Neither latex nor text is present and the confidence is 0, but the original image entry is
    // still there.
    return Trov::initFromDictionary(serviceItem(id, QString(), QString(), 0)).value_or(Trov());
}

// Screen images of the tabs for a person to look at: VTT_SNAPSHOT_DIR,
// else the temporary folder.
inline QString shotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VTT_SNAPSHOT_DIR", QDir::tempPath())).filePath(name);
}

inline void saveScreen(const QString &name)
{
    QTest::qWait(200); // the last frame reaches the server
    // Window 0 stands for the whole screen, so the picture holds whatever is on it, not just the
    // tab.
    QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(name));
}

// Stands in for the window's rendered web view.
inline QLabel *renderedStandIn()
{
    // The label has no parent, so whoever receives it has to give it one or delete it.
    auto *label = new QLabel(QStringLiteral("x\u00B2 + y"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 36));
    label->setStyleSheet(QStringLiteral("background: white; color: #222;"));
    return label;
}

} // namespace vtt::test
