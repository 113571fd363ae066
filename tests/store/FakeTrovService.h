#pragma once

// An item service on a loopback service: the account's items in memory with
// the listing, read, create-from-text, change, delete, delete-all and
// feedback endpoints, and faults that a test turns on per request.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "support/LoopbackService.h"

namespace vtt::test {

class FakeTrovService {
public:
    struct Item {
        QString id;
        QString text;
        QString latex;       // answered as "latex" and "latex_styled" when not empty
        qint64 created = 0;  // sequence numbers: dates are base + n s (whole seconds)
        qint64 modified = 0;
        bool deleted = false;
        int pendingReads = 0; // reads that still answer "pending"
    };

    // serviceUnavailable (503) and conflict (409, a refusal the service's
    // error table does not name) are answered before anything is applied.
    enum class Fault { none, serverError, timeout, dropConnection, malformedJson, lostAnswer, serviceUnavailable, conflict };
    static constexpr int kFaultKinds = 8;
    static const char *faultName(Fault fault);
    // Decides the fault of each request (on the service's threads).
    using FaultPolicy = std::function<Fault(const LoopbackService::Request &)>;

    explicit FakeTrovService(LoopbackService &service);

    static QDateTime dateOf(qint64 sequence);
    static QString dateText(qint64 sequence);

    // --- the account, as another device changes it ---------------------------
    QString addItem(const QString &text, int pendingReads = 0, const QString &latex = {});
    // The text, and the formula when one is given.
    void modifyItem(const QString &id, const QString &text, const std::optional<QString> &latex = std::nullopt);
    void deleteItem(const QString &id);
    std::vector<Item> items(bool includeDeleted = false) const;
    // While held, every change is dated in the whole second of the latest
    // one (as the service dates two changes made within one second).
    void holdClock(bool held);
    std::optional<Item> item(const QString &id) const;

    // Each item's JSON carries an original and a rendered image (thumbnail
    // and full size) at <base>/images/<id>-original.png and -rendered.png.
    void setImageBaseUrl(const QString &base) { m_imageBaseUrl = base; }
    // Items made from text stay pending for this many reads.
    void setPendingReadsForCreations(int reads) { m_pendingReadsForCreations = reads; }
    // Answers the item's change, deletion or feedback with this error body
    // and status (e.g. "invalid_trov_id", 404).
    void refuse(const QString &method, const QString &id, const QString &errorId, int status);
    void setFaultPolicy(FaultPolicy policy);
    QStringList feedbacks() const;

    // Faults injected so far, by kind; creations the service applied whose
    // answer was lost.
    std::array<int, kFaultKinds> faultCounts() const;
    int totalFaults() const;
    int appliedCreationsWithLostAnswer() const { return m_lostCreations; }

    QJsonObject json(const Item &item) const;

private:
    LoopbackService::Response handle(const LoopbackService::Request &request);
    LoopbackService::Response listing(const LoopbackService::Request &request);
    LoopbackService::Response applied(Fault fault, LoopbackService::Response response);
    qint64 nextSequence() { return m_clockHeld && m_sequence > 0 ? m_sequence : ++m_sequence; }

    mutable std::mutex m_mutex;
    std::map<QString, Item> m_items;
    QStringList m_feedbacks;
    std::map<std::pair<QString, QString>, std::pair<QString, int>> m_refusals;
    qint64 m_sequence = 0;
    bool m_clockHeld = false;
    int m_nextId = 0;
    int m_pendingReadsForCreations = 0;
    QString m_imageBaseUrl;
    FaultPolicy m_faultPolicy;
    std::array<int, kFaultKinds> m_faults{};
    int m_lostCreations = 0;
};

} // namespace vtt::test
