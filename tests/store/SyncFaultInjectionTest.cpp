// Hundreds of synchronisation passes against an item service that fails at
// random (500s, time-outs, dropped connections, malformed JSON, and changes
// it applied whose answer was lost), while the user and another device keep
// changing items. Once the faults stop, every local change is on the
// service, every service item is stored exactly once, and nothing the user
// made is lost; the figures of the run are printed.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <iostream>
#include <random>

#include "SyncHarness.h"
#include "store/TrovSyncPassRunner.h"

using namespace vtt;
using namespace vtt::test;
using Fault = FakeTrovService::Fault;

namespace {

constexpr int kPasses = 220;

HttpSessionConfiguration shortTimeouts()
{
    HttpSessionConfiguration configuration;
    configuration.idleTimeout = 5;
    configuration.resourceTimeout = 20;
    return configuration;
}

} // namespace

TEST(SyncFaultInjection, EverythingArrivesOnceTheFaultsStop)
{
    SyncHarness h(shortTimeouts());
    std::mt19937 random(20261217);
    std::mutex randomMutex;
    std::atomic<bool> faulty{true};
    // Feedbacks whose request went out and was never answered: the service
    // may or may not have them, and they are not sent again.
    QSet<QString> unansweredFeedback;
    h.service.setFaultPolicy([&](const LoopbackService::Request &request) {
        if (!faulty)
            return Fault::none;
        std::lock_guard lock(randomMutex);
        std::uniform_real_distribution<double> chance(0, 1);
        if (chance(random) >= 0.5)
            return Fault::none;
        const double kind = chance(random);
        const Fault fault = kind < 0.28   ? Fault::serverError
                            : kind < 0.40 ? Fault::timeout
                            : kind < 0.62 ? Fault::dropConnection
                            : kind < 0.82 ? Fault::malformedJson
                                          : Fault::lostAnswer;
        if (request.path == "/v1/user/ocr_feedback" && (fault == Fault::timeout || fault == Fault::dropConnection))
            unansweredFeedback.insert(QJsonDocument::fromJson(QByteArray::fromStdString(request.body))
                                          .object()
                                          .value("trov_id")
                                          .toString());
        return fault;
    });

    // What the user did, by the text of the item.
    QSet<QString> userCreated;       // texts of items made here
    QMap<QString, QString> edits;    // service id -> text the user gave it
    QSet<QString> removed;           // service ids the user removed
    QSet<QString> feedbackGiven;     // service ids
    QSet<QString> otherDevice;       // ids the other device owns
    QSet<QString> replacedTexts;     // texts the user edited away or removed
    int userCount = 0;
    auto pick = [&](const QList<QString> &ids) -> std::optional<QString> {
        if (ids.isEmpty())
            return std::nullopt;
        std::lock_guard lock(randomMutex);
        return ids.at(std::uniform_int_distribution<qsizetype>(0, ids.size() - 1)(random));
    };
    auto storedTrov = [&](const QString &id) {
        std::optional<Trov> trov;
        h.stack->primaryContext()->performAndWait([&] {
            if (auto record = ManagedTrov::fetchById(*h.stack->primaryContext(), id))
                trov = record->trov();
        });
        return trov;
    };

    int passes = 0;
    for (; passes < kPasses; ++passes) {
        // The user: two new items, an edit, now and then a removal or feedback.
        for (int k = 0; k < 2; ++k) {
            const QString text = QStringLiteral("user item %1").arg(++userCount);
            userCreated.insert(text);
            h.repository->createTrov(editorTrov(text));
        }
        QList<QString> synced;
        for (const auto &record : h.storedRecords())
            if (record.id.startsWith("srv-") && !record.deletedLocally && !record.deletedOnCloud
                && !otherDevice.contains(record.id) && !removed.contains(record.id))
                synced.append(record.id);
        if (auto id = pick(synced)) {
            if (auto trov = storedTrov(*id)) {
                const QString text = QStringLiteral("edited %1 in pass %2").arg(*id).arg(passes);
                replacedTexts.insert(trov->text().value_or(QString()));
                trov->applyEditedContent(std::nullopt, text, std::nullopt);
                h.repository->updateTrov(*trov);
                edits[*id] = text;
            }
        }
        if (passes % 3 == 0) {
            if (auto id = pick(synced); id && !edits.contains(*id)) {
                if (auto trov = storedTrov(*id)) {
                    replacedTexts.insert(trov->text().value_or(QString()));
                    h.repository->removeTrov(*trov);
                    removed.insert(*id);
                }
            }
        }
        if (passes % 4 == 1) {
            if (auto id = pick(synced); id && !feedbackGiven.contains(*id) && !removed.contains(*id)) {
                if (auto trov = storedTrov(*id)) {
                    trov->ocrFeedback = OCRFeedback{*id, OCRFeedback::Accuracy::inaccurate, std::nullopt, std::nullopt, true};
                    h.repository->addOCRFeedback(*trov);
                    feedbackGiven.insert(*id);
                }
            }
        }
        // Another device adds and changes its own items.
        otherDevice.insert(h.service.addItem(QStringLiteral("other device %1").arg(passes)));
        if (auto id = pick(otherDevice.values()))
            h.service.modifyItem(*id, QStringLiteral("other device change %1").arg(passes));

        ASSERT_TRUE(h.runPass(600)) << "pass " << passes;
    }
    const auto faults = h.service.faultCounts();
    const int injected = h.service.totalFaults();

    faulty = false;
    int calmPasses = 0;
    auto converged = [&] {
        for (const auto &record : h.storedRecords())
            if (record.createdLocalOnly || record.updatedLocally || record.deletedLocally)
                return false;
        return true;
    };
    while (calmPasses < 10 && (calmPasses < 2 || !converged())) {
        ASSERT_TRUE(h.runPass(600));
        ++calmPasses;
    }

    // Every local change reached the service.
    const auto records = h.storedRecords();
    for (const auto &record : records)
        EXPECT_FALSE(record.createdLocalOnly || record.updatedLocally || record.deletedLocally)
            << record.id.toStdString() << " (local id " << record.localId.value_or(QString()).toStdString()
            << ", text '" << record.text.value_or(QString()).toStdString() << "'" << (record.createdLocalOnly ? ", created here only" : "")
            << (record.updatedLocally ? ", updated here" : "") << (record.deletedLocally ? ", removed here" : "")
            << (record.deletedOnCloud ? ", removed on the service" : "") << "; the service holds "
            << [&] {
                   const auto item = h.service.item(record.id);
                   return item ? "'" + item->text.toStdString() + "'" + (item->deleted ? " (deleted)" : "")
                               : std::string("nothing");
               }()
            << ")";
    qint64 unsent = -1;
    h.repository->countNotUploadedTrovs([&](qint64 count) { unsent = count; });
    h.settle();
    EXPECT_EQ(unsent, 0);

    // Every service item is stored exactly once, with the service's text.
    QMap<QString, int> storedCount;
    QMap<QString, QString> storedText;
    for (const auto &record : records) {
        if (record.deletedOnCloud)
            continue;
        storedCount[record.id]++;
        storedText[record.id] = record.text.value_or(QString());
    }
    const auto serviceItems = h.service.items();
    QMap<QString, int> byText;
    for (const auto &item : serviceItems) {
        EXPECT_EQ(storedCount.value(item.id), 1) << item.id.toStdString();
        EXPECT_EQ(storedText.value(item.id), item.text) << item.id.toStdString();
        byText[item.text]++;
    }
    for (auto it = storedCount.begin(); it != storedCount.end(); ++it)
        EXPECT_TRUE(h.service.item(it.key()) && !h.service.item(it.key())->deleted) << it.key().toStdString();

    // Nothing the user made is lost.
    int duplicates = 0;
    for (const QString &text : userCreated) {
        const int copies = byText.value(text);
        // A created item may since have been edited (its text changed) or removed.
        if (copies > 1)
            duplicates += copies - 1;
    }
    int lostCreations = 0;
    for (const QString &text : userCreated)
        if (byText.value(text) == 0 && !replacedTexts.contains(text))
            ++lostCreations;
    EXPECT_EQ(lostCreations, 0);
    EXPECT_EQ(duplicates, 0);
    for (auto it = edits.begin(); it != edits.end(); ++it) {
        if (removed.contains(it.key()))
            continue;
        const auto item = h.service.item(it.key());
        ASSERT_TRUE(item) << it.key().toStdString();
        EXPECT_EQ(item->text, it.value()) << it.key().toStdString();
    }
    for (const QString &id : removed)
        EXPECT_TRUE(!h.service.item(id) || h.service.item(id)->deleted) << id.toStdString();
    const QStringList sentFeedback = h.service.feedbacks();
    // Every feedback arrives once; one whose request was never answered
    // arrives at most once.
    for (const QString &id : feedbackGiven) {
        if (!removed.contains(id)) {
            const qsizetype copies = sentFeedback.count(id);
            EXPECT_TRUE(copies == 1 || (copies == 0 && unansweredFeedback.contains(id))) << id.toStdString();
        }
    }
    for (const QString &id : sentFeedback)
        EXPECT_EQ(sentFeedback.count(id), 1) << id.toStdString();

    EXPECT_GE(passes, 200);
    EXPECT_GE(injected, 1000);
    std::cout << "\n--- fault injection figures ---\n"
              << "passes with faults: " << passes << ", calm passes after: " << calmPasses << "\n"
              << "faults injected: " << injected << "\n";
    for (int kind = 1; kind < FakeTrovService::kFaultKinds; ++kind)
        std::cout << "  " << FakeTrovService::faultName(Fault(kind)) << ": " << faults[std::size_t(kind)] << "\n";
    std::cout << "requests answered without fault: " << faults[0] << "\n"
              << "items made by the user: " << userCreated.size() << ", edits: " << edits.size()
              << ", removals: " << removed.size() << ", feedbacks: " << feedbackGiven.size()
              << " (requests never answered: " << unansweredFeedback.size() << ")\n"
              << "service items: " << serviceItems.size() << ", stored items: " << storedCount.size() << "\n"
              << "creations applied with their answer lost or unreadable: "
              << h.service.appliedCreationsWithLostAnswer() << "\n"
              << "duplicates from lost answers (service items with the text of another): " << duplicates << "\n"
              << "virtual time: " << h.manual.clock.now() << " s\n";
}
