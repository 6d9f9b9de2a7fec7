// The map page's canvas and its background picture: TMapCanvas, TMapImage,
// how far the canvas reaches, and the background commands of the page's
// menu (choosing the picture, its scale).

#include "maps/Ufrmap.h"

#include <QChildEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include "maps/Mapfile.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmapinternal.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"

using namespace framemap_detail;

// ---------------------------------------------------------------------------
// TMapCanvas

TMapCanvas::TMapCanvas(QWidget *parent)
    : QWidget(parent)
{
}

// Sizes the canvas to the farthest bottom-right corner among the given minimum and every visible
// child widget. Example: a minimum of 800x600 and a child at (700,550) sized 200x100 give 900x650.
// Hidden children are skipped, so hiding one can let the canvas shrink.
void TMapCanvas::UpdateExtent(QSize minimum)
{
    int right = minimum.width();
    int bottom = minimum.height();
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isHidden())
            continue;
        const QRect r = widget->geometry();
        right = std::max(right, r.x() + r.width());
        bottom = std::max(bottom, r.y() + r.height());
    }
    // The 1-pixel floor keeps the canvas from collapsing to zero when the minimum is empty and
    // there are no children, and resize is called only when the size really changes.
    const QSize size(std::max(right, 1), std::max(bottom, 1));
    if (size != this->size())
        resize(size);
}

// Each widget child gets the canvas as its event filter, so its moves, resizes and visibility
// changes are reported. A removal is reported with a null child, which makes the receiver only
// schedule a full recount.
void TMapCanvas::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    if (event->removed())
        emit ChildGeometryChanged(nullptr);
}

bool TMapCanvas::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A widget that has left the canvas may still carry its filter, so only current children
        // are reported.
        if (watched->parent() == this)
            emit ChildGeometryChanged(static_cast<QWidget *>(watched));
        break;
    default:
        break;
    }
    // The base filter is returned, so the watched widget still receives every event.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TMapImage

TMapImage::TMapImage(QWidget *parent)
    : QWidget(parent)
{
    // Starts with no picture and a zero size, so nothing shows until a picture is set with auto
    // size on.
    resize(0, 0);
}

void TMapImage::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    // With auto size off, the widget keeps the bounds set from outside, and paintEvent fits the
    // picture into them.
    if (m_autoSize)
        resize(m_picture.size());
    update();
}

void TMapImage::SetAutoSize(bool on)
{
    m_autoSize = on;
    if (m_autoSize)
        resize(m_picture.size());
}

void TMapImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    // Proportional drawing: a picture larger than the bounds is shrunk in its
    // own proportion to fit them; a smaller one keeps its size.
    QSize size = m_picture.size();
    // Example: a 400x200 picture in 300x300 bounds is drawn at 300x150, while in 500x500 bounds it
    // stays 400x200; it is always drawn from the top-left corner.
    if (size.width() > width() || size.height() > height())
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(0, 0), size), m_picture);
}

// ---------------------------------------------------------------------------
// Canvas extent

void TFrameMap::CanvasChildChanged(QWidget *child)
{
    // The canvas grows at once, so a child moved past the edge can be reached right away.
    // Shrinking, and any change with a null child, waits for the timer's full recount.
    if (child && !child->isHidden()) {
        const QRect r = child->geometry();
        const int right = r.x() + r.width();
        const int bottom = r.y() + r.height();
        if (right > Canvas->width() || bottom > Canvas->height())
            Canvas->resize(std::max(right, Canvas->width()), std::max(bottom, Canvas->height()));
    }
    // An active timer is not restarted, so a steady stream of moves cannot keep postponing the
    // recount.
    if (!m_extentTimer->isActive())
        m_extentTimer->start();
}

void TFrameMap::UpdateCanvasExtent()
{
    // The viewport size is the minimum, so the canvas always covers the visible area even when it
    // is empty.
    Canvas->UpdateExtent(ScrollBox1->viewport()->size());
}

// ---------------------------------------------------------------------------
// Background

bool TFrameMap::SetBackground(const QString &name, double scale)
{
    const auto clear = [this] {
        m_pictureName.clear();
        Image1->SetAutoSize(true);
        Image1->ClearPicture();
        UpdateCanvasExtent();
    };
    // A name that is not one file of the "Pictures" folder is treated as a
    // missing picture: a map file must not make the page read elsewhere.
    if (name.isEmpty() || !IsOnePathComponent(name)) {
        clear();
        return true;
    }
    const QString path = GetProjectSubDir(QStringLiteral("Pictures")) + name;
    // A missing file, like an empty name, counts as success and is not reported. Only a file that
    // exists but cannot be read returns false.
    if (!QFileInfo::exists(path)) {
        clear();
        return true;
    }

    // Auto size is turned back on before loading, so a scale left over from the previous picture
    // does not keep its bounds.
    Image1->SetAutoSize(true);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        clear();
        return false;
    }
    const QPixmap picture = QPixmap::fromImage(image);
    if (picture.isNull()) {
        clear();
        return false;
    }
    Image1->SetPicture(picture);
    // At a non-natural scale, only the width is changed while the height stays natural. paintEvent
    // then shrinks the picture proportionally into these bounds.
    if (EffectivePictureScale(scale) != kNaturalPictureScale) {
        Image1->SetAutoSize(false);
        Image1->resize(ScaledPictureWidth(picture.width(), scale), picture.height());
    }
    // The name is stored only after a successful load, so an empty m_pictureName means no picture
    // is shown.
    m_pictureName = name;
    UpdateCanvasExtent();
    return true;
}

void TFrameMap::ShowBackgroundError(const QString &name)
{
    ShowMessageError(FindOwnerForm(this),
                     QStringLiteral("Не удалось загрузить картинку:\"") + name
                         + QStringLiteral("\"\nПроверьте формат файла картинки!  ..."),
                     QStringLiteral("Ошибка"));
}

void TFrameMap::pmSelPictClick()
{
    // Without a chooser, the command does nothing.
    if (!PictureChooser())
        return;
    // The current name is the chooser's starting value. A cancelled choice changes nothing and
    // does not mark the maps modified.
    QString name = m_pictureName;
    if (!PictureChooser()(FindOwnerForm(this), name))
        return;
    TMapItem *map = FindMapByFrame(this);
    // A page with no map item loads the picture at natural scale.
    const double scale = map ? map->PictureScale() : kNaturalPictureScale;
    if (!SetBackground(name, scale))
        ShowBackgroundError(name);
    if (map) {
        // A picture that cannot be read leaves the map without one.
        map->SetPicture(m_pictureName);
        // Once the picture is gone, its scale is reset too, so no stale scale is left behind.
        if (m_pictureName.isEmpty())
            map->SetPictureScale(kNaturalPictureScale);
    }
    TMapsList::SetModified(true);
}

void TFrameMap::mPictureScaleClick()
{
    TMapItem *map = FindMapByFrame(this);
    if (!map)
        return;
    // The current scale is offered with at most three decimals.
    QString text = FormatFloatMask(QStringLiteral("0.###"), map->PictureScale());
    if (!InputText(FindOwnerForm(this), text, QStringLiteral("Задайте масштаб картинки подложки ...")))
        return;
    // Without a picture, the scale goes back to natural instead of the entered value, and the maps
    // are not marked modified.
    if (map->Picture().isEmpty()) {
        map->SetPictureScale(kNaturalPictureScale);
        return;
    }
    // The entered text is normalised by EffectivePictureScale before it is both applied and
    // compared with the stored scale.
    const double scale = EffectivePictureScale(TextToFloat(text));
    if (!SetBackground(map->Picture(), scale))
        ShowBackgroundError(map->Picture());
    // Stored also when the picture cannot be read.
    if (map->PictureScale() != scale) {
        map->SetPictureScale(scale);
        TMapsList::SetModified(true);
    }
}
