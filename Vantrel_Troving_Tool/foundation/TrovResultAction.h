#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "foundation/Trov.h"
#include "foundation/TrovOutputFormatV2.h"

namespace vtt {

// A request of the result window to the signed-in flow. A value: a case that
// carries an item carries its own copy of it.
class TrovResultAction {
public:
    enum class Case {
        historyForward = 0,
        historyBackward = 1,
        historyRewindForward = 2,
        historyRewindBackward = 3,
        delete_ = 4,
        update = 5,
        refreshData = 6,
        addOCRFeedback = 7,
        openSearchList = 8,
        openCanvas = 9,
        back = 10,
        copyToClipboard = 11,
        export_ = 12,
        openOrigin = 13,
        openRendered = 14,
        openURL = 15,
        openTrovWebURL = 16,
        disableControls = 17,
        enableControls = 18,
        openEditor = 19,
        openImageExportSettings = 20,
        upgradeAccount = 21,
        openMarkdownOverview = 22,
        openTrovNotes = 23,
        openMarkdownGithub = 24,
        takeScreenshot = 25,
        sync = 26,
        pdfConversion = 27,
        pdfList = 28,
        uploadImage = 29,
        attachWindow = 30,
    };

    // Where `back` leaves the result for.
    struct BackType {
        enum class Case { searchList = 0, list = 1 };
        Case kind = Case::list;
        QString query; // searchList only

        static BackType searchList(QString query) { return BackType{Case::searchList, std::move(query)}; }
        static BackType list() { return BackType{Case::list, {}}; }
        // searchList with the item's query (empty when it has none) for an
        // item opened from a search, list otherwise.
        static BackType forTrov(const Trov &trov);
        bool operator==(const BackType &) const = default;
    };

    // --- cases with a payload
    static TrovResultAction historyForward(Trov trov) { return withTrov(Case::historyForward, std::move(trov)); }
    static TrovResultAction historyBackward(Trov trov) { return withTrov(Case::historyBackward, std::move(trov)); }
    static TrovResultAction historyRewindForward(Trov trov) { return withTrov(Case::historyRewindForward, std::move(trov)); }
    static TrovResultAction historyRewindBackward(Trov trov)
    {
        return withTrov(Case::historyRewindBackward, std::move(trov));
    }
    static TrovResultAction delete_(Trov trov) { return withTrov(Case::delete_, std::move(trov)); }
    static TrovResultAction update(Trov trov) { return withTrov(Case::update, std::move(trov)); }
    static TrovResultAction refreshData(Trov trov) { return withTrov(Case::refreshData, std::move(trov)); }
    static TrovResultAction addOCRFeedback(Trov trov) { return withTrov(Case::addOCRFeedback, std::move(trov)); }
    static TrovResultAction openSearchList(QString query);
    static TrovResultAction openCanvas(std::optional<Trov> trov);
    static TrovResultAction back(BackType type);
    static TrovResultAction copyToClipboard(TrovOutputFormatV2 format, Trov trov);
    static TrovResultAction export_(TrovOutputFormatV2 format, Trov trov);
    static TrovResultAction openOrigin(Trov trov) { return withTrov(Case::openOrigin, std::move(trov)); }
    static TrovResultAction openRendered(Trov trov) { return withTrov(Case::openRendered, std::move(trov)); }
    static TrovResultAction openURL(QString address);
    static TrovResultAction openTrovWebURL(QUrl url);
    // --- plain cases (disableControls on). A case that carries a payload is
    // refused in every build: the action made is marked refused, carries
    // nothing, and whoever carries actions out drops it.
    static TrovResultAction plain(Case kind);
    static bool hasPayload(Case kind) { return int(kind) < int(Case::disableControls); }
    bool isRefused() const { return m_refused; }

    Case kind() const { return m_case; }
    // The item of the cases that carry one (optional for openCanvas).
    const std::optional<Trov> &trov() const { return m_trov; }
    // The query of openSearchList, the address of openURL.
    const QString &text() const { return m_text; }
    const std::optional<TrovOutputFormatV2> &format() const { return m_format; }
    const QUrl &url() const { return m_url; }
    const std::optional<BackType> &backType() const { return m_backType; }

    // False for docxMSWord, xlsx and csv: those travel only in export_.
    static bool isCopyableFormat(const TrovOutputFormatV2 &format);

private:
    explicit TrovResultAction(Case kind) : m_case(kind) {}
    static TrovResultAction withTrov(Case kind, Trov trov);

    Case m_case;
    std::optional<Trov> m_trov;
    QString m_text;
    std::optional<TrovOutputFormatV2> m_format;
    QUrl m_url;
    std::optional<BackType> m_backType;
    bool m_refused = false;
};

} // namespace vtt
