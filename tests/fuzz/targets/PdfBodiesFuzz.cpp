// The document service's answers about PDFs: the list of the account's
// PDFs with its pagination, and the answer about one PDF.
#include "FuzzTarget.h"
#include "pdf/PdfFiles.h"
#include "pdf/PdfItem.h"

using namespace vtt;

namespace {

// The name a PDF's files are saved under is one plain entry of a folder.
void checkSavedName(const PdfItem &item)
{
    const QString safe = PdfFiles::safeBaseName(item.fileName);
    VTT_FUZZ_CHECK(!safe.contains(QLatin1Char('/')));
    VTT_FUZZ_CHECK(!safe.startsWith(QLatin1Char('.')));
    VTT_FUZZ_CHECK(safe.toUtf8().size() <= 200);
    for (const QChar c : safe)
        VTT_FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
}

} // namespace

VTT_FUZZ_TARGET(pdf_bodies)
{
    const auto items = PdfItem::parseListResponse(input);
    for (const PdfItem &item : items.first) {
        (void)pdfStatusName(item.status);
        checkSavedName(item);
        (void)item.webURL(QStringLiteral("https://app.example.com/"), QStringLiteral("user"));
    }
    PdfItem item;
    item.fileName = QStringLiteral("document");
    item.applyPdfResponse(input);
    (void)pdfItemStateName(item.state);
    checkSavedName(item);
    if (const auto url = item.webURL(QStringLiteral("https://app.example.com/"), QStringLiteral("user")))
        VTT_FUZZ_CHECK(url->host() == QStringLiteral("app.example.com"));
}
