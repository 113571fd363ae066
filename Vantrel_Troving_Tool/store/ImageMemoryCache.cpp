/*
 * Holds a hash from key to image beside a list of keys in order of use, and each hash entry keeps
 * the iterator of its own list node. The two must change together, with the byte total following
 * the hash.
 */
#include "store/ImageMemoryCache.h"

namespace vtt {

std::optional<QImage> ImageMemoryCache::find(const QString &key) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    return it->image;
}

void ImageMemoryCache::insert(const QString &key, const QImage &image)
{
    remove(key);
    m_uses.push_front(key);
    m_entries.insert(key, Entry{image, m_uses.begin()});
    m_totalBytes += image.sizeInBytes();
    evict(key);
}

void ImageMemoryCache::remove(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_totalBytes -= it->image.sizeInBytes();
    m_uses.erase(it->use);
    m_entries.erase(it);
}

void ImageMemoryCache::clear()
{
    m_entries.clear();
    m_uses.clear();
    m_totalBytes = 0;
}

void ImageMemoryCache::setByteLimit(qsizetype limit)
{
    m_byteLimit = limit;
    evict(QString());
}

void ImageMemoryCache::evict(const QString &keep)
{
    // Stops at the kept key even over the limit: with a limit of 10, a single 30-byte image just
    // inserted stays.
    while (m_totalBytes > m_byteLimit && !m_uses.empty() && m_uses.back() != keep)
        remove(m_uses.back());
}

} // namespace vtt
