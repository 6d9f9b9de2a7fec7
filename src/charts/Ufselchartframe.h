#pragma once

#include "shell/Ufdialog.h"

class QListWidget;
class QPushButton;
class QWidget;
class TChartFrameList;

// The chart chooser of one chart window: row 0 "СОЗДАТЬ НОВЫЙ ГРАФИК", then
// the window's charts by caption ("График " n for one without).
// User-interface thread only.
class TFormSelChartFrame : public TDialogForm
{
    Q_OBJECT
public:
    TFormSelChartFrame(QWidget *owner, TChartFrameList *frames);

    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QListWidget *ListBox1 = nullptr;
    TChartFrameList *Frames = nullptr;

    void FormResize();
    void ListBox1DblClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// Set while SelectChartFrame shows the chooser.
extern TFormSelChartFrame *FormSelChartFrame;

// 0: the list has no chart (nothing shown) or the new-chart row was
// confirmed; k >= 1: the chart at position k - 1; -1: cancelled.
int SelectChartFrame(QWidget *owner, TChartFrameList &frames);
