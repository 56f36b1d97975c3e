#pragma once

#include "LikePattern.h"
#include "MetadataAttribute.h"
#include "MetadataPredicate.h"

#include <QByteArrayView>
#include <QStringList>

#include <bitset>
#include <optional>
#include <vector>

// The cheap attributes of one indexed item, read straight from its record.
struct MetadataFacts {
    QByteArrayView name;           // file-system name, UTF-8 bytes
    qint64 size = 0;               // bytes (not for folders)
    qint64 modified = 0;           // content change, ms since the epoch
    std::optional<qint64> added;   // date added, ms since the epoch
    std::optional<qint64> created; // birth time, ms since the epoch
    int type = -1;                 // ContentType index; -1 when no type is known
    bool isFolder = false;
    bool isScreenCapture = false;
};

// The attributes that are looked up or read from the file on demand. A source
// answers `unknown` when it could only tell by doing file I/O it may not do at
// that moment; the caller then evaluates again later with the values read.
class LazyAttributes {
public:
    enum class State { present, absent, unknown };
    virtual ~LazyAttributes() = default;
    virtual State lastUsedDate(qint64& msecs) = 0;
    virtual State whereFroms(QStringList& values) = 0;
    virtual State textContent(QString& text) = 0;
    virtual State pixelSize(int& width, int& height) = 0;
};

// A MetadataPredicate compiled once into a tree of attribute tests.
//
// Type tests ("kMDItemContentTypeTree" == X, "kMDItemContentType" == X, or LIKE)
// become a table over the content-type indices, so an OR of type tests is one
// look-up. Missing attributes fail every comparison. A file whose type is not
// known conforms to "public.data" and "public.item", as an unnamed data file.
// Cheap tests run before costly ones inside each AND and OR.
class CompiledPredicate {
public:
    enum class Tri : quint8 { no, yes, unknown };
    enum LazyUse { usesLastUsed = 1, usesWhereFroms = 2, usesTextContent = 4, usesPixelSize = 8 };

    // Nothing when the predicate names an attribute the index does not know, or
    // compares an attribute with a value or operator it cannot take.
    static std::optional<CompiledPredicate> compile(const MetadataPredicate& predicate, QString* error = nullptr);

    Tri evaluate(const MetadataFacts& facts, LazyAttributes& lazy) const;
    // Which lazy attributes the tests read (LazyUse bits).
    int lazyUse() const { return m_lazyUse; }

private:
    static constexpr int kTypeSlots = 257; // every ContentType index, then "no known type"
    using TypeSet = std::bitset<kTypeSlots>;

    struct Node {
        enum class Kind { constant, all, any, typeSet, integer, real, boolean, text, textList };
        Kind kind = Kind::constant;
        bool constant = true;
        std::vector<Node> children;
        TypeSet types;
        MetadataAttribute attribute = MetadataAttribute::fsName;
        MetadataPredicate::Operator op = MetadataPredicate::Operator::equal;
        qint64 intValue = 0;
        double realValue = 0;
        bool compareAsReal = false;
        LikePattern pattern;
        int cost = 0;
    };

    static std::optional<Node> compileNode(const MetadataPredicate& p, QString* error, int& lazyUse);
    static Tri eval(const Node& n, const MetadataFacts& f, LazyAttributes& lazy);
    static void simplify(Node& n);

    Node m_root;
    int m_lazyUse = 0;
};
