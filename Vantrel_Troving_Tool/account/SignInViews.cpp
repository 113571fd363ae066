#include "account/SignInViews.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

QWidget *makeSignInRoot(int width, int height)
{
    auto *root = new QWidget;
    root->setFixedSize(width, height);
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    return root;
}

void nestField(QLineEdit *field, LayerView *container, LayerView *background, const SignInFieldColors &colors)
{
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
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("background: transparent;"));
    field->setFont(appFont(QStringLiteral("IBMPlexSans-Regular"), 14));
    setTextColor(field, kSignInFieldText);
}

void setUpAccentButton(RoundedColoredButton *button, const QString &title)
{
    button->bgColor = kSignInAccent;
    button->disableColor = kSignInAccent;
    button->setText(title);
    button->applyAppearance();
}

void applyFieldErrorLook(QLineEdit *field, LayerView *container, LayerView *background,
                         const SignInFieldColors &colors)
{
    setTextColor(field, kSignInErrorText);
    container->setBorderColor(kSignInErrorText);
    container->setBackgroundColor(colors.errorBackgroundColor);
    background->setBackgroundColor(colors.defaultBackgroundColor);
}

} // namespace vtt
