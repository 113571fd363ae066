#pragma once

// Shared pieces of the history suites: items made from service JSON, a
// scripted item list in place of the store, and an image loader whose
// answers the test gives.

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/NavigationAction.h"
#include "foundation/Trov.h"
#include "library/TrovListImages.h"
#include "library/TrovListViewController.h"

namespace vtt::test {

inline QDateTime historyNow()
{
    return QDateTime::currentDateTimeUtc();
}

// An item as the service sends it; `extra` adds or replaces keys.
inline Trov historyTrov(const QString &id, const QDateTime &created, const QJsonObject &extra = {})
{
    QJsonObject json{{"id", id},
                     {"created_at", created.toUTC().toString(Qt::ISODateWithMs)},
                     {"modified_at", created.toUTC().toString(Qt::ISODateWithMs)},
                     {"status", "completed"},
                     {"text", "text of " + id},
                     {"confidence", 0.9},
                     {"images",
                      QJsonObject{{"original", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://img.test/" + id + "-o"},
                                                                                     {"width", 320},
                                                                                     {"height", 120}}}}},
                                  {"rendered", QJsonObject{{"thumbnail", QJsonObject{{"url", "https://img.test/" + id + "-r"},
                                                                                     {"width", 320},
                                                                                     {"height", 120}}}}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return Trov::initFromDictionary(json).value();
}

inline QList<Trov> historyTrovs(int count, const QDateTime &newest = historyNow().addSecs(-3600))
{
    QList<Trov> trovs;
    for (int i = 0; i < count; ++i)
        trovs.append(historyTrov(QStringLiteral("T%1").arg(i, 5, 10, QChar('0')), newest.addSecs(-60 * i)));
    return trovs;
}

// The store as the window reads it.
class ScriptedTrovSource final : public TrovListSource {
public:
    QList<Trov> trovs;
    std::optional<qint64> storedCount; // the count the store reports (else the list's size)
    std::vector<GalleryListType> typesSet;

    const QList<Trov> &cachedTrovs() const override { return trovs; }
    void countTrovs(std::function<void(qint64)> completion) override
    {
        completion(storedCount.value_or(trovs.size()));
    }
    void setGalleryListType(GalleryListType type) override { typesSet.push_back(type); }
};

// Keeps every request; answer() completes one.
class ManualListImages final : public TrovListImageLoading {
public:
    struct Request {
        Trov trov;
        std::optional<ImageDataSource::DownloadImageType> type; // none: a render
        ItemCompletion completion;
    };
    std::vector<Request> requests;

    void loadImage(const Trov &trov, ImageDataSource::DownloadImageType type, ItemCompletion completion) override
    {
        requests.push_back({trov, type, std::move(completion)});
    }
    void renderListImage(const Trov &trov, ItemCompletion completion) override
    {
        requests.push_back({trov, std::nullopt, std::move(completion)});
    }
    // Answers request `index` with the image put into the field of its kind
    // (a null image: the image could not be had).
    void answer(size_t index, const QImage &image)
    {
        Request &request = requests.at(index);
        Trov result = request.trov;
        if (!request.type)
            result.renderedListImage = image;
        else if (*request.type == ImageDataSource::DownloadImageType::originThumbnail)
            result.originImageThumbnail = image;
        else
            result.renderedListImageThumbnail = image;
        request.completion(result);
    }
};

inline QImage solidImage(QColor colour, QSize size = QSize(320, 120))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The navigation bar: records actions and delete-confirmation requests.
class RecordingListDelegate final : public TrovListViewControllerDelegate {
public:
    std::vector<NavigationAction> actions;
    std::vector<Trov> confirmations;
    bool hasHandler = true;

    std::function<void(const NavigationAction &)> actionCompletion() const override
    {
        if (!hasHandler)
            return nullptr;
        auto *self = const_cast<RecordingListDelegate *>(this);
        return [self](const NavigationAction &action) { self->actions.push_back(action); };
    }
    void showRemoveTrovConfirmation(const Trov &trov) override { confirmations.push_back(trov); }

    std::vector<NavigationAction> ofKind(NavigationAction::Case kind) const
    {
        std::vector<NavigationAction> found;
        for (const NavigationAction &action : actions)
            if (action.kind() == kind)
                found.push_back(action);
        return found;
    }
};

} // namespace vtt::test
