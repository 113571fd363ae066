#pragma once

#include <QString>
#include <QValidator>

namespace vtt {

// The input filter of the resolution field: while the user types, the field
// holds nothing or a decimal integer (an optional single "+" or "-" and ASCII
// digits) of at most four characters, the sign included. A refused edit is
// simply not made; nothing is shown. Range checks are the field owner's.
class DPIValueFormatter : public QValidator {
    Q_OBJECT
public:
    explicit DPIValueFormatter(QObject *parent = nullptr);

    // Whether the field may hold this text after an edit.
    static bool isPartialStringValid(const QString &text);

    State validate(QString &input, int &pos) const override;
};

} // namespace vtt
