// TrovNavigationViewController: the buttons' hover images.
#include "result/TrovNavigationViewController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "result/TrovNavigationShared.h"
#include "ui/ButtonImages.h"

namespace vtt {

using namespace trovnavigation;

// --- hover -----------------------------------------------------------------------------------------

bool TrovNavigationViewController::eventFilter(QObject *watched, QEvent *event)
{
    // loadView installs this filter on the root view and on the search field. isViewLoaded() is
    // asked first because view() builds a view that is not there yet, which must not happen from
    // inside an event.
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Resize) {
        // The overlays stay pinned to the bar's edges.
        for (QWidget *overlay : {m_confirmDeleteTrovView.data(), m_confirmDeleteAllTrovsView.data()})
            if (overlay)
                overlay->setGeometry(view()->rect());
    }
    // Escape is taken only while the field holds text. With an empty field it goes on to the base
    // class, so it can still mean something else there.
    if (watched == m_searchField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_searchField->text().isEmpty()) {
        searchFieldDidEndSearching();
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

void TrovNavigationViewController::setupTrackingAreas()
{
    // A kind listed here needs its case in buttonOfKind() too: the button travels as a name in the
    // user info and is looked up again when the pointer comes or goes. The buttons must exist by
    // now, so this runs after loadView.
    const std::pair<QPushButton *, NavigationButton::Kind> tracked[] = {
        {m_takeScreenshotButton, NavigationButton::takeScreenshot},
        {m_moreButton, NavigationButton::more},
        {m_moreForPDFTabButton, NavigationButton::moreForPDFTab},
        {m_editorButton, NavigationButton::editor},
        {m_canvasButton, NavigationButton::canvas},
        {m_listButton, NavigationButton::list},
        {m_openTrovWebButton, NavigationButton::openTrovWeb},
        {m_deleteAllButton, NavigationButton::deleteAll},
        {m_pdfButton, NavigationButton::pdfList},
        {m_closePDFTabButton, NavigationButton::closePDFTab},
        {m_uploadImageButton, NavigationButton::uploadImage},
    };
    for (const auto &[button, kind] : tracked)
        addTrackingArea(button, buttonTrackingUserInfo(NavigationButton(kind).buttonName()), this,
                        [this](const QVariantMap &userInfo, bool entered) {
                            if (entered)
                                mouseEntered(userInfo);
                            else
                                mouseExited(userInfo);
                        });
}

QPushButton *TrovNavigationViewController::buttonOfKind(int kind) const
{
    switch (NavigationButton::Kind(kind)) {
    case NavigationButton::takeScreenshot: return m_takeScreenshotButton;
    case NavigationButton::more: return m_moreButton;
    case NavigationButton::moreForPDFTab: return m_moreForPDFTabButton;
    case NavigationButton::editor: return m_editorButton;
    case NavigationButton::canvas: return m_canvasButton;
    case NavigationButton::list: return m_listButton;
    case NavigationButton::openTrovWeb: return m_openTrovWebButton;
    case NavigationButton::deleteAll: return m_deleteAllButton;
    case NavigationButton::pdfList: return m_pdfButton;
    case NavigationButton::closePDFTab: return m_closePDFTabButton;
    case NavigationButton::uploadImage: return m_uploadImageButton;
    default: return nullptr; // the sync, cell and remove buttons are not the bar's
    }
}

// Has to agree with the images updateControls() sets, since mouseExited() puts back what this
// answers. editorLatex keeps the editor button active, for example, while pdfConversion leaves the
// PDF button normal, as only pdfList lights it.
bool TrovNavigationViewController::isActiveInState(int kind) const
{
    const Case state = m_state.kind();
    switch (NavigationButton::Kind(kind)) {
    case NavigationButton::editor:
        return state == Case::editor || state == Case::editorLatex || state == Case::editorMarkdown;
    case NavigationButton::list: return state == Case::list || state == Case::searchList;
    case NavigationButton::takeScreenshot: return state == Case::maxLimitPaywall || state == Case::rateLimitWarning;
    case NavigationButton::pdfList: return state == Case::pdfList;
    default: return false;
    }
}

void TrovNavigationViewController::mouseEntered(const QVariantMap &userInfo)
{
    const std::optional<QString> name = trackedButtonName(userInfo);
    const std::optional<NavigationButton> kind = name ? NavigationButton::initFromButtonName(*name) : std::nullopt;
    // A missing name, an unknown name and a kind that is not on the bar all end as a null button,
    // and the image stays as it is.
    QPushButton *button = kind ? buttonOfKind(kind->kind()) : nullptr;
    if (!button)
        return;
    // A disabled button must not look clickable. This is the case in the search list, where
    // updateControls() shows the button but disables it.
    if (kind->kind() == NavigationButton::deleteAll && !button->isEnabled())
        return;
    setImage(button, kind->hoverImageName());
}

void TrovNavigationViewController::mouseExited(const QVariantMap &userInfo)
{
    const std::optional<QString> name = trackedButtonName(userInfo);
    const std::optional<NavigationButton> kind = name ? NavigationButton::initFromButtonName(*name) : std::nullopt;
    QPushButton *button = kind ? buttonOfKind(kind->kind()) : nullptr;
    if (!button)
        return;
    // The image is worked out from the present state, not restored from before the hover, because
    // a click may have changed the state meanwhile. If the list opens while the pointer is on its
    // button, leaving gives the active image.
    setImage(button, isActiveInState(kind->kind()) ? kind->activeImageName() : kind->normalImageName());
}

void TrovNavigationViewController::resetButtonImages()
{
    // Runs when the view disappears, as the pointer may never be seen leaving. updateControls()
    // does not set the images of the more and canvas buttons, so a hover image left on them would
    // still be there at the next showing.
    setImage(m_moreButton, QStringLiteral("more_icon"));
    setImage(m_takeScreenshotButton, QStringLiteral("take_scrennshot_icon"));
    setImage(m_canvasButton, QStringLiteral("draw_canvas_icon"));
}

} // namespace vtt
