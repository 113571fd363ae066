/*
 * Supplies the parts the sign-in screens share: the white root, the nested field box with its
 * error look, the accent button and the loading overlay. The overlay has an order of calls: build
 * creates its widgets, setUp styles them, fit places them over the screen, and start, stop and
 * showNetworkIssue then switch what is visible. Neither build nor setUp hides anything; stop does
 * that.
 */
#include "account/SignInViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ProgressIndicator.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"
#include "ui/TintColor.h"
#include "ui/Fonts.h"

namespace vtt {

void LoadingOverlay::build(QWidget *root)
{
    // Root owns the overlay through Qt's parent chain, and the struct only points to it, so the
    // pointers must not be used once root is deleted.
    loadingView = new LayerView(root);
    auto *column = new QVBoxLayout(loadingView);
    column->setContentsMargins(28, 0, 28, 0);
    column->addStretch();
    spinner = new ProgressIndicator(loadingView);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    networkIssueLabel = makeLabel(QStringLiteral("There seems to be a connection issue. Please go back and try again."),
                                  16, kSignInFieldText, loadingView);
    networkIssueLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(networkIssueLabel);
    goBackButton = makeTextButton(QStringLiteral("Go Back"), 16, kSignInAccent, loadingView);
    column->addWidget(goBackButton, 0, Qt::AlignHCenter);
    column->addStretch();
}

void LoadingOverlay::setUp()
{
    loadingView->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.9));
    spinner->setStyle(ProgressIndicator::Style::spinning);
    spinner->setControlSize(ProgressIndicator::ControlSize::regular);
    applyTintColor(kSignInAccent, spinner);
    spinner->startAnimation();
}

void LoadingOverlay::fit(const QRect &bounds)
{
    // The overlay is in no layout of root's, so it keeps its old size until fit is called again
    // with new bounds.
    loadingView->setGeometry(bounds);
    loadingView->raise();
}

void LoadingOverlay::start()
{
    spinner->setVisible(true);
    spinner->startAnimation();
    loadingView->setVisible(true);
    loadingView->raise();
    // Clears an issue left from an earlier attempt, so that only the spinner shows.
    networkIssueLabel->setVisible(false);
    goBackButton->setVisible(false);
}

void LoadingOverlay::stop()
{
    spinner->setVisible(false);
    spinner->stopAnimation();
    loadingView->setVisible(false);
    networkIssueLabel->setVisible(false);
    goBackButton->setVisible(false);
}

void LoadingOverlay::showNetworkIssue(const std::optional<QString> &text)
{
    spinner->setVisible(true);
    loadingView->setVisible(true);
    // Raised so that the issue and its button lie above sibling views that were created or raised
    // later.
    loadingView->raise();
    networkIssueLabel->setVisible(true);
    goBackButton->setVisible(true);
    if (text)
        networkIssueLabel->setText(*text);
}

QWidget *makeSignInRoot(int width, int height)
{
    auto *root = new QWidget;
    root->setFixedSize(width, height);
    // Lets Qt paint the palette's Window colour even when root sits inside another widget; a child
    // would otherwise show its parent's background instead of the white set below.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    return root;
}

void nestField(QLineEdit *field, LayerView *container, LayerView *background, const SignInFieldColors &colors)
{
    // The nesting runs background, container, field, and each addWidget also makes the outer view
    // the parent. The 3-pixel margin leaves a ring around the box for the focus tint: a 40-pixel
    // container needs a background 46 pixels high.
    auto *backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(3, 3, 3, 3);
    backgroundLayout->addWidget(container);
    auto *containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(10, 0, 10, 0);
    containerLayout->addWidget(field);
    container->setFixedHeight(40);
    container->setBackgroundColor(Qt::white);
    container->setBorderWidth(1);
    container->setBorderColor(colors.defaultBorderColor);
    container->setCornerRadius(6);
    background->setCornerRadius(6);
    // The field draws neither frame nor background of its own, so the container's border and
    // colour, which showFieldError changes, remain visible around and behind the text.
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("background: transparent;"));
    field->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    setTextColor(field, kSignInFieldText);
}

void setUpAccentButton(RoundedColoredButton *button, const QString &title)
{
    button->bgColor = kSignInAccent;
    button->disableColor = kSignInAccent;
    button->setText(title);
    // Comes after the colours and title, since the colours are plain members whose assignment
    // alone does not ask the button to update.
    button->applyAppearance();
}

void showFieldError(QLabel *label, const std::optional<QString> &message, QLineEdit *field, LayerView *container,
                    LayerView *background, const SignInFieldColors &colors)
{
    label->setText(message.value_or(QString()));
    // The label appears and the field turns red even without a message, so calling this always
    // marks the field as wrong.
    label->setVisible(true);
    setTextColor(field, kSignInErrorText);
    container->setBorderColor(kSignInErrorText);
    container->setBackgroundColor(colors.errorBackgroundColor);
    background->setBackgroundColor(colors.defaultBackgroundColor);
}

} // namespace vtt
