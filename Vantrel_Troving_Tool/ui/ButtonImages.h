#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

namespace vtt {

// The icon buttons of the result tabs and of the result container, known by
// the button name their hover tracking carries. Names are compared exactly
// (case-sensitive, whole text); image names are those of the bundle's
// "images" folder. An image operation looks its name up on every call and
// gives a null icon for a kind without image or a missing resource.
class ToolbarButton {
public:
    enum Kind {
        back,
        historyBack,
        historyForward,
        historyRewindBack,
        historyRewindForward,
        settings,
        delete_,
        takeScreenshot,
        uploadImage,
        originImageMenu,
        renderedImageMenu,
        thumbsUp,
        thumbsDown,
        openOrigin,
        copyOrigin,
        openRendered,
        copyRendered,
        copyResolve,
        copyTSV,
        exportCSV,
        copyMathML,
        showHideOriginal,
        exportImageSettings,
        exportDocx,
        exportXLSX,
        hideOrigin,
        showOrigin,
        helpSolver,
        editor,
        canvas,
        list,
        sync,
        openTrovWeb,
        pdfConversion,
        zoomIn,
        zoomOut,
    };

    explicit ToolbarButton(Kind kind) : m_kind(kind) {}
    static std::optional<ToolbarButton> initFromButtonName(const QString &name);
    // Every kind in declaration order.
    static const QList<ToolbarButton> &allCases();

    Kind kind() const { return m_kind; }
    QString buttonName() const;
    std::optional<QString> normalImageName() const;
    std::optional<QString> hoverImageName() const;
    QIcon normalImage() const;
    QIcon hoverImage() const;

    bool operator==(const ToolbarButton &) const = default;

private:
    Kind m_kind;
};

// The buttons of the navigation bar and of the history list's item cells,
// with a third image for the button of the screen being shown.
class NavigationButton {
public:
    enum Kind {
        more,
        moreForPDFTab,
        takeScreenshot,
        uploadImage,
        editor,
        canvas,
        list,
        sync,
        openTrovWeb,
        openTrovWebCell,
        deleteAll,
        pdfConversion,
        pdfList,
        closePDFTab,
        removeTrov,
    };

    explicit NavigationButton(Kind kind) : m_kind(kind) {}
    static std::optional<NavigationButton> initFromButtonName(const QString &name);
    static const QList<NavigationButton> &allCases();

    Kind kind() const { return m_kind; }
    QString buttonName() const;
    QString normalImageName() const;
    QString hoverImageName() const;
    QString activeImageName() const;
    QIcon normalImage() const;
    QIcon hoverImage() const;
    QIcon activeImage() const;

    bool operator==(const NavigationButton &) const = default;

private:
    Kind m_kind;
};

// Watches one widget for the pointer entering and leaving it and reports
// the area's user info, the way a tracking area does. The watcher belongs
// to the widget it watches.
class TrackingArea final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const TrackingArea *area)>;
    TrackingArea(QWidget *watched, QVariantMap userInfo, Handler entered, Handler exited);
    const QVariantMap &userInfo() const { return m_userInfo; }
    QWidget *watched() const { return m_watched; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QPointer<QWidget> m_watched;
    QVariantMap m_userInfo;
    Handler m_entered;
    Handler m_exited;
};

// The hover protocol of icon buttons. A tracking area over a view carries a
// user info dictionary, for buttons the single entry "btnName" -> the
// button's name; the handler hears every entering and leaving of the pointer
// with that dictionary. The area lives as long as the view or the owner,
// whichever goes first; a second area on the same view replaces the first.
using TrackingAreaHandler = std::function<void(const QVariantMap &userInfo, bool entered)>;
void addTrackingArea(QWidget *view, const QVariantMap &userInfo, QObject *owner, TrackingAreaHandler handler);
// The user info of a button's tracking area: {"btnName": name}.
QVariantMap buttonTrackingUserInfo(const QString &buttonName);
// The button name a tracking event carries: the value of the user info's
// first entry when it is a text; nothing otherwise.
std::optional<QString> trackedButtonName(const QVariantMap &userInfo);

} // namespace vtt
