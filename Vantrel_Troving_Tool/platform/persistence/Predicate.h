#pragma once

#include "platform/Result.h"
#include "platform/persistence/ObjectModel.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace vtt::persistence {

// A condition on the objects of one entity: comparisons of a property with a
// constant (=, !=, <, <=, >, >=), combined with AND, OR and NOT.
//
// The same predicate is evaluated by the store (as SQL whose constants are
// always bound parameters) and in memory (over unsaved objects), with the
// same meaning in both:
// - every comparison is true or false, never unknown, so NOT is plain
//   negation;
// - an absent value equals only an absent constant ("flag = NO" does not
//   match an absent flag, "flag != NO" does); <, <=, >, >= are false when
//   either side is absent;
// - booleans, integers and doubles compare as numbers, strings by code
//   point (case-sensitive), dates to the millisecond, binary data bytewise;
// - a to-one relationship compares by object id (an ObjectID constant) or
//   with NIL, with = and != only.
class Predicate {
public:
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

    // The empty predicate matches every object.
    Predicate();

    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate comparison(const QString &key, Operator op, const QVariant &value);
    static Predicate andPredicate(const std::vector<Predicate> &subpredicates);
    static Predicate orPredicate(const std::vector<Predicate> &subpredicates);
    static Predicate notPredicate(const Predicate &subpredicate);

    // Parses a predicate format such as "createdDate < %@ AND id != %@" or
    // "(deletedOnCloud = NO AND deletedLocally = NO)". %@, %d, %i, %ld,
    // %lld, %u, %f and %lf take the next argument as a constant (never as
    // text of the condition); literals are YES, NO, TRUE, FALSE, NIL, NULL,
    // numbers and quoted strings; keywords AND, OR, NOT (or &&, ||, !),
    // TRUEPREDICATE, FALSEPREDICATE; operators =, ==, !=, <>, <, <=, =<, >,
    // >=, =>. A format that does not parse gives an invalid predicate whose
    // fetches fail with an error value; `parse` reports the error itself.
    static Predicate fromFormat(const QString &format, const QVariantList &arguments = {});
    static Result<Predicate> parse(const QString &format, const QVariantList &arguments = {});

    bool isEmpty() const { return !m_node && m_error.isEmpty(); }
    bool isValid() const { return m_error.isEmpty(); }
    const QString &parseError() const { return m_error; }

    // The format and arguments the predicate was parsed from (empty when it
    // was built otherwise).
    const QString &formatString() const { return m_format; }
    const QVariantList &arguments() const { return m_arguments; }

    // A readable form with the constants written in, e.g.
    // "(deletedOnCloud == NO AND deletedLocally == NO)" or
    // createdDate < 2026-12-15T18:00:00.000Z AND id != "A1".
    QString description() const;

    struct Node;
    const std::shared_ptr<const Node> &node() const { return m_node; }

private:
    static Predicate compound(bool isAnd, const std::vector<Predicate> &subpredicates);

    std::shared_ptr<const Node> m_node;
    QString m_error;
    QString m_format;
    QVariantList m_arguments;
};

// A predicate checked against one entity, ready for both evaluators.
class CompiledPredicate {
public:
    // Fails with an InvalidRequest error value for unknown keys, constants of
    // the wrong type or an invalid predicate.
    static Result<CompiledPredicate> compile(const Predicate &predicate, const EntityDescription &entity);

    // SQL condition over the entity's table, with "?" for each binding.
    const QString &sql() const { return m_sql; }
    // Values to bind, in order: absent, qlonglong, double, QString or QByteArray.
    const std::vector<QVariant> &bindings() const { return m_bindings; }
    // Evaluates against an object's values in property order.
    bool evaluate(const std::vector<QVariant> &values) const;

    struct Term;

private:
    std::shared_ptr<const Term> m_term;
    QString m_sql;
    std::vector<QVariant> m_bindings;
};

// Orders two values of an attribute type as the store does: absent first,
// then numbers, text by code point, dates, bytes.
int compareAttributeValues(AttributeType type, const QVariant &a, const QVariant &b);

} // namespace vtt::persistence
