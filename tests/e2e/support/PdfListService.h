/*
 * Serves a fixed list of PDFs that the constructor builds once. Deleting a PDF leaves that list
 * alone and only records its id in a set, which the list handler consults to leave the PDF out.
 * Paging goes by a time cursor: each page that has more behind it names the modification time of
 * its last entry, and the next request sends that back as modified_before. The list and delete
 * handlers capture this object, so it must stay alive and in place while the service can still
 * call them.
 */
#pragma once

// The account's converted PDFs on the loopback service: the list, paged by
// modification date, newest first; the deletion of one PDF; and the download
// of a listed PDF's own file. Routes are answered on the service's threads.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/LoopbackService.h"

namespace vtt::test::e2e {

class PdfListService {
public:
    using Response = LoopbackService::Response;

    // `count` PDFs "Paper 01" ... (the first is the newest), `pageSize` a page.
    PdfListService(LoopbackService &service, int count, int pageSize = 20) : m_pageSize(pageSize)
    {
        const QDateTime newest(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        // Each PDF is a minute older than the one before: Paper 01 is modified at 11:59:00, Paper
        // 02 at 11:58:00. page() relies on this order because it doesn't sort.
        for (int i = 1; i <= count; ++i)
            m_pdfs.push_back({QStringLiteral("pdf-%1").arg(i, 2, 10, QLatin1Char('0')),
                              QStringLiteral("Paper %1").arg(i, 2, 10, QLatin1Char('0')), newest.addSecs(-60 * i)});
        service.route("GET", "/v1/pdfs/", [this](const LoopbackService::Request &request) { return page(request); });
        // [^/]+ admits a single path segment, so a path that goes on with /pdf isn't taken for a
        // deletion.
        service.route("DELETE", "^/v1/pdfs/[^/]+$",
                      [this](const LoopbackService::Request &request) { return remove(request.path); },
                      LoopbackService::Match::Regex);
        // The same tiny body goes out for every id; neither the list nor the deletions are
        // consulted.
        service.route("GET", "^/v1/pdfs/[^/]+/pdf$",
                      [](const LoopbackService::Request &) {
                          Response response = Response::text("%PDF-1.4\n%listed\n");
                          response.contentType = "application/pdf";
                          return response;
                      },
                      LoopbackService::Match::Regex);
    }

    // False as well for an id that was never in the list.
    bool isDeleted(const QString &id) const
    {
        std::lock_guard lock(m_mutex);
        return m_deleted.count(id) > 0;
    }

    // Must pad as the constructor does: 7 gives "pdf-07", 120 gives "pdf-120".
    static QString idOf(int number) { return QStringLiteral("pdf-%1").arg(number, 2, 10, QLatin1Char('0')); }

private:
    struct Pdf {
        QString id;
        QString name;
        QDateTime modified;
    };

    static QString isoText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

    Response page(const LoopbackService::Request &request)
    {
        std::lock_guard lock(m_mutex);
        const auto before = request.queryValue("modified_before");
        // A missing or unreadable cursor leaves the limit invalid, which switches the time filter
        // off and gives the first page.
        const QDateTime limit = before ? QDateTime::fromString(QString::fromStdString(*before), Qt::ISODateWithMs)
                                       : QDateTime();
        std::vector<const Pdf *> older;
        // The comparison is strict, so the entry that supplied the cursor isn't repeated on the
        // next page.
        for (const Pdf &pdf : m_pdfs)
            if (!m_deleted.count(pdf.id) && (!limit.isValid() || pdf.modified < limit))
                older.push_back(&pdf);
        QJsonArray list;
        const std::size_t shown = std::min<std::size_t>(older.size(), m_pageSize);
        for (std::size_t i = 0; i < shown; ++i) {
            const Pdf &pdf = *older[i];
            list.append(QJsonObject{{"id", pdf.id},
                                    {"input_file", pdf.name + QStringLiteral(".pdf")},
                                    {"status", "completed"},
                                    {"deleted", false},
                                    {"created_at", isoText(pdf.modified)},
                                    {"modified_at", isoText(pdf.modified)}});
        }
        // Counts what is left from the cursor on: 45 PDFs at 20 a page give 45, 25 and 5.
        QJsonObject pagination{{"total_results", qint64(older.size())}};
        if (shown > 0) {
            pagination.insert("newest_modified_at", isoText(older.front()->modified));
            pagination.insert("oldest_modified_at", isoText(older[shown - 1]->modified));
        }
        // Left out on the last page, which tells the client to stop.
        if (shown < older.size())
            pagination.insert("older_query", QStringLiteral("modified_before=") + isoText(older[shown - 1]->modified));
        return Response::json(QJsonDocument(QJsonObject{{"pdfs", list}, {"pagination", pagination}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString());
    }

    Response remove(const std::string &path)
    {
        std::lock_guard lock(m_mutex);
        const QString id = QString::fromStdString(path.substr(std::string("/v1/pdfs/").size()));
        // insert() reports false for an id already deleted, so a second deletion gets the 404 too.
        for (const Pdf &pdf : m_pdfs)
            if (pdf.id == id && m_deleted.insert(id).second)
                return Response::json("{}");
        return Response::json(R"({"message":"PDF not found"})", 404);
    }

    const std::size_t m_pageSize;
    std::vector<Pdf> m_pdfs;
    std::set<QString> m_deleted;
    // Mutable so that the const isDeleted() can lock it.
    mutable std::mutex m_mutex;
};

} // namespace vtt::test::e2e
