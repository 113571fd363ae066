#pragma once

#include "platform/Result.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace vtt::persistence {

// Value types an attribute can hold. In memory: bool, qlonglong, double,
// QString, QDateTime (UTC, millisecond precision) and QByteArray; an absent
// value is an invalid QVariant.
enum class AttributeType { Boolean, Integer, Double, String, Date, Binary };

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

QString attributeTypeName(AttributeType type);
QString deleteRuleName(DeleteRule rule);

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;
    bool optional = true;
    QVariant defaultValue; // normalised to `type`; invalid when there is none
};

// A to-one relationship. Both sides of a relationship with an inverse keep a
// column of their own; contexts keep the two sides consistent.
struct RelationshipDescription {
    QString name;
    QString destination;
    QString inverse;     // empty when the relationship has no inverse
    DeleteRule deleteRule = DeleteRule::Nullify;
    bool optional = true;
};

struct IndexDescription {
    QString name;
    std::vector<QString> attributes;
    bool unique = false;
};

// One entity. Properties (attributes first, then relationships) are numbered;
// objects keep their values in a vector in that order.
class EntityDescription {
public:
    QString name;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationshipDescription> relationships;
    std::vector<IndexDescription> indexes;

    int propertyCount() const { return int(attributes.size() + relationships.size()); }
    // Index of the attribute or relationship named `key`, or -1.
    int propertyIndex(const QString &key) const;
    bool isRelationship(int propertyIndex) const { return propertyIndex >= int(attributes.size()); }
    const AttributeDescription &attribute(int propertyIndex) const { return attributes[std::size_t(propertyIndex)]; }
    const RelationshipDescription &relationship(int propertyIndex) const
    {
        return relationships[std::size_t(propertyIndex) - attributes.size()];
    }
    QString propertyName(int propertyIndex) const;
};

// The object model: a named, versioned set of entities.
//
// On disk it is JSON. A model resource is either one model file or a folder
// ("<Name>.momd") holding one file per model version plus "VersionInfo.json"
// naming the current one: {"currentVersion": "<Name> 2"} selects
// "<Name> 2.json". A model file looks like:
//
//   {"name": "Store", "version": 2, "entities": [
//     {"name": "Item",
//      "attributes": [{"name": "created", "type": "date"},
//                     {"name": "done", "type": "boolean", "default": false,
//                      "optional": true}],
//      "relationships": [{"name": "note", "destination": "Note",
//                         "inverse": "item", "deleteRule": "cascade"}],
//      "indexes": [{"name": "byCreated", "attributes": ["created"],
//                   "unique": false}]}]}
//
// Types: "boolean", "integer", "double", "string", "date" (defaults as ISO
// 8601 text), "binary" (defaults as base64). Delete rules: "nullify"
// (default), "cascade", "deny", "noAction". Names are identifiers
// ([A-Za-z_][A-Za-z0-9_]*) not starting with "Z_", which the store reserves.
class ObjectModel {
public:
    // Reads a model file or a model folder.
    static Result<std::shared_ptr<const ObjectModel>> load(const QString &path);
    static Result<std::shared_ptr<const ObjectModel>> fromJson(const QJsonObject &json);

    const QString &name() const { return m_name; }
    int version() const { return m_version; }
    const std::vector<EntityDescription> &entities() const { return m_entities; }
    const EntityDescription *entity(const QString &name) const;

    // The stored form of the schema: what a store must hold for this model
    // (entities, attribute types, relationships, indexes).
    QJsonObject schemaJson() const;

private:
    QString m_name;
    int m_version = 1;
    std::vector<EntityDescription> m_entities;
};

// Converts a value to the in-memory form of an attribute type. Returns
// nullopt when the value cannot be converted; an absent (invalid or null)
// value stays absent.
std::optional<QVariant> normalizedValue(AttributeType type, const QVariant &value);

bool isAbsent(const QVariant &value);

} // namespace vtt::persistence
