#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>

namespace vtt::persistence {

// The identity of one object: its entity and its row number in the store.
// Row numbers are handed out by the coordinator when an object is inserted,
// so an id stays the same before and after the object is first saved.
struct ObjectID {
    QString entity;
    qint64 primaryKey = 0;

    bool isValid() const { return primaryKey > 0 && !entity.isEmpty(); }
    // "x-vtt-object:///<Entity>/p<key>"
    QString uriString() const;
    static std::optional<ObjectID> fromUriString(const QString &uri);

    bool operator==(const ObjectID &o) const { return primaryKey == o.primaryKey && entity == o.entity; }
    bool operator!=(const ObjectID &o) const { return !(*this == o); }
    bool operator<(const ObjectID &o) const
    {
        return entity == o.entity ? primaryKey < o.primaryKey : entity < o.entity;
    }
};

inline size_t qHash(const ObjectID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.entity, id.primaryKey);
}

struct ObjectIDHash {
    size_t operator()(const ObjectID &id) const { return qHash(id); }
};

} // namespace vtt::persistence

Q_DECLARE_METATYPE(vtt::persistence::ObjectID)
