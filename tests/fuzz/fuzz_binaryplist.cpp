// Feeds arbitrary bytes to the binary property-list reader of where-froms
// lists. Any crash or sanitizer report is a failure, and so is a list that
// does not read back the same after writing it out again.

#include "platform/xattr/BinaryPropertyList.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QStringList> strings = BinaryPropertyList::stringArray(bytes);
    if (!strings)
        return 0;
    // Never more strings than the input has bytes.
    if (strings->size() > qsizetype(size))
        std::abort();
    const std::optional<QStringList> again =
        BinaryPropertyList::stringArray(BinaryPropertyList::encodeStringArray(*strings));
    if (!again || *again != *strings)
        std::abort();
    return 0;
}
