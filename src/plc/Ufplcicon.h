#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <memory>

#include "plc/Plc.h"

// A controller's picture on a map page. The picture comes from the program's
// resources (":/icons/<name>.png") and is drawn in its own proportion inside
// the widget; the hint is the tool tip while hint display is on.
//
// The widget only reports the mouse; the map page connects its handlers
// (press, drag, end of drag, double click, controller menu) to the signals.
class TPlcIcon : public QWidget, public TPlcIconView
{
    Q_OBJECT

public:
    explicit TPlcIcon(QWidget *parent = nullptr);

    void SetPicture(const QString &name) override;
    QString Picture() const override { return m_pictureName; }
    // Null when no resource of the name exists.
    const QPixmap &Pixmap() const { return m_pixmap; }

    void SetHint(const QString &hint) override;
    QString Hint() const override { return m_hint; }
    void SetShowHint(bool on) override;
    bool ShowHint() const override { return m_showHint; }

    int Left() const override { return x(); }
    int Top() const override { return y(); }
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    void Move(int left, int top) override { move(left, top); }
    void BringToFront() override { raise(); }

    void SetAutoSize(bool on) override;
    bool AutoSize() const override { return m_autoSize; }
    void SetFixedWidth(int width) override;

signals:
    // Positions are in the icon's own coordinates.
    void MouseDown(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseMove(TPlcIcon *icon, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseUp(TPlcIcon *icon, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void DblClick(TPlcIcon *icon);
    // globalPos: where the controller menu opens.
    void ContextMenu(TPlcIcon *icon, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QSize PictureSize() const;
    void ApplyToolTip();

    QString m_pictureName;
    QPixmap m_pixmap;
    QString m_hint;
    bool m_showHint = false;
    bool m_autoSize = true;
};

// The map page's TPlcHost::CreatePlcIcon makes its icons here, on its scroll
// area's widget, and connects the signals.
std::unique_ptr<TPlcIcon> CreatePlcIcon(QWidget *parent);
