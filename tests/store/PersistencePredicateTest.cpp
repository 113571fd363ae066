/*
 * Checks the predicate language from text to result set. Formats are parsed and described back,
 * compiled against the Item entity of the test model, and finally run against a temporary SQLite
 * store. The compiled form is the meeting point: selectRows and countRows take it for the store,
 * while evaluate applies it to a vector of values in memory. Both store tests build their rows
 * with itemValues and insert them in a single write.
 */
#include "PersistenceTestModel.h"

#include "platform/persistence/ObjectID.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/Predicate.h"
#include "platform/persistence/StoreCoordinator.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace vtt;
using namespace vtt::persistence;
using namespace vtt::test;

namespace {

const QDateTime kPredicateDate = QDateTime(QDate(2026, 12, 15), QTime(18, 0), Qt::UTC);

// Lays the named values out by property index, the form in which write and evaluate take a row.
// Properties not named stay invalid QVariants; the model's defaults are not applied, so done is
// absent unless a row names it. Keys must name properties of the entity, since the index found is
// used directly.
std::vector<QVariant> itemValues(const EntityDescription &item, const QVariantMap &values)
{
    std::vector<QVariant> v(std::size_t(item.propertyCount()));
    for (auto it = values.begin(); it != values.end(); ++it) {
        const int p = item.propertyIndex(it.key());
        // Attributes are converted to their declared type, while a relationship has no attribute
        // type and its value is stored as given. The conversion is dereferenced at once, so a
        // value passed in must suit its attribute.
        v[std::size_t(p)] = item.isRelationship(p) ? it.value() : *normalizedValue(item.attribute(p).type, it.value());
    }
    return v;
}

} // namespace

TEST(PersistencePredicate, FormatsParseAndDescribeThemselves)
{
    // The descriptions show the normal form: = becomes ==, <> becomes !=, =< becomes <=, &&
    // becomes AND, and strings take double quotes with inner ones escaped. Brackets follow the
    // parsed tree, not the text. In the fifth case AND binds tighter than OR, so the first two
    // comparisons are grouped, and the ! applies to the last one alone. A false argument for %d
    // reads NO, like the literal.
    const struct {
        QString format;
        QVariantList arguments;
        QString description;
    } cases[] = {
        {"(deletedOnCloud = NO AND deletedLocally = NO)", {}, "deletedOnCloud == NO AND deletedLocally == NO"},
        {"createdDate < %@ AND id != %@", {kPredicateDate, QString("A1")},
         "createdDate < 2026-12-15T18:00:00.000Z AND id != \"A1\""},
        {"(isSynchronized = %d)", {false}, "isSynchronized == NO"},
        {"NOT (rank >= 2 OR title == 'say \"hi\"')", {}, "NOT (rank >= 2 OR title == \"say \\\"hi\\\"\")"},
        {"a = 1 && b <> nil || !(c =< -2.5)", {}, "(a == 1 AND b != nil) OR NOT c <= -2.5"},
        {"TRUEPREDICATE", {}, "TRUEPREDICATE"},
        {"title=%@", {QString("x' OR '1'='1")}, "title == \"x' OR '1'='1\""},
    };
    for (const auto &c : cases) {
        auto parsed = Predicate::parse(c.format, c.arguments);
        ASSERT_TRUE(parsed.isSuccess()) << c.format.toStdString() << ": " << parsed.error().description.toStdString();
        EXPECT_EQ(parsed.value().description(), c.description) << c.format.toStdString();
        // The source text and its arguments are kept unchanged next to the normal form, so these
        // compare with the input.
        EXPECT_EQ(parsed.value().formatString(), c.format);
        EXPECT_EQ(parsed.value().arguments(), c.arguments);
    }
    EXPECT_EQ(Predicate::andPredicate({Predicate::fromFormat("a = 1"), Predicate::comparison("b", Predicate::Operator::Less, 2)})
                  .description(),
              "a == 1 AND b < 2");
}

TEST(PersistencePredicate, MalformedFormatsAreErrorsNotCrashes)
{
    // The cases stop the parser at different places: an absent operand, a string or bracket left
    // open, an unknown operator or placeholder, text after a complete comparison, a literal on the
    // left. The number of arguments must match too: title = %@ fails with none, and title = 1
    // fails with one left over.
    const struct {
        QString format;
        QVariantList arguments;
    } cases[] = {
        {"title =", {}},           {"= 1", {}},
        {"title = %@", {}},        {"title = 1 extra", {}},
        {"title = 'open", {}},     {"(title = 1", {}},
        {"title = 1", {2}},        {"title ~ 1", {}},
        {"title = %x", {1}},       {"title = 1 AND", {}},
        {"1 = title", {}},         {"title; DROP TABLE Item = 1", {}},
    };
    for (const auto &c : cases) {
        auto parsed = Predicate::parse(c.format, c.arguments);
        ASSERT_TRUE(parsed.isFailure()) << c.format.toStdString();
        EXPECT_EQ(parsed.error().code, int(PersistenceErrorCode::InvalidRequest));
        // fromFormat returns a plain Predicate and so has no result to carry an error in. The
        // mistake stays inside the predicate and surfaces again when compile refuses it, as the
        // last case of the next test shows.
        const Predicate invalid = Predicate::fromFormat(c.format, c.arguments);
        EXPECT_FALSE(invalid.isValid());
        EXPECT_TRUE(invalid.description().startsWith("<invalid predicate"));
    }
}

TEST(PersistencePredicate, CompilingChecksKeysAndValueTypes)
{
    auto model = testModel();
    const EntityDescription &item = *model->entity("Item");
    // An integer attribute may be compared with a fraction, as in rank < 2.5, but a string
    // attribute not with a number, nor a date with text. A relationship can be tested for equality
    // with nil or with an ObjectID of its destination: note leads to Note, so Note 1 compiles and
    // Item 1 does not. Ordering it with < is refused.
    const struct {
        Predicate predicate;
        bool ok;
    } cases[] = {
        {Predicate::fromFormat("title = %@", {QString("x")}), true},
        {Predicate::fromFormat("nothing = 1"), false},
        {Predicate::fromFormat("title = 5"), false},
        {Predicate::fromFormat("created < %@", {QString("yesterday")}), false},
        {Predicate::fromFormat("rank < 2.5"), true},
        {Predicate::fromFormat("note = nil"), true},
        {Predicate::fromFormat("note < nil"), false},
        {Predicate::fromFormat("note = %@", {QVariant::fromValue(ObjectID{"Item", 1})}), false},
        {Predicate::fromFormat("note = %@", {QVariant::fromValue(ObjectID{"Note", 1})}), true},
        {Predicate::fromFormat("title = "), false},
    };
    for (const auto &c : cases) {
        auto compiled = CompiledPredicate::compile(c.predicate, item);
        EXPECT_EQ(compiled.isSuccess(), c.ok) << c.predicate.description().toStdString();
        if (compiled.isFailure()) {
            EXPECT_EQ(compiled.error().code, int(PersistenceErrorCode::InvalidRequest));
        }
    }
}

// The store and the in-memory evaluator must agree on every predicate,
// including absent values and NOT.
TEST(PersistencePredicate, StoreAndMemoryAgree)
{
    // Declared first so that it is destroyed last, after the coordinator that has a file in this
    // folder.
    QTemporaryDir dir;
    auto coordinator = std::make_shared<StoreCoordinator>(testModel());
    ASSERT_TRUE(coordinator->addStore(dir.filePath("p.sqlite")).isSuccess());
    const EntityDescription &item = *coordinator->model().entity("Item");

    // The rows differ where two evaluators could part: a flag that is false, true or absent, an
    // empty title against none, dates one millisecond apart. The four-byte UTF-8 title sorts after
    // the three-byte one by bytes (f0 is above ef), but before it by the UTF-16 units of a
    // QString, where it is a surrogate pair. The title < predicate below tells these two orders
    // apart.
    const std::vector<QVariantMap> rows = {
        {{"title", "alpha"}, {"rank", 1}, {"score", 0.5}, {"done", true}, {"flag", false}, {"created", kPredicateDate}},
        {{"title", "Beta"}, {"rank", 2}, {"score", 2.0}, {"done", false}, {"created", kPredicateDate.addSecs(60)}},
        {{"title", "beta"}, {"rank", 3}, {"done", false}, {"flag", true}, {"payload", QByteArray("\x01\x02", 2)}},
        {{"title", QString::fromUtf8("\xf0\x9f\x98\x80")}, {"score", -1.25}, {"created", kPredicateDate.addMSecs(1)}},
        {{"title", QString::fromUtf8("\xef\xbd\x81")}, {"rank", 2}, {"done", true}},
        {{"title", ""}, {"payload", QByteArray("")}},
        {},
    };
    std::vector<std::vector<QVariant>> values;
    std::vector<StoreCoordinator::RowChange> changes;
    for (const QVariantMap &row : rows)
        values.push_back(itemValues(item, row));
    // Each change points at its vector in values, so values must be complete before the first
    // address is taken; a later push_back could move the vectors. The shared index also ties
    // values[i] to changes[i].primaryKey for the comparison below.
    for (std::size_t i = 0; i < values.size(); ++i)
        changes.push_back({StoreCoordinator::RowChange::Kind::Insert, &item, coordinator->newPrimaryKey(item), &values[i]});
    ASSERT_TRUE(coordinator->write(changes).isSuccess());

    const std::vector<Predicate> predicates = {
        Predicate::fromFormat("flag = NO"),
        Predicate::fromFormat("flag != NO"),
        Predicate::fromFormat("NOT (flag = YES)"),
        Predicate::fromFormat("flag = nil"),
        Predicate::fromFormat("done = YES AND rank >= 2"),
        Predicate::fromFormat("rank < 2.5"),
        Predicate::fromFormat("rank > 1 OR score < 0"),
        Predicate::fromFormat("NOT (rank > 1)"),
        Predicate::fromFormat("score >= 0.5"),
        Predicate::fromFormat("score = 2"),
        Predicate::fromFormat("title = 'beta'"),
        Predicate::fromFormat("title > 'beta'"),
        Predicate::fromFormat("title < %@", {QString::fromUtf8("\xef\xbd\x81")}),
        Predicate::fromFormat("title != nil AND title <= ''"),
        Predicate::fromFormat("created > %@", {kPredicateDate}),
        Predicate::fromFormat("created <= %@", {kPredicateDate.addMSecs(1)}),
        Predicate::fromFormat("payload = %@", {QByteArray("")}),
        Predicate::fromFormat("payload > %@", {QByteArray("\x01", 1)}),
        Predicate::fromFormat("note = nil"),
        Predicate::fromFormat("rank < nil"),
        Predicate::fromFormat("NOT (rank < nil)"),
        Predicate::fromFormat("FALSEPREDICATE OR TRUEPREDICATE"),
    };
    for (const Predicate &p : predicates) {
        auto compiled = CompiledPredicate::compile(p, item);
        ASSERT_TRUE(compiled.isSuccess()) << p.description().toStdString();
        auto stored = coordinator->selectRows(item, compiled.value(), {}, {}, 0, 0);
        ASSERT_TRUE(stored.isSuccess()) << p.description().toStdString();
        // Sets of keys are compared, so the order in which the store returns its rows does not
        // matter. For done = YES AND rank >= 2 both sides should hold just the key of the fifth
        // row: the first is done but has rank 1.
        std::set<qint64> fromStore;
        for (const StoredRow &r : stored.value())
            fromStore.insert(r.primaryKey);
        std::set<qint64> inMemory;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (compiled.value().evaluate(values[i]))
                inMemory.insert(changes[i].primaryKey);
        }
        EXPECT_EQ(fromStore, inMemory) << p.description().toStdString();
        auto counted = coordinator->countRows(item, compiled.value(), {});
        // A failed count becomes -1, which no set size can equal.
        EXPECT_EQ(counted.valueOr(-1), qint64(inMemory.size())) << p.description().toStdString();
    }
}

TEST(PersistencePredicate, ValuesAreBoundNeverSpliced)
{
    QTemporaryDir dir;
    auto coordinator = std::make_shared<StoreCoordinator>(testModel());
    ASSERT_TRUE(coordinator->addStore(dir.filePath("p.sqlite")).isSuccess());
    const EntityDescription &item = *coordinator->model().entity("Item");
    std::vector<QVariant> a = itemValues(item, {{"title", "x' OR '1'='1"}});
    std::vector<QVariant> b = itemValues(item, {{"title", "other"}});
    ASSERT_TRUE(coordinator
                    ->write({{StoreCoordinator::RowChange::Kind::Insert, &item, coordinator->newPrimaryKey(item), &a},
                             {StoreCoordinator::RowChange::Kind::Insert, &item, coordinator->newPrimaryKey(item), &b}})
                    .isSuccess());

    for (const QString &hostile : {QString("x' OR '1'='1"), QString("\" OR 1=1 --"), QString("'); DROP TABLE \"Item\"; --")}) {
        auto compiled = CompiledPredicate::compile(Predicate::fromFormat("title = %@", {hostile}), item);
        ASSERT_TRUE(compiled.isSuccess());
        // The compiled SQL must not contain the text of the value. This looks for pieces of the
        // second and third strings; the first has a quote after OR and is judged by its row count
        // below.
        EXPECT_FALSE(compiled.value().sql().contains("OR 1")) << compiled.value().sql().toStdString();
        EXPECT_FALSE(compiled.value().sql().contains("DROP"));
        auto rows = coordinator->selectRows(item, compiled.value(), {}, {}, 0, 0);
        ASSERT_TRUE(rows.isSuccess());
        // The first string is exactly the title of row a, so one row matches. Spliced into quotes
        // it would read title = 'x' OR '1'='1', which is true for both rows and would give 2.
        EXPECT_EQ(rows.value().size(), hostile.startsWith("x'") ? 1u : 0u) << hostile.toStdString();
    }
    // A default Predicate matches every row, so the count of 2 shows that the table and both rows
    // outlived the queries above.
    auto all = CompiledPredicate::compile(Predicate(), item);
    EXPECT_EQ(coordinator->countRows(item, all.value(), {}).valueOr(-1), 2);
}
