/*
 * Turns filter conditions into two matching forms: an SQL expression with bindings, and a tree
 * evaluated against an object's values in memory. A condition starts as a tree of shared constant
 * nodes, made by the factory methods or by a recursive-descent parser that reads a format string
 * and draws placeholder values from an argument list. A parse error is kept inside the predicate
 * until parse or compile reports it. Compiling checks keys and constants against one entity and
 * builds SQL, bindings and terms in a single walk. Both forms give absent values the same meaning,
 * so a change to one must be carried over to the other.
 */
#include "platform/persistence/Predicate.h"

#include "platform/persistence/ObjectID.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StorageValues.h"

#include <QDateTime>
#include <cmath>

namespace vtt::persistence {

using detail::quoted;

// One node of the condition tree. The key, op and value count only for a Comparison; children hold
// one node for Not and the operands for And and Or. Nodes are handed out as pointers to const,
// which lets several predicates share a subtree without copying it.
struct Predicate::Node {
    enum class Kind { True, False, Comparison, And, Or, Not };
    Kind kind = Kind::True;
    QString key;
    Operator op = Operator::Equal;
    QVariant value;
    std::vector<std::shared_ptr<const Node>> children;
};

namespace {

using Node = Predicate::Node;
using Kind = Node::Kind;

std::shared_ptr<const Node> makeNode(Kind kind)
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    return n;
}

std::shared_ptr<const Node> makeComparison(const QString &key, Predicate::Operator op, const QVariant &value)
{
    auto n = std::make_shared<Node>();
    n->kind = Kind::Comparison;
    n->key = key;
    n->op = op;
    n->value = value;
    return n;
}

QString operatorText(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::Equal: return QStringLiteral("==");
    case Predicate::Operator::NotEqual: return QStringLiteral("!=");
    case Predicate::Operator::Less: return QStringLiteral("<");
    case Predicate::Operator::LessOrEqual: return QStringLiteral("<=");
    case Predicate::Operator::Greater: return QStringLiteral(">");
    case Predicate::Operator::GreaterOrEqual: return QStringLiteral(">=");
    }
    return {};
}

// Renders a constant for description(), in the syntax the parser reads where there is one: strings
// get their backslashes and quotes escaped, booleans become YES or NO, absent values nil. Dates,
// bytes and object ids are printed bare, and the parser has no literal for them; in a format they
// come in through placeholders.
QString constantText(const QVariant &v)
{
    if (isAbsent(v))
        return QStringLiteral("nil");
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QString: {
        QString s = v.toString();
        // Backslashes must be doubled before quotes are escaped. In the other order, the backslash
        // added in front of a quote would itself be doubled.
        s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        s.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    case QMetaType::QDateTime:
        return v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QLatin1Char('<') + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('>');
    default:
        break;
    }
    if (v.canConvert<ObjectID>() && v.metaType() == QMetaType::fromType<ObjectID>())
        return v.value<ObjectID>().uriString();
    return v.toString();
}

// Writes the tree as text. Only the outermost And or Or goes without parentheses, so an Or inside
// an And prints as: a == 1 AND (b == 2 OR c == 3), which keeps the grouping visible.
QString describe(const Node &n, bool nested)
{
    switch (n.kind) {
    case Kind::True: return QStringLiteral("TRUEPREDICATE");
    case Kind::False: return QStringLiteral("FALSEPREDICATE");
    case Kind::Comparison: return n.key + QLatin1Char(' ') + operatorText(n.op) + QLatin1Char(' ') + constantText(n.value);
    case Kind::Not: return QStringLiteral("NOT ") + describe(*n.children.front(), true);
    case Kind::And:
    case Kind::Or: {
        QStringList parts;
        for (const auto &c : n.children)
            parts << describe(*c, true);
        const QString joined = parts.join(n.kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        return nested ? QLatin1Char('(') + joined + QLatin1Char(')') : joined;
    }
    }
    return {};
}

// --- format parser ----------------------------------------------------------

class Parser {
public:
    Parser(const QString &text, const QVariantList &args) : m_text(text), m_args(args) {}

    // Reads the whole text as one condition. Leftover text and leftover arguments are errors too:
    // "a == %@" with two arguments fails although the condition itself parses. On failure it
    // returns null and fills *error; a null from the parse methods is accompanied by a recorded
    // message, which is what makes the check of m_error sufficient.
    std::shared_ptr<const Node> parseAll(QString *error)
    {
        auto node = parseOr();
        skipSpace();
        if (node && m_pos < m_text.size())
            fail(QStringLiteral("unexpected text"));
        if (node && m_argIndex != m_args.size())
            fail(QStringLiteral("more arguments than placeholders"));
        if (!m_error.isEmpty()) {
            *error = m_error + QStringLiteral(" at offset ") + QString::number(m_errorPos) + QStringLiteral(" of \"")
                + m_text + QLatin1Char('"');
            return nullptr;
        }
        return node;
    }

private:
    void fail(const QString &message)
    {
        // Only the first failure is kept, since it lies closest to the cause. Checks that run
        // later, such as the argument count after unexpected text, cannot replace its message or
        // offset.
        if (m_error.isEmpty()) {
            m_error = message;
            m_errorPos = m_pos;
        }
    }
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    bool atWordBoundary(qsizetype end) const
    {
        return end >= m_text.size() || !(m_text.at(end).isLetterOrNumber() || m_text.at(end) == QLatin1Char('_'));
    }
    bool acceptWord(const char *word)
    {
        skipSpace();
        const QLatin1String w(word);
        // Words match in any letter case, but only when they end at a word boundary. Without that
        // test, a key such as "nothing" would be read as NOT followed by "hing". The position
        // moves only on a match, so callers can try one alternative after another.
        if (m_text.mid(m_pos, w.size()).compare(w, Qt::CaseInsensitive) == 0 && atWordBoundary(m_pos + w.size())) {
            m_pos += w.size();
            return true;
        }
        return false;
    }
    bool acceptSymbol(const char *symbol)
    {
        skipSpace();
        const QLatin1String s(symbol);
        if (m_text.mid(m_pos, s.size()) == s) {
            m_pos += s.size();
            return true;
        }
        return false;
    }

    // Precedence comes from the call chain: OR reads AND operands, AND reads NOT operands. So "a
    // == 1 OR b == 2 AND c == 3" becomes Or(a == 1, And(b == 2, c == 3)).
    std::shared_ptr<const Node> parseOr() { return parseJoined(Kind::Or, "OR", "||", &Parser::parseAnd); }
    std::shared_ptr<const Node> parseAnd() { return parseJoined(Kind::And, "AND", "&&", &Parser::parseNot); }
    // Operands read by `parseOperand`, joined by the word or the symbol; a
    // single operand stands for itself.
    std::shared_ptr<const Node> parseJoined(Kind kind, const char *word, const char *symbol,
                                            std::shared_ptr<const Node> (Parser::*parseOperand)())
    {
        auto first = (this->*parseOperand)();
        if (!first)
            return nullptr;
        // Operands of a run gather in one flat node: "a == 1 AND b == 2 AND c == 3" gives a single
        // And with three children, in text order. That order later fixes the order of the SQL
        // bindings.
        std::vector<std::shared_ptr<const Node>> items{first};
        while (acceptWord(word) || acceptSymbol(symbol)) {
            auto next = (this->*parseOperand)();
            if (!next)
                return nullptr;
            items.push_back(next);
        }
        if (items.size() == 1)
            return first;
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->children = std::move(items);
        return n;
    }
    std::shared_ptr<const Node> parseNot()
    {
        skipSpace();
        // "!=" is left unread here, so a misplaced one is reported as a missing key and not taken
        // for a negation. The operand is read by parseNot again, which permits "NOT NOT a == 1"
        // and makes NOT bind tighter than AND: "NOT a == 1 AND b == 2" negates only the first
        // comparison.
        if (acceptWord("NOT") || (m_text.mid(m_pos, 2) != QLatin1String("!=") && acceptSymbol("!"))) {
            auto inner = parseNot();
            if (!inner)
                return nullptr;
            auto n = std::make_shared<Node>();
            n->kind = Kind::Not;
            n->children = {inner};
            return n;
        }
        return parsePrimary();
    }
    std::shared_ptr<const Node> parsePrimary()
    {
        skipSpace();
        if (acceptSymbol("(")) {
            auto inner = parseOr();
            if (!inner)
                return nullptr;
            if (!acceptSymbol(")")) {
                fail(QStringLiteral("missing \")\""));
                return nullptr;
            }
            return inner;
        }
        // The two literals are tried before keys, so in a format these words are not read as keys.
        if (acceptWord("TRUEPREDICATE"))
            return makeNode(Kind::True);
        if (acceptWord("FALSEPREDICATE"))
            return makeNode(Kind::False);
        return parseComparison();
    }
    // Reads key, operator and value in that order; a constant on the left is not accepted. Whether
    // the key exists and the value suits it is unknown here, because the parser has no entity, and
    // is settled in compileNode.
    std::shared_ptr<const Node> parseComparison()
    {
        skipSpace();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()
               && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == QLatin1Char('_')))
            ++m_pos;
        const QString key = m_text.mid(start, m_pos - start);
        if (key.isEmpty() || key.at(0).isDigit()) {
            // The position goes back to the start of the key, so that the reported offset points
            // there and not past the digits already read.
            m_pos = start;
            fail(QStringLiteral("expected a key"));
            return nullptr;
        }
        Predicate::Operator op;
        // Two-character operators first, so "=<" is not read as "=".
        if (acceptSymbol("=="))
            op = Predicate::Operator::Equal;
        else if (acceptSymbol("!=") || acceptSymbol("<>"))
            op = Predicate::Operator::NotEqual;
        else if (acceptSymbol("<=") || acceptSymbol("=<"))
            op = Predicate::Operator::LessOrEqual;
        else if (acceptSymbol(">=") || acceptSymbol("=>"))
            op = Predicate::Operator::GreaterOrEqual;
        else if (acceptSymbol("="))
            op = Predicate::Operator::Equal;
        else if (acceptSymbol("<"))
            op = Predicate::Operator::Less;
        else if (acceptSymbol(">"))
            op = Predicate::Operator::Greater;
        else {
            fail(QStringLiteral("expected a comparison operator"));
            return nullptr;
        }
        QVariant value;
        if (!parseValue(&value))
            return nullptr;
        return makeComparison(key, op, value);
    }
    // Reads a placeholder, quoted string, keyword or number. The tests run in that order, and text
    // that fits none of them, such as the bare word in "name == foo", ends at the number step with
    // "expected a value".
    bool parseValue(QVariant *value)
    {
        skipSpace();
        if (m_pos >= m_text.size()) {
            fail(QStringLiteral("expected a value"));
            return false;
        }
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('%')) {
            // The spelling of a placeholder says nothing about the argument's type: "%d" takes a
            // string as readily as "%@" does. Each placeholder uses up the next argument
            // unchanged, and a wrong type shows up when the predicate is compiled.
            static const char *const placeholders[] = {"%@", "%lld", "%ld", "%lu", "%d", "%i", "%u", "%lf", "%f"};
            for (const char *p : placeholders) {
                if (acceptSymbol(p)) {
                    if (m_argIndex >= m_args.size()) {
                        fail(QStringLiteral("fewer arguments than placeholders"));
                        return false;
                    }
                    *value = m_args.at(m_argIndex++);
                    return true;
                }
            }
            fail(QStringLiteral("unknown placeholder"));
            return false;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString s;
            ++m_pos;
            while (m_pos < m_text.size() && m_text.at(m_pos) != c) {
                // A backslash is dropped and the character after it taken literally, so an escaped
                // quote does not end the string. There are no control escapes: backslash and n
                // give the letter n.
                if (m_text.at(m_pos) == QLatin1Char('\\') && m_pos + 1 < m_text.size())
                    ++m_pos;
                s.append(m_text.at(m_pos++));
            }
            if (m_pos >= m_text.size()) {
                fail(QStringLiteral("unterminated string"));
                return false;
            }
            ++m_pos;
            *value = s;
            return true;
        }
        if (acceptWord("YES") || acceptWord("TRUE")) {
            *value = true;
            return true;
        }
        if (acceptWord("NO") || acceptWord("FALSE")) {
            *value = false;
            return true;
        }
        if (acceptWord("NIL") || acceptWord("NULL")) {
            *value = QVariant();
            return true;
        }
        const qsizetype start = m_pos;
        if (c == QLatin1Char('-') || c == QLatin1Char('+'))
            ++m_pos;
        // The characters are gathered loosely and the conversions below decide. "12" becomes a
        // qlonglong; "1.5" and "1e3" fail as integers and become doubles, as does an integer too
        // large for 64 bits. "1.2.3" is gathered whole, fails both and is reported at its first
        // character.
        while (m_pos < m_text.size()
               && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == QLatin1Char('.')
                   || m_text.at(m_pos) == QLatin1Char('e') || m_text.at(m_pos) == QLatin1Char('E')))
            ++m_pos;
        const QString number = m_text.mid(start, m_pos - start);
        bool ok = false;
        const qlonglong i = number.toLongLong(&ok);
        if (ok) {
            *value = i;
            return true;
        }
        const double d = number.toDouble(&ok);
        if (ok) {
            *value = d;
            return true;
        }
        m_pos = start;
        fail(QStringLiteral("expected a value"));
        return false;
    }

    // Text and arguments are held by reference, so both must outlive the parser. In fromFormat
    // they are the caller's parameters and the parser is a local.
    const QString &m_text;
    const QVariantList &m_args;
    qsizetype m_pos = 0;
    qsizetype m_argIndex = 0;
    QString m_error;
    qsizetype m_errorPos = 0;
};

} // namespace

Predicate::Predicate() = default;

Predicate Predicate::truePredicate()
{
    Predicate p;
    p.m_node = makeNode(Kind::True);
    return p;
}

Predicate Predicate::falsePredicate()
{
    Predicate p;
    p.m_node = makeNode(Kind::False);
    return p;
}

Predicate Predicate::comparison(const QString &key, Operator op, const QVariant &value)
{
    Predicate p;
    p.m_node = makeComparison(key, op, value);
    return p;
}

// Joins predicates under one And or Or. The first invalid operand is returned as it is, so its
// parse error reaches the caller. An operand without a node counts as true. An empty list gives
// true for And and false for Or, the neutral value of each, and a single operand is returned
// without a wrapper.
Predicate Predicate::compound(bool isAnd, const std::vector<Predicate> &subpredicates)
{
    auto n = std::make_shared<Node>();
    n->kind = isAnd ? Kind::And : Kind::Or;
    for (const Predicate &s : subpredicates) {
        if (!s.isValid())
            return s;
        n->children.push_back(s.node() ? s.node() : makeNode(Kind::True));
    }
    if (n->children.empty())
        return isAnd ? truePredicate() : falsePredicate();
    Predicate p;
    p.m_node = n->children.size() == 1 ? n->children.front() : n;
    return p;
}

Predicate Predicate::andPredicate(const std::vector<Predicate> &subpredicates)
{
    return compound(true, subpredicates);
}

Predicate Predicate::orPredicate(const std::vector<Predicate> &subpredicates)
{
    return compound(false, subpredicates);
}

Predicate Predicate::notPredicate(const Predicate &subpredicate)
{
    if (!subpredicate.isValid())
        return subpredicate;
    auto n = std::make_shared<Node>();
    n->kind = Kind::Not;
    n->children = {subpredicate.node() ? subpredicate.node() : makeNode(Kind::True)};
    Predicate p;
    p.m_node = n;
    return p;
}

// The checked entry point: a parse error becomes a failed Result at once. With fromFormat the
// error stays in the returned predicate and surfaces at compile or in description().
Result<Predicate> Predicate::parse(const QString &format, const QVariantList &arguments)
{
    Predicate p = fromFormat(format, arguments);
    if (!p.isValid())
        return Result<Predicate>::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                                           QStringLiteral("Unable to parse the predicate: ")
                                                               + p.parseError()));
    return Result<Predicate>::success(p);
}

Predicate Predicate::fromFormat(const QString &format, const QVariantList &arguments)
{
    Predicate p;
    p.m_format = format;
    p.m_arguments = arguments;
    // A blank format is not an error. It leaves the node null, which description, compound and
    // notPredicate treat as true. Arguments are not counted in this case.
    if (format.trimmed().isEmpty())
        return p;
    Parser parser(format, arguments);
    QString error;
    p.m_node = parser.parseAll(&error);
    if (!p.m_node)
        p.m_error = error.isEmpty() ? QStringLiteral("empty predicate") : error;
    return p;
}

QString Predicate::description() const
{
    if (!m_error.isEmpty())
        return QStringLiteral("<invalid predicate: ") + m_error + QLatin1Char('>');
    if (!m_node)
        return QStringLiteral("TRUEPREDICATE");
    return describe(*m_node, false);
}

// --- compilation ------------------------------------------------------------

struct CompiledPredicate::Term {
    // The default kind makes a fresh Term match everything, which compile relies on for an empty
    // predicate.
    Kind kind = Kind::True;
    // Index into the values vector given to evaluate, in the entity's property order. It stays -1
    // for terms that are not comparisons.
    int property = -1;
    bool relationship = false;
    AttributeType type = AttributeType::String;
    Predicate::Operator op = Predicate::Operator::Equal;
    QVariant constant; // in-memory form; for relationships the key as qlonglong
    std::vector<std::shared_ptr<const Term>> children;
};

namespace {

using Term = CompiledPredicate::Term;

bool isNumberType(AttributeType t)
{
    return t == AttributeType::Boolean || t == AttributeType::Integer || t == AttributeType::Double;
}

// Constant of a comparison converted for an attribute type, or nullopt.
std::optional<QVariant> constantFor(AttributeType type, const QVariant &value)
{
    if (isAbsent(value))
        return QVariant();
    // The three numeric types share one path, so a fractional constant can be compared with an
    // integer attribute without being rounded: 2.5 stays 2.5, and "count < 2.5" still matches 2.
    // Whole doubles turn into integers, 3.0 into 3. NaN, infinities and doubles of magnitude
    // 9.0e15 or more stay doubles, which keeps the cast well inside the range of qlonglong.
    if (isNumberType(type)) {
        const int id = value.metaType().id();
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = value.toDouble();
            if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15)
                return QVariant(qlonglong(d));
            return QVariant(d);
        }
        const auto n = normalizedValue(AttributeType::Integer, value);
        return n;
    }
    return normalizedValue(type, value);
}

// Appends the SQL of a node to *sql and its constants to *bindings, and returns the matching term.
// Both outputs are shared by the whole recursion, so each "?" meets its binding by position. "a ==
// 1 AND b == 2" gives ((a IS ?) AND (b IS ?)), column quoting aside, with bindings 1 and 2. After
// a failure the outputs are left half written; compile then returns only the error.
Result<std::shared_ptr<const Term>> compileNode(const Node &node, const EntityDescription &entity, QString *sql,
                                                std::vector<QVariant> *bindings)
{
    using R = Result<std::shared_ptr<const Term>>;
    auto term = std::make_shared<Term>();
    term->kind = node.kind;
    switch (node.kind) {
    case Kind::True:
        *sql += QStringLiteral("1");
        return R::success(term);
    case Kind::False:
        *sql += QStringLiteral("0");
        return R::success(term);
    case Kind::Not: {
        *sql += QStringLiteral("NOT (");
        R child = compileNode(*node.children.front(), entity, sql, bindings);
        if (child.isFailure())
            return child;
        *sql += QLatin1Char(')');
        term->children.push_back(child.value());
        return R::success(term);
    }
    case Kind::And:
    case Kind::Or: {
        *sql += QLatin1Char('(');
        bool first = true;
        for (const auto &c : node.children) {
            if (!first)
                *sql += node.kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
            first = false;
            *sql += QLatin1Char('(');
            R child = compileNode(*c, entity, sql, bindings);
            if (child.isFailure())
                return child;
            *sql += QLatin1Char(')');
            term->children.push_back(child.value());
        }
        *sql += QLatin1Char(')');
        return R::success(term);
    }
    case Kind::Comparison:
        break;
    }

    const QVariantMap where{{QStringLiteral("entity"), entity.name}, {QStringLiteral("key"), node.key}};
    const int index = entity.propertyIndex(node.key);
    if (index < 0)
        return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                           QStringLiteral("Unknown key \"%1\" in a predicate on %2")
                                               .arg(node.key, entity.name),
                                           where));
    term->property = index;
    term->op = node.op;
    const QString column = quoted(node.key);
    const bool ordering = node.op != Predicate::Operator::Equal && node.op != Predicate::Operator::NotEqual;
    QVariant bindValue;
    if (entity.isRelationship(index)) {
        term->relationship = true;
        if (ordering)
            return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                               QStringLiteral("A relationship compares only with = and !="), where));
        // An object id must belong to the destination entity, because only its primary key goes
        // into the comparison. Without this test, key 7 of another entity would match key 7 of the
        // destination.
        if (!isAbsent(node.value)) {
            if (node.value.metaType() != QMetaType::fromType<ObjectID>()
                || node.value.value<ObjectID>().entity != entity.relationship(index).destination)
                return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                                   QStringLiteral("A relationship compares with an object id of its "
                                                                  "destination or with NIL"),
                                                   where));
            term->constant = qlonglong(node.value.value<ObjectID>().primaryKey);
            bindValue = term->constant;
        }
    } else {
        term->type = entity.attribute(index).type;
        const auto constant = constantFor(term->type, node.value);
        if (!constant)
            return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                               QStringLiteral("The value compared with \"%1\" is not of type %2")
                                                   .arg(node.key, attributeTypeName(term->type)),
                                               where));
        term->constant = *constant;
        // Numeric constants are bound as constantFor left them, since 2.5 against an integer
        // attribute has no form in that attribute's type. The other types are bound in their
        // stored form.
        bindValue = isNumberType(term->type) ? *constant : detail::storageValue(term->type, *constant);
    }

    const bool absent = isAbsent(term->constant);
    // Equality uses IS and IS NOT because "=" against NULL yields NULL in SQL, while IS yields 0
    // or 1. A row with no value therefore satisfies "a != 5", just as evaluateTerm decides.
    switch (node.op) {
    case Predicate::Operator::Equal:
        *sql += absent ? column + QStringLiteral(" IS NULL") : column + QStringLiteral(" IS ?");
        break;
    case Predicate::Operator::NotEqual:
        *sql += absent ? column + QStringLiteral(" IS NOT NULL") : column + QStringLiteral(" IS NOT ?");
        break;
    default: {
        if (absent) {
            *sql += QStringLiteral("0");
            break;
        }
        // The extra IS NOT NULL turns the result for a NULL column from NULL into 0. Without it,
        // NOT around the comparison would stay NULL and drop the row, whereas evaluateTerm turns
        // the false comparison into true.
        const QString op = operatorText(node.op);
        *sql += QLatin1Char('(') + column + QLatin1Char(' ') + op + QStringLiteral(" ? AND ") + column
            + QStringLiteral(" IS NOT NULL)");
        break;
    }
    }
    // This must agree with the text written above: an absent constant produced no "?", and a
    // binding here would shift the later ones.
    if (!absent)
        bindings->push_back(bindValue);
    return R::success(term);
}

// Gives the sign of the object's value against the constant, in that order, so a negative result
// means the value is less. Callers rule out absent values first.
int compareInMemory(const Term &t, const QVariant &v)
{
    if (t.relationship)
        return detail::compareNumbers(QVariant(qlonglong(v.value<ObjectID>().primaryKey)), t.constant);
    return compareAttributeValues(t.type, v, t.constant);
}

// The in-memory counterpart of the SQL. Two absent values are equal, an absent and a present one
// are unequal, and an ordering with an absent side is false. And and Or stop at the first child
// that decides them. The values must follow the property order of the entity used for compiling,
// as the index is not checked.
bool evaluateTerm(const Term &t, const std::vector<QVariant> &values)
{
    switch (t.kind) {
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::Not: return !evaluateTerm(*t.children.front(), values);
    case Kind::And:
        for (const auto &c : t.children) {
            if (!evaluateTerm(*c, values))
                return false;
        }
        return true;
    case Kind::Or:
        for (const auto &c : t.children) {
            if (evaluateTerm(*c, values))
                return true;
        }
        return false;
    case Kind::Comparison:
        break;
    }
    const QVariant &v = values[std::size_t(t.property)];
    const bool absentValue = isAbsent(v);
    const bool absentConstant = isAbsent(t.constant);
    switch (t.op) {
    case Predicate::Operator::Equal:
        if (absentValue || absentConstant)
            return absentValue && absentConstant;
        return compareInMemory(t, v) == 0;
    case Predicate::Operator::NotEqual:
        if (absentValue || absentConstant)
            return !(absentValue && absentConstant);
        return compareInMemory(t, v) != 0;
    default:
        break;
    }
    if (absentValue || absentConstant)
        return false;
    const int c = compareInMemory(t, v);
    switch (t.op) {
    case Predicate::Operator::Less: return c < 0;
    case Predicate::Operator::LessOrEqual: return c <= 0;
    case Predicate::Operator::Greater: return c > 0;
    case Predicate::Operator::GreaterOrEqual: return c >= 0;
    default: return false;
    }
}

} // namespace

Result<CompiledPredicate> CompiledPredicate::compile(const Predicate &predicate, const EntityDescription &entity)
{
    using R = Result<CompiledPredicate>;
    if (!predicate.isValid())
        return R::failure(persistenceError(PersistenceErrorCode::InvalidRequest,
                                           QStringLiteral("Invalid predicate: ") + predicate.parseError()));
    CompiledPredicate compiled;
    if (predicate.isEmpty()) {
        auto t = std::make_shared<Term>();
        compiled.m_term = t;
        compiled.m_sql = QStringLiteral("1");
        return R::success(compiled);
    }
    auto term = compileNode(*predicate.node(), entity, &compiled.m_sql, &compiled.m_bindings);
    if (term.isFailure())
        return R::failure(term.error());
    compiled.m_term = term.value();
    return R::success(compiled);
}

bool CompiledPredicate::evaluate(const std::vector<QVariant> &values) const
{
    return !m_term || evaluateTerm(*m_term, values);
}

// Returns -1, 0 or 1 for sorting and for comparisons. Absent values equal each other and come
// before present ones, so this order differs from the predicate rules, which settle absence before
// calling here.
int compareAttributeValues(AttributeType type, const QVariant &a, const QVariant &b)
{
    const bool aAbsent = isAbsent(a);
    const bool bAbsent = isAbsent(b);
    if (aAbsent || bAbsent)
        return aAbsent == bAbsent ? 0 : (aAbsent ? -1 : 1);
    switch (type) {
    case AttributeType::Boolean:
    case AttributeType::Integer:
    case AttributeType::Double:
        return detail::compareNumbers(a, b);
    case AttributeType::String:
        return detail::compareCodePoints(a.toString(), b.toString());
    case AttributeType::Date: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch();
        const qint64 y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case AttributeType::Binary: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        // memcmp covers only the common length and compares bytes as unsigned. When that part is
        // equal the shorter array comes first: 01 02 sorts before 01 02 00.
        const int c = std::memcmp(x.constData(), y.constData(), std::size_t(std::min(x.size(), y.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
    }
    }
    return 0;
}

} // namespace vtt::persistence
