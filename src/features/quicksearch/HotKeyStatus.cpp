#include "HotKeyStatus.h"

HotKeyStatus HotKeyStatus::conflictsWithSystem(const HotKeyCombo& c, const QString& systemName)
{
    HotKeyStatus s(Kind::conflictsWithSystem, c);
    s.m_systemName = systemName;
    return s;
}

HotKeyStatus HotKeyStatus::failed(const HotKeyCombo& c, qint32 code)
{
    HotKeyStatus s(Kind::failed, c);
    s.m_code = code;
    return s;
}
