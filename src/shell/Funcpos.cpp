#include "shell/Funcpos.h"

#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Settings.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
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

QRect StoredFormRect(const QWidget *form)
{
    // For a window pos() is the frame's corner, geometry() the client area.
    return form ? QRect(form->pos(), form->size()) : QRect();
}

QRect FitStoredFormRect(int left, int top, int width, int height, const QList<QRect> &screens,
                        const QMargins &frame)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    QPoint corner(left, top);
    if (PlaceCorner(corner, screens) < 0)
        return QRect(corner, QSize(width, height));
    QRect all;
    for (const QRect &screen : screens)
        all |= screen;
    // The corner lies on a screen from here on, and the size within what all
    // of them span, so that no edge can overflow.
    const int frameWidth = std::max(frame.left(), 0) + std::max(frame.right(), 0);
    const int frameHeight = std::max(frame.top(), 0) + std::max(frame.bottom(), 0);
    width = std::min(width, std::max(all.width() - frameWidth, 0));
    height = std::min(height, std::max(all.height() - frameHeight, 0));
    return QRect(corner, QSize(width, height));
}

namespace {

// The frame around the client area: none before the window system has
// given the window one.
QMargins FrameMargins(const QWidget *form)
{
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// Puts the frame's corner at stored's corner and gives the client area
// stored's size (or the least the window's layout allows).
void PlaceForm(QWidget *form, const QRect &stored)
{
    form->resize(stored.size());
    form->move(stored.topLeft());
    SettleFormSizeBeforeShow(form);
}

} // namespace

void SettleFormSizeBeforeShow(QWidget *form)
{
    if (!form || !form->isWindow() || form->testAttribute(Qt::WA_WState_Created))
        return;
    // Activating the layout gives a window its minimum size and grows it to
    // that size at once, while it has no native window.
    if (QLayout *layout = form->layout())
        layout->activate();
    const QSize settled = form->size().expandedTo(form->minimumSize());
    if (settled != form->size())
        form->resize(settled);
}

void SetStoredFormGeometry(QWidget *form, int left, int top, int width, int height)
{
    if (form)
        PlaceForm(form, FitStoredFormRect(left, top, width, height, GetScreenAreas(), FrameMargins(form)));
}

void ClampFormToScreens(QWidget *form)
{
    if (!form)
        return;
    const QRect stored = StoredFormRect(form);
    const QRect fitted = FitStoredFormRect(stored.x(), stored.y(), stored.width(), stored.height(),
                                           GetScreenAreas(), FrameMargins(form));
    if (fitted != stored)
        PlaceForm(form, fitted);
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
