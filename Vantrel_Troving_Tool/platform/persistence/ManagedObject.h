#pragma once

#include "platform/persistence/ObjectID.h"
#include "platform/persistence/ObjectModel.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace vtt::persistence {

class ObjectContext;

// One object of an entity, living in one context. It is used only on its
// context's queue (inside perform blocks); what crosses queues are its
// values and its ObjectID, never the object.
//
// Entities can be given a class of their own (derived from ManagedObject)
// with registerClass(); the context then creates objects of that class, and
// its awakeFromInsert() runs once for each newly inserted object.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject();
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    using Factory = std::function<std::shared_ptr<ManagedObject>()>;
    static void registerClass(const QString &entityName, Factory factory);
    template <typename T>
    static void registerClass(const QString &entityName)
    {
        registerClass(entityName, [] { return std::make_shared<T>(); });
    }

    const ObjectID &objectID() const { return m_id; }
    const EntityDescription &entity() const { return *m_entity; }
    // The owning context; null once the object's deletion is saved or
    // merged, or its context was reset.
    ObjectContext *context() const { return m_context; }

    // The current value of an attribute (invalid when absent) or of a
    // relationship (its ObjectID, invalid when empty).
    QVariant value(const QString &key) const;
    // Sets an attribute, converting the value to the attribute's type, or a
    // relationship (given an ObjectID or an invalid QVariant). Returns false
    // for an unknown key, a value that does not convert, or an object that is
    // deleted or has no context.
    bool setValue(const QString &key, const QVariant &value);

    // The object at the end of a to-one relationship, or null.
    std::shared_ptr<ManagedObject> object(const QString &relationship) const;
    // Sets a to-one relationship and keeps its inverse consistent: the new
    // destination points back at this object, and whatever pointed at either
    // of them before lets go.
    bool setObject(const QString &relationship, const std::shared_ptr<ManagedObject> &destination);

    bool isInserted() const { return m_inserted; }
    bool isDeleted() const { return m_deleted; }
    bool isUpdated() const { return m_updated; }
    bool hasChanges() const { return m_inserted || m_deleted || m_updated; }

    // Current, last saved (or fetched) and changed values by key.
    QVariantMap values() const;
    QVariantMap committedValues() const;
    QVariantMap changedValues() const;
    // Current values in property order.
    const std::vector<QVariant> &propertyValues() const { return m_values; }

protected:
    // Runs once when the object is inserted (not when it is fetched).
    virtual void awakeFromInsert() {}

private:
    friend class ObjectContext;
    void setProperty(int index, const QVariant &value);
    void updateChangedFlag();

    const EntityDescription *m_entity = nullptr;
    ObjectID m_id;
    ObjectContext *m_context = nullptr;
    std::vector<QVariant> m_values;
    std::vector<QVariant> m_committed;
    qint64 m_version = 0; // of the committed values, as the store counts writes
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_updated = false;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;
using ObjectList = std::vector<ManagedObjectPtr>;

} // namespace vtt::persistence
