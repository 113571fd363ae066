/*
 * Builds the result window's requests. Each factory fixes the case and fills only the members that
 * case carries, so a reader should check the kind before using a payload. Cases without a payload
 * come from plain(), which marks a misuse as refused instead of failing.
 */
#include "foundation/TrovResultAction.h"

#include "foundation/AppLogger.h"

namespace vtt {

TrovResultAction::BackType TrovResultAction::BackType::forTrov(const Trov &trov)
{
    return trov.isSearched ? searchList(trov.searchQuery.value_or(QString())) : list();
}

TrovResultAction TrovResultAction::withTrov(Case kind, Trov trov)
{
    TrovResultAction action(kind);
    action.m_trov = std::move(trov);
    return action;
}

TrovResultAction TrovResultAction::openSearchList(QString query)
{
    TrovResultAction action(Case::openSearchList);
    action.m_text = std::move(query);
    return action;
}

TrovResultAction TrovResultAction::openCanvas(std::optional<Trov> trov)
{
    TrovResultAction action(Case::openCanvas);
    action.m_trov = std::move(trov);
    return action;
}

TrovResultAction TrovResultAction::back(BackType type)
{
    TrovResultAction action(Case::back);
    action.m_backType = std::move(type);
    return action;
}

TrovResultAction TrovResultAction::copyToClipboard(TrovOutputFormatV2 format, Trov trov)
{
    // withTrov sets the case and the item; the format is added after, so a copy request carries
    // both.
    TrovResultAction action = withTrov(Case::copyToClipboard, std::move(trov));
    action.m_format = std::move(format);
    return action;
}

TrovResultAction TrovResultAction::export_(TrovOutputFormatV2 format, Trov trov)
{
    TrovResultAction action = withTrov(Case::export_, std::move(trov));
    action.m_format = std::move(format);
    return action;
}

TrovResultAction TrovResultAction::openURL(QString address)
{
    TrovResultAction action(Case::openURL);
    action.m_text = std::move(address);
    return action;
}

TrovResultAction TrovResultAction::openTrovWebURL(QUrl url)
{
    TrovResultAction action(Case::openTrovWebURL);
    action.m_url = std::move(url);
    return action;
}

TrovResultAction TrovResultAction::plain(Case kind)
{
    TrovResultAction action(kind);
    // The test relies on the numbering: openTrovWebURL at 16 is refused, disableControls at 17 is
    // accepted. A new payload case must therefore be numbered below 17.
    if (hasPayload(kind)) {
        AppLogger::log(QStringLiteral("refused a plain result action for a case with a payload: ")
                           + QString::number(int(kind)),
                       AppLogger::RESULT);
        // The action still reports the requested kind, so code that carries actions out must test
        // isRefused() as well.
        action.m_refused = true;
    }
    return action;
}

bool TrovResultAction::isCopyableFormat(const TrovOutputFormatV2 &format)
{
    return format.type != FormatType::docxMSWord && format.type != FormatType::xlsx && format.type != FormatType::csv;
}

} // namespace vtt
