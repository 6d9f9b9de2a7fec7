#pragma once

// A mouse click delivered as the window system delivers the user's: through
// the window, where Qt drops it when a modal window holds that window.
// (Events sent straight to a widget pass any modal hold.)

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace kortest {

// True when a left click at local (in widget) reached widget.
inline bool ClickReaches(QWidget *widget, QPoint local)
{
    class TPressSeen : public QObject
    {
    public:
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                seen = true;
            return false;
        }
    } press;
    QWindow *window = widget->window()->windowHandle();
    if (!window)
        return false;
    widget->installEventFilter(&press);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      window->mapFromGlobal(widget->mapToGlobal(local)));
    widget->removeEventFilter(&press);
    return press.seen;
}

} // namespace kortest
