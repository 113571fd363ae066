/*
 * Checks how an object model is read from JSON and how values are converted to the type of an
 * attribute. The loading tests write model files into a temporary directory and read them back
 * with ObjectModel::load, once as a versioned folder and then as single files with one defect
 * each. A broken or missing model has to come back as an error result that says what went wrong.
 * The last test calls the value conversion directly and needs no model.
 */
#include "PersistenceTestModel.h"

#include "platform/persistence/PersistenceError.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vtt;
using namespace vtt::persistence;
using namespace vtt::test;

TEST(PersistenceModel, LoadsTheCurrentVersionFromAModelFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("TestStore.momd");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeJson(folder + "/TestStore 1.json", testModelJson(1));
    writeJson(folder + "/TestStore 2.json", testModelJson(2));
    // Names the current version by its file name without the extension; this entry decides which
    // of the two files is loaded.
    writeJson(folder + "/VersionInfo.json", QJsonObject{{"currentVersion", "TestStore 2"}});

    auto model = ObjectModel::load(folder);
    ASSERT_TRUE(model.isSuccess()) << model.error().description.toStdString();
    EXPECT_EQ(model.value()->name(), "TestStore");
    EXPECT_EQ(model.value()->version(), 2);
    const EntityDescription *item = model.value()->entity("Item");
    ASSERT_NE(item, nullptr);
    const int priority = item->propertyIndex("priority");
    // Stops here if the property is missing, because the index is used for the lookup that
    // follows.
    ASSERT_GE(priority, 0);
    // The JSON number has to arrive as a 64-bit integer, the form in which integer attributes hold
    // their values.
    EXPECT_EQ(item->attribute(priority).defaultValue, QVariant(qlonglong(3)));
    const int note = item->propertyIndex("note");
    ASSERT_TRUE(item->isRelationship(note));
    EXPECT_EQ(item->relationship(note).inverse, "item");
    EXPECT_EQ(item->relationship(note).deleteRule, DeleteRule::Cascade);
    EXPECT_NE(model.value()->entity("Tag"), nullptr);
}

TEST(PersistenceModel, MissingOrBrokenModelsAreErrors)
{
    QTemporaryDir dir;
    // Adds one entity to a model that is otherwise valid, so that only this entity can be the
    // reason for the refusal. The array is a copy and has to be put back into the object.
    auto brokenEntity = [](const QJsonObject &entity) {
        QJsonObject json = testModelJson(1);
        QJsonArray entities = json["entities"].toArray();
        entities.append(entity);
        json["entities"] = entities;
        return json;
    };
    // Most cases break one rule inside the added entity. In the inverse case, Bad.r names Item's
    // note as its inverse, but that relationship does not lead back to Bad.
    const struct {
        const char *name;
        QJsonObject json;
    } cases[] = {
        {"no version", QJsonObject{{"name", "X"}, {"entities", testModelJson(1)["entities"]}}},
        {"no entities", QJsonObject{{"name", "X"}, {"version", 1}}},
        {"unknown type",
         brokenEntity(QJsonObject{{"name", "Bad"}, {"attributes", QJsonArray{QJsonObject{{"name", "a"}, {"type", "colour"}}}}})},
        {"reserved name",
         brokenEntity(QJsonObject{{"name", "Bad"}, {"attributes", QJsonArray{QJsonObject{{"name", "Z_PK"}, {"type", "string"}}}}})},
        {"name that is no identifier",
         brokenEntity(QJsonObject{{"name", "Bad\"; DROP TABLE Item; --"}, {"attributes", QJsonArray{}}})},
        {"default of another type",
         brokenEntity(QJsonObject{{"name", "Bad"},
                                  {"attributes", QJsonArray{QJsonObject{{"name", "a"}, {"type", "date"}, {"default", 5}}}}})},
        {"unknown destination",
         brokenEntity(QJsonObject{{"name", "Bad"},
                                  {"relationships", QJsonArray{QJsonObject{{"name", "r"}, {"destination", "Nowhere"}}}}})},
        {"inverse that does not point back",
         brokenEntity(QJsonObject{{"name", "Bad"},
                                  {"relationships", QJsonArray{QJsonObject{
                                                        {"name", "r"}, {"destination", "Item"}, {"inverse", "note"}}}}})},
        {"index over an unknown key",
         brokenEntity(QJsonObject{{"name", "Bad"},
                                  {"indexes", QJsonArray{QJsonObject{{"name", "i"}, {"attributes", QJsonArray{"zz"}}}}}})},
    };
    for (const auto &c : cases) {
        // Each case gets a file of its own. Loading accepts the path of a single file as well as a
        // folder.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".json");
        writeJson(path, c.json);
        auto model = ObjectModel::load(path);
        ASSERT_TRUE(model.isFailure()) << c.name;
        EXPECT_EQ(model.error().domain, kPersistenceErrorDomain) << c.name;
        EXPECT_EQ(model.error().code, int(PersistenceErrorCode::ModelInvalid)) << c.name;
    }

    auto missing = ObjectModel::load(dir.filePath("Nothing.momd"));
    ASSERT_TRUE(missing.isFailure());
    EXPECT_EQ(missing.error().code, int(PersistenceErrorCode::ModelInvalid));
    // The error carries the path that was asked for.
    EXPECT_EQ(missing.error().userInfo.value("path").toString(), dir.filePath("Nothing.momd"));

    QFile garbage(dir.filePath("garbage.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{ not json");
    // Closing flushes the text to disk before the file is loaded.
    garbage.close();
    EXPECT_TRUE(ObjectModel::load(garbage.fileName()).isFailure());
}

// An empty optional means the value is refused, whereas a null value is accepted and stays null.
TEST(PersistenceModel, ValuesAreNormalisedToTheAttributeType)
{
    // One hour ahead of UTC, so 12:00:00.250 has to become 11:00:00.250 with the milliseconds
    // kept.
    const QDateTime local = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0, 250), Qt::OffsetFromUTC, 3600);
    // Conversion is allowed only where nothing is lost: 2.0 becomes the integer 2, but 2.5 is
    // refused and not cut off. The byte arrays state their length because they begin with a zero
    // byte.
    const struct {
        AttributeType type;
        QVariant in;
        std::optional<QVariant> out;
    } cases[] = {
        {AttributeType::Boolean, 1, QVariant(true)},
        {AttributeType::Boolean, QString("yes"), std::nullopt},
        {AttributeType::Integer, 2.0, QVariant(qlonglong(2))},
        {AttributeType::Integer, 2.5, std::nullopt},
        {AttributeType::Double, 7, QVariant(7.0)},
        {AttributeType::String, 7, std::nullopt},
        {AttributeType::String, QString(""), QVariant(QString(""))},
        {AttributeType::Date, local, QVariant(local.toUTC())},
        {AttributeType::Date, QString("2026-01-01"), std::nullopt},
        {AttributeType::Binary, QByteArray("\x00\x01", 2), QVariant(QByteArray("\x00\x01", 2))},
        {AttributeType::Binary, QVariant(), QVariant()},
    };
    for (const auto &c : cases) {
        const auto out = normalizedValue(c.type, c.in);
        // Has to stop the test on a mismatch, since both optionals are read below.
        ASSERT_EQ(out.has_value(), c.out.has_value()) << attributeTypeName(c.type).toStdString();
        if (out) {
            EXPECT_EQ(*out, *c.out) << attributeTypeName(c.type).toStdString();
            // Checked separately because QVariant compares numbers across types: 7 and 7.0 are
            // equal, though one is an integer and the other a double.
            EXPECT_EQ(out->metaType(), c.out->metaType()) << attributeTypeName(c.type).toStdString();
        }
    }
}
