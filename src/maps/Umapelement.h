#pragma once

// What map buttons and map captions have in common: a control on the page's
// canvas with a red selection marker around it, and a list that owns the
// elements, stores them as numbered sections of map.ini ("Btn0", "Btn1", ...
// or "Cap0", ...) and selects, moves, aligns and spaces them.
//
//   TMapElementControl   base of the visible controls (speed button,
//                        label): own font, mouse events as signals
//   TMapMarker           the red frame 2 px wide just outside a selected
//                        element
//   TMapElement          base of TMapButton and TMapCaption
//   TMapElementList<E>   base of TMapButtonList and TMapCaptionList
//
// An element owns its control and its marker (it destroys both); both are
// children of the canvas given at creation. The canvas may be destroyed
// first (a page closed while an undo step still holds a deleted element):
// the element then finds its controls gone and leaves them alone.
//
// User-interface thread only.

#include "maps/Maparrange.h"
#include "shell/Fastini.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// The visible control of a map element. It keeps its own font whatever the
// application's or the style's font, and hands the mouse to the page's
// handlers, which find the element by the control (FindByControl).
class TMapElementControl : public QWidget
{
    Q_OBJECT

public:
    // 10 point Tahoma, no style.
    explicit TMapElementControl(QWidget *parent = nullptr);

    // As stored ("FS"): points; below 0 a height in pixels; 0 leaves the
    // font as it is. Kept as set either way.
    int FontSize() const { return m_fontSize; }
    void SetFontSize(int size);
    QString FontName() const { return font().family(); }
    void SetFontName(const QString &name);
    bool Italic() const { return font().italic(); }
    void SetItalic(bool on);
    bool Bold() const { return font().bold(); }
    void SetBold(bool on);
    bool Underline() const { return font().underline(); }
    void SetUnderline(bool on);
    bool StrikeOut() const { return font().strikeOut(); }
    void SetStrikeOut(bool on);

signals:
    // Positions in the control's own coordinates. A handler may destroy the
    // control (a menu command, a project closed from a message box).
    void MouseDown(TMapElementControl *control, Qt::MouseButton which, Qt::KeyboardModifiers modifiers,
                   QPoint pos);
    void MouseMove(TMapElementControl *control, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                   QPoint pos);
    void MouseUp(TMapElementControl *control, Qt::MouseButton which, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    // The font changed: repaint (a label that sizes itself also fits).
    virtual void FontChanged() { update(); }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A right press is the page's MouseDown; the context menu event must not
    // reach the canvas and open the background menu as well.
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ChangeFont(const QFont &font);
    void SetFontFlag(void (QFont::*set)(bool), bool on);

    int m_fontSize = 10;
};

// Hidden until its element is selected; lets every mouse event through to
// what lies below it.
class TMapMarker : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPenWidth = 2;

    explicit TMapMarker(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TMapElement
{
public:
    virtual ~TMapElement();

    TMapElement(const TMapElement &) = delete;
    TMapElement &operator=(const TMapElement &) = delete;

    // Unique in the program's run, never stored: what an undo step finds the
    // element again by.
    quint64 Id() const { return m_id; }

    // The visible control; none once the canvas that held it was destroyed.
    TMapElementControl *Control() const { return m_control.data(); }
    TMapMarker *Marker() const { return m_marker.data(); }

    // Bounds of the control (0 when it is gone).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    bool Selected() const { return m_selected; }
    // Selected := on, then UpdateMarker.
    void SetSelected(bool on);
    // Selected: the marker takes (Left - 2, Top - 2, Width + 4, Height + 4),
    // is shown and brought to the front, then the control in front of it.
    // Not selected: the marker is hidden.
    void UpdateMarker();
    // The control's Left and Top, then UpdateMarker. None of these marks the
    // maps modified.
    void SetPos(int left, int top);
    void MoveBy(int dx, int dy);
    // DragLeft, DragTop := Left, Top: a move of the selection begins.
    void RememberPosition();

    int DragLeft = 0;
    int DragTop = 0;

protected:
    // control (made on parent, which may be none) takes the bounds and is
    // shown on its canvas; then the marker is made beside it.
    TMapElement(TMapElementControl *control, QWidget *parent, int x, int y, int width, int height);

    // The keys every element's section begins with: erases the section, then
    // writes "Caption" := caption, "X", "Y", "W", "H" and "FS". False after
    // "Caption" alone when the control is gone (the section still exists,
    // so the sections after it are still read).
    bool SaveCommonKeys(TFastIni &ini, const QString &section, const QString &caption) const;
    // "X", "Y", "W", "H" with the present bounds as defaults, set at once; a
    // negative "Y" becomes 0 while a negative "X" stays, as map files have
    // always been read. Then "FS" with the present size as default.
    void LoadBoundsAndFontSize(const TFastIni &ini, const QString &section);

private:
    quint64 m_id = 0;
    bool m_selected = false;
    QPointer<TMapElementControl> m_control;
    QPointer<TMapMarker> m_marker;
};

// The elements of one map page in list order, which is the order of their
// sections in map.ini. The list owns its elements; one taken out with Remove
// (a deletion that can be undone) belongs to whoever took it.
//
// E is constructed as E(parent, x, y, text) and offers
// SaveToIni(TFastIni &, section) const and LoadFromIni(const TFastIni &,
// section).
template <class E>
class TMapElementList
{
public:
    explicit TMapElementList(QString sectionPrefix) : m_prefix(std::move(sectionPrefix)) {}
    ~TMapElementList() { Clear(); }

    TMapElementList(const TMapElementList &) = delete;
    TMapElementList &operator=(const TMapElementList &) = delete;

    // Called when MoveSelected or AlignSelectedLeft moved an element (the
    // page marks the maps modified).
    void SetModifiedHandler(std::function<void()> handler) { m_onModified = std::move(handler); }

    const QString &SectionPrefix() const { return m_prefix; }
    QString SectionName(int index) const { return m_prefix + QString::number(index); }

    int Count() const { return int(m_items.size()); }
    const std::vector<std::unique_ptr<E>> &Items() const { return m_items; }
    // None for a negative index or one not below Count().
    E *Get(int index) const
    {
        return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
    }
    int IndexOf(const E *element) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == element)
                return int(i);
        return -1;
    }
    // The first element whose control is control; none when none is.
    E *FindByControl(const QObject *control) const
    {
        if (!control)
            return nullptr;
        for (const auto &item : m_items)
            if (item->Control() == control)
                return item.get();
        return nullptr;
    }
    E *FindById(quint64 id) const
    {
        for (const auto &item : m_items)
            if (item->Id() == id)
                return item.get();
        return nullptr;
    }

    // A new element at (x, y) on parent, appended.
    E *Add(QWidget *parent, int x, int y, const QString &text)
    {
        m_items.push_back(std::make_unique<E>(parent, x, y, text));
        return m_items.back().get();
    }
    // Puts an element back (undo of a deletion); one the list already holds
    // is not added again. None for none.
    E *AddIfAbsent(std::unique_ptr<E> element)
    {
        E *p = element.get();
        if (!p)
            return nullptr;
        if (IndexOf(p) >= 0) {
            (void)element.release(); // the caller's pointer is the list's own
            return p;
        }
        m_items.push_back(std::move(element));
        return p;
    }
    // Takes the element out without destroying it; none when it is not here.
    std::unique_ptr<E> Remove(E *element)
    {
        const int index = IndexOf(element);
        if (index < 0)
            return nullptr;
        std::unique_ptr<E> out = std::move(m_items[size_t(index)]);
        m_items.erase(m_items.begin() + index);
        return out;
    }
    // Destroys every element.
    void Clear()
    {
        while (!m_items.empty())
            DestroyAt(0);
    }

    // Erases the sections prefix0, prefix1, ... for as long as the next one
    // exists, then writes prefix<i> for every element i in list order.
    void SaveToIni(TFastIni &ini) const
    {
        for (int n = 0; ini.SectionExists(SectionName(n)); ++n)
            ini.EraseSection(SectionName(n));
        for (int i = 0; i < Count(); ++i)
            m_items[size_t(i)]->SaveToIni(ini, SectionName(i));
    }
    // Clear, then one element (made at 0, 0 with an empty text) per section
    // from prefix0 upward; the first missing number ends the loading.
    void LoadFromIni(QWidget *parent, const TFastIni &ini)
    {
        Clear();
        for (int n = 0; ini.SectionExists(SectionName(n)); ++n)
            Add(parent, 0, 0, QString())->LoadFromIni(ini, SectionName(n));
    }

    int SelectedCount() const { return CountSelectedElements(m_items); }
    // The first selected element in list order; none when none is.
    E *FirstSelected() const
    {
        for (const auto &item : m_items)
            if (item->Selected())
                return item.get();
        return nullptr;
    }
    void DeselectAll()
    {
        for (const auto &item : m_items)
            item->SetSelected(false);
    }
    // Selected exactly when a corner lies in the rectangle, edges included.
    void SelectInRect(int left, int top, int right, int bottom)
    {
        SelectElementsInRect(m_items, left, top, right, bottom);
    }
    // The selected elements move by (dx, dy); the others stay. True, and the
    // maps marked modified, when one was selected.
    bool MoveSelected(int dx, int dy)
    {
        return Modified(MoveSelectedElements(m_items, dx, dy));
    }
    // The selected elements take Left x. True, and the maps marked modified,
    // when one moved.
    bool AlignSelectedLeft(int x)
    {
        return Modified(AlignSelectedElementsLeft(m_items, x));
    }
    // DistributeSelectedElements (maps/Maparrange.h). True when an element
    // moved; the caller marks the maps modified then.
    bool DistributeSelected() { return DistributeSelectedElements(m_items); }
    // DragLeft, DragTop of every selected element := its Left, Top.
    void RememberPositions()
    {
        for (const auto &item : m_items)
            if (item->Selected())
                item->RememberPosition();
    }

protected:
    // Out of range: nothing. The element leaves the list before it is
    // destroyed, so nothing its destruction sets off can find it here.
    void DestroyAt(int index)
    {
        if (index < 0 || index >= Count())
            return;
        std::unique_ptr<E> gone = std::move(m_items[size_t(index)]);
        m_items.erase(m_items.begin() + index);
        gone.reset();
    }

private:
    bool Modified(bool changed)
    {
        if (changed && m_onModified)
            m_onModified();
        return changed;
    }

    QString m_prefix;
    std::vector<std::unique_ptr<E>> m_items;
    std::function<void()> m_onModified;
};

// One bound of an element's control (0 left, 1 top, 2 width, 3 height) set
// to value as a property dialog edits it. Only that value changes: a size
// outside the dialog's spin box ranges (a caption sized to its text, a
// button of an older map) stays.
void SetControlBound(QWidget *control, int which, int value);
