// PDF items read from the service's bodies and from local files.
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "PdfTestSupport.h"
#include "foundation/UserSession.h"
#include "pdf/PdfItem.h"

using namespace vtt;
using namespace vtt::test;

namespace {

// Builds the instant in UTC, so comparisons with parsed dates do not depend on the machine's time
// zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// An empty date counts as not now. The difference is taken in whole seconds and may go either way,
// so a date up to a minute off still passes on a slow run.
bool isNow(const std::optional<QDateTime> &date)
{
    return date && std::abs(date->secsTo(QDateTime::currentDateTimeUtc())) < 60;
}

} // namespace

TEST(PdfItem, ListBodiesThatCannotBeReadGiveNothing)
{
    // In order: text that is not JSON, an array at the top, no text, "pdfs" of the wrong type, and
    // a list whose only element is not an object.
    for (const char *body : {"not json", "[1,2]", "", "{\"pdfs\": {}}", "{\"pdfs\": [1]}"}) {
        auto [items, pagination] = PdfItem::parseListResponse(body);
        EXPECT_TRUE(items.isEmpty()) << body;
        EXPECT_EQ(pagination.totalResults, 0) << body;
        EXPECT_FALSE(pagination.olderQuery) << body;
        EXPECT_FALSE(pagination.newestModifiedAt) << body;
    }
    // A body without "pdfs" still has its pagination read.
    auto [items, pagination] = PdfItem::parseListResponse(R"({"pagination": {"total_results": 3}})");
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(pagination.totalResults, 3);
    // Counts that are not whole numbers within 64 bits are left at zero.
    for (const char *total : {"2.5", "1e30", "-1e30", "9223372036854775808", "true"}) {
        // The text is spliced in unquoted, so each total reaches the parser as a bare JSON value.
        // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
        const QByteArray body = QByteArray(R"({"pagination": {"total_results": )") + total + "}}";
        EXPECT_EQ(PdfItem::parseListResponse(body).second.totalResults, 0) << total;
    }
}

TEST(PdfItem, ListElementsBecomeUploadedItems)
{
    // The first element is well formed, the second has wrong types or values in most fields, and
    // the third has a numeric id and an upper-case extension.
    const QByteArray body = R"({
      "pdfs": [
        {"id": "p1", "input_file": "notes.pdf", "status": "completed", "deleted": false,
         "created_at": "2024-01-02T03:04:05Z", "modified_at": "2024-01-02T03:04:05.678+00:00",
         "output_formats": {"tex.zip": "/a", "lines.vmd.json": "/b", "docx": "/c"}},
        {"input_file": "a.pdf.pdf", "status": "Completed", "deleted": "yes", "created_at": "yesterday",
         "output_formats": {"md": {"route": "/x"}}},
        {"id": 7, "input_file": "Scan.PDF"}
      ],
      "pagination": {"older_query": "modified_before=2024-01-01T00:00:00Z", "total_results": 2.5,
                     "newest_modified_at": "n", "oldest_modified_at": 4}
    })";
    auto [items, pagination] = PdfItem::parseListResponse(body);
    ASSERT_EQ(items.size(), 3);

    const PdfItem &first = items[0];
    EXPECT_EQ(first.pdfID, "p1");
    // The lower-case ".pdf" is dropped from names. "a.pdf.pdf" below loses both copies and becomes
    // "a", while "Scan.PDF" stays whole because the match is case-sensitive.
    EXPECT_EQ(first.fileName, "notes");
    EXPECT_EQ(first.state, PdfItemState::uploaded);
    EXPECT_EQ(first.status, PdfStatus::completed);
    EXPECT_FALSE(first.isDeleted);
    EXPECT_EQ(first.created, utc(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(first.modified, utc(2024, 1, 2, 3, 4, 5, 678));
    EXPECT_EQ(first.outputFormats.size(), 3u);
    EXPECT_EQ(first.outputFormats.at(ConversionFormat::tex), "/a");
    // A format name that is not recognised is kept under unknown, which is why the count above is
    // 3 and not 2.
    EXPECT_EQ(first.outputFormats.at(ConversionFormat::unknown), "/b");
    EXPECT_FALSE(first.binary);
    EXPECT_FALSE(first.fileLength);
    // Asserted, not just expected, because the next line dereferences it.
    ASSERT_TRUE(first.response);
    EXPECT_EQ(first.response->value("id").toString(), "p1");

    const PdfItem &second = items[1];
    EXPECT_FALSE(second.pdfID);
    EXPECT_EQ(second.fileName, "a");
    EXPECT_EQ(second.status, PdfStatus::undetermined); // names are case-sensitive
    // Only a JSON boolean sets the flag; the string "yes" reads as false.
    EXPECT_FALSE(second.isDeleted);
    // An unreadable date ("yesterday") and an absent one (modified_at) both fall back to the
    // current time.
    EXPECT_TRUE(isNow(second.created));
    EXPECT_TRUE(isNow(second.modified));
    // The route must be a plain string; the object given for "md" is dropped.
    EXPECT_TRUE(second.outputFormats.empty());

    EXPECT_EQ(items[2].fileName, "Scan.PDF");
    // The number 7 is not turned into the text "7".
    EXPECT_FALSE(items[2].pdfID);

    EXPECT_EQ(pagination.olderQuery, "modified_before=2024-01-01T00:00:00Z");
    EXPECT_EQ(pagination.totalResults, 0); // not an integer
    // Kept as text without being checked as a date, whereas the number 4 in the next field gives
    // no value.
    EXPECT_EQ(pagination.newestModifiedAt, "n");
    EXPECT_FALSE(pagination.oldestModified_at);

    auto again = PdfItem::parseListResponse(body).first;
    // The uid is made anew on each parse, so it cannot match items across two fetches of the same
    // list.
    EXPECT_NE(again[0].uid, first.uid);
}

TEST(PdfItem, SinglePdfBodies)
{
    // Each case below copies this item, so a leftover "old" or converted shows what a response
    // leaves untouched.
    PdfItem item;
    item.pdfID = "old";
    item.state = PdfItemState::converted;

    PdfItem empty = item;
    // "pdfs" wins over "pdf" even when it is empty: the item is reset and the id "ignored" is not
    // taken.
    empty.applyPdfResponse(R"({"pdfs": [], "pdf": {"id": "ignored"}})");
    EXPECT_FALSE(empty.pdfID);
    EXPECT_EQ(empty.state, PdfItemState::prepare);
    EXPECT_EQ(empty.status, PdfStatus::undetermined);
    EXPECT_TRUE(isNow(empty.created));
    EXPECT_FALSE(empty.response);

    PdfItem found = item;
    found.applyPdfResponse(R"({"pdf": {"id": "x1", "status": "completed", "deleted": true}})");
    EXPECT_EQ(found.pdfID, "x1");
    // A completed PDF flagged as deleted ends in the warning state, while its status still says
    // completed.
    EXPECT_EQ(found.state, PdfItemState::warning);
    EXPECT_EQ(found.status, PdfStatus::completed);
    EXPECT_TRUE(found.isDeleted);

    PdfItem listed = item;
    listed.applyPdfResponse(R"({"pdfs": [{"id": "y", "status": "pending"}]})");
    EXPECT_EQ(listed.pdfID, "y");
    EXPECT_EQ(listed.status, PdfStatus::pending);

    PdfItem broken = item;
    broken.applyPdfResponse("<html>");
    // An unreadable body changes the state but keeps the id, unlike the empty list above, which
    // clears it.
    EXPECT_EQ(broken.state, PdfItemState::uploadError);
    EXPECT_EQ(broken.pdfID, "old");
}

TEST(PdfItem, StatusesByExactName)
{
    const std::vector<std::pair<QString, PdfStatus>> cases{{"completed", PdfStatus::completed},
                                                           {"deleted", PdfStatus::deleted},
                                                           {"pending", PdfStatus::pending},
                                                           {"Completed", PdfStatus::undetermined},
                                                           {"", PdfStatus::undetermined},
                                                           {"processing", PdfStatus::undetermined}};
    for (const auto &[text, status] : cases)
        EXPECT_EQ(pdfStatusFromServerValue(text), status) << text.toStdString();
}

TEST(PdfItem, CellActionsByRawValue)
{
    // 0 and 5 are the ends of the accepted range; 6 and -1 lie just outside and give no action.
    EXPECT_EQ(pdfCellActionFromRawValue(0), PdfCellAction::open);
    EXPECT_EQ(pdfCellActionFromRawValue(5), PdfCellAction::retry);
    EXPECT_FALSE(pdfCellActionFromRawValue(6));
    EXPECT_FALSE(pdfCellActionFromRawValue(-1));
    EXPECT_EQ(actionablePdfCellIdentifier(), "actionablePdfCell");
}

TEST(PdfItem, LocalFileItemKeepsNameAndLengthButNotTheBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Report.final.pdf");
    {
        // The inner scope closes the file, so all 1234 bytes are on disk before its length is
        // read.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
    }
    const PdfItem item = PdfItem::initFromFileURL(QUrl::fromLocalFile(path));
    // Only the extension goes; the earlier dot stays in the name.
    EXPECT_EQ(item.fileName, "Report.final");
    EXPECT_EQ(item.fileLength, 1234);
    EXPECT_FALSE(item.binary);
    // There is data to upload although no bytes are held in memory.
    EXPECT_TRUE(item.hasUploadData());
    EXPECT_EQ(item.state, PdfItemState::prepare);
    EXPECT_EQ(item.status, PdfStatus::undetermined);

    // The name comes from the path alone, so it is set even though this file was never created;
    // without a length there is nothing to upload.
    const PdfItem missing = PdfItem::initFromFileURL(QUrl::fromLocalFile(dir.filePath("gone.pdf")));
    EXPECT_EQ(missing.fileName, "gone");
    EXPECT_FALSE(missing.fileLength);
    EXPECT_FALSE(missing.hasUploadData());
}

TEST(PdfItem, WebAddressNeedsUserAndId)
{
    PdfItem item;
    EXPECT_FALSE(item.webURL("https://web.example/", QStringLiteral("ann")));
    item.pdfID = "a/b?c";
    EXPECT_FALSE(item.webURL("https://web.example/", std::nullopt));
    // The id is escaped as a single path segment. Left raw, its "/" would add a segment and its
    // "?" would start a query. FullyEncoded keeps the escapes visible in the comparison.
    EXPECT_EQ(item.webURL("https://web.example/", QStringLiteral("ann"))->toString(QUrl::FullyEncoded),
              "https://web.example/ann/pdfs/a%2Fb%3Fc/view");
    // Called without arguments, webURL takes the user from the current session. The id is still
    // set here, so a missing id is not the cause of the empty result.
    UserSession::setCurrent(nullptr);
    EXPECT_FALSE(item.webURL()); // nobody signed in
}
