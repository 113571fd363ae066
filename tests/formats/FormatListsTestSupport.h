#pragma once

// Items, content and recorders for the tests of the format lists.
#include <QJsonObject>
#include <QSet>

#include "export/TrovExportCoordinator.h"
#include "foundation/Trov.h"
#include "rendering/DataFormatRowActions.h"
#include "rendering/FormatsContentController.h"
#include "rendering/FormatsTableView.h"

namespace vtt::test {

// Without data the format has an empty text. The delimiters are default ones, since no test here
// varies them.
inline TrovOutputFormatV2 listFormatOf(FormatType type, const QString &data = {})
{
    return TrovOutputFormatV2(type, LatexDelimiters(), data);
}

// Builds the item from a dictionary, then sets its data formats directly on the object, replacing
// whatever the dictionary gave.
inline Trov itemWith(const QString &id, const QList<TrovOutputFormatV2> &dataFormats, const QString &latex = {},
                     const QString &text = {})
{
    QJsonObject json{{QStringLiteral("id"), id}};
    // An empty argument leaves the key out, so the item is built without that field and not with
    // an empty string in it.
    if (!latex.isEmpty())
        json.insert(QStringLiteral("latex"), latex);
    if (!text.isEmpty())
        json.insert(QStringLiteral("text"), text);
    // If the dictionary is refused, the result is a default item that still receives the formats,
    // and no failure is raised here. A test would notice it by a wrong id.
    Trov trov = Trov::initFromDictionary(json).value_or(Trov());
    trov.dataFormats.formats = dataFormats;
    return trov;
}

// A formula with its LaTeX, MathML, AsciiMath and text formats.
inline Trov formulaItem()
{
    return itemWith(QStringLiteral("formula-1"),
                    {listFormatOf(FormatType::mathML, QStringLiteral("<math><msup><mi>x</mi><mn>2</mn></msup></math>")),
                     listFormatOf(FormatType::asciiMath, QStringLiteral("x^2+y")),
                     listFormatOf(FormatType::latex, QStringLiteral("x^{2}+y"))},
                    QStringLiteral("x^{2}+y"), QStringLiteral("\\(x^{2}+y\\)"));
}

// A table with its TSV and CSV formats.
inline Trov tableItem()
{
    // Has neither LaTeX nor text, so its rows come from the data formats view of the item alone.
    return itemWith(QStringLiteral("table-1"), {listFormatOf(FormatType::tsv, QStringLiteral("a\tb\n1\t2")),
                                                listFormatOf(FormatType::csv, QStringLiteral("a,b\n1,2"))});
}

// The formula's rows as a result tab lists them: its LaTeX and text under
// one header, then the item's data rows.
inline std::shared_ptr<FormatsContentController> formulaContent(const Trov &trov)
{
    auto content = std::make_shared<FormatsContentController>();
    // Must come before contentRows is read below: it fills in the data rows that are then placed
    // after the three put in front.
    content->configure(trov, FormatsContentController::PresentationMode::data);
    QList<FormatsContentController::ContentRow> rows{
        QStringLiteral("LaTeX"),
        listFormatOf(FormatType::latex, trov.latex().value_or(QString())),
        listFormatOf(FormatType::text, trov.text().value_or(QString())),
    };
    rows.append(content->contentRows);
    content->contentRows = rows;
    return content;
}

inline std::shared_ptr<FormatsContentController> dataContent(const Trov &trov)
{
    auto content = std::make_shared<FormatsContentController>();
    content->configure(trov, FormatsContentController::PresentationMode::data);
    return content;
}

// Records exports and answers the export-state queries from its sets.
class RecordingExportCoordinator final : public TrovExportCoordinating {
public:
    // One call of exportTrov(): the format asked for and the id of the item, which is all the
    // tests compare.
    struct Request {
        TrovOutputFormatV2 format;
        QString trovId;
    };
    QList<Request> requests;
    // Ids a test declares to be exporting. Nothing in this class changes the sets, so a test also
    // has to clear them itself when an export is to end.
    QSet<QString> exportingDocx;
    QSet<QString> exportingXlsx;
    // Shared by both queries below. It is mutable because they are const.
    mutable int queries = 0;

    // The completion is dropped and never called, so an export stays open as far as this class
    // goes. Tests that need its end post the notification themselves.
    void exportTrov(const TrovOutputFormatV2 &format, const Trov &trov, Completion) override
    {
        requests.append({format, trov.id});
    }
    // The comma operator counts first and then returns the answer of the set, so a question
    // answered with no is counted too.
    bool isExportingDocx(const QString &trovId) const override { return ++queries, exportingDocx.contains(trovId); }
    bool isExportingXlsx(const QString &trovId) const override { return ++queries, exportingXlsx.contains(trovId); }
    void setCurrentTrov(const std::optional<Trov> &trov) override { m_current = trov; }
    std::optional<Trov> currentTrov() const override { return m_current; }
    void cancelAllExports() override {}

private:
    std::optional<Trov> m_current;
};

// Every report of a format list, as lines.
class RecordingFormatsDelegate : public QObject, public FormatsControllerDelegate {
public:
    QStringList calls;
    // Kept apart from calls, so that a size report does not disturb the exact comparison of the
    // other lines.
    QList<QSizeF> layouts;
    void willUpdateLayoutWith(const QSizeF &size) override { layouts.append(size); }
    void didUpdateLayout() override { calls << QStringLiteral("layout"); }
    // For example, item 2 chosen by a key or click is recorded as "select 2 user", and by the
    // program as "select 2 code".
    void didSelectCellAt(const IndexPath &p, bool user) override
    {
        calls << QStringLiteral("select %1 %2").arg(p.item).arg(user ? "user" : "code");
    }
    void didDoubleClickCellAt(const IndexPath &p) override { calls << QStringLiteral("double %1").arg(p.item); }
    void didHitEnterOnCellAt(const IndexPath &p) override { calls << QStringLiteral("enter %1").arg(p.item); }
    void didClickEditCellAt(const IndexPath &p) override { calls << QStringLiteral("edit %1").arg(p.item); }
    void didClickFindSimilarCellAt(const IndexPath &p) override { calls << QStringLiteral("similar %1").arg(p.item); }
    void didSelectNextOverLastRow() override { calls << QStringLiteral("next"); }
    void didSelectPreviousBeforeFirstRow() override { calls << QStringLiteral("previous"); }
};

// Forwards to a row-actions object and records what it hands out.
class RecordingRowOutput : public QObject, public DataFormatRowActionsOutput {
public:
    // Both methods add to this one list, so the order of the requests is kept across them.
    QStringList calls;
    void openEditor(const TrovOutputFormatV2 &format, const Trov &trov) override
    {
        calls << QStringLiteral("editor %1 %2").arg(int(format.type)).arg(trov.id);
    }
    void openSearchList(const QString &query) override { calls << QStringLiteral("search ") + query; }
};

// Both at once: the list's reports go to the row actions and are recorded.
class RecordingActionsDelegate : public RecordingFormatsDelegate {
public:
    // Keeps only a reference, so the row actions must outlive this delegate.
    explicit RecordingActionsDelegate(DataFormatRowActions &actions) : m_actions(actions) {}
    void didSelectCellAt(const IndexPath &p, bool user) override
    {
        // Recorded first and passed on second, as in the overrides below. The edge and layout
        // reports are not overridden, so they are recorded but do not reach the row actions.
        RecordingFormatsDelegate::didSelectCellAt(p, user);
        m_actions.didSelectCellAt(p, user);
    }
    void didDoubleClickCellAt(const IndexPath &p) override
    {
        RecordingFormatsDelegate::didDoubleClickCellAt(p);
        m_actions.didDoubleClickCellAt(p);
    }
    void didHitEnterOnCellAt(const IndexPath &p) override
    {
        RecordingFormatsDelegate::didHitEnterOnCellAt(p);
        m_actions.didHitEnterOnCellAt(p);
    }
    void didClickEditCellAt(const IndexPath &p) override
    {
        RecordingFormatsDelegate::didClickEditCellAt(p);
        m_actions.didClickEditCellAt(p);
    }
    void didClickFindSimilarCellAt(const IndexPath &p) override
    {
        RecordingFormatsDelegate::didClickFindSimilarCellAt(p);
        m_actions.didClickFindSimilarCellAt(p);
    }

private:
    DataFormatRowActions &m_actions;
};

} // namespace vtt::test
