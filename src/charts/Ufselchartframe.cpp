/*
 * Builds the modal chart chooser of a chart window and runs it through SelectChartFrame. The list
 * holds the frame list's captions shifted down by the new-chart row inserted at 0, so row k >= 1
 * stands for frame k - 1. The global FormSelChartFrame points at the dialog only while exec runs.
 */
#include "charts/Ufselchartframe.h"

#include "charts/Chartframelist.h"
#include "shell/Dialogs.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFormSelChartFrame *FormSelChartFrame = nullptr;

TFormSelChartFrame::TFormSelChartFrame(QWidget *owner, TChartFrameList *frames)
    : TDialogForm(owner, QStringLiteral("FormSelChartFrame"), true), Frames(frames)
{
    setWindowTitle(QStringLiteral("Выбор графика"));
    setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    resize(483, 330);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(61);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonOk->setDefault(true);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(PanelBot);

    QStringList captions;
    // Without a frame list, only the new-chart row is shown.
    if (Frames)
        Frames->FillStrings(captions);
    ListBox1->addItems(captions);
    ListBox1->insertItem(0, QStringLiteral("СОЗДАТЬ НОВЫЙ ГРАФИК"));
    // Row 0 is preselected, so pressing OK without choosing asks for a new chart.
    ListBox1->setCurrentRow(0);

    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
}

void TFormSelChartFrame::resizeEvent(QResizeEvent *event)
{
    TDialogForm::resizeEvent(event);
    FormResize();
}

void TFormSelChartFrame::FormResize()
{
    // The buttons sit 16 pixels either side of the panel's middle and are centred vertically. For
    // example, a contents width of 480 puts OK's right edge at 224 and Cancel's left edge at 256.
    const int h = PanelBot->contentsRect().width() / 2;
    const int top = (PanelBot->height() - ButtonOk->height()) / 2;
    ButtonOk->move(h - ButtonOk->width() - 16, top);
    ButtonCancel->move(h + 16, top);
}

void TFormSelChartFrame::ListBox1DblClick()
{
    // A double click confirms only when the current item is also selected.
    if (ListBox1->currentItem() && ListBox1->currentItem()->isSelected())
        done(mrOk);
}

int SelectChartFrame(QWidget *owner, TChartFrameList &frames)
{
    // With no charts the dialog is not shown, and 0 is returned, the same as choosing the
    // new-chart row.
    if (frames.Count() == 0)
        return 0;
    TFormSelChartFrame dialog(owner, &frames);
    FormSelChartFrame = &dialog;
    const int result = dialog.exec();
    // The row is read after exec but before the dialog is destroyed at the end of the function.
    const int row = dialog.ListBox1->currentRow();
    FormSelChartFrame = nullptr;
    return result == mrOk ? row : -1;
}
