#pragma once

#include <QImage>
#include <QString>

namespace vtt {

// The desktop's general pasteboard (Qt's clipboard). Main thread only; each
// write replaces what the pasteboard held.
class Pasteboard {
public:
    static Pasteboard &general();

    void writeImage(const QImage &image);
    void writeString(const QString &text);
    QImage image() const;
    QString string() const;

private:
    Pasteboard() = default;
};

} // namespace vtt
