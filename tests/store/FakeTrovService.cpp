/*
 * Answers a client's HTTP requests from a map of items that tests also change directly, with one
 * mutex between the two sides. A request enters at handle, which asks the fault policy first: some
 * faults end the request before anything changes, while a lost or malformed answer spoils the
 * reply only after the change is stored. Changes are dated by a counter instead of the clock, so
 * listing order and paging come out the same on every run. Deletion only marks an item, which lets
 * listings and reads still report it.
 */
#include "FakeTrovService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace vtt::test {

using Request = LoopbackService::Request;
using Response = LoopbackService::Response;

namespace {

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A body that does not parse gives an empty object, so its fields read as empty strings further on
// and no error is raised.
QJsonObject bodyObject(const Request &request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The path must start with the prefix, which the caller checks first; only its length is used
// here. With "/v1/trovs/" (10 characters), "/v1/trovs/srv-3" gives "srv-3".
QString idFromPath(const std::string &path, const char *prefix)
{
    return QString::fromStdString(path.substr(std::string(prefix).size()));
}

// The body has the form {"errors":[{"id":"invalid_trov_id","message":"refused:
// invalid_trov_id"}]}, with the HTTP status beside it.
Response errorAnswer(const QString &errorId, int status)
{
    QJsonObject error{{"id", errorId}, {"message", "refused: " + errorId}};
    return Response::json(compact(QJsonObject{{"errors", QJsonArray{error}}}), status);
}

} // namespace

const char *FakeTrovService::faultName(Fault fault)
{
    switch (fault) {
    case Fault::none: return "none";
    case Fault::serverError: return "server error (500)";
    case Fault::timeout: return "time-out";
    case Fault::dropConnection: return "dropped connection";
    case Fault::malformedJson: return "malformed JSON";
    case Fault::lostAnswer: return "applied, answer lost";
    case Fault::serviceUnavailable: return "service unavailable (503)";
    case Fault::conflict: return "conflict (409)";
    }
    return "?";
}

// The route keeps a pointer to this object, so the object has to outlive any request the loopback
// service may still pass to it.
FakeTrovService::FakeTrovService(LoopbackService &service)
{
    // JSON answers go out uncompressed: for "application/json" the HTTP
    // library would brotli-compress every page at the slowest quality, which
    // measures the library rather than the client that reads the pages.
    service.route("*", "^/v1/.*",
                  [this](const Request &request) {
                      Response answer = handle(request);
                      if (answer.contentType == "application/json")
                          answer.contentType = "application/json; charset=utf-8";
                      return answer;
                  },
                  LoopbackService::Match::Regex);
}

// Sequence 1 is 08:00:01 UTC on the base day and sequence 60 is 08:01:00, so a higher number is
// always a later date.
QDateTime FakeTrovService::dateOf(qint64 sequence)
{
    return QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(sequence);
}

QString FakeTrovService::dateText(qint64 sequence)
{
    return dateOf(sequence).toString(Qt::ISODateWithMs);
}

// Takes no lock, which is what lets handle call it while it already holds the mutex. A deleted
// item reports "deleted" even if it still has pending reads left.
QJsonObject FakeTrovService::json(const Item &item) const
{
    QJsonObject object{{"id", item.id},
                       {"text", item.text},
                       {"created_at", dateText(item.created)},
                       {"modified_at", dateText(item.modified)},
                       {"status", item.deleted ? "deleted" : (item.pendingReads > 0 ? "pending" : "completed")}};
    if (!item.latex.isEmpty()) {
        // The service answers with its styled form of the formula beside it.
        object.insert("latex", item.latex);
        object.insert("latex_styled", item.latex);
    }
    if (item.deleted)
        object.insert("deleted", 1);
    if (!m_imageBaseUrl.isEmpty()) {
        QJsonObject images;
        for (const char *kind : {"original", "rendered"}) {
            const QJsonObject image{{"url", m_imageBaseUrl + "/images/" + item.id + "-" + kind + ".png"},
                                    {"width", 320},
                                    {"height", 120}};
            images.insert(kind, QJsonObject{{"thumbnail", image}, {"fullsize", image}});
        }
        object.insert("images", images);
    }
    return object;
}

QString FakeTrovService::addItem(const QString &text, int pendingReads, const QString &latex)
{
    std::lock_guard lock(m_mutex);
    Item item;
    // The counter is shared with creations over HTTP and never goes back, so no two items get the
    // same id, whichever side made them.
    item.id = QStringLiteral("srv-%1").arg(++m_nextId);
    item.text = text;
    item.latex = latex;
    // One call for both dates: a new item has equal created and modified dates, and uses up a
    // single sequence number.
    item.created = item.modified = nextSequence();
    item.pendingReads = pendingReads;
    m_items[item.id] = item;
    return item.id;
}

// An unknown id is ignored. An absent formula keeps the old one, while a given but empty formula
// clears it.
void FakeTrovService::modifyItem(const QString &id, const QString &text, const std::optional<QString> &latex)
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.find(id);
    if (found == m_items.end())
        return;
    found->second.text = text;
    if (latex)
        found->second.latex = *latex;
    found->second.modified = nextSequence();
}

void FakeTrovService::deleteItem(const QString &id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.find(id);
    if (found == m_items.end())
        return;
    found->second.deleted = true;
    found->second.modified = nextSequence();
}

// With the sequence at 4, two changes made while held are both dated 4, and the first one after
// release gets 5. If nothing has been dated yet, the first change still moves it to 1.
void FakeTrovService::holdClock(bool held)
{
    std::lock_guard lock(m_mutex);
    m_clockHeld = held;
}

// The copies come in the map's string order of ids, not by age: "srv-10" comes before "srv-2".
std::vector<FakeTrovService::Item> FakeTrovService::items(bool includeDeleted) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Item> result;
    for (const auto &[id, item] : m_items)
        if (includeDeleted || !item.deleted)
            result.push_back(item);
    return result;
}

// Finds deleted items too, so a test can check the deleted mark. The result is a copy and does not
// follow later changes.
std::optional<FakeTrovService::Item> FakeTrovService::item(const QString &id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_items.find(id);
    if (found == m_items.end())
        return std::nullopt;
    return found->second;
}

// The key is the HTTP method with the item id, so refusing "PATCH" leaves "DELETE" working;
// feedback is looked up under "POST". A refusal stays in force for every matching request.
void FakeTrovService::refuse(const QString &method, const QString &id, const QString &errorId, int status)
{
    std::lock_guard lock(m_mutex);
    m_refusals[{method, id}] = {errorId, status};
}

void FakeTrovService::setFaultPolicy(FaultPolicy policy)
{
    std::lock_guard lock(m_mutex);
    m_faultPolicy = std::move(policy);
}

QStringList FakeTrovService::feedbacks() const
{
    std::lock_guard lock(m_mutex);
    return m_feedbacks;
}

std::array<int, FakeTrovService::kFaultKinds> FakeTrovService::faultCounts() const
{
    std::lock_guard lock(m_mutex);
    return m_faults;
}

int FakeTrovService::totalFaults() const
{
    // Goes through faultCounts, which locks, so this method must not hold the mutex itself. The
    // sum starts at 1 to leave out Fault::none, which counts requests served without a fault.
    const auto counts = faultCounts();
    int total = 0;
    for (std::size_t i = 1; i < counts.size(); ++i)
        total += counts[i];
    return total;
}

// Called once the change is stored, so the client sees a failure although the service has the new
// state. Other faults never get this far, because handle has already returned for them.
Response FakeTrovService::applied(Fault fault, Response response)
{
    if (fault == Fault::lostAnswer)
        return Response::close();
    if (fault == Fault::malformedJson)
        return Response::json("{\"id\": \"trunc", 200);
    return response;
}

Response FakeTrovService::handle(const Request &request)
{
    std::unique_lock lock(m_mutex);
    // The policy runs with the mutex held. It must not call members that lock, such as items or
    // faultCounts, or the request would deadlock.
    Fault fault = m_faultPolicy ? m_faultPolicy(request) : Fault::none;
    // The enum value is the index, so kFaultKinds has to grow with the enum. The count is taken
    // before routing and includes requests that are later refused or not found.
    m_faults[std::size_t(fault)]++;
    switch (fault) {
    case Fault::serverError:
        return Response::json(R"({"message":"Internal server error"})", 500);
    case Fault::serviceUnavailable:
        return Response::json(R"({"message":"Service unavailable"})", 503);
    case Fault::conflict:
        return Response::json(R"({"message":"Conflict"})", 409);
    case Fault::timeout:
        // Nothing comes back until the client's own time-out has given up
        // on the request; an answer on a fixed delay could win that race
        // on a busy machine and read as a success.
        return Response::silentUntilClientHangsUp();
    case Fault::dropConnection:
        return Response::close();
    default:
        break;
    }

    const std::string &path = request.path;
    const QString method = QString::fromStdString(request.method);
    if (path == "/v1/trovs" && method == "GET") {
        if (fault == Fault::lostAnswer)
            return Response::close();
        if (fault == Fault::malformedJson)
            return Response::json("{\"trovs\": [{\"id\":", 200);
        // listing takes the mutex itself, and std::mutex cannot be locked twice by one thread, so
        // it is released first.
        lock.unlock();
        return listing(request);
    }
    if (path == "/v1/trovs" && method == "DELETE") {
        for (auto &[id, item] : m_items) {
            if (!item.deleted) {
                item.deleted = true;
                item.modified = nextSequence();
            }
        }
        return applied(fault, Response{204});
    }
    // Tested before the "/v1/trovs/" prefix below, which would otherwise take "text" for an item
    // id.
    if (path == "/v1/trovs/text" && method == "POST") {
        const QJsonObject body = bodyObject(request);
        Item item;
        item.id = QStringLiteral("srv-%1").arg(++m_nextId);
        item.text = body.value("text").toString();
        item.latex = body.value("latex").toString();
        item.created = item.modified = nextSequence();
        item.pendingReads = m_pendingReadsForCreations;
        m_items[item.id] = item;
        // In both cases the item exists but the client never learns its id, so a client that sends
        // the creation again makes a second item.
        if (fault == Fault::lostAnswer || fault == Fault::malformedJson)
            ++m_lostCreations;
        return applied(fault, Response::json(compact(json(item))));
    }
    if (path == "/v1/user/ocr_feedback" && method == "POST") {
        const QString trovId = bodyObject(request).value("trov_id").toString();
        if (auto refusal = m_refusals.find({method, trovId}); refusal != m_refusals.end())
            return errorAnswer(refusal->second.first, refusal->second.second);
        m_feedbacks.append(trovId);
        return applied(fault, Response::json("{}"));
    }
    if (path.rfind("/v1/trovs/", 0) == 0) {
        const QString id = idFromPath(path, "/v1/trovs/");
        // Refusals are looked up before the item, so they also work for ids that do not exist, and
        // they leave the item unchanged.
        if (auto refusal = m_refusals.find({method, id}); refusal != m_refusals.end())
            return errorAnswer(refusal->second.first, refusal->second.second);
        auto found = m_items.find(id);
        // A deleted item can still be read, but changing it or deleting it again gets a 404.
        if (found == m_items.end() || (found->second.deleted && method != "GET"))
            return errorAnswer("invalid_trov_id", 404);
        Item &item = found->second;
        if (method == "GET") {
            // The answer is built before the count drops: an item with one pending read answers
            // "pending" once and "completed" from then on. Listings do not use up pending reads.
            const Response answer = Response::json(compact(json(item)));
            if (item.pendingReads > 0)
                --item.pendingReads;
            return applied(fault, answer);
        }
        if (method == "PATCH") {
            const QJsonObject body = bodyObject(request);
            // Text and formula are both replaced, so a field left out of the body ends up empty.
            item.text = body.value("text").toString();
            item.latex = body.value("latex").toString();
            item.modified = nextSequence();
            return applied(fault, Response::json(compact(json(item))));
        }
        if (method == "DELETE") {
            item.deleted = true;
            item.modified = nextSequence();
            return applied(fault, Response{204});
        }
    }
    return Response::json(R"({"message":"Not found"})", 404);
}

Response FakeTrovService::listing(const Request &request)
{
    const bool includeDeleted = request.queryValue("include_deleted").value_or("0") == "1";
    const int limit = std::stoi(request.queryValue("limit").value_or("100"));
    std::optional<QDateTime> after;
    std::optional<QDateTime> before;
    if (auto value = request.queryValue("modified_after"))
        after = QDateTime::fromString(QString::fromStdString(*value), Qt::ISODate);
    if (auto value = request.queryValue("modified_before"))
        before = QDateTime::fromString(QString::fromStdString(*value), Qt::ISODate);

    // Matching items are copied under the lock, so that sorting and building the JSON do not hold
    // up other requests.
    std::vector<Item> selected;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[id, item] : m_items) {
            const QDateTime modified = dateOf(item.modified);
            if (item.deleted && !includeDeleted)
                continue;
            // Both bounds are exclusive: an item modified exactly at either date is left out.
            if (after && !(modified > *after))
                continue;
            if (before && !(modified < *before))
                continue;
            selected.push_back(item);
        }
    }
    std::sort(selected.begin(), selected.end(), [](const Item &a, const Item &b) { return a.modified > b.modified; });
    QJsonArray trovs;
    const std::size_t count = std::min<std::size_t>(selected.size(), std::size_t(limit));
    for (std::size_t i = 0; i < count; ++i)
        trovs.append(json(selected[i]));
    QJsonObject page{{"trovs", trovs}, {"remaining_trovs", 1000}};
    // The next page starts strictly before the last item shown. With items modified at 1 to 5 and
    // a limit of 2, the first page has 5 and 4 and points before 4, the second has 3 and 2, and
    // the last has 1 and no pagination.
    if (selected.size() > count)
        page.insert("pagination",
                    QJsonObject{{"older_query", "modified_before=" + dateText(selected[count - 1].modified)}});
    return Response::json(compact(page));
}

} // namespace vtt::test
