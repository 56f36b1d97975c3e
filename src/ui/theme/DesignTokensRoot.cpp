/*
 * Binds one widget tree to a token preset by storing a pointer to the publishing object in a
 * dynamic property of the root widget. Lookups climb the parent chain until they meet that
 * property, and fall back to the stored preset when none is found. A settings change swaps the
 * preset first and then sends the change event, so handlers that look up their tokens again get
 * the new ones.
 */
#include "DesignTokensRoot.h"

#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>

namespace {
constexpr char kRootProperty[] = "_selvane_design_root";
}

DesignTokensRoot::DesignTokensRoot(QWidget* root, UserDefaults& defaults)
    : QObject(root), m_root(root), m_defaults(defaults),
      m_tokens(&DesignTokens::forStyle(VisualStyles::stored(defaults)))
{
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == VisualStyles::settingsKey)
            reread();
    });
}

DesignTokensRoot* DesignTokensRoot::apply(QWidget* root, UserDefaults& defaults)
{
    // A second call replaces the first root, so a widget never has two of them listening to
    // settings.
    if (DesignTokensRoot* existing = qobject_cast<DesignTokensRoot*>(root->property(kRootProperty).value<QObject*>()))
        delete existing;
    auto* r = new DesignTokensRoot(root, defaults);
    root->setProperty(kRootProperty, QVariant::fromValue<QObject*>(r));
    // Widgets made before the root read the stored preset; tell them.
    QEvent e(changeEventType());
    QCoreApplication::sendEvent(root, &e);
    for (QWidget* w : root->findChildren<QWidget*>())
        QCoreApplication::sendEvent(w, &e);
    return r;
}

DesignTokensRoot* DesignTokensRoot::apply(QWidget* root) { return apply(root, UserDefaults::standard()); }

DesignTokensRoot* DesignTokensRoot::find(const QWidget* w)
{
    // Starts at `w` itself; a null `w` skips the loop and yields null.
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kRootProperty);
        if (v.isValid())
            return qobject_cast<DesignTokensRoot*>(v.value<QObject*>());
    }
    return nullptr;
}

const DesignTokens& DesignTokensRoot::design(const QWidget* w)
{
    if (const DesignTokensRoot* r = find(w))
        return r->tokens();
    return DesignTokens::stored();
}

QEvent::Type DesignTokensRoot::changeEventType()
{
    // Registered once, since each registration returns a different number and receivers compare
    // against this one.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void DesignTokensRoot::reread()
{
    const DesignTokens* next = &DesignTokens::forStyle(VisualStyles::stored(m_defaults));
    // Comparing addresses is enough, because forStyle() returns one of two static presets.
    if (next == m_tokens || !m_root)
        return;
    m_tokens = next;
    QEvent e(changeEventType());
    QCoreApplication::sendEvent(m_root, &e);
    // A widget may replace (and delete) some of its children as it re-themes.
    const QList<QWidget*> widgets = m_root->findChildren<QWidget*>();
    const QList<QPointer<QWidget>> guarded(widgets.begin(), widgets.end());
    for (const QPointer<QWidget>& w : guarded)
        if (w)
            QCoreApplication::sendEvent(w, &e);
    // Emitted last, after the widgets have handled the event.
    emit tokensChanged(*m_tokens);
}
