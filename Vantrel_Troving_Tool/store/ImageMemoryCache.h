#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <optional>

namespace vtt {

// Images in memory under their cache keys, within a byte budget: when an
// insertion goes over it, the least recently used images leave first (the
// image just inserted always stays). Not thread-safe.
class ImageMemoryCache {
public:
    static constexpr qsizetype kDefaultByteLimit = 16 * 1024 * 1024;

    explicit ImageMemoryCache(qsizetype byteLimit = kDefaultByteLimit) : m_byteLimit(byteLimit) {}

    // The image, now the most recently used one.
    std::optional<QImage> find(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    void remove(const QString &key);
    void clear();

    qsizetype count() const { return m_entries.size(); }
    qsizetype totalBytes() const { return m_totalBytes; }
    qsizetype byteLimit() const { return m_byteLimit; }
    void setByteLimit(qsizetype limit);

private:
    struct Entry {
        QImage image;
        std::list<QString>::iterator use;
    };
    void evict(const QString &keep);

    qsizetype m_byteLimit;
    qsizetype m_totalBytes = 0;
    mutable std::list<QString> m_uses; // most recent first
    mutable QHash<QString, Entry> m_entries;
};

} // namespace vtt
