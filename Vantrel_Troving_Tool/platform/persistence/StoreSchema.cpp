/*
 * Turns entity descriptions into the SQL text for tables, columns and indexes, and compares two
 * models to list the statements that lead from one to the other. Nothing is executed here and no
 * state is kept. planMigration() checks each stored entity for lost or changed parts, then plans
 * its new columns and indexes, and last creates the entities that are new. Created tables and
 * added columns share one column definition, so their types agree.
 */
#include "platform/persistence/StoreSchema.h"

#include "platform/persistence/StorageValues.h"

#include <algorithm>

namespace vtt::persistence::detail {

namespace {

const QString kSchemaKeyColumn = QStringLiteral("Z_PK");
const QString kSchemaVersionColumn = QStringLiteral("Z_OPT");

QString columnDefinition(const EntityDescription &e, int property)
{
    // No property column is declared NOT NULL, so it can be added to a table that already holds
    // rows.
    if (e.isRelationship(property))
        return quoted(e.propertyName(property)) + QStringLiteral(" INTEGER");
    return quoted(e.propertyName(property)) + QLatin1Char(' ') + columnType(e.attribute(property).type);
}

bool sameIndex(const IndexDescription &a, const IndexDescription &b)
{
    // Attribute order counts: (a, b) and (b, a) are different indexes. Names are not compared
    // because the callers have already paired the indexes by name.
    return a.unique == b.unique && a.attributes == b.attributes;
}

const IndexDescription *indexNamed(const std::vector<IndexDescription> &indexes, const QString &name)
{
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDescription &i) { return i.name == name; });
    return it == indexes.end() ? nullptr : &*it;
}

// Why the entity's stored form cannot become its current one (empty: it can).
QString entityIncompatibility(const EntityDescription &old, const EntityDescription &now)
{
    for (const AttributeDescription &a : old.attributes) {
        const int p = now.propertyIndex(a.name);
        if (p < 0 || now.isRelationship(p) || now.attribute(p).type != a.type)
            return QStringLiteral("attribute %1.%2 was removed or changed").arg(old.name, a.name);
    }
    for (const RelationshipDescription &r : old.relationships) {
        const int p = now.propertyIndex(r.name);
        if (p < 0 || !now.isRelationship(p) || now.relationship(p).destination != r.destination)
            return QStringLiteral("relationship %1.%2 was removed or changed").arg(old.name, r.name);
    }
    return {};
}

// The entity's new columns (with their defaults filled in) and changed indexes.
void planEntity(const EntityDescription &old, const EntityDescription &now, MigrationPlan &plan)
{
    for (int p = 0; p < now.propertyCount(); ++p) {
        if (old.propertyIndex(now.propertyName(p)) >= 0)
            continue;
        // SQLite appends the column at the end of the table, so a migrated table's column order
        // can differ from the property order createTableSql() follows.
        plan.steps << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(now.name), columnDefinition(now, p));
        if (!now.isRelationship(p) && !isAbsent(now.attribute(p).defaultValue)) {
            plan.steps << QStringLiteral("UPDATE %1 SET %2 = ?").arg(quoted(now.name), quoted(now.propertyName(p)));
            // Bindings are matched to their step by its text, so the entry copies the step just
            // appended. Without a default, existing rows simply keep NULL.
            plan.defaults.push_back(
                {plan.steps.last(), {storageValue(now.attribute(p).type, now.attribute(p).defaultValue)}});
        }
    }
    // Drops precede creates because a changed index keeps its name. Both follow the new columns,
    // which an index may cover.
    for (const IndexDescription &oldIndex : old.indexes) {
        const IndexDescription *current = indexNamed(now.indexes, oldIndex.name);
        if (!current || !sameIndex(*current, oldIndex))
            plan.steps << QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoted(indexName(old, oldIndex)));
    }
    for (const IndexDescription &index : now.indexes) {
        const IndexDescription *before = indexNamed(old.indexes, index.name);
        if (!before || !sameIndex(*before, index))
            plan.steps << createIndexSql(now, index);
    }
}

} // namespace

QString indexName(const EntityDescription &e, const IndexDescription &index)
{
    // Entity Trov with index byDate gives Z_Trov_byDate; the entity part keeps equally named
    // indexes of two entities apart.
    return QStringLiteral("Z_") + e.name + QLatin1Char('_') + index.name;
}

QString createIndexSql(const EntityDescription &e, const IndexDescription &index)
{
    QStringList keys;
    for (const QString &k : index.attributes)
        keys << quoted(k);
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), quoted(indexName(e, index)), quoted(e.name),
             keys.join(QStringLiteral(", ")));
}

QString createTableSql(const EntityDescription &e)
{
    QStringList columns{quoted(kSchemaKeyColumn) + QStringLiteral(" INTEGER PRIMARY KEY"),
                        quoted(kSchemaVersionColumn) + QStringLiteral(" INTEGER NOT NULL")};
    for (int p = 0; p < e.propertyCount(); ++p)
        columns << columnDefinition(e, p);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(e.name), columns.join(QStringLiteral(", ")));
}

MigrationPlan planMigration(const ObjectModel &stored, const ObjectModel &model)
{
    // Only additions are allowed.
    MigrationPlan plan;
    for (const EntityDescription &old : stored.entities()) {
        const EntityDescription *now = model.entity(old.name);
        plan.incompatibility = now ? entityIncompatibility(old, *now) : QStringLiteral("entity %1 was removed").arg(old.name);
        // Steps planned for earlier entities stay in the returned plan, so incompatibility must be
        // checked before running any. A removed entity also returns here, which keeps the
        // dereference of now below valid.
        if (!plan.incompatibility.isEmpty())
            return plan;
        planEntity(old, *now, plan);
    }
    for (const EntityDescription &now : model.entities()) {
        if (stored.entity(now.name))
            continue;
        plan.steps << createTableSql(now);
        for (const IndexDescription &index : now.indexes)
            plan.steps << createIndexSql(now, index);
    }
    return plan;
}

} // namespace vtt::persistence::detail
