/*
 * Builds the object model shared by the persistence tests, first as JSON and then parsed by
 * ObjectModel::fromJson. Keeping the JSON step separate lets a test edit the document, for
 * instance to drop an attribute or add an index, and parse the result itself. The version number
 * selects the content: from 2 on, the additions are appended to what version 1 has, so that a
 * store can migrate by adding alone.
 */
#pragma once

// A small object model for the persistence tests, in two versions: version 2
// adds an attribute with a default, an index and an entity to version 1.

#include "platform/persistence/ObjectModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

namespace vtt::test {

inline QJsonObject testModelJson(int version)
{
    // done and flag are both booleans, but flag has no default, so a row can hold true, false or
    // nothing for it.
    QJsonArray itemAttributes{
        QJsonObject{{"name", "title"}, {"type", "string"}},
        QJsonObject{{"name", "code"}, {"type", "string"}},
        QJsonObject{{"name", "created"}, {"type", "date"}},
        QJsonObject{{"name", "rank"}, {"type", "integer"}},
        QJsonObject{{"name", "score"}, {"type", "double"}},
        QJsonObject{{"name", "done"}, {"type", "boolean"}, {"default", false}},
        QJsonObject{{"name", "flag"}, {"type", "boolean"}},
        QJsonObject{{"name", "payload"}, {"type", "binary"}},
    };
    // byCode is unique, yet many items may lack a code, because SQLite treats NULLs in a unique
    // index as distinct.
    QJsonArray itemIndexes{QJsonObject{{"name", "byCode"}, {"attributes", QJsonArray{"code"}}, {"unique", true}},
                           QJsonObject{{"name", "byCreated"}, {"attributes", QJsonArray{"created"}}}};
    QJsonArray entities;
    // Additions must stay additive: existing rows have no priority, and the default of 3 supplies
    // one when they are migrated.
    if (version >= 2) {
        itemAttributes.append(QJsonObject{{"name", "priority"}, {"type", "integer"}, {"default", 3}});
        itemIndexes.append(QJsonObject{{"name", "byRank"}, {"attributes", QJsonArray{"rank"}}});
    }
    // Item has to stay the first entity, as tests edit it through index 0. Relationships come in
    // pairs that name each other as inverse: note here and item in Note.
    entities.append(QJsonObject{
        {"name", "Item"},
        {"attributes", itemAttributes},
        {"relationships", QJsonArray{QJsonObject{{"name", "note"}, {"destination", "Note"}, {"inverse", "item"},
                                                 {"deleteRule", "cascade"}}}},
        {"indexes", itemIndexes}});
    // The delete rules differ on purpose of coverage: deleting an Item cascades to its note, a
    // Note clears its item, and a guard denies the deletion. required may not be empty, but its
    // default fills it.
    entities.append(QJsonObject{
        {"name", "Note"},
        {"attributes", QJsonArray{QJsonObject{{"name", "text"}, {"type", "string"}},
                                  QJsonObject{{"name", "required"}, {"type", "string"}, {"optional", false},
                                              {"default", "r"}}}},
        {"relationships", QJsonArray{QJsonObject{{"name", "item"}, {"destination", "Item"}, {"inverse", "note"},
                                                 {"deleteRule", "nullify"}},
                                     QJsonObject{{"name", "guard"}, {"destination", "Guard"}, {"inverse", "note"},
                                                 {"deleteRule", "deny"}}}}});
    entities.append(QJsonObject{
        {"name", "Guard"},
        {"attributes", QJsonArray{QJsonObject{{"name", "label"}, {"type", "string"}}}},
        {"relationships", QJsonArray{QJsonObject{{"name", "note"}, {"destination", "Note"}, {"inverse", "guard"}}}}});
    if (version >= 2)
        entities.append(QJsonObject{{"name", "Tag"},
                                    {"attributes", QJsonArray{QJsonObject{{"name", "name"}, {"type", "string"}}}}});
    return QJsonObject{{"name", "TestStore"}, {"version", version}, {"entities", entities}};
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the JSON is
// refused, the failure is recorded and the caller gets null.
inline std::shared_ptr<const persistence::ObjectModel> testModel(int version = 1)
{
    auto model = persistence::ObjectModel::fromJson(testModelJson(version));
    EXPECT_TRUE(model.isSuccess()) << (model.isFailure() ? model.error().description.toStdString() : "");
    return model.isSuccess() ? model.value() : nullptr;
}

// Replaces an existing file. A failed open ends this helper alone, and the calling test continues.
inline void writeJson(const QString &path, const QJsonObject &json)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(json).toJson());
}

} // namespace vtt::test
