#pragma once

#include "charts/Ufchartframe.h"

#include <QPoint>
#include <QString>

class QPainter;
class TChartFrame;
class TFastIni;

// What the live chart window offers its frames. A frame reaches it through
// the window that owns it (FindOwnerForm) and does nothing when that window
// is not one.
class TChartFrameHost
{
public:
    virtual ~TChartFrameHost() = default;
    // Lists the values of every line at time x and shows the cursor there;
    // 0 hides the cursor.
    virtual void ShowValuesAt(TDateTime x) = 0;
    virtual void SelectLine(TChartLine *line) = 0;
    virtual void SelectFrameFirstLine(TChartFrame *frame) = 0;
    virtual void DeleteFrame(TChartFrame *frame) = 0;
};

// One chart of a live chart window: the number and caption strip on the
// left, the chart with its lines, the close, shrink and grow pictures, the
// information panel of a clicked point and the red cursor line. Polls its
// lines on every tick of its window. User-interface thread only.
class TChartFrame : public TChartFrameBase
{
    Q_OBJECT
public:
    // env: where the lines find controllers (the maps list in the program).
    TChartFrame(QWidget *owner, TChartEnvironment *env);
    ~TChartFrame() override;

    TChartLineList &Lines() { return m_lines; }
    const TChartLineList &Lines() const { return m_lines; }
    int LineCount() const override { return m_lines.Count(); }
    TChartLine *Line(int index) const override { return m_lines.Get(index); }

    // Find-or-add of the line list with this chart.
    TChartLine *AddWp(TPlc &plc, const TControlPoint &point, int index);
    TChartLine *AddSp(TPlc &plc, const TSetPoint &point);
    TChartLine *AddCVar(TPlc &plc, const TCScriptVar &var);
    TChartLine *AddNetVar(qint32 index, quint16 group, const QString &name);
    TChartLine *AddInOut(TPlc &plc, TIoChannel channel, const QString &name);
    TChartLine *AddLmr(TPlc &plc, const TLmrItem &item);

    // Older points than minimum leave every line; the time axis runs from
    // minimum to maximum.
    void SetTimeRange(TDateTime minimum, TDateTime maximum);
    // Delphi date mask of the time axis' labels ("nn:ss").
    void SetTimeFormat(const QString &mask);
    void Poll();
    // Brings every series up to date with its line (normally done once the
    // events waiting have been handled, and at once by SetTimeRange).
    void Flush() override;

    // The frame's section of chart.ini: background and value axis (keys
    // "Color", "Gradient", "ScaleAuto", "Minimum", "Maximum"), the left
    // axis' number mask ("Format", also the window's value format), caption,
    // height and lines. A fixed axis that is no range (IsAxisRange: a minimum
    // not below its maximum, no number, or too narrow) is not applied: the
    // axis stays as it was.
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Returns how many line sections were left once the chart was full.
    int LoadFromIni(const TFastIni &ini, const QString &section);

    void RemovePlcLines(TPlc &plc) { m_lines.RemovePlcLines(plc); }
    void RelinkControlPoints(TPlc &plc, const TControlPointList &points) { m_lines.RelinkControlPoints(plc, points); }
    void RelinkSetPoints(TPlc &plc, const TSetPointList &points) { m_lines.RelinkSetPoints(plc, points); }
    void RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars) { m_lines.RelinkCScriptVars(plc, vars); }

    // The point of a line under the view position (within a few pixels of
    // its marker); false when none.
    using TChartFrameBase::HitTest;
    bool HitTest(QPoint viewPos, TChartLine *&line, int &index) const;

    // Handlers, named after control and event.
    void Chart1ClickSeries(TChartLine *line, int index, Qt::MouseButton button, int x, int y);
    void Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) override;
    void Chart1PressPoint(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) override;
    void Chart1MouseUp() override;
    void PanelInfoMouseMove();
    void ImageCloseMouseDown() override;
    void PaintBox1Paint(QPainter &painter) override;
    void PaintBox1DblClick() override;
    void PopupMenuLinesPopup() override;
    void LineMenuClick(qint32 lineId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TChartFrameHost *Host() const;
    TColor GradientTop() const override;
    void Rescale() override;
    void ChartClicked() override;

    TChartLineList m_lines;
};
