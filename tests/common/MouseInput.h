#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace kortest {

// One mouse event delivered straight to the widget (offscreen platform: no
// window system moves the pointer).
inline void SendMouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

// A press and a release of one button at the same point.
inline void Click(QWidget *widget, QPoint local, Qt::MouseButton button,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    SendMouse(widget, QEvent::MouseButtonPress, local, button, button, modifiers);
    SendMouse(widget, QEvent::MouseButtonRelease, local, button, Qt::NoButton, modifiers);
}

} // namespace kortest
