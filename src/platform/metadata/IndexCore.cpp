/*
 * Fills two tables, one slot per content type index, by conformance; RTF and types conforming to
 * it stay out of the text table.
 */
#include "IndexCore.h"

#include "platform/contenttypes/ContentType.h"

IndexTypeFacts::IndexTypeFacts()
{
    const int types = ContentType::count();
    m_image.assign(size_t(types), false);
    m_text.assign(size_t(types), false);
    for (int i = 0; i < types; ++i) {
        const ContentType t = *ContentType::fromIndex(i);
        m_image[size_t(i)] = t.conformsTo(ContentType::image());
        m_text[size_t(i)] = t.conformsTo(u"public.text") && !t.conformsTo(ContentType::rtf());
    }
}
