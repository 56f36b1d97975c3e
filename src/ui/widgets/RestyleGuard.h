#pragma once

#include <QEvent>
#include <QScopedValueRollback>

#include <utility>

// For a widget that styles its parts itself (fonts from the text styles,
// colours from the palette): a change of its palette, of the application's
// font or of the widget style restyles the parts, and a change the restyling
// makes on its way does not start it again. The widget keeps one guard and
// hands it every event of its changeEvent.
class RestyleGuard {
public:
    // Whether an event of this type changes what the parts are styled from.
    static bool asksForRestyle(QEvent::Type type)
    {
        return type == QEvent::PaletteChange || type == QEvent::ApplicationFontChange || type == QEvent::StyleChange;
    }

    // Calls `restyle` when the event asks for it, unless a restyle is running.
    template <class Restyle>
    void changed(const QEvent* e, Restyle&& restyle)
    {
        if (m_restyling || !asksForRestyle(e->type()))
            return;
        const QScopedValueRollback running(m_restyling, true);
        std::forward<Restyle>(restyle)();
    }

private:
    bool m_restyling = false;
};
