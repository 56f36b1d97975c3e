#include "ScreenCaptureRule.h"

#include <cstring>

namespace {
bool startsWithIgnoringCase(QByteArrayView s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (size_t(s.size()) < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[qsizetype(i)];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != prefix[i])
            return false;
    }
    return true;
}
} // namespace

bool ScreenCaptureRule::hasCaptureName(QByteArrayView name)
{
    static const char* const prefixes[] = {"screenshot", "screen shot", "cleanshot", "bildschirmfoto", "capture d"};
    for (const char* p : prefixes)
        if (startsWithIgnoringCase(name, p))
            return true;
    return false;
}

bool ScreenCaptureRule::isCaptureFolderName(QByteArrayView name)
{
    return name.size() == 11 && startsWithIgnoringCase(name, "screenshots");
}
