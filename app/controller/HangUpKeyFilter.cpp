#include "controller/HangUpKeyFilter.h"

#include "KVFoundation/KVLog.h"

#include <QKeyEvent>

HangUpKeyFilter::HangUpKeyFilter(std::function<void()> hangUp, QObject* parent)
    : QObject(parent), m_hangUp(std::move(hangUp))
{
}

bool HangUpKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A shortcut override comes first for the widget with the focus; taking
    // it there keeps line edits and dialogs from using Escape themselves.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_Escape || modifiers != Qt::AltModifier)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (key->isAutoRepeat())
        return true;
    KVLog::logFunctionName("HangUpKeyFilter", true, KVLogCondition::always(), "Alt+Escape: hanging up");
    if (m_hangUp)
        m_hangUp();
    return true;
}
