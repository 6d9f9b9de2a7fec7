#pragma once

// Map buttons: a button on a map page that the operator clicks to run its
// actions (maps/Buttonaction.h) against controllers.
//
//   TMapSpeedButton   the visible control: caption and picture (its font
//                     and mouse signals are TMapElementControl's)
//   TMapButton        the element: its speed button, marker and actions
//   TMapButtonState   what copy, cut and the next new button carry: caption,
//                     size, font, picture, actions (no position)
//   ButtonClipboard   the program's one snapshot, filled by Copy and Cut
//   TMapButtonList    the buttons of one page; sections "Btn0", "Btn1", ...
//
// The page connects a button's signals and gives it ImageList24 (its
// WireButtonEvents); nothing here marks the maps modified except through
// the list's modified handler.
//
// User-interface thread only.

#include "maps/Buttonaction.h"
#include "maps/Umapelement.h"

#include <QString>
#include <QWidget>

class TButtonImageList;
class TFastIni;

class TMapSpeedButton : public TMapElementControl
{
    Q_OBJECT

public:
    // 10 point Tahoma, no caption, no picture.
    explicit TMapSpeedButton(QWidget *parent = nullptr);

    const QString &Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // The picture's index in Images(); -1 none. Any value is kept; one
    // without a picture in the list shows none.
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    const TButtonImageList *Images() const { return m_images; }
    void SetImages(const TButtonImageList *images);
    // Images() holds a picture for ImageIndex().
    bool ShowsImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_caption;
    int m_imageIndex = -1;
    const TButtonImageList *m_images = nullptr;
    bool m_down = false;
};

class TMapButton : public TMapElement
{
public:
    // A 96 x 32 button at (x, y) on parent with the caption, 10 point
    // Tahoma, unselected, no actions, its marker hidden.
    TMapButton(QWidget *parent, int x, int y, const QString &caption);

    TMapSpeedButton *SpeedButton() const { return static_cast<TMapSpeedButton *>(Control()); }

    // Run on a click, in list order.
    TButtonActionList Actions;

    // Erases the section, then writes "Caption", "X", "Y", "W", "H", "FS",
    // "Italic" and "Bold" when set, "Ii" when the index is 0 or more, and the
    // actions "A0", "A1", ...
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Nothing when the section is missing. Missing keys keep what the button
    // has; a negative "Y" becomes 0 (a negative "X" stays); "Italic" and
    // "Bold" add their style when set and take nothing away; "Ii" missing
    // means no picture.
    void LoadFromIni(const TFastIni &ini, const QString &section);
};

// A snapshot of one button's editable properties.
struct TMapButtonState
{
    QString Caption;
    int Width = 0;
    int Height = 0;
    int FontSize = 10;
    bool Italic = false;
    bool Bold = false;
    int ImageIndex = -1;
    TButtonActionList Actions;

    // Width or Height not above 0: never applied.
    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
    // Everything above from the button, the actions as a deep copy.
    void TakeFrom(const TMapButton &button);
    // Caption, size, font, picture and a deep copy of the actions onto the
    // button (its position stays). False, nothing changed, when empty.
    bool ApplyTo(TMapButton &button) const;
};

// Filled by the page's Copy and Cut. Never emptied: every button the page's
// create command makes takes it from then on.
extern TMapButtonState ButtonClipboard;
// ButtonClipboard applied to a new button when it holds a button; it stays
// filled. False when it was empty.
bool ApplyButtonClipboard(TMapButton &button);

class TMapButtonList : public TMapElementList<TMapButton>
{
public:
    TMapButtonList() : TMapElementList(QStringLiteral("Btn")) {}

    // Out of range: nothing; else the button is destroyed and leaves the list.
    void Delete(int index) { DestroyAt(index); }
    // Delete of the first button whose speed button is control.
    void DeleteButton(const QObject *control) { DestroyAt(IndexOf(FindByControl(control))); }
};
