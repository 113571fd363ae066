#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vtt {

// How one delivery of an exported file ended.
struct DeliveryOutcome {
    enum class Kind { written, failed, cancelled };
    Kind kind = Kind::written;
    QString filePath;     // the written file (written)
    QString failure;      // why nothing was written (failed)
};

// Puts the bytes of an exported file where the user gets them.
class DocumentDelivering {
public:
    using Completion = std::function<void(const DeliveryOutcome &)>;
    virtual ~DocumentDelivering() = default;
    // `baseName` is made from item data: only its safe single-name form is
    // used. The optional completion hears the outcome on the main thread.
    virtual void deliver(const QByteArray &data, const QString &baseName, const QString &extension,
                         Completion completion = {}) = 0;
};

// Writes the file into a fixed folder (atomically, never over another file:
// a taken name gets " (2)", " (3)" ... before its extension) and, when asked,
// opens it in the desktop's default application.
class FixedPathDeliverer final : public DocumentDelivering {
public:
    FixedPathDeliverer(QString directory, bool opensAfterWrite)
        : directory(std::move(directory)), opensAfterWrite(opensAfterWrite)
    {
    }
    void deliver(const QByteArray &data, const QString &baseName, const QString &extension,
                 Completion completion = {}) override;

    const QString directory;
    const bool opensAfterWrite;
};

// Asks for the place in a save panel (proposing the base name with its
// extension) and writes the file there. The panel itself asks before a file
// is replaced; when the user's name lacks the extension it is appended, and
// should that name be taken a free one is used instead.
class SavePanelDeliverer final : public DocumentDelivering {
public:
    explicit SavePanelDeliverer(bool opensAfterWrite) : opensAfterWrite(opensAfterWrite) {}
    // The panel opens in the folder of the last file saved through it, at
    // first in the user's Downloads folder.
    void deliver(const QByteArray &data, const QString &baseName, const QString &extension,
                 Completion completion = {}) override;

    const bool opensAfterWrite;

private:
    std::shared_ptr<QString> m_lastFolder = std::make_shared<QString>();
};

// The first free path for `fileName` in `directory`: the name itself, else
// "stem (n).ext" for n = 2, 3, ...
QString freeFilePath(const QString &directory, const QString &fileName);

} // namespace vtt
