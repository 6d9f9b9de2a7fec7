#include "shell/Funcpos.h"

#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Settings.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QWidget>

#include <algorithm>
#include <typeinfo>

namespace {

constexpr int kDefaultFontSize = 10;

bool IsForm(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
}

} // namespace

void SaveFormPosition(QWidget *form)
{
    TFastIni *ini = ParamsIni();
    if (!ini || !form)
        return;
    WriteFormPos(*ini, form->objectName(), form);
}

void RestoreFormPosition(QWidget *form)
{
    const TFastIni *ini = ParamsIni();
    if (!ini || !form)
        return;
    ReadFormPos(*ini, form->objectName(), form);
    ClampFormToScreens(form);
}

QRect UniteScreenRects(const QList<QRect> &screens)
{
    QRect all;
    for (qsizetype i = 0; i < screens.size(); ++i)
        all = i == 0 ? screens[i] : all.united(screens[i]);
    return all.isValid() ? all : QRect(0, 0, 0, 0);
}

QRect GetVirtualScreenRect()
{
    QList<QRect> rects;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (const QScreen *s : screens)
            rects.append(s->geometry());
    }
    return UniteScreenRects(rects);
}

QPoint ClampFormPosition(QPoint topLeft, const QRect &r)
{
    // Right and bottom are exclusive: x() + width().
    const int right = r.x() + r.width();
    const int bottom = r.y() + r.height();
    if (topLeft.x() >= right || topLeft.x() < r.x())
        topLeft.setX(0);
    if (topLeft.y() >= bottom || topLeft.y() < r.y())
        topLeft.setY(0);
    return topLeft;
}

QRect FitStoredFormRect(int left, int top, int width, int height, const QRect &virtualRect)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!virtualRect.isEmpty()) {
        width = std::min(width, virtualRect.width());
        height = std::min(height, virtualRect.height());
    }
    // The corner lies on the screens (or at 0,0) from here on, so that
    // corner + size cannot overflow.
    const QPoint corner = ClampFormPosition(QPoint(left, top), virtualRect);
    return QRect(corner, QSize(width, height));
}

void SetStoredFormGeometry(QWidget *form, int left, int top, int width, int height)
{
    if (form)
        form->setGeometry(FitStoredFormRect(left, top, width, height, GetVirtualScreenRect()));
}

void ClampFormToScreens(QWidget *form)
{
    if (!form)
        return;
    const QRect g = form->geometry();
    const QPoint pos = ClampFormPosition(g.topLeft(), GetVirtualScreenRect());
    if (pos != g.topLeft())
        form->setGeometry(QRect(pos, g.size()));
}

int PrepareForm(QWidget *form)
{
    const TFastIni *ini = SettingsIni();
    const int size = ini ? ini->ReadInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), kDefaultFontSize)
                         : kDefaultFontSize;
    if (!form)
        return size;
    if (size > 0) {
        QFont font = form->font();
        font.setPointSize(size);
        form->setFont(font);
    }
    // Only status bars of exactly that class: a derived one manages itself.
    const QObjectList children = form->children();
    for (QObject *child : children) {
        if (typeid(*child) != typeid(QStatusBar))
            continue;
        auto *bar = static_cast<QStatusBar *>(child);
        bar->setFont(QFont());  // follow the form's font
        bar->setMinimumHeight(QFontMetrics(form->font()).height() + 4);
    }
    return size;
}

QWidget *FindOwnerForm(QObject *component)
{
    for (QObject *o = component; o; o = o->parent()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && IsForm(w))
            return w;
    }
    return nullptr;
}
