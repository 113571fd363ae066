#pragma once

// Items of every kind, a recording tab and a container on a scripted web
// page, for the result window's tests.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

#include "contracts/TrovDataProviderDelegate.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/LatexDelimiters.h"
#include "foundation/Trov.h"
#include "platform/Scheduler.h"
#include "platform/ScriptedWebView.h"
#include "platform/ViewController.h"
#include "rendering/WebViewController.h"
#include "result/TrovContainerResultViewController.h"
#include "result/tabs/TrovPresentable.h"

namespace vtt::test {

// A new kind needs a case in kindName, makeItem and formatsFor, since none of their switches has a
// default.
enum class ItemKind { formula, text, table, chemistry, empty };

inline const char *kindName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::formula: return "formula";
    case ItemKind::text: return "text";
    case ItemKind::table: return "table";
    case ItemKind::chemistry: return "chemistry";
    case ItemKind::empty: return "empty";
    }
    // Reached only for a value outside the enumerators; without it such a call would run off the
    // end of a non-void function.
    return "?";
}

inline TrovOutputFormatV2 formatOf(TrovOutputFormatV2::FormatType type, const QString &data = {})
{
    return TrovOutputFormatV2(type, LatexDelimiters(), data);
}

// An item with an original image address; `withOriginal` false leaves it out.
inline Trov makeItem(ItemKind kind, const QString &id = {}, bool withOriginal = true)
{
    // Without an id the kind's name serves, so two formula items made with defaults both have the
    // id "formula"; pass ids when a test must tell them apart.
    QJsonObject json{{QStringLiteral("id"), id.isEmpty() ? QString::fromLatin1(kindName(kind)) : id},
                     {QStringLiteral("confidence"), 0.87}};
    switch (kind) {
    case ItemKind::formula:
        // Formula is the only kind with a latex key; its text holds the same expression inside \(
        // \) delimiters.
        json[QStringLiteral("latex")] = QStringLiteral("x^{2}+1");
        json[QStringLiteral("text")] = QStringLiteral("\\( x^{2}+1 \\)");
        break;
    case ItemKind::text: json[QStringLiteral("text")] = QStringLiteral("Hello world"); break;
    case ItemKind::table:
        json[QStringLiteral("text")] = QStringLiteral("\\begin{tabular}{|l|l|} a & b \\\\ c & d \\end{tabular}");
        break;
    case ItemKind::chemistry: json[QStringLiteral("text")] = QStringLiteral("<smiles>CCO</smiles>"); break;
    // An empty item still has an id and a confidence, and by default an original image, but no
    // text or latex.
    case ItemKind::empty: break;
    }
    // The address ends in the item's id, so items with different ids get different addresses. When
    // left out, the images key is missing altogether rather than present and empty.
    if (withOriginal)
        json[QStringLiteral("images")] = QJsonObject{
            {QStringLiteral("original"),
             QJsonObject{{QStringLiteral("fullsize"),
                          QJsonObject{{QStringLiteral("url"), QStringLiteral("https://images.example/") + json["id"].toString()},
                                      {QStringLiteral("width"), 300},
                                      {QStringLiteral("height"), 80}}}}}};
    // The result is unwrapped unchecked, so the dictionary built above has to stay one that
    // initFromDictionary accepts.
    return Trov::initFromDictionary(json).value();
}

// The data formats the renderer gives an item of that kind.
inline TrovDataFormatsKeeper formatsFor(ItemKind kind)
{
    using T = TrovOutputFormatV2::FormatType;
    TrovDataFormatsKeeper keeper;
    switch (kind) {
    case ItemKind::formula:
        keeper.formats = {formatOf(T::mathML, QStringLiteral("<math><mi>x</mi></math>")),
                          formatOf(T::asciiMath, QStringLiteral("x^2+1")),
                          formatOf(T::mathMLWord, QStringLiteral("<mml:math/>"))};
        break;
    case ItemKind::text: keeper.formats = {formatOf(T::html, QStringLiteral("<p>Hello world</p>"))}; break;
    case ItemKind::table:
        keeper.formats = {formatOf(T::tsv, QStringLiteral("a\tb\nc\td")), formatOf(T::csv, QStringLiteral("a,b\nc,d")),
                          formatOf(T::tableMarkdown, QStringLiteral("| a | b |"))};
        break;
    case ItemKind::chemistry:
        keeper.formats = {formatOf(T::smiles, QStringLiteral("CCO")), formatOf(T::mol, QStringLiteral("mol"))};
        break;
    // Leaves the keeper as default-constructed, with no formats added.
    case ItemKind::empty: break;
    }
    return keeper;
}

// Works on its own copy of the item and returns it. The formats depend on the kind alone, so it
// must match the kind the item was made with, or the text and formats will disagree.
inline Trov withFormats(Trov trov, ItemKind kind)
{
    trov.dataFormats = formatsFor(kind);
    return trov;
}

inline Trov withRenderedImage(Trov trov, QSizeF size = QSizeF(320, 60))
{
    // The pixel image takes the size rounded to whole numbers while the item keeps the exact one:
    // 320.4 by 60 gives a 320 by 60 image and a recorded width of 320.4.
    QImage image(size.toSize(), QImage::Format_ARGB32);
    // A QImage built from a size starts with uninitialised pixels, so the fill makes its content
    // predictable.
    image.fill(Qt::white);
    trov.renderedResultImage = image;
    trov.renderedResultImageSize = size;
    return trov;
}

// Presents the item two moves from the newest, lets its rendered image and
// data formats arrive and the preferred format be selected.
inline void presentFully(TrovContainerResultViewController &container, ManualClock &clock, ItemKind kind,
                         const Trov &trov)
{
    container.presentTrov(trov, HistoryPosition{{Direction::forward, 0}, {Direction::backward, 2}}, {});
    container.updateTrov(withRenderedImage(trov));
    // Built from the original item, not the one passed to updateTrov, so this update doesn't carry
    // the rendered image added just before.
    container.updateDataFormats(withFormats(trov, kind));
    // Moves time by exactly the container's delay, so the clock has to be the one the container
    // schedules on. It comes last so that the image and formats are in place before the selection
    // is due.
    clock.advance(TrovContainerResultViewController::kPreferredFormatDelay);
}

// A tab that records the calls it gets.
class RecordingTab final : public ViewController, public TrovPresentable {
public:
    explicit RecordingTab(bool selectable = true) : m_selectable(selectable) {}
    QStringList calls;
    // Kept apart from calls, so the order of a format selection relative to the other calls can't
    // be read back.
    QList<TrovOutputFormatV2::FormatType> selectedTypes;
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return m_selectable; }
    void present(const Trov &trov) override { calls << QStringLiteral("present ") + trov.id; }
    void updateDataFormats(const Trov &trov) override { calls << QStringLiteral("formats ") + trov.id; }
    void updateRenderedImage(const Trov &trov) override { calls << QStringLiteral("rendered ") + trov.id; }
    TrovPresentable *setContentView(QWidget *view) override
    {
        // A null view is logged under a different text, which lets a test tell clearing the
        // content from setting it.
        calls << (view ? QStringLiteral("setContentView") : QStringLiteral("setContentView nothing"));
        return this;
    }
    // Laying out and removing the content view leave no entry in calls, so a test can't assert on
    // them here.
    void layoutContentView(QWidget *) override {}
    void removeContentView() override {}
    void selectPreferredFormat() override { calls << QStringLiteral("selectPreferredFormat"); }
    void reset() override { calls << QStringLiteral("reset"); }
    void selectFormatOfType(TrovOutputFormatV2::FormatType type) override { selectedTypes << type; }
    void selectFirstRow() override { calls << QStringLiteral("selectFirstRow"); }
    void selectLastRow() override { calls << QStringLiteral("selectLastRow"); }

private:
    bool m_selectable;
};

// An image store whose answers the test gives.
class FakeImageLoader final : public TrovImageLoading {
public:
    struct Request {
        Trov trov;
        std::function<void(const Trov &)> completion;
    };
    QList<Request> requests;
    void loadOriginImage(const Trov &trov, std::function<void(const Trov &)> completion) override
    {
        // Only queues the request; the completion waits until answer runs it, which lets a test
        // act while a load is pending.
        requests.append({trov, std::move(completion)});
    }
    // Answers the oldest waiting request with an image (or none).
    void answer(bool withImage)
    {
        // At least one request must be waiting, as takeFirst requires a non-empty list. The
        // request leaves the queue before its completion runs, so a completion that starts another
        // load simply appends to the list.
        Request request = requests.takeFirst();
        Trov loaded = request.trov;
        if (withImage) {
            // 300 by 80 matches the width and height that makeItem declares for the original
            // image.
            loaded.originImage = QImage(300, 80, QImage::Format_ARGB32);
            loaded.originImage.fill(Qt::darkGray);
        }
        // Runs synchronously inside answer. Without an image the item goes back just as it was
        // requested.
        request.completion(loaded);
    }
};

inline std::unique_ptr<WebViewController> scriptedWebController()
{
    // The controller gets a factory rather than a finished view, and each call of it makes a new
    // ScriptedWebView.
    return std::make_unique<WebViewController>([] { return std::make_unique<ScriptedWebView>(); },
                                               QStringLiteral("/nonexistent/renderer/bundle.html"));
}

// The shared memory of preferences back at its first-start state.
inline void resetCarrier(const QList<ContainerTabItemType> &stack = ContainerTabsCarrier::defaultPriorityStack())
{
    // The carrier is shared, so changes from one test stay visible to the next unless this is
    // called. A custom stack replaces only the tab order; the format priorities are cleared either
    // way.
    ContainerTabsCarrier::shared().priorityStack = stack;
    ContainerTabsCarrier::shared().formatsPriority.clear();
}

} // namespace vtt::test
