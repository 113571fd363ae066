#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vtt {

class LayerView;
class ProgressIndicator;
class RoundedColoredButton;

// The colours the sign-in forms give their field boxes.
struct SignInFieldColors {
    const QColor defaultBorderColor = QColor::fromRgbF(125 / 255.0, 130 / 255.0, 156 / 255.0, 0.3);
    const QColor selectedBorderColor = QColor(0, 147, 255);
    const QColor defaultBackgroundColor = Qt::transparent;
    const QColor selectedBackgroundColor = QColor::fromRgbF(0, 147 / 255.0, 1, 0.2);
    const QColor errorBackgroundColor = QColor::fromRgbF(1, 54 / 255.0, 46 / 255.0, 0.1);
};

inline const QColor kSignInAccent(0, 147, 255);
inline const QColor kSignInFieldText(15, 15, 15);
inline const QColor kSignInErrorText(198, 58, 66);

// The loading overlay of the sign-in screens: a spinner, or a network
// issue with a go-back button.
struct LoadingOverlay {
    LayerView *loadingView = nullptr;
    ProgressIndicator *spinner = nullptr;
    QLabel *networkIssueLabel = nullptr;
    QPushButton *goBackButton = nullptr;

    void build(QWidget *root);
    void setUp();
    void fit(const QRect &bounds);
    void start();
    void stop();
    // Shows the issue over the overlay; the label keeps its text without one.
    void showNetworkIssue(const std::optional<QString> &text);
};

// The white, fixed-size root view of a sign-in screen in the popover.
QWidget *makeSignInRoot(int width, int height);
// A field in its border box (white, border 1, radius 6) inside the view
// that shows focus (radius 6).
void nestField(QLineEdit *field, LayerView *container, LayerView *background, const SignInFieldColors &colors);
// The primary button: accent background (also when disabled) and the title.
void setUpAccentButton(RoundedColoredButton *button, const QString &title);
// Shows the message (empty without one) in the field's error label and gives
// the field the error look: red text and border, tinted box, no focus tint.
void showFieldError(QLabel *label, const std::optional<QString> &message, QLineEdit *field, LayerView *container,
                    LayerView *background, const SignInFieldColors &colors);

} // namespace vtt
