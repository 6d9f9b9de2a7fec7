#pragma once

#include "shell/Ufdialog.h"

#include <QString>

class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QWidget;

// The chart window chooser: row 0 "СОЗДАТЬ НОВОЕ ОКНО ГРАФИКОВ", then the open
// chart windows in list order. A window can be renamed from here; the rename
// holds at once, whatever the chooser's answer. User-interface thread only.
class TFormSelChart : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormSelChart(QWidget *owner);

    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QListWidget *ListBox1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmRename = nullptr;

    void FormResize();
    void ListBox1DblClick();
    void PopupMenu1Popup();
    void pmRenameClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// Set while SelectChartWindow shows the chooser.
extern TFormSelChart *FormSelChart;

// 0: no chart window exists (nothing shown) or the new-window row was
// confirmed; k >= 1: the window at list position k - 1; -1: cancelled.
int SelectChartWindow(QWidget *owner);
// The caption typed for a new chart window (proposed: the list's
// NewCaption); empty when cancelled.
QString AskChartWindowCaption(QWidget *owner);
