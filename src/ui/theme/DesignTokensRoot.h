#pragma once

#include "DesignTokens.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

class UserDefaults;

// Publishes the design tokens of the stored visual style to one window's
// widgets and follows the setting: when "appearance.visualStyle" changes (here
// or in another process), every widget under the root receives a
// `changeEventType()` event and reads its tokens again, so the window
// re-themes at once without being rebuilt.
class DesignTokensRoot : public QObject {
    Q_OBJECT
public:
    // Makes `root` publish the tokens of the style stored in `defaults`
    // (which must outlive it). The root object is a child of `root`.
    static DesignTokensRoot* apply(QWidget* root, UserDefaults& defaults);
    static DesignTokensRoot* apply(QWidget* root);

    const DesignTokens& tokens() const { return *m_tokens; }
    QWidget* rootWidget() const { return m_root; }

    // The tokens for `w`: those of the nearest enclosing root, else the
    // preset of the style stored now.
    static const DesignTokens& design(const QWidget* w);
    // The root enclosing `w`, if any.
    static DesignTokensRoot* find(const QWidget* w);
    // The event every widget under a root gets when its tokens change.
    static QEvent::Type changeEventType();

signals:
    void tokensChanged(const DesignTokens& tokens);

private:
    DesignTokensRoot(QWidget* root, UserDefaults& defaults);
    void reread();

    QPointer<QWidget> m_root;
    UserDefaults& m_defaults;
    const DesignTokens* m_tokens;
};
