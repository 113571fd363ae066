#pragma once

// The SQL text of a store's schema, and the plan that brings a store written
// by an earlier model up to the current one. Internal to the persistence
// layer (the coordinator runs what these give).

#include "platform/persistence/ObjectModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

namespace vtt::persistence::detail {

QString indexName(const EntityDescription &entity, const IndexDescription &index);
QString createIndexSql(const EntityDescription &entity, const IndexDescription &index);
// "CREATE TABLE" of the entity: key, write count, one column per property.
QString createTableSql(const EntityDescription &entity);

// What adding the model's new parts to a store of the stored schema takes.
struct MigrationPlan {
    // Statements in order; the ones listed in `defaults` run with those bindings.
    QStringList steps;
    std::vector<std::pair<QString, std::vector<QVariant>>> defaults;
    // Why the store cannot be migrated (a part removed or retyped); empty
    // when it can.
    QString incompatibility;
};
MigrationPlan planMigration(const ObjectModel &stored, const ObjectModel &model);

} // namespace vtt::persistence::detail
