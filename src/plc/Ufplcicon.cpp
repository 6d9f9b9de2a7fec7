/*
 * Shows a controller's picture, loaded from the program's resources, and reports mouse activity as
 * signals carrying the icon itself. Setting a picture resizes the widget to it while auto-size is
 * on. A fixed width switches auto-size off and takes the height from the picture's proportion.
 */
#include "plc/Ufplcicon.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

TPlcIcon::TPlcIcon(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlcIcon"));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    resize(kPlcPictureBaseWidth, kPlcPictureBaseHeight);
}

void TPlcIcon::SetPicture(const QString &name)
{
    m_pictureName = name;
    // A missing resource leaves a null pixmap: nothing is painted and PictureSize falls back to
    // the base size.
    m_pixmap = QPixmap(QStringLiteral(":/icons/") + name + QStringLiteral(".png"));
    if (m_autoSize)
        resize(PictureSize());
    update();
}

void TPlcIcon::SetHint(const QString &hint)
{
    m_hint = hint;
    ApplyToolTip();
}

void TPlcIcon::SetShowHint(bool on)
{
    m_showHint = on;
    ApplyToolTip();
}

void TPlcIcon::ApplyToolTip()
{
    // The hint is kept while display is off, so switching it back on restores the tool tip.
    setToolTip(m_showHint ? m_hint : QString());
}

QSize TPlcIcon::PictureSize() const
{
    if (m_pixmap.isNull())
        return QSize(kPlcPictureBaseWidth, kPlcPictureBaseHeight);
    return m_pixmap.size();
}

void TPlcIcon::SetAutoSize(bool on)
{
    m_autoSize = on;
    if (on)
        resize(PictureSize());
}

void TPlcIcon::SetFixedWidth(int width)
{
    m_autoSize = false;
    const QSize picture = PictureSize();
    const int w = qMax(1, width);
    // Height follows the picture's proportion; for example, a 64x32 picture at width 100 gives
    // 100*32/64 = 50. The 64-bit product avoids overflow, and qMax keeps both the divisor and the
    // result at least 1.
    const int h = qMax(1, int(qint64(w) * picture.height() / qMax(1, picture.width())));
    resize(w, h);
}

void TPlcIcon::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    // Proportional, from the top left corner, as large as the widget allows.
    const QSize target = m_pixmap.size().scaled(size(), Qt::KeepAspectRatio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(0, 0), target), m_pixmap);
}

void TPlcIcon::mousePressEvent(QMouseEvent *event)
{
    emit MouseDown(this, event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TPlcIcon::mouseMoveEvent(QMouseEvent *event)
{
    // A move reports every held button, not the one that changed.
    emit MouseMove(this, event->buttons(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TPlcIcon::mouseReleaseEvent(QMouseEvent *event)
{
    emit MouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TPlcIcon::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit DblClick(this);
    event->accept();
}

void TPlcIcon::contextMenuEvent(QContextMenuEvent *event)
{
    emit ContextMenu(this, event->globalPos());
    event->accept();
}

std::unique_ptr<TPlcIcon> CreatePlcIcon(QWidget *parent)
{
    auto icon = std::make_unique<TPlcIcon>(parent);
    // Only a widget with a parent is shown here.
    if (parent)
        icon->show();  // a child shows with its parent; never a window of its own
    return icon;
}
