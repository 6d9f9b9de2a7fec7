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

namespace {

// In 64 bits: a corner read from a file may lie anywhere an int reaches.
bool HoldsColumn(const QRect &screen, int x)
{
    return qint64(x) >= screen.x() && qint64(x) < qint64(screen.x()) + screen.width();
}

bool HoldsRow(const QRect &screen, int y)
{
    return qint64(y) >= screen.y() && qint64(y) < qint64(screen.y()) + screen.height();
}

// Brings the corner onto a screen (as ClampFormPosition says) and returns
// that screen's index; -1 with no screens.
qsizetype PlaceCorner(QPoint &corner, const QList<QRect> &screens)
{
    if (screens.isEmpty()) {
        corner = QPoint(0, 0);
        return -1;
    }
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (HoldsColumn(screens[i], corner.x()) && HoldsRow(screens[i], corner.y()))
            return i;
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (HoldsColumn(screens[i], corner.x())) {
            corner.setY(screens[i].y());
            return i;
        }
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (HoldsRow(screens[i], corner.y())) {
            corner.setX(screens[i].x());
            return i;
        }
    corner = screens.first().topLeft();
    return 0;
}

} // namespace

QList<QRect> GetScreenAreas()
{
    QList<QRect> areas;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && !primary->availableGeometry().isEmpty())
        areas.append(primary->availableGeometry());
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *s : screens)
        if (s != primary && !s->availableGeometry().isEmpty())
            areas.append(s->availableGeometry());
    return areas;
}

QPoint ClampFormPosition(QPoint topLeft, const QList<QRect> &screens)
{
    PlaceCorner(topLeft, screens);
    return topLeft;
}

QRect FitStoredFormRect(int left, int top, int width, int height, const QList<QRect> &screens)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    QPoint corner(left, top);
    const qsizetype on = PlaceCorner(corner, screens);
    if (on < 0)
        return QRect(corner, QSize(width, height));
    // The corner lies on that screen from here on, and the size within it,
    // so that nothing below can overflow.
    const QRect &screen = screens[on];
    width = std::min(width, screen.width());
    height = std::min(height, screen.height());
    corner.setX(std::min(corner.x(), screen.x() + screen.width() - width));
    corner.setY(std::min(corner.y(), screen.y() + screen.height() - height));
    return QRect(corner, QSize(width, height));
}

void SetStoredFormGeometry(QWidget *form, int left, int top, int width, int height)
{
    if (form)
        form->setGeometry(FitStoredFormRect(left, top, width, height, GetScreenAreas()));
}

void ClampFormToScreens(QWidget *form)
{
    if (!form)
        return;
    const QRect g = form->geometry();
    const QRect fitted = FitStoredFormRect(g.x(), g.y(), g.width(), g.height(), GetScreenAreas());
    if (fitted != g)
        form->setGeometry(fitted);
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
