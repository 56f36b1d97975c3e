#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// One text test of a metadata predicate: equality or LIKE (`*` any run of
// characters, `?` exactly one), optionally case-insensitive ([c]) and also
// diacritic-insensitive ([cd]). The pattern is folded once; each tested text is
// folded the same way. File names arrive as their raw bytes; an ASCII name
// against an ASCII pattern is compared without decoding.
class LikePattern {
public:
    LikePattern() = default;
    // `options` takes MetadataPredicate::Option bits.
    LikePattern(const QString& pattern, int options, bool isLike);

    bool matches(QStringView text) const;
    // A file-system name or other text in UTF-8.
    bool matchesUtf8(QByteArrayView text) const;

    // Folding as the options ask: case folding for [c]; canonical decomposition
    // with the combining marks dropped for [d].
    static QString fold(QStringView text, int options);

private:
    enum class Shape { exact, prefix, suffix, contains, general };
    bool matchFolded(QStringView folded) const;
    bool matchAscii(QByteArrayView text) const;

    QString m_folded;   // the folded pattern
    QString m_literal;  // the literal part for the simple shapes
    QByteArray m_ascii; // the folded pattern, when it is ASCII
    QByteArray m_asciiLiteral;
    Shape m_shape = Shape::exact;
    int m_options = 0;
    bool m_asciiPattern = false;
};
