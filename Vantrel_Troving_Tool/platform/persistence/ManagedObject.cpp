/*
 * Holds the values of one object and changes them so that relationships stay two-sided and the
 * context hears of each change. Reads and writes turn a key into a property index and use the slot
 * at that index. Attribute and relationship writes end in setProperty, which compares the new
 * value with the old, refreshes the updated flag and notifies the context. Relationships are
 * stored as ObjectIDs and resolved through the context on each access, so following one may read
 * the store. A process-wide registry of factories decides which class the context creates for an
 * entity.
 */
#include "platform/persistence/ManagedObject.h"

#include <QHash>
#include <mutex>

#include "platform/persistence/ObjectContextImpl.h"

namespace vtt::persistence {

// --- entity classes ---------------------------------------------------------

namespace {

// Shared by all contexts, which run on their own queues, so the map is touched only with the mutex
// held.
struct ClassRegistry {
    std::mutex mutex;
    QHash<QString, ManagedObject::Factory> factories;
};

ClassRegistry &classRegistry()
{
    // Built on first use, so registerClass() also works when called while other static objects are
    // being initialized.
    static ClassRegistry registry;
    return registry;
}

} // namespace

void ManagedObject::registerClass(const QString &entityName, Factory factory)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard lock(r.mutex);
    // A second registration for the same entity replaces the first; objects already created keep
    // their class.
    r.factories.insert(entityName, std::move(factory));
}

// A new object of the entity's registered class (or the plain one).
ManagedObjectPtr ObjectContext::Impl::create(const EntityDescription &entity, const ObjectID &id)
{
    // The factory is copied out under the lock and run after it is released. Run inside, a factory
    // that itself calls registerClass() would deadlock on the mutex.
    ManagedObject::Factory factory;
    {
        ClassRegistry &r = classRegistry();
        std::lock_guard lock(r.mutex);
        factory = r.factories.value(entity.name);
    }
    ManagedObjectPtr object = factory ? factory() : nullptr;
    // Reached when no class is registered and also when a factory returns null.
    if (!object)
        object = std::make_shared<ManagedObject>();
    // The value vectors are still empty here and the object is not in the registry yet; the caller
    // has to see to both.
    object->m_entity = &entity;
    object->m_id = id;
    object->m_context = self;
    return object;
}

// --- objects ----------------------------------------------------------------

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

QVariant ManagedObject::value(const QString &key) const
{
    if (!m_entity)
        return {};
    const int index = m_entity->propertyIndex(key);
    return index < 0 ? QVariant() : m_values[std::size_t(index)];
}

bool ManagedObject::setValue(const QString &key, const QVariant &value)
{
    if (!m_entity || !m_context || m_deleted)
        return false;
    const int index = m_entity->propertyIndex(key);
    if (index < 0)
        return false;
    if (m_entity->isRelationship(index)) {
        // An absent value clears the relationship; anything else must be exactly an ObjectID, and
        // one that neither the context nor the store knows is refused.
        if (isAbsent(value))
            return setObject(key, nullptr);
        if (value.metaType() != QMetaType::fromType<ObjectID>())
            return false;
        ManagedObjectPtr destination = m_context->existingObject(value.value<ObjectID>());
        return destination && setObject(key, destination);
    }
    const auto normalized = normalizedValue(m_entity->attribute(index).type, value);
    if (!normalized)
        return false;
    setProperty(index, *normalized);
    return true;
}

ManagedObjectPtr ManagedObject::object(const QString &relationship) const
{
    if (!m_entity || !m_context)
        return nullptr;
    const int index = m_entity->propertyIndex(relationship);
    if (index < 0 || !m_entity->isRelationship(index) || isAbsent(m_values[std::size_t(index)]))
        return nullptr;
    return m_context->existingObject(m_values[std::size_t(index)].value<ObjectID>());
}

bool ManagedObject::setObject(const QString &relationship, const ManagedObjectPtr &destination)
{
    if (!m_entity || !m_context || m_deleted)
        return false;
    const int index = m_entity->propertyIndex(relationship);
    if (index < 0 || !m_entity->isRelationship(index))
        return false;
    const RelationshipDescription &rel = m_entity->relationship(index);
    if (destination
        && (destination->m_context != m_context || destination->m_deleted
            || destination->m_entity->name != rel.destination))
        return false;
    const QVariant current = m_values[std::size_t(index)];
    const ObjectID currentId = isAbsent(current) ? ObjectID{} : current.value<ObjectID>();
    // Setting the destination it already has, or clearing an empty relationship, succeeds without
    // marking anything changed.
    if (destination ? currentId == destination->m_id : !currentId.isValid())
        return true;

    // Up to four objects change. If A points at X and B at Y, then A.setObject(rel, Y) clears X's
    // inverse and B's relationship, points Y back at A and finally points A at Y.
    if (!rel.inverse.isEmpty()) {
        // The old destination no longer points back here.
        if (currentId.isValid()) {
            if (ManagedObjectPtr old = m_context->existingObject(currentId)) {
                const int inverse = old->m_entity->propertyIndex(rel.inverse);
                const QVariant back = old->m_values[std::size_t(inverse)];
                // The old destination is cleared only if it still points here; otherwise a link it
                // has to another object would be lost.
                if (!isAbsent(back) && back.value<ObjectID>() == m_id && !old->m_deleted)
                    old->setProperty(inverse, QVariant());
            }
        }
        if (destination) {
            // Whatever the new destination pointed at lets go of it.
            const int inverse = destination->m_entity->propertyIndex(rel.inverse);
            const QVariant back = destination->m_values[std::size_t(inverse)];
            if (!isAbsent(back) && back.value<ObjectID>() != m_id) {
                if (ManagedObjectPtr previous = m_context->existingObject(back.value<ObjectID>())) {
                    // The same index is used on the previous owner, which relies on it being of
                    // this object's entity.
                    if (!previous->m_deleted)
                        previous->setProperty(index, QVariant());
                }
            }
            destination->setProperty(inverse, QVariant::fromValue(m_id));
        }
    }
    setProperty(index, destination ? QVariant::fromValue(destination->m_id) : QVariant());
    return true;
}

void ManagedObject::setProperty(int index, const QVariant &value)
{
    QVariant &slot = m_values[std::size_t(index)];
    // Equality alone does not skip the write: both values must also agree on being absent.
    if (slot == value && isAbsent(slot) == isAbsent(value))
        return;
    slot = value;
    // The flag is refreshed before noteChanged, so the context sees the object's new state.
    updateChangedFlag();
    if (m_context)
        m_context->d->noteChanged(*this);
}

void ManagedObject::updateChangedFlag()
{
    // Compares with the committed values, so undoing a change by hand clears the flag: committed
    // 5, set to 7 gives true, set back to 5 gives false. Inserted and deleted objects never count
    // as updated.
    m_updated = !m_inserted && !m_deleted && m_values != m_committed;
}

namespace {

// The values of the properties that `include` accepts (by property index),
// keyed by property name; empty without an entity.
template <typename Include>
QVariantMap valuesByName(const EntityDescription *entity, const std::vector<QVariant> &values, Include include)
{
    QVariantMap map;
    if (!entity)
        return map;
    // Expects one slot per property in `values`, which holds once the context has sized the
    // vectors.
    for (int p = 0; p < entity->propertyCount(); ++p) {
        if (include(p))
            map.insert(entity->propertyName(p), values[std::size_t(p)]);
    }
    return map;
}

bool everyProperty(int)
{
    return true;
}

} // namespace

QVariantMap ManagedObject::values() const
{
    return valuesByName(m_entity, m_values, everyProperty);
}

QVariantMap ManagedObject::committedValues() const
{
    return valuesByName(m_entity, m_committed, everyProperty);
}

QVariantMap ManagedObject::changedValues() const
{
    return valuesByName(m_entity, m_values, [this](int p) {
        // A new object has no saved values to differ from, so all its properties are reported,
        // absent ones included.
        return m_inserted || m_values[std::size_t(p)] != m_committed[std::size_t(p)];
    });
}

} // namespace vtt::persistence
