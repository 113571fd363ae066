/*
 * Formats one console line and writes it to a stream. line does the filtering and returns an empty
 * array for "print nothing", which logTo takes as its signal to leave the stream alone.
 */
#include "foundation/AppLogger.h"

#include <QMetaType>

namespace vtt {

QString AppLogger::Category::name() const
{
    // Matches single values, so a combination such as 3 (WEBVIEW and FORMATS) has no name.
    switch (rawValue) {
    case 1: return QStringLiteral("WEBVIEW");
    case 2: return QStringLiteral("FORMATS");
    case 4: return QStringLiteral("EDITOR");
    case 8: return QStringLiteral("TROV-STORAGE");
    case 16: return QStringLiteral("SYNCHRONIZATION");
    case 32: return QStringLiteral("RECOGNITION");
    case 128: return QStringLiteral("MISC");
    case 256: return QStringLiteral("EVENTS");
    case 512: return QStringLiteral("LIFECYCLE");
    case 1024: return QStringLiteral("UPDATE");
    case 2048: return QStringLiteral("SHARING");
    case 4096: return QStringLiteral("MENU");
    case 8192: return QStringLiteral("ACCOUNT");
    case 16384: return QStringLiteral("NAVIGATION");
    case 32768: return QStringLiteral("RESULT");
    case 65536: return QStringLiteral("PERFORMANCE");
    case 131072: return QStringLiteral("IMAGE-STORAGE");
    case 262144: return QStringLiteral("SEARCH");
    case 524288: return QStringLiteral("PDF");
    case 1048576: return QStringLiteral("DEBUGGING");
    default: return {};
    }
}

QByteArray AppLogger::line(Category enabledSet, const QVariantList &items, Category category)
{
    // All bits must be enabled: with 128 enabled, 384 (128 and 256) is dropped. A category of 0
    // has no bit to miss and passes.
    if (!enabledSet.contains(category) || items.isEmpty())
        return {};
    const QVariant &first = items.first();
    // Tests the exact type, so a number is not converted but suppresses the line.
    if (first.metaType().id() != QMetaType::QString)
        return {};
    QByteArray out("TROVLOGGER---");
    out += category.name().toUtf8();
    out += ":   ";
    out += first.toString().toUtf8();
    out += '\n';
    return out;
}

void AppLogger::logTo(std::FILE *stream, Category enabledSet, const QVariantList &items,
                      Category category)
{
    const QByteArray text = line(enabledSet, items, category);
    if (text.isEmpty() || !stream)
        return;
    // One locked write per line; the flush keeps the console current.
    flockfile(stream);
    // The stream lock is recursive, so these calls can take it again on this thread without
    // blocking.
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fflush(stream);
    funlockfile(stream);
}

} // namespace vtt
