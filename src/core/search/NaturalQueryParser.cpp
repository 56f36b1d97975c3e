#include "NaturalQueryParser.h"

QHash<QString, QString> NaturalQueryParser::registeredSources;

SearchFilter NaturalQueryParser::parse(const QString& text)
{
    SearchFilter f;
    f.text = SearchFilter::trimmedText(text);
    return f;
}
