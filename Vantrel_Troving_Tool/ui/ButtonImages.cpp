/*
 * Maps button kinds to their names and images, and reports the pointer entering and leaving a
 * widget. Two constant tables, one for each button class, hold a row per kind, and the accessors
 * index them by the kind's number, so rows and enumerators must keep the same order. The hover
 * half ties in through the name: buttonTrackingUserInfo puts it into the area's user info, the
 * handler gets that map back, and trackedButtonName takes the name out again for
 * initFromButtonName to find the kind.
 */
#include "ui/ButtonImages.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <array>

#include "platform/Images.h"

namespace vtt {
namespace {

// A row of the toolbar table. The strings are literals, so the pointers stay valid for the whole
// run.
struct ToolbarRow {
    ToolbarButton::Kind kind;
    const char *name;
    // A null here and in hover becomes an empty optional from the name accessors and a null icon
    // from the image accessors.
    const char *normal; // nullptr: no image
    const char *hover;
};

// Declaration order.
constexpr std::array<ToolbarRow, 36> kToolbarRows{{
    {ToolbarButton::back, "backButtonName", "left_arrow", "left_arrow_hover"},
    {ToolbarButton::historyBack, "historyBackButtonName", nullptr, nullptr},
    {ToolbarButton::historyForward, "historyForwardButtonName", nullptr, nullptr},
    {ToolbarButton::historyRewindBack, "historyRewindBackButtonName", nullptr, nullptr},
    {ToolbarButton::historyRewindForward, "historyRewindForwardButtonName", nullptr, nullptr},
    {ToolbarButton::settings, "settingsButtonName", "more_icon", "more_hover_icon"},
    {ToolbarButton::delete_, "deleteButtonName", "trash_icon", "trash_hover_icon"},
    {ToolbarButton::takeScreenshot, "takeScreenshotButtonName", "take_scrennshot_icon", "take_scrennshot_hover_icon"},
    {ToolbarButton::uploadImage, "uploadImageButtonName", "upload_image_icon", "upload_image_hover_icon"},
    {ToolbarButton::originImageMenu, "originImageMenuButtonName", "dots_normal", "dots_hover"},
    {ToolbarButton::renderedImageMenu, "renderedImageMenuButtonName", "dots_normal", "dots_hover"},
    {ToolbarButton::thumbsUp, "thumbsUpButtonName", "thumbs_up", "thumbs_up_hover"},
    {ToolbarButton::thumbsDown, "thumbsDownButtonName", "thumbs_down", "thumbs_down_hover"},
    {ToolbarButton::openOrigin, "openOriginButtonName", "open_normal", "open_hover"},
    {ToolbarButton::copyOrigin, "copyOriginButtonName", "copy_normal", "copy_hover"},
    {ToolbarButton::openRendered, "openRenderedButtonName", "open_normal", "open_hover"},
    {ToolbarButton::copyRendered, "copyRenderedButtonName", "copy_normal", "copy_hover"},
    {ToolbarButton::copyResolve, "copyResolveButtonName", "copy_normal", "copy_hover"},
    {ToolbarButton::copyTSV, "copyTSVButtonName", "copy_normal", "copy_hover"},
    {ToolbarButton::exportCSV, "exportCSVButtonName", "export_icon", "export_icon_hover"},
    {ToolbarButton::copyMathML, "copyMathMLButtonName", "copy_mathml_normal", "copy_mathml_hover"},
    {ToolbarButton::showHideOriginal, "showHideOriginalButtonName", "carrot_down", "carrot_down_hover"},
    {ToolbarButton::exportImageSettings, "exportImageSettingsButtonName", "options-horizontal-outline",
     "options-horizontal-outline_hover"},
    {ToolbarButton::exportDocx, "exportDocxButtonName", "open_normal", "open_hover"},
    {ToolbarButton::exportXLSX, "exportXLSXButtonName", "open_normal", "open_hover"},
    {ToolbarButton::hideOrigin, "hideOriginButtonName", "up_arrow_icon", "up_arrow_icon_hover"},
    {ToolbarButton::showOrigin, "showOriginButtonName", "down_arrow_icon", "down_arrow_icon_hover"},
    {ToolbarButton::helpSolver, "helpSolverButtonName", "question_mark", "question_mark_hover"},
    {ToolbarButton::editor, "editorButtonName", "type_trov_icon", "type_trov_icon_hover"},
    {ToolbarButton::canvas, "canvasButtonName", "draw_canvas_icon", "draw_canvas_icon_hover"},
    {ToolbarButton::list, "listButtonName", "list_icon", "list_hover_icon"},
    {ToolbarButton::sync, "syncButtonName", "syncing_icon", "syncing_hover_icon"},
    {ToolbarButton::openTrovWeb, "openTrovWebButtonName", "open_normal", "open_hover"},
    {ToolbarButton::pdfConversion, "pdfConversionButtonName", "pdf_conversion_icon", "pdf_conversion_hover_icon"},
    {ToolbarButton::zoomIn, "zoomInButtonName", "zoom_in_icon", "zoom_in_hovered"},
    {ToolbarButton::zoomOut, "zoomOutButtonName", "zoom_out_icon", "zoom_out_hovered"},
}};

// Unlike a toolbar row, this one must have all its image names set, as the accessors turn them
// into text without a check for null. Kinds without a picture of their own for the active state
// repeat the normal one, as "more" does with "more_icon".
struct NavigationRow {
    NavigationButton::Kind kind;
    const char *name;
    const char *normal;
    const char *hover;
    const char *active;
};

constexpr std::array<NavigationRow, 15> kNavigationRows{{
    {NavigationButton::more, "moreButtonName", "more_icon", "more_hover_icon", "more_icon"},
    {NavigationButton::moreForPDFTab, "moreForPDFTabButtonName", "more_icon", "more_hover_icon", "more_icon"},
    {NavigationButton::takeScreenshot, "takeScreenshotButtonName", "take_scrennshot_icon",
     "take_scrennshot_hover_icon", "take_scrennshot_active_icon"},
    {NavigationButton::uploadImage, "uploadImageButtonName", "upload_image_icon", "upload_image_hover_icon",
     "upload_image_pressed_icon"},
    {NavigationButton::editor, "editorButtonName", "type_trov_icon", "type_trov_icon_hover", "type_trov_icon_active"},
    {NavigationButton::canvas, "canvasButtonName", "draw_canvas_icon", "draw_canvas_icon_hover", "draw_canvas_icon"},
    {NavigationButton::list, "listButtonName", "list_icon", "list_hover_icon", "list_active_icon"},
    {NavigationButton::sync, "syncButtonName", "syncing_icon", "syncing_hover_icon", "syncing_active_icon"},
    {NavigationButton::openTrovWeb, "openTrovWebButtonName", "open_pdf_icon", "open_pdf_hover_icon", "open_pdf_icon"},
    {NavigationButton::openTrovWebCell, "openTrovWebCellButtonName", "open_normal", "open_hover", "open_normal"},
    {NavigationButton::deleteAll, "deleteAllButtonName", "trash_icon", "trash_hover_icon", "trash_icon"},
    {NavigationButton::pdfConversion, "pdfConversionButtonName", "pdf_conversion_icon", "pdf_conversion_hover_icon",
     "pdf_conversion_active_icon"},
    {NavigationButton::pdfList, "pdfListButtonName", "pdf_conversion_icon", "pdf_conversion_hover_icon",
     "pdf_conversion_active_icon"},
    {NavigationButton::closePDFTab, "closePDFTabButtonName", "remove_pdf_icon", "remove_pdf_hover_icon",
     "remove_pdf_icon"},
    {NavigationButton::removeTrov, "removeTrovButtonName", "trash_icon", "trash_hover_icon", "trash_icon"},
}};

// Checks that row i holds the kind numbered i. It walks the rows, not the enumerators, so a kind
// added at the end of an enum needs its row and a larger array size by hand. If only the size is
// raised from 36 to 37, the extra row is zero-filled, its kind is 0 instead of 36, and the build
// stops.
template <typename Rows>
constexpr bool inDeclarationOrder(const Rows &rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::size_t(rows[i].kind) != i)
            return false;
    return true;
}
static_assert(inDeclarationOrder(kToolbarRows), "rows are looked up by kind");
static_assert(inDeclarationOrder(kNavigationRows), "rows are looked up by kind");

// Takes the kind's number as the index, without a search or a range check. The assertions above
// make this give the right row, provided the kind is a declared enumerator with a row.
const ToolbarRow &rowOf(ToolbarButton::Kind kind)
{
    return kToolbarRows[std::size_t(kind)];
}

const NavigationRow &rowOf(NavigationButton::Kind kind)
{
    return kNavigationRows[std::size_t(kind)];
}

// Button can't be deduced from the arguments, so callers spell it out. The class matters, as some
// names stand in both tables: "syncButtonName" gives a button of either class, while
// "moreButtonName" is found only among the navigation rows. An unknown or empty name runs through
// all rows and gives nothing.
template <typename Button, typename Rows>
std::optional<Button> buttonNamed(const Rows &rows, const QString &name)
{
    for (const auto &row : rows)
        if (name == QLatin1String(row.name))
            return Button(row.kind);
    return std::nullopt;
}

// The list takes the order of the rows, which the assertions tie to the order of declaration.
template <typename Button, typename Rows>
QList<Button> everyButton(const Rows &rows)
{
    QList<Button> all;
    for (const auto &row : rows)
        all.append(Button(row.kind));
    return all;
}

// Keeps "no image" apart from a name: a null pointer gives an empty optional rather than an empty
// text.
std::optional<QString> imageName(const char *name)
{
    return name ? std::optional<QString>(QString::fromLatin1(name)) : std::nullopt;
}

// Without a name the image lookup is skipped altogether and a null icon returned.
QIcon image(const std::optional<QString> &name)
{
    return name ? Images::named(*name) : QIcon();
}

} // namespace

std::optional<ToolbarButton> ToolbarButton::initFromButtonName(const QString &name)
{
    return buttonNamed<ToolbarButton>(kToolbarRows, name);
}

const QList<ToolbarButton> &ToolbarButton::allCases()
{
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference. The language makes this first initialisation happen once even when several
    // threads call.
    static const QList<ToolbarButton> cases = everyButton<ToolbarButton>(kToolbarRows);
    return cases;
}

QString ToolbarButton::buttonName() const
{
    return QString::fromLatin1(rowOf(m_kind).name);
}

std::optional<QString> ToolbarButton::normalImageName() const
{
    return imageName(rowOf(m_kind).normal);
}

std::optional<QString> ToolbarButton::hoverImageName() const
{
    return imageName(rowOf(m_kind).hover);
}

QIcon ToolbarButton::normalImage() const
{
    return image(normalImageName());
}

QIcon ToolbarButton::hoverImage() const
{
    return image(hoverImageName());
}

std::optional<NavigationButton> NavigationButton::initFromButtonName(const QString &name)
{
    return buttonNamed<NavigationButton>(kNavigationRows, name);
}

const QList<NavigationButton> &NavigationButton::allCases()
{
    static const QList<NavigationButton> cases = everyButton<NavigationButton>(kNavigationRows);
    return cases;
}

QString NavigationButton::buttonName() const
{
    return QString::fromLatin1(rowOf(m_kind).name);
}

QString NavigationButton::normalImageName() const
{
    return QString::fromLatin1(rowOf(m_kind).normal);
}

QString NavigationButton::hoverImageName() const
{
    return QString::fromLatin1(rowOf(m_kind).hover);
}

QString NavigationButton::activeImageName() const
{
    return QString::fromLatin1(rowOf(m_kind).active);
}

QIcon NavigationButton::normalImage() const
{
    return Images::named(normalImageName());
}

QIcon NavigationButton::hoverImage() const
{
    return Images::named(hoverImageName());
}

QIcon NavigationButton::activeImage() const
{
    return Images::named(activeImageName());
}

// The watched widget becomes the QObject parent and so deletes the area with itself. It is used at
// once and must not be null.
TrackingArea::TrackingArea(QWidget *watched, QVariantMap userInfo, Handler entered, Handler exited)
    : QObject(watched), m_watched(watched), m_userInfo(std::move(userInfo)), m_entered(std::move(entered)),
      m_exited(std::move(exited))
{
    // This attribute also makes Qt repaint the widget when the pointer enters or leaves.
    watched->setAttribute(Qt::WA_Hover, true);
    watched->installEventFilter(this);
}

// Only listens: the base class returns false, so the event still reaches the widget, after the
// handler has run. An empty handler is passed over.
bool TrackingArea::eventFilter(QObject *object, QEvent *event)
{
    if (object == m_watched) {
        if (event->type() == QEvent::Enter && m_entered)
            m_entered(this);
        else if (event->type() == QEvent::Leave && m_exited)
            m_exited(this);
    }
    return QObject::eventFilter(object, event);
}

void addTrackingArea(QWidget *view, const QVariantMap &userInfo, QObject *owner, TrackingAreaHandler handler)
{
    if (!view)
        return;
    // Looks at direct children only, so areas on widgets nested inside the view are left alone.
    for (QObject *child : view->children())
        if (auto *area = dynamic_cast<TrackingArea *>(child)) {
            view->removeEventFilter(area);
            // The filter is removed at once, so the old area reports nothing more, but its
            // deletion waits for the event loop. This call may come from that area's own handler,
            // and deleting it here would destroy the function still running and change the child
            // list under the loop.
            area->deleteLater();
        }
    // Both handlers check this pointer on each event, so they fall silent once the owner is
    // destroyed. With a null owner from the start, the handler is never called.
    const QPointer<QObject> alive(owner);
    new TrackingArea(
        view, userInfo,
        [alive, handler](const TrackingArea *area) {
            if (alive && handler)
                handler(area->userInfo(), true);
        },
        [alive, handler](const TrackingArea *area) {
            if (alive && handler)
                handler(area->userInfo(), false);
        });
}

QVariantMap buttonTrackingUserInfo(const QString &buttonName)
{
    return QVariantMap{{QStringLiteral("btnName"), buttonName}};
}

std::optional<QString> trackedButtonName(const QVariantMap &userInfo)
{
    if (userInfo.isEmpty())
        return std::nullopt;
    // The map is sorted by key and the key itself is not looked at, so further entries may be
    // added only under keys that sort after "btnName".
    const QVariant first = userInfo.constBegin().value();
    // The type is checked first because toString would turn a number into text: {"btnName": 5}
    // gives nothing, not "5".
    if (first.typeId() != QMetaType::QString)
        return std::nullopt;
    return first.toString();
}

} // namespace vtt
