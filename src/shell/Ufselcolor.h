#pragma once

#include "shell/Colors.h"
#include "shell/Ufdialog.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPushButton;

// A filled square with a one-pixel dark border, as the palette's swatches
// and its sample of the current colour.
class TColorShape : public QWidget
{
public:
    TColorShape(TColor color, QWidget *parent);

    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    // Runs on a press of any mouse button; none: the press is ignored.
    std::function<void(TColorShape *)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TColor m_color;
};

// "Выбор цвета": the palette of 178 fixed colours in which one click picks a
// colour, and the way on to the standard colour dialog. Shown by SelectColor
// only. UI thread only.
class TFormSelColor : public TDialogForm
{
    Q_OBJECT
public:
    static constexpr int kSwatchSize = 24;
    // Neighbouring swatches share their border line.
    static constexpr int kSwatchPitch = 23;

    explicit TFormSelColor(QWidget *owner);
    ~TFormSelColor() override;

    // The sample's colour and its hint.
    void ShowCurrentColour(TColor color);
    // One more swatch at the end of the palette.
    void AddSwatch(TColor color);
    // Rows of swatches that wrap at the swatch panel's width; what does not
    // fit below is cut off (the panel does not scroll).
    void ArrangeSwatches();

    // The swatches in palette order; the panel owns them.
    std::vector<TColorShape *> Swatches;
    // The colour of the swatch clicked; 0 until then.
    TColor ChosenColour = 0;

    QWidget *PanelCol;
    QWidget *Panel1;
    TColorShape *Shape1;
    QPushButton *Button1;

    void SwatchMouseDown(TColorShape *swatch);
    void Button1Click();
    void FormKeyDown(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Set while SelectColor shows the palette; null otherwise.
extern TFormSelColor *FormSelColor;

// "R: r\nG: g\nB: b" of the colour's low three bytes, in decimal.
QString ColourComponentsText(TColor color);

// The program's one colour choice: the palette with caption and color shown
// as the current colour. A swatch clicked: true, color := its value. Esc or
// the window frame: false, color unchanged. "Выбрать другой цвет" leads on
// to the standard colour dialog, which starts at color and holds the custom
// colours of the settings: true and its colour when confirmed, false
// otherwise; its custom colours are stored back either way.
bool SelectColor(QWidget *owner, const QString &caption, TColor &color);
