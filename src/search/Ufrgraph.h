#pragma once

#include "shell/Colors.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QPainter;

// A self-drawn strip chart of integer samples: one sample per pixel column,
// each with its own colour, the newest at the right and older ones moving
// left. Drawn in one step from an off-screen picture, with a plain or
// gradient background, a grid, value labels and a line at the newest sample;
// its look is set from its pop-up menu and kept in ParamsIni under a section
// its owner names. UI thread only.
class TFrameGraph : public QWidget
{
    Q_OBJECT
public:
    // A slot's colour when it has none of its own: drawn in GraphColor.
    static constexpr TColor kNoColor = TColor(0x55555555);
    // What the look's numbers are held to, so that a typed value can never
    // ask for more than can be drawn.
    static constexpr int kMaxLines = 1000;
    static constexpr int kMaxLabels = 100;
    static constexpr int kMaxPenWidth = 32;

    using TLabelText = std::function<QByteArray(int value, int userData)>;

    explicit TFrameGraph(QWidget *owner);

    // The look, by its ini keys.
    TColor BackgroundColor = clWhite;
    TColor GradientColor = clBlue;
    bool UseGradient = true;
    int Kind = 1; // 0 line, 1 filled from below, 2 vertical lines
    TColor FillColor = clLime;
    int QHorLines = 4;
    int QVerLines = 1;
    int QHorTextes = 3;
    int PenWidth = 1;
    TColor GraphColor = clRed;
    TColor TextBackgroundColor = clYellow;
    TColor TextColor = clBlack;
    TColor AxiesColor = clBlack;
    TColor TextFrameColor = clBlack;
    TColor CurLineColor = clLime;

    int MinValue = 0;
    TLabelText LabelText;
    int LabelUserData = 0;

    // The top of the scale; held at 1 or more.
    void SetMaxValue(int value) { m_maxValue = value < 1 ? 1 : value; }
    int MaxValue() const { return m_maxValue; }

    // Appends a sample and repaints at once.
    void AddSample(int value, TColor color);
    // Forgets all samples.
    void pmClearClick();

    // The 15 keys in ParamsIni; neither repaints.
    void LoadSettings(const QString &section);
    void SaveSettings(const QString &section) const;

    int Capacity() const { return int(m_values.size()); }
    int NewestIndex() const { return m_newest; }
    int Value(int slot) const { return m_values.at(size_t(slot)); }
    TColor SlotColor(int slot) const { return m_colors.at(size_t(slot)); }

    // The row a value is drawn to on a picture height pixels high.
    int ValueRow(int value, int height) const;
    // The labels drawn on a picture height pixels high: value and the row
    // the label's box is placed by (bottom for the minimum, top for the
    // maximum, centre for the others), top to bottom as drawn: minimum,
    // maximum, then the ones between from the top.
    struct TLabelPlace
    {
        int Value = 0;
        int Row = 0;
    };
    std::vector<TLabelPlace> LabelPlaces(int height) const;
    // The picture as it is drawn now, width x height.
    QImage Render(int width, int height) const;

    QWidget *PaintBox1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *pmClear = nullptr;
    QAction *pmBackground = nullptr;
    QAction *pmUseGradient = nullptr;
    QAction *pmGradientcolor = nullptr;
    QMenu *pmKind = nullptr;
    QAction *pmKind0 = nullptr;
    QAction *pmKind1 = nullptr;
    QAction *pmKind2 = nullptr;
    QAction *pmFillColor = nullptr;
    QAction *pmQHor = nullptr;
    QAction *pmQVert = nullptr;
    QAction *pmQHorTextes = nullptr;
    QAction *pmPenW = nullptr;
    QAction *pmGraph = nullptr;
    QAction *pmTextBack = nullptr;
    QAction *pmTextColor = nullptr;
    QAction *pmTextFrameColor = nullptr;
    QAction *pmAxiesColor = nullptr;

    void PopupMenu2Popup();
    // The number items: asks with question, takes the answer as a number
    // (no number: 0) held to 0..limit, repaints.
    void AskNumber(int &setting, const QString &question, int limit);
    void AskColor(TColor &setting);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TGraphPaintBox;
    void FrameResize();
    void PaintTo(QPainter &painter, int width, int height) const;
    void Repaint();

    int m_maxValue = 100;
    std::vector<qint32> m_values;
    std::vector<TColor> m_colors;
    int m_newest = 0;
};
