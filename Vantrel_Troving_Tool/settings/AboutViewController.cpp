/*
 * Builds the about window and fills its labels from the bundle's Info values and string table. The
 * work is split in two: loadView creates empty labels inside a fresh view, and viewDidLoad sets
 * their texts and fonts, so the view has to exist before viewDidLoad runs. The window controller's
 * constructor installs this content first, hands a top-level widget to the base class, and only
 * then measures it, because the height depends on the content.
 */
#include "settings/AboutViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/Bundle.h"
#include "platform/Images.h"
#include "platform/ScreenPlaces.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

QString aboutText(const QString &key) { return Bundle::main().localizedString(key); }

// An Info value as a string; empty when missing or of another type.
QString infoString(const QString &key)
{
    // The type is tested instead of converting, since QVariant would otherwise turn a number such
    // as 12 into the text "12".
    const QVariant value = Bundle::main().infoValue(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Word wrap makes a label's height depend on its width, which the window's constructor relies on
// when it asks for heightForWidth. Mouse selection lets the user copy a text such as the version.
QLabel *makeLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

AboutViewController::AboutViewController(QObject *parent) : ViewController(parent) {}

QWidget *AboutViewController::loadView()
{
    // The labels are children of this view and are destroyed with it; the QPointer members then
    // become null instead of dangling.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("AboutView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(28, 22, 28, 18);
    layout->setSpacing(6);
    auto *icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Images::named(QStringLiteral("StatusBarButtonImage2")).pixmap(QSize(48, 48)));
    layout->addWidget(icon);
    m_appNameLabel = makeLabel(QStringLiteral("appNameLabel"), view);
    m_versionLabel = makeLabel(QStringLiteral("versionLabel"), view);
    m_quoteLabel = makeLabel(QStringLiteral("quoteLabel"), view);
    m_quote2Label = makeLabel(QStringLiteral("quote2Label"), view);
    m_authorLabel = makeLabel(QStringLiteral("authorLabel"), view);
    m_copyrightsLabel = makeLabel(QStringLiteral("copyrightsLabel"), view);
    layout->addWidget(m_appNameLabel);
    layout->addWidget(m_versionLabel);
    layout->addSpacing(10);
    layout->addWidget(m_quoteLabel);
    layout->addWidget(m_quote2Label);
    layout->addWidget(m_authorLabel);
    layout->addSpacing(10);
    layout->addWidget(m_copyrightsLabel);
    // The second quotation line is always empty; it takes no room.
    m_quote2Label->setVisible(false);
    return view;
}

void AboutViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    const QString copyright = infoString(QStringLiteral("NSHumanReadableCopyright"));
    const QString name = infoString(QStringLiteral("CFBundleName"));
    const QString version = infoString(QStringLiteral("CFBundleShortVersionString"));
    const QString build = infoString(QStringLiteral("CFBundleVersion"));
    // With version 2.1 and build 45 this ends in "2.1 (45)". A missing value counts as an empty
    // string, so the space and the parentheses stay.
    m_versionLabel->setText(aboutText(QStringLiteral("about.version")) + QLatin1Char(' ') + version + QStringLiteral(" (") +
                            build + QLatin1Char(')'));
    m_copyrightsLabel->setText(copyright);
    m_appNameLabel->setText(name);
    // The two parts are joined without a separator, so a space or line break between them has to
    // come from the strings.
    m_quoteLabel->setText(aboutText(QStringLiteral("about.quotes.first")) + aboutText(QStringLiteral("about.quotes.second")));
    m_quote2Label->setText(QString());
    m_authorLabel->setText(aboutText(QStringLiteral("about.author")));
    m_versionLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
    m_appNameLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 15));
    m_authorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_quoteLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_quote2Label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_copyrightsLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 11));
}

AboutWindowController::AboutWindowController(QObject *parent) : WindowController(parent)
{
    setContentViewController(std::make_unique<AboutViewController>());
    // CustomizeWindowHint drops the default set of title bar buttons, so the close button is the
    // only one asked for.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("AboutWindow"));
    // Kept within a screen when it shows and when the screens change.
    new ScreenKeeper(window);
    window->setWindowTitle(aboutText(QStringLiteral("menu.statusbar.about.title")));
    setWindow(window);
    // As wide as the quotation needs at most, as tall as the texts at that width.
    constexpr int width = 340;
    const int height = window->hasHeightForWidth() ? window->heightForWidth(width) : window->sizeHint().height();
    // A measured height of 180 gives a window of 340 by 200, one of 260 gives 340 by 260. The size
    // is fixed here once; a text that grows later does not enlarge the window.
    window->setFixedSize(width, std::max(height, 200));
}

AboutViewController *AboutWindowController::about() const
{
    // The cast gives null when the content controller is absent or of another type.
    return qobject_cast<AboutViewController *>(contentViewController());
}

} // namespace vtt
