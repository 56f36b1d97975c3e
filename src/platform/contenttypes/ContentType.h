#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A uniform type identifier ("public.image", "com.adobe.pdf", ...) with its
// conformance tree, recognised from file-name extensions.
//
// The known types live in one constant table. A type conforms to itself and to
// every type above it in the tree; `tree()` lists them all, the way the
// content-type-tree metadata attribute does.
class ContentType {
public:
    // The type with this identifier, when the table knows it.
    static std::optional<ContentType> fromIdentifier(QStringView identifier);
    static std::optional<ContentType> fromIdentifier(const QString& identifier);
    // The type for a file-name extension (any case), when one is known. With
    // `conformingTo`, only a type that conforms to it is returned.
    static std::optional<ContentType> fromExtension(QStringView extension,
                                                    std::optional<ContentType> conformingTo = std::nullopt);
    // The type of a file from its name alone (no file read): the extension
    // table first, then the shared MIME database's name patterns. Folders are
    // "public.folder" unless their extension names a bundle type.
    static std::optional<ContentType> forFileName(QStringView fileName, bool isDirectory = false);

    QString identifier() const;
    // Human description ("PNG image").
    QString localizedDescription() const;
    // The preferred extension, or an empty string.
    QString preferredExtension() const;
    bool conformsTo(const ContentType& other) const;
    bool conformsTo(QStringView identifier) const;
    bool conformsTo(const QString& identifier) const;
    // This type and every type it conforms to, itself first.
    QStringList tree() const;
    // A small stable number for compact storage (index into the table).
    int index() const { return m_index; }
    static std::optional<ContentType> fromIndex(int index);
    static int count();

    bool operator==(const ContentType& o) const { return m_index == o.m_index; }

    // The types that the category rules and the search filter name.
    static ContentType item();
    static ContentType content();
    static ContentType data();
    static ContentType folder();
    static ContentType image();
    static ContentType movie();
    static ContentType audiovisualContent();
    static ContentType audio();
    static ContentType applicationBundle();
    static ContentType diskImage();
    static ContentType archive();
    static ContentType sourceCode();
    static ContentType pdf();
    static ContentType plainText();
    static ContentType rtf();
    static ContentType presentation();
    static ContentType spreadsheet();
    static ContentType epub();

private:
    explicit ContentType(int index) : m_index(index) {}
    static ContentType known(const char* identifier);
    int m_index;
};
