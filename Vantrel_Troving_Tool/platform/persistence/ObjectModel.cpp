/*
 * Builds a checked, read-only model of entities from JSON, writes its schema back as JSON, and
 * brings attribute values into one standard form per type. load() finds the right file and passes
 * its content to fromJson(), which reads entity by entity and then checks the relationships across
 * all of them. The first problem ends the reading with a ModelInvalid error, to which load() adds
 * the file's path. Attributes and relationships of an entity share one range of property indexes,
 * attributes first, and the lookups here depend on that order.
 */
#include "platform/persistence/ObjectModel.h"

#include "platform/persistence/PersistenceError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace vtt::persistence {

namespace {

Error modelError(const QString &description, QVariantMap userInfo = {})
{
    return persistenceError(PersistenceErrorCode::ModelInvalid, description, std::move(userInfo));
}

// Names are identifiers of ASCII letters, digits and underscores that do not start with a digit.
// The prefix "Z_" is kept back in either case: "z_key" is refused, while "Zone" is accepted.
bool isValidName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1String("Z_"), Qt::CaseInsensitive);
}

// Matches the exact lower-case names that attributeTypeName() gives. An unknown name gives no
// type, which fromJson() turns into an error.
std::optional<AttributeType> typeFromName(const QString &name)
{
    if (name == QLatin1String("boolean"))
        return AttributeType::Boolean;
    if (name == QLatin1String("integer"))
        return AttributeType::Integer;
    if (name == QLatin1String("double"))
        return AttributeType::Double;
    if (name == QLatin1String("string"))
        return AttributeType::String;
    if (name == QLatin1String("date"))
        return AttributeType::Date;
    if (name == QLatin1String("binary"))
        return AttributeType::Binary;
    return std::nullopt;
}

// A model may leave the delete rule out; the empty name then means nullify. An unknown name is
// kept apart from that and gives no rule.
std::optional<DeleteRule> ruleFromName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("nullify"))
        return DeleteRule::Nullify;
    if (name == QLatin1String("cascade"))
        return DeleteRule::Cascade;
    if (name == QLatin1String("deny"))
        return DeleteRule::Deny;
    if (name == QLatin1String("noAction"))
        return DeleteRule::NoAction;
    return std::nullopt;
}

// The result has two levels: no optional value means that the JSON does not fit the type, while an
// optional holding an invalid QVariant means that there is no default. A missing key and an
// explicit null both give the latter.
std::optional<QVariant> defaultFromJson(AttributeType type, const QJsonValue &json)
{
    if (json.isNull() || json.isUndefined())
        return QVariant();
    switch (type) {
    case AttributeType::Date: {
        if (!json.isString())
            return std::nullopt;
        QDateTime date = QDateTime::fromString(json.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            return std::nullopt;
        // Normalizing turns the date into UTC, so "2024-01-01T12:00:00+02:00" is held as 10:00
        // UTC, like a date set at run time that goes through the same function.
        return normalizedValue(type, date);
    }
    case AttributeType::Binary:
        if (!json.isString())
            return std::nullopt;
        return QVariant(QByteArray::fromBase64(json.toString().toLatin1()));
    case AttributeType::String:
        if (!json.isString())
            return std::nullopt;
        return QVariant(json.toString());
    case AttributeType::Boolean:
        if (!json.isBool())
            return std::nullopt;
        return QVariant(json.toBool());
    case AttributeType::Integer:
    case AttributeType::Double:
        if (!json.isDouble())
            return std::nullopt;
        // JSON has a single number type, so the check for whole numbers is left to
        // normalizedValue(): for an integer attribute 3.0 becomes 3, and 2.5 is refused.
        return normalizedValue(type, json.toDouble());
    }
    return std::nullopt;
}

// The counterpart of defaultFromJson(): each type is written in the form that function reads, and
// an absent default becomes null.
QJsonValue defaultToJson(AttributeType type, const QVariant &value)
{
    if (isAbsent(value))
        return QJsonValue::Null;
    switch (type) {
    case AttributeType::Date:
        // Converting to UTC first gives the same text for the same moment, whatever zone the value
        // carries.
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case AttributeType::Binary:
        return QString::fromLatin1(value.toByteArray().toBase64());
    case AttributeType::String:
        return value.toString();
    case AttributeType::Boolean:
        return value.toBool();
    case AttributeType::Integer:
        // Goes out as a double, the kind of number defaultFromJson() reads. Whole numbers up to
        // 2^53 are exact in it.
        return double(value.toLongLong());
    case AttributeType::Double:
        return value.toDouble();
    }
    return QJsonValue::Null;
}

} // namespace

// These names are part of the JSON format and must stay in step with typeFromName(), or a written
// schema could not be read again.
QString attributeTypeName(AttributeType type)
{
    switch (type) {
    case AttributeType::Boolean: return QStringLiteral("boolean");
    case AttributeType::Integer: return QStringLiteral("integer");
    case AttributeType::Double: return QStringLiteral("double");
    case AttributeType::String: return QStringLiteral("string");
    case AttributeType::Date: return QStringLiteral("date");
    case AttributeType::Binary: return QStringLiteral("binary");
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new type is not handled.
    return {};
}

// Must stay in step with ruleFromName() in the same way.
QString deleteRuleName(DeleteRule rule)
{
    switch (rule) {
    case DeleteRule::Nullify: return QStringLiteral("nullify");
    case DeleteRule::Cascade: return QStringLiteral("cascade");
    case DeleteRule::Deny: return QStringLiteral("deny");
    case DeleteRule::NoAction: return QStringLiteral("noAction");
    }
    return {};
}

// Covers both a QVariant without a type and a typed one that holds no value. An empty but non-null
// string is a value, so it satisfies a required attribute.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Gives each type one stored representation, so that values can be compared directly. No optional
// value means that the type cannot hold the input; an optional holding an invalid QVariant means
// that the value is absent. Callers have to tell the two apart.
std::optional<QVariant> normalizedValue(AttributeType type, const QVariant &value)
{
    if (isAbsent(value))
        return QVariant();
    const int id = value.metaType().id();
    // Qt has a separate meta type for each C++ integer type, so all of them are listed to accept
    // any width and sign.
    const bool isInteger = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong
        || id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort
        || id == QMetaType::Long || id == QMetaType::ULong || id == QMetaType::Char
        || id == QMetaType::SChar || id == QMetaType::UChar;
    const bool isFloat = id == QMetaType::Double || id == QMetaType::Float;
    const bool isBool = id == QMetaType::Bool;
    switch (type) {
    // Any number other than zero becomes true, so 2 and 0.5 both do. Text such as "true" is
    // refused.
    case AttributeType::Boolean:
        if (isBool || isInteger)
            return QVariant(value.toBool());
        if (isFloat)
            return QVariant(value.toDouble() != 0.0);
        return std::nullopt;
    case AttributeType::Integer:
        if (isBool || isInteger)
            return QVariant(value.toLongLong());
        if (isFloat) {
            const double d = value.toDouble();
            // Only whole numbers pass: 3.0 becomes 3, while 2.5, infinity and NaN are refused
            // rather than rounded.
            if (!std::isfinite(d) || std::trunc(d) != d)
                return std::nullopt;
            return QVariant(qlonglong(d));
        }
        return std::nullopt;
    // Booleans count as numbers here, so true becomes 1.0.
    case AttributeType::Double:
        if (isBool || isInteger || isFloat)
            return QVariant(value.toDouble());
        return std::nullopt;
    // Only a QString is taken. Numbers are not turned into text, just as text is not parsed for
    // the number types.
    case AttributeType::String:
        if (id == QMetaType::QString)
            return value;
        return std::nullopt;
    case AttributeType::Date: {
        if (id != QMetaType::QDateTime)
            return std::nullopt;
        const QDateTime date = value.toDateTime();
        // An invalid date counts as absent and not as a wrong type, so it clears the value.
        if (!date.isValid())
            return QVariant();
        // Rebuilt from the milliseconds since the epoch, which drops the original zone: 12:00 at
        // +02:00 and 10:00 UTC give the same stored value.
        return QVariant(QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC));
    }
    case AttributeType::Binary:
        if (id == QMetaType::QByteArray)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

// Relationships are numbered on from the last attribute: with three attributes, the second
// relationship has index 4. The result is also the value's position in an object, and -1 stands
// for an unknown key.
int EntityDescription::propertyIndex(const QString &key) const
{
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == key)
            return int(i);
    }
    for (std::size_t i = 0; i < relationships.size(); ++i) {
        if (relationships[i].name == key)
            return int(attributes.size() + i);
    }
    return -1;
}

// Expects an index of an existing property, so a -1 from propertyIndex() has to be ruled out
// first.
QString EntityDescription::propertyName(int index) const
{
    return isRelationship(index) ? relationship(index).name : attribute(index).name;
}

// The pointer leads into the model's own list, so it must not be used after the model is gone. An
// unknown name gives null.
const EntityDescription *ObjectModel::entity(const QString &name) const
{
    for (const EntityDescription &e : m_entities) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

// Takes either a model file or a folder of model versions. In a folder, VersionInfo.json names the
// current version; without it, the folder must hold exactly one JSON file.
Result<std::shared_ptr<const ObjectModel>> ObjectModel::load(const QString &path)
{
    using R = Result<std::shared_ptr<const ObjectModel>>;
    QFileInfo info(path);
    QString file = path;
    if (info.isDir()) {
        QDir dir(path);
        QFile versionInfo(dir.filePath(QStringLiteral("VersionInfo.json")));
        if (versionInfo.open(QIODevice::ReadOnly)) {
            const QJsonObject json = QJsonDocument::fromJson(versionInfo.readAll()).object();
            const QString current = json.value(QLatin1String("currentVersion")).toString();
            // The name becomes part of a file path, so one such as "../Other" is refused.
            // Unreadable JSON also ends here, since it yields an empty name.
            if (current.isEmpty() || current.contains(QLatin1Char('/')) || current.startsWith(QLatin1Char('.')))
                return R::failure(modelError(QStringLiteral("The model's version info names no current version"),
                                             {{QStringLiteral("path"), path}}));
            file = dir.filePath(current + QStringLiteral(".json"));
        } else {
            const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
            // With several files there is no telling which one is current, and with none there is
            // nothing to load.
            if (files.size() != 1)
                return R::failure(modelError(QStringLiteral("The model folder has no version info"),
                                             {{QStringLiteral("path"), path}}));
            file = dir.filePath(files.first());
        }
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return R::failure(modelError(QStringLiteral("The model file cannot be read"), {{QStringLiteral("path"), file}}));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return R::failure(modelError(QStringLiteral("The model file is not a JSON object: ") + parseError.errorString(),
                                     {{QStringLiteral("path"), file}}));
    R result = fromJson(doc.object());
    if (result.isFailure()) {
        // fromJson() knows nothing of files, so the path is added to a copy of its error here.
        Error e = result.error();
        e.userInfo.insert(QStringLiteral("path"), file);
        return R::failure(e);
    }
    return result;
}

// Fills a model that nobody else can see yet and hands it out as const only when all checks have
// passed, so a caller never gets a partly read one.
Result<std::shared_ptr<const ObjectModel>> ObjectModel::fromJson(const QJsonObject &json)
{
    using R = Result<std::shared_ptr<const ObjectModel>>;
    auto model = std::make_shared<ObjectModel>();
    model->m_name = json.value(QLatin1String("name")).toString();
    const QJsonValue version = json.value(QLatin1String("version"));
    // The version must be a whole number from 1 up: 2 passes, while 0, 2.5, the text "2" and a
    // missing version fail.
    if (!version.isDouble() || version.toDouble() < 1 || std::trunc(version.toDouble()) != version.toDouble())
        return R::failure(modelError(QStringLiteral("The model has no valid version number")));
    model->m_version = version.toInt();
    const QJsonArray entities = json.value(QLatin1String("entities")).toArray();
    if (entities.isEmpty())
        return R::failure(modelError(QStringLiteral("The model has no entities")));

    QSet<QString> entityNames;
    for (const QJsonValue &ev : entities) {
        const QJsonObject ej = ev.toObject();
        EntityDescription entity;
        entity.name = ej.value(QLatin1String("name")).toString();
        if (!isValidName(entity.name) || entityNames.contains(entity.name))
            return R::failure(modelError(QStringLiteral("Invalid or repeated entity name"),
                                         {{QStringLiteral("entity"), entity.name}}));
        entityNames.insert(entity.name);
        // One set serves attributes and relationships alike. propertyIndex() looks a name up in
        // both, so a relationship named like an attribute could never be found.
        QSet<QString> propertyNames;
        auto badProperty = [&](const QString &what, const QString &name) {
            return R::failure(modelError(what, {{QStringLiteral("entity"), entity.name}, {QStringLiteral("key"), name}}));
        };
        for (const QJsonValue &av : ej.value(QLatin1String("attributes")).toArray()) {
            const QJsonObject aj = av.toObject();
            AttributeDescription attribute;
            attribute.name = aj.value(QLatin1String("name")).toString();
            if (!isValidName(attribute.name) || propertyNames.contains(attribute.name))
                return badProperty(QStringLiteral("Invalid or repeated attribute name"), attribute.name);
            propertyNames.insert(attribute.name);
            const auto type = typeFromName(aj.value(QLatin1String("type")).toString());
            if (!type)
                return badProperty(QStringLiteral("Unknown attribute type"), attribute.name);
            attribute.type = *type;
            // Properties are optional unless the model says otherwise; save() insists on a value
            // only for the others.
            attribute.optional = aj.value(QLatin1String("optional")).toBool(true);
            const auto def = defaultFromJson(*type, aj.value(QLatin1String("default")));
            if (!def)
                return badProperty(QStringLiteral("Attribute default does not match its type"), attribute.name);
            attribute.defaultValue = *def;
            entity.attributes.push_back(attribute);
        }
        for (const QJsonValue &rv : ej.value(QLatin1String("relationships")).toArray()) {
            const QJsonObject rj = rv.toObject();
            RelationshipDescription relationship;
            relationship.name = rj.value(QLatin1String("name")).toString();
            if (!isValidName(relationship.name) || propertyNames.contains(relationship.name))
                return badProperty(QStringLiteral("Invalid or repeated relationship name"), relationship.name);
            propertyNames.insert(relationship.name);
            // A relationship has one slot among the object's values, which holds a single
            // ObjectID.
            if (rj.value(QLatin1String("toMany")).toBool(false))
                return badProperty(QStringLiteral("Only to-one relationships are supported"), relationship.name);
            relationship.destination = rj.value(QLatin1String("destination")).toString();
            relationship.inverse = rj.value(QLatin1String("inverse")).toString();
            relationship.optional = rj.value(QLatin1String("optional")).toBool(true);
            const auto rule = ruleFromName(rj.value(QLatin1String("deleteRule")).toString());
            if (!rule)
                return badProperty(QStringLiteral("Unknown delete rule"), relationship.name);
            relationship.deleteRule = *rule;
            entity.relationships.push_back(relationship);
        }
        // Read after the attributes and relationships, because propertyIndex() must already know
        // them. An index may therefore name a relationship as well.
        for (const QJsonValue &iv : ej.value(QLatin1String("indexes")).toArray()) {
            const QJsonObject ij = iv.toObject();
            IndexDescription index;
            index.name = ij.value(QLatin1String("name")).toString();
            index.unique = ij.value(QLatin1String("unique")).toBool(false);
            for (const QJsonValue &k : ij.value(QLatin1String("attributes")).toArray())
                index.attributes.push_back(k.toString());
            if (!isValidName(index.name) || index.attributes.empty())
                return badProperty(QStringLiteral("Invalid index"), index.name);
            for (const QString &k : index.attributes) {
                const int p = entity.propertyIndex(k);
                if (p < 0)
                    return badProperty(QStringLiteral("Index names an unknown property"), k);
            }
            // Index names are compared within one entity only, so two entities may use the same
            // one.
            for (const IndexDescription &other : entity.indexes) {
                if (other.name == index.name)
                    return badProperty(QStringLiteral("Repeated index name"), index.name);
            }
            entity.indexes.push_back(index);
        }
        model->m_entities.push_back(std::move(entity));
    }

    // Relationships must point at known entities and agree with their inverses.
    for (const EntityDescription &entity : model->m_entities) {
        for (const RelationshipDescription &r : entity.relationships) {
            // Checked in a second pass because a relationship may point at an entity that comes
            // later in the file, or at its own.
            const EntityDescription *destination = model->entity(r.destination);
            QVariantMap where{{QStringLiteral("entity"), entity.name}, {QStringLiteral("key"), r.name}};
            if (!destination)
                return R::failure(modelError(QStringLiteral("Relationship names an unknown destination"), where));
            // An inverse is not required, so a relationship may be known from one side only.
            if (r.inverse.isEmpty())
                continue;
            const int inverseIndex = destination->propertyIndex(r.inverse);
            if (inverseIndex < 0 || !destination->isRelationship(inverseIndex))
                return R::failure(modelError(QStringLiteral("Relationship names an unknown inverse"), where));
            const RelationshipDescription &inverse = destination->relationship(inverseIndex);
            // Both sides must name each other: if Person.passport leads to Passport with the
            // inverse "owner", then Passport.owner must lead to Person with the inverse
            // "passport".
            if (inverse.destination != entity.name || inverse.inverse != r.name)
                return R::failure(modelError(QStringLiteral("Relationship and inverse do not match"), where));
        }
    }
    return R::success(model);
}

// Uses the keys that fromJson() reads and keeps the order of entities and properties. Choices left
// out of the source are written in full: an attribute without "optional" comes out with true, and
// a missing delete rule as "nullify".
QJsonObject ObjectModel::schemaJson() const
{
    QJsonArray entities;
    for (const EntityDescription &e : m_entities) {
        QJsonArray attributes;
        for (const AttributeDescription &a : e.attributes) {
            attributes.append(QJsonObject{{QStringLiteral("name"), a.name},
                                          {QStringLiteral("type"), attributeTypeName(a.type)},
                                          {QStringLiteral("optional"), a.optional},
                                          {QStringLiteral("default"), defaultToJson(a.type, a.defaultValue)}});
        }
        QJsonArray relationships;
        for (const RelationshipDescription &r : e.relationships) {
            relationships.append(QJsonObject{{QStringLiteral("name"), r.name},
                                             {QStringLiteral("destination"), r.destination},
                                             {QStringLiteral("inverse"), r.inverse},
                                             {QStringLiteral("deleteRule"), deleteRuleName(r.deleteRule)}});
        }
        QJsonArray indexes;
        for (const IndexDescription &i : e.indexes) {
            QJsonArray keys;
            for (const QString &k : i.attributes)
                keys.append(k);
            indexes.append(QJsonObject{{QStringLiteral("name"), i.name},
                                       {QStringLiteral("attributes"), keys},
                                       {QStringLiteral("unique"), i.unique}});
        }
        entities.append(QJsonObject{{QStringLiteral("name"), e.name},
                                    {QStringLiteral("attributes"), attributes},
                                    {QStringLiteral("relationships"), relationships},
                                    {QStringLiteral("indexes"), indexes}});
    }
    return QJsonObject{{QStringLiteral("name"), m_name},
                       {QStringLiteral("version"), m_version},
                       {QStringLiteral("entities"), entities}};
}

} // namespace vtt::persistence
