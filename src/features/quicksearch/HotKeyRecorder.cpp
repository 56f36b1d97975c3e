/*
 * Records a shortcut by filtering the key events of the whole application. A click on the cap
 * switches between start and stop; start suspends the service and installs the filter, and
 * eventFilter swallows the keys and passes them to handle. That method shows held modifiers,
 * rejects a combination, or stores it, emits comboChanged and stops. The cap and the rejection
 * line are drawn from the members by refresh, which has to follow a change to them.
 */
#include "HotKeyRecorder.h"

#include "features/quicksearch/QuickSearchService.h"
#include "ui/widgets/Labels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keys that do not complete a combination. The list is wider than that of modifierOfKey: AltGr,
// Hyper, Caps Lock and Num Lock are caught here but add no modifier of their own.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

Qt::KeyboardModifier modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    default: return Qt::NoModifier;
    }
}

} // namespace

HotKeyRecorder::HotKeyRecorder(QuickSearchService& service, QWidget* parent) : QWidget(parent), m_service(&service)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_cap = new QPushButton(this);
    m_cap->setToolTip(QStringLiteral("Click to record a new shortcut"));
    m_cap->setMinimumWidth(120);
    // The cap needs no focus to record, since the keys arrive through the application-wide filter.
    m_cap->setFocusPolicy(Qt::NoFocus);
    m_rejectionLabel = Labels::plainLabel(QString(), this);
    Labels::setForeground(m_rejectionLabel, QColor(0xd9, 0x73, 0x06));
    m_rejectionLabel->setWordWrap(true);
    column->addWidget(m_cap, 0, Qt::AlignRight);
    column->addWidget(m_rejectionLabel, 0, Qt::AlignRight);
    connect(m_cap, &QPushButton::clicked, this, [this] {
        if (m_recording)
            stop();
        else
            start();
    });
    refresh();
}

// Stops while the cap and the label, which refresh uses, still exist: QWidget deletes its children
// after this body.
HotKeyRecorder::~HotKeyRecorder()
{
    setFiltering(false);
    stop();
}

// During a recording the value is stored, but the cap goes on showing the typed modifiers, because
// label tests m_recording first.
void HotKeyRecorder::setCombo(const std::optional<HotKeyCombo>& combo)
{
    m_combo = combo;
    refresh();
}

QString HotKeyRecorder::label() const
{
    if (m_recording)
        return liveModifiers.isEmpty() ? QStringLiteral("Type shortcut…") : liveModifiers;
    return m_combo ? m_combo->displayString() : QStringLiteral("None");
}

void HotKeyRecorder::refresh()
{
    m_cap->setText(label());
    QFont f = m_cap->font();
    f.setWeight(QFont::Medium);
    m_cap->setFont(f);
    m_cap->setDown(m_recording);
    m_rejectionLabel->setVisible(bool(m_rejection));
    m_rejectionLabel->setText(m_rejection.value_or(QString()));
}

void HotKeyRecorder::setFiltering(bool on)
{
    // Repeated calls change nothing, which the destructor relies on: it removes the filter and
    // then calls stop, which asks for the same. Without an application object there is nothing to
    // filter.
    if (m_filtering == on || !qApp)
        return;
    m_filtering = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Leaves m_combo alone, so a cancelled recording shows the old shortcut again.
void HotKeyRecorder::start()
{
    m_rejection.reset();
    m_recording = true;
    liveModifiers.clear();
    // The QPointer is null once the service has been destroyed; recording then goes on without it.
    if (m_service)
        m_service->suspend();
    setFiltering(true);
    refresh();
}

// May be called when nothing is being recorded: it then returns early, so the service is resumed
// only at the end of a real recording.
void HotKeyRecorder::stop()
{
    setFiltering(false);
    if (!m_recording)
        return;
    m_recording = false;
    liveModifiers.clear();
    if (m_service) {
        m_service->setSuspended(false);
        m_service->applyStoredHotKey();
    }
    refresh();
}

void HotKeyRecorder::hideEvent(QHideEvent* e)
{
    stop();
    QWidget::hideEvent(e);
}

void HotKeyRecorder::closeEvent(QCloseEvent* e)
{
    stop();
    QWidget::closeEvent(e);
}

bool HotKeyRecorder::eventFilter(QObject*, QEvent* e)
{
    switch (e->type()) {
    // Accepting the override keeps Qt from running a matching shortcut of the application; the key
    // then arrives as a normal KeyPress and can be recorded.
    case QEvent::ShortcutOverride: e->accept(); return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Swallowed at its first receiver, so each key is seen once.
        auto* key = static_cast<QKeyEvent*>(e);
        // Repeats are swallowed but not handled, so a key held down counts once.
        if (!key->isAutoRepeat())
            handle(key);
        return true;
    }
    default: return false;
    }
}

void HotKeyRecorder::handle(QKeyEvent* event)
{
    if (isModifierKey(event->key())) {
        // Adding or removing the key's own bit gives the right result whether or not the event
        // already counts it: Shift pressed while Ctrl is held shows both, and releasing Shift
        // leaves Ctrl.
        Qt::KeyboardModifiers held = event->modifiers();
        if (event->type() == QEvent::KeyPress)
            held |= modifierOfKey(event->key());
        else
            held &= ~modifierOfKey(event->key());
        const QString shown = HotKeyCombo{0, HotKeyCombo::carbonModifiers(held), QString()}.displayString();
        liveModifiers = shown.endsWith(QLatin1Char('+')) ? shown.chopped(1) : shown;
        refresh();
        return;
    }
    if (event->type() != QEvent::KeyPress)
        return;
    // Drops other bits such as KeypadModifier, which would make a plain Delete on the keypad look
    // modified.
    const Qt::KeyboardModifiers m =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && m == Qt::NoModifier) {
        m_combo.reset();
        emit comboChanged(m_combo);
        stop();
        return;
    }
    if (event->key() == Qt::Key_Escape && m == Qt::NoModifier) {
        stop();
        return;
    }
    const auto combo = HotKeyCombo::fromKeyEvent(*event);
    if (!combo)
        return;
    if (!combo->isAcceptable()) {
        // The recording goes on after a rejection. The text stays until an acceptable combination
        // is typed or a new recording starts.
        m_rejection = QStringLiteral("Add Ctrl, Alt or Super to ") + combo->displayString() + QLatin1Char('.');
        refresh();
        return;
    }
    m_rejection.reset();
    m_combo = combo;
    // Emitted before stop, so a directly connected receiver can store the combination before stop
    // has the service apply the stored one.
    emit comboChanged(m_combo);
    stop();
}
