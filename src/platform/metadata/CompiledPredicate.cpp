/*
 * Turns a predicate into a tree of tests that can be run against many items without looking up
 * names or types again. compileNode checks each comparison and translates it, adding up the lazy
 * attributes it will ask for; simplify then flattens the tree, merges type tests into one table
 * and puts the cheap tests first. Evaluation walks the finished tree with three answers: an
 * unknown from a lazy source travels upwards unless another test settles its AND or OR. The
 * record's own facts are read directly, and the lazy source is asked only when such a test is
 * reached.
 */
#include "CompiledPredicate.h"

#include "platform/contenttypes/ContentType.h"

#include <QDateTime>
#include <QMetaType>

#include <algorithm>

namespace {

using Op = MetadataPredicate::Operator;

// Booleans count as numbers, so that a test of the screen-capture flag may be written with true as
// well as with 1.
bool isNumeric(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return true;
    default: return false;
    }
}

// Tells whether a comparison must be made in doubles. Cut to an integer, 1.5 would become 1, and a
// size of 1 would no longer be less than it.
bool isReal(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

// Both sides have one type, so the caller chooses integer or real arithmetic. LIKE has no meaning
// for numbers and holds for none; compileNode refuses it for them beforehand.
template <typename T>
bool compare(T a, Op op, T b)
{
    switch (op) {
    case Op::equal: return a == b;
    case Op::greaterOrEqual: return a >= b;
    case Op::less: return a < b;
    case Op::greater: return a > b;
    case Op::lessOrEqual: return a <= b;
    case Op::like: return false;
    }
    return false;
}

// The caller may pass no error string; the message is then dropped and the failure shows in the
// empty result alone.
bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

std::optional<CompiledPredicate> CompiledPredicate::compile(const MetadataPredicate& predicate, QString* error)
{
    CompiledPredicate c;
    int lazyUse = 0;
    std::optional<Node> root = compileNode(predicate, error, lazyUse);
    if (!root)
        return std::nullopt;
    simplify(*root);
    c.m_root = std::move(*root);
    // Gathered before simplify, so it may name more than the tree still reads: in an OR of an
    // empty AND and a where-froms test, the empty AND makes the whole constant, yet the
    // where-froms bit stays.
    c.m_lazyUse = lazyUse;
    return c;
}

// Recurses through compounds and gives one node for each comparison. One subpredicate that cannot
// be compiled fails the whole predicate, so no partly understood query is ever run; lazyUse
// collects bits across the whole recursion.
std::optional<CompiledPredicate::Node> CompiledPredicate::compileNode(const MetadataPredicate& p, QString* error,
                                                                      int& lazyUse)
{
    Node n;
    if (p.kind() != MetadataPredicate::Kind::comparison) {
        n.kind = p.kind() == MetadataPredicate::Kind::andCompound ? Node::Kind::all : Node::Kind::any;
        for (const MetadataPredicate& s : p.subpredicates()) {
            std::optional<Node> c = compileNode(s, error, lazyUse);
            if (!c)
                return std::nullopt;
            n.children.push_back(std::move(*c));
        }
        return n;
    }

    const std::optional<MetadataAttribute> attr = MetadataAttributes::fromName(p.attribute());
    if (!attr) {
        setError(error, QStringLiteral("unknown attribute ") + p.attribute());
        return std::nullopt;
    }
    n.attribute = *attr;
    n.op = p.op();
    const QVariant& v = p.value();
    const bool like = p.op() == Op::like;

    switch (*attr) {
    case MetadataAttribute::contentTypeTree:
    case MetadataAttribute::contentType: {
        // Types have no order, so only equality and LIKE are taken; the value must be a text, as
        // it is matched against identifiers.
        if (v.metaType().id() != QMetaType::QString || !(p.op() == Op::equal || like)) {
            setError(error, p.attribute() + QStringLiteral(" takes == or LIKE with a text"));
            return std::nullopt;
        }
        const LikePattern pattern(v.toString(), p.options(), like);
        n.kind = Node::Kind::typeSet;
        const bool tree = *attr == MetadataAttribute::contentTypeTree;
        // The pattern is tried on every type here, once, so that evaluating an item costs one bit
        // look-up. The last slot is left out of the loop: it stands for items without a known
        // type.
        for (int i = 0; i < ContentType::count() && i < kTypeSlots - 1; ++i) {
            const ContentType t = *ContentType::fromIndex(i);
            if (tree) {
                const QStringList ids = t.tree();
                // One match anywhere in the type's tree is enough, which is how a test for a
                // general type also accepts the more specific ones.
                n.types[size_t(i)] =
                    std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return pattern.matches(id); });
            } else {
                n.types[size_t(i)] = pattern.matches(t.identifier());
            }
        }
        // A file of no known type is plain data.
        if (tree)
            n.types[kTypeSlots - 1] = pattern.matches(u"public.data") || pattern.matches(u"public.item");
        return n;
    }
    case MetadataAttribute::fsName:
    case MetadataAttribute::textContent:
    case MetadataAttribute::whereFroms:
        if (v.metaType().id() != QMetaType::QString || !(p.op() == Op::equal || like)) {
            setError(error, p.attribute() + QStringLiteral(" takes == or LIKE with a text"));
            return std::nullopt;
        }
        // The cost orders siblings in simplify: 0 for plain record fields, 1 for names, last-used
        // dates and pixel sizes, 2 for where-froms, 3 for text.
        n.kind = *attr == MetadataAttribute::whereFroms ? Node::Kind::textList : Node::Kind::text;
        n.pattern = LikePattern(v.toString(), p.options(), like);
        if (*attr == MetadataAttribute::fsName)
            n.cost = 1;
        else if (*attr == MetadataAttribute::whereFroms)
            n.cost = 2, lazyUse |= usesWhereFroms;
        else
            n.cost = 3, lazyUse |= usesTextContent;
        return n;
    case MetadataAttribute::fsContentChangeDate:
    case MetadataAttribute::fsCreationDate:
    case MetadataAttribute::dateAdded:
    case MetadataAttribute::lastUsedDate:
        if (v.metaType().id() != QMetaType::QDateTime || !v.toDateTime().isValid() || like) {
            setError(error, p.attribute() + QStringLiteral(" compares with a date"));
            return std::nullopt;
        }
        n.kind = Node::Kind::integer;
        // Milliseconds since the epoch, the unit of the dates in MetadataFacts, so dates compare
        // as plain integers.
        n.intValue = v.toDateTime().toMSecsSinceEpoch();
        if (*attr == MetadataAttribute::lastUsedDate)
            n.cost = 1, lazyUse |= usesLastUsed;
        return n;
    case MetadataAttribute::fsSize:
    case MetadataAttribute::pixelWidth:
    case MetadataAttribute::pixelHeight:
    case MetadataAttribute::durationSeconds:
    case MetadataAttribute::isScreenCapture:
        if (!isNumeric(v) || like) {
            setError(error, p.attribute() + QStringLiteral(" compares with a number"));
            return std::nullopt;
        }
        if (*attr == MetadataAttribute::isScreenCapture)
            n.kind = Node::Kind::boolean;
        else if (*attr == MetadataAttribute::durationSeconds)
            n.kind = Node::Kind::real;
        else
            n.kind = Node::Kind::integer;
        // A real value forces real comparison even on a whole-number attribute: a width of 100 is
        // then greater than 99.5, as written.
        n.compareAsReal = isReal(v) || n.kind == Node::Kind::real;
        n.realValue = v.toDouble();
        n.intValue = v.metaType().id() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong();
        if (*attr == MetadataAttribute::pixelWidth || *attr == MetadataAttribute::pixelHeight)
            n.cost = 1, lazyUse |= usesPixelSize;
        return n;
    // A known name, but no test exists for it: it leaves the switch and is reported as not
    // queryable.
    case MetadataAttribute::path: break;
    }
    setError(error, p.attribute() + QStringLiteral(" cannot be queried"));
    return std::nullopt;
}

// Works from the leaves up, so a compound sees children that are already in their final form. A
// compound may end as a constant, as its single remaining child, or as a shorter list.
void CompiledPredicate::simplify(Node& n)
{
    if (n.kind != Node::Kind::all && n.kind != Node::Kind::any)
        return;
    const bool isAll = n.kind == Node::Kind::all;
    std::vector<Node> flat;
    for (Node& c : n.children) {
        simplify(c);
        // AND(AND(a, b), c) becomes AND(a, b, c). One level is enough, because the child has been
        // flattened itself.
        if (c.kind == n.kind) {
            for (Node& g : c.children)
                flat.push_back(std::move(g));
        } else {
            flat.push_back(std::move(c));
        }
    }
    // Type tests of one compound merge into one table.
    std::vector<Node> kept;
    std::optional<TypeSet> types;
    for (Node& c : flat) {
        if (c.kind == Node::Kind::typeSet) {
            // Under OR the tables unite, under AND they intersect: {1, 2} and {2, 3} give {1, 2,
            // 3} or {2}. A table left with no type stays a test, which then fails for every item.
            types = types ? (isAll ? (*types & c.types) : (*types | c.types)) : c.types;
            continue;
        }
        if (c.kind == Node::Kind::constant) {
            if (c.constant != isAll) { // false in AND, true in OR decides
                n = Node();
                n.kind = Node::Kind::constant;
                n.constant = !isAll;
                return;
            }
            continue; // neutral
        }
        kept.push_back(std::move(c));
    }
    if (types) {
        Node t;
        t.kind = Node::Kind::typeSet;
        t.types = *types;
        // Put first, and with cost 0 it stays first through the stable sort below.
        kept.insert(kept.begin(), std::move(t));
    }
    if (kept.empty()) {
        n = Node();
        n.kind = Node::Kind::constant;
        n.constant = isAll; // AND of nothing holds, OR of nothing does not
        return;
    }
    if (kept.size() == 1) {
        n = std::move(kept.front());
        return;
    }
    // Stable, so tests of equal cost keep the order they were written in. Costs 3, 0, 1 run as 0,
    // 1, 3, and a cheap test that decides spares the reading of text.
    std::stable_sort(kept.begin(), kept.end(), [](const Node& a, const Node& b) { return a.cost < b.cost; });
    n.children = std::move(kept);
    // A compound is as dear as its dearest child, which places it correctly among the tests of its
    // parent.
    n.cost = 0;
    for (const Node& c : n.children)
        n.cost = std::max(n.cost, c.cost);
}

CompiledPredicate::Tri CompiledPredicate::evaluate(const MetadataFacts& facts, LazyAttributes& lazy) const
{
    return eval(m_root, facts, lazy);
}

CompiledPredicate::Tri CompiledPredicate::eval(const Node& n, const MetadataFacts& f, LazyAttributes& lazy)
{
    using State = LazyAttributes::State;
    switch (n.kind) {
    case Node::Kind::constant: return n.constant ? Tri::yes : Tri::no;
    case Node::Kind::all: {
        // An unknown does not end the loop, since a later no still settles the AND: yes, unknown,
        // no gives no, while yes, unknown, yes gives unknown.
        Tri r = Tri::yes;
        for (const Node& c : n.children) {
            const Tri t = eval(c, f, lazy);
            if (t == Tri::no)
                return Tri::no;
            if (t == Tri::unknown)
                r = Tri::unknown;
        }
        return r;
    }
    case Node::Kind::any: {
        // The mirror image: a later yes overrules an unknown, and only when none comes does the
        // unknown stand.
        Tri r = Tri::no;
        for (const Node& c : n.children) {
            const Tri t = eval(c, f, lazy);
            if (t == Tri::yes)
                return Tri::yes;
            if (t == Tri::unknown)
                r = Tri::unknown;
        }
        return r;
    }
    case Node::Kind::typeSet: {
        // A type of -1, or one past the table, uses the last slot, the one for items of no known
        // type.
        const size_t slot = (f.type >= 0 && f.type < kTypeSlots - 1) ? size_t(f.type) : size_t(kTypeSlots - 1);
        return n.types[slot] ? Tri::yes : Tri::no;
    }
    case Node::Kind::integer: {
        qint64 value = 0;
        switch (n.attribute) {
        case MetadataAttribute::fsSize:
            // A folder has no size to compare, so even "less than" fails for it rather than seeing
            // 0.
            if (f.isFolder)
                return Tri::no;
            value = f.size;
            break;
        case MetadataAttribute::fsContentChangeDate: value = f.modified; break;
        case MetadataAttribute::dateAdded:
            if (!f.added)
                return Tri::no;
            value = *f.added;
            break;
        case MetadataAttribute::fsCreationDate:
            if (!f.created)
                return Tri::no;
            value = *f.created;
            break;
        case MetadataAttribute::lastUsedDate: {
            // The source fills value only when it answers present; unknown is passed on so that
            // the caller can evaluate again once the file has been read.
            const State s = lazy.lastUsedDate(value);
            if (s != State::present)
                return s == State::unknown ? Tri::unknown : Tri::no;
            break;
        }
        case MetadataAttribute::pixelWidth:
        case MetadataAttribute::pixelHeight: {
            int w = 0, h = 0;
            const State s = lazy.pixelSize(w, h);
            if (s != State::present)
                return s == State::unknown ? Tri::unknown : Tri::no;
            value = n.attribute == MetadataAttribute::pixelWidth ? w : h;
            break;
        }
        default: return Tri::no;
        }
        const bool r = n.compareAsReal ? compare(double(value), n.op, n.realValue) : compare(value, n.op, n.intValue);
        return r ? Tri::yes : Tri::no;
    }
    case Node::Kind::real:
        // No reader fills the playing time, so every comparison with it fails.
        return Tri::no;
    case Node::Kind::boolean:
        if (!f.isScreenCapture)
            return Tri::no; // the attribute is absent on anything but a capture
        // A capture counts as 1, so == 1 and > 0 hold and == 0 fails. Other items have failed
        // above, which means == 0 matches nothing.
        return (n.compareAsReal ? compare(1.0, n.op, n.realValue) : compare(qint64(1), n.op, n.intValue)) ? Tri::yes
                                                                                                          : Tri::no;
    case Node::Kind::text: {
        // The name is matched on its UTF-8 bytes, without building a QString for each item.
        if (n.attribute == MetadataAttribute::fsName)
            return n.pattern.matchesUtf8(f.name) ? Tri::yes : Tri::no;
        QString text;
        const State s = lazy.textContent(text);
        if (s != State::present)
            return s == State::unknown ? Tri::unknown : Tri::no;
        return n.pattern.matches(text) ? Tri::yes : Tri::no;
    }
    case Node::Kind::textList: {
        QStringList values;
        const State s = lazy.whereFroms(values);
        if (s != State::present)
            return s == State::unknown ? Tri::unknown : Tri::no;
        // The test holds as soon as one of the origins matches.
        for (const QString& v : std::as_const(values))
            if (n.pattern.matches(v))
                return Tri::yes;
        return Tri::no;
    }
    }
    return Tri::no;
}
