// The live chart window's page " Графики ": the list of every chart's lines,
// the selected line's and its chart's properties below it, and the list's
// menu.

#include "charts/Ufchart.h"

#include "charts/Chartseries.h"
#include "charts/Ufchartinternal.h"
#include "charts/Ufchartpanel.h"
#include "params/Kindicons.h"
#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"
#include "shell/Funcval.h"
#include "shell/Ufselcolor.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

using chartwindow_detail::kChart;
using chartwindow_detail::kMinLinesHeight;
using chartwindow_detail::Num;
using chartwindow_detail::Params;

// ---------------------------------------------------------------------------
// Line list

void TFormChart::FillLineList()
{
    // Updating is saved and restored rather than cleared, so a rebuild run inside another handler
    // does not end that handler's guard early, while the property handlers that fire during the
    // rebuild skip their work.
    const bool wasUpdating = Updating;
    Updating = true;
    // Rebuilding is no click on a row.
    const QSignalBlocker block(ListViewLines);
    // Painting is held off while the list is cleared and refilled, so the list is drawn once when
    // it is done.
    ListViewLines->setUpdatesEnabled(false);
    ListViewLines->clear();
    // Rows go in frame order, and within each frame in line order. SelectLine relies on this order
    // to work out a line's row.
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < Frames->Count(); ++i) {
        TChartFrame *frame = Frames->Get(i);
        TChartLineList &lines = frame->Lines();
        for (int k = 0; k < lines.Count(); ++k) {
            TChartLine *line = lines.Get(k);
            auto *item = new QTreeWidgetItem;
            // The first column holds the frame's number counted from 1, so every line of the third
            // frame shows "3".
            item->setText(0, QString::number(i + 1));
            item->setIcon(0, ValueKindIcon(line->KindCode() + 1));
            item->setText(1, line->DisplayName());
            QString plcText;
            if (line->Type() == pkNetVar) {
                // A network variable shows its index and group joined by a dot after the prefix.
                // For example, index 5 in group 2 reads "...5.2".
                plcText = QStringLiteral("Сет. перем. ") + QString::number(line->Source.NvIndex) + u'.'
                          + QString::number(line->Source.NvGroup);
            } else if (const TPlc *plc = lines.FindPlc(*line)) {
                plcText = plc->GetTitle();
            }
            item->setText(2, plcText);
            // The line's Id is kept in the row, so SelectedLine finds the line by Id and not by
            // the row's position.
            item->setData(0, kChartLineIdRole, line->Id);
            items << item;
        }
    }
    ListViewLines->addTopLevelItems(items);
    ListViewLines->setUpdatesEnabled(true);
    Updating = wasUpdating;
}

TChartLine *TFormChart::SelectedLine() const
{
    const QList<QTreeWidgetItem *> selected = ListViewLines->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // Only the first selected row counts. Its Id is looked up in every frame, and a line that no
    // longer exists in any frame gives null.
    const qint32 id = selected.front()->data(0, kChartLineIdRole).toInt();
    for (int i = 0; i < Frames->Count(); ++i)
        if (TChartLine *line = Frames->Get(i)->Lines().FindById(id))
            return line;
    return nullptr;
}

TChartFrame *TFormChart::FrameOfLine(const TChartLine *line) const
{
    // Null when no line is given or when no frame holds the line.
    if (!line)
        return nullptr;
    for (int i = 0; i < Frames->Count(); ++i)
        if (Frames->Get(i)->Lines().IndexOf(line) >= 0)
            return Frames->Get(i);
    return nullptr;
}

void TFormChart::SelectLine(TChartLine *line)
{
    // The row is the sum of the line counts of all earlier frames plus the line's index in its own
    // frame. For example, with frames of 3 and 2 lines, the second line of the second frame is row
    // 3 + 1 = 4.
    int row = 0;
    for (int i = 0; i < Frames->Count(); ++i) {
        const TChartLineList &lines = Frames->Get(i)->Lines();
        const int k = lines.IndexOf(line);
        if (k >= 0) {
            row += k;
            // A row missing from a list not yet refilled leaves the selection as it was, and the
            // loop still ends here.
            if (QTreeWidgetItem *item = ListViewLines->topLevelItem(row)) {
                {
                    // The blocker keeps these selection changes from firing the list's own
                    // signals. ListViewLinesClick is then called once, by hand, to fill the
                    // properties.
                    const QSignalBlocker block(ListViewLines);
                    ListViewLines->clearSelection();
                    ListViewLines->setCurrentItem(item);
                    item->setSelected(true);
                }
                ListViewLinesClick();
            }
            // A line held by no frame runs through the whole loop and selects nothing.
            return;
        }
        row += lines.Count();
    }
}

void TFormChart::SelectFrameFirstLine(TChartFrame *frame)
{
    // The frame must still be one of the window's frames and must have at least one line.
    if (frame && Frames->IndexOf(frame) >= 0 && frame->Lines().Count() > 0)
        SelectLine(frame->Lines().Get(0));
}

void TFormChart::DeleteFrame(TChartFrame *frame)
{
    // A frame that Frames does not remove leaves everything as it was. Otherwise the rest are
    // realigned and the list is rebuilt without the removed frame's rows.
    if (!Frames->Remove(frame))
        return;
    Frames->Realign();
    FillLineList();
}

void TFormChart::ListViewLinesClick()
{
    const bool wasUpdating = Updating;
    // Updating is held while the edits are filled, so their change handlers neither save to the
    // parameters nor reapply the scale.
    Updating = true;
    TChartLine *line = SelectedLine();
    TChartFrame *frame = FrameOfLine(line);
    if (line && frame) {
        Frames->SelectLine(line);
        ShapeColor->setEnabled(true);
        ShapeColor->SetColor(line->Color());
        // The scale edits show the frame's current axis limits written as "0.###".
        EditScaleMax->setText(Num(frame->AxisMaximum()));
        EditScaleMin->setText(Num(frame->AxisMinimum()));
        CheckBoxPoints->setChecked(line->PointsVisible());
        // The multiplier is written as a whole number.
        EditMul->setText(FormatFloatMask(QStringLiteral("0"), line->Mul));
        CheckBoxScaleAuto->setChecked(frame->ScaleAuto());
        ShapeChartFon->SetColor(frame->ChartColor());
        CheckBoxGradient->setChecked(frame->GradientVisible());
        EditValuesFormat->setText(frame->GetYFormat());
        FillValuesOfLine(line);
    } else {
        // With no selection, or a selected line no frame holds, the properties are reset and the
        // colour shape is disabled.
        LabelValHdr->clear();
        ShapeColor->SetColor(clWhite);
        ShapeColor->setEnabled(false);
        CheckBoxPoints->setChecked(false);
        EditMul->setText(QStringLiteral("1"));
        Frames->SelectLine(nullptr);
    }
    Updating = wasUpdating;
}

void TFormChart::Splitter2Moved()
{
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("ListViewLines"), std::max(ListViewLines->height(), kMinLinesHeight));
    ListViewLines->setColumnWidth(0, 40);
}

// ---------------------------------------------------------------------------
// Line and chart properties

void TFormChart::ShapeColorMouseDown()
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    TColor color = line->Color();
    // Updating is held while the modal colour dialog is open, so handlers that run meanwhile skip
    // their work.
    Updating = true;
    const bool ok = SelectColor(this, QStringLiteral("Цвет линии графика"), color);
    Updating = false;
    // The dialog is modal: the line may have gone meanwhile.
    line = SelectedLine();
    if (!ok || !line)
        return;
    line->SetColor(color);
    ShapeColor->SetColor(color);
    // The frame's caption strip is repainted, since its frame paints it.
    if (TChartFrame *frame = FrameOfLine(line))
        frame->PaintBox1->update();
}

void TFormChart::UpDownLineWidthClick(bool up)
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    const int width = line->PenWidth();
    // The pen width stays within 1 to 8. A click past either end does nothing.
    if (up && width < 8)
        line->SetPenWidth(width + 1);
    else if (!up && width > 1)
        line->SetPenWidth(width - 1);
}

void TFormChart::CheckBoxPointsClick()
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    line->SetPointsVisible(CheckBoxPoints->isChecked());
}

void TFormChart::UpDownMulClick(bool up)
{
    if (Updating)
        return;
    // Updating is held so that setting the edit's text below does not run EditMulChange as well.
    Updating = true;
    double v = TextToFloat(EditMul->text());
    // Up from 1 goes to 10, not 11, so the steps fall on 10, 20, 30 and so on. Down never goes
    // below 1: 25 gives 15, and 10 gives max(0, 1) = 1.
    if (up)
        v = v == 1 ? 10 : v + 10;
    else
        v = std::max(v - 10, 1.0);
    EditMul->setText(FormatFloatMask(QStringLiteral("0"), v));
    if (TChartLine *line = SelectedLine())
        line->Mul = std::max(v, 1.0);
    Updating = false;
}

void TFormChart::EditMulChange()
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    // A typed multiplier below 1 is stored as 1.
    line->Mul = std::max(TextToFloat(EditMul->text()), 1.0);
}

void TFormChart::ApplyScale()
{
    // This acts on the selected line's frame only. A fixed range that fails IsAxisRange leaves
    // that frame's axis as it was.
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame)
        return;
    frame->SetScale(CheckBoxScaleAuto->isChecked(), TextToFloat(EditScaleMin->text()),
                    TextToFloat(EditScaleMax->text()));
}

void TFormChart::CheckBoxScaleAutoClick()
{
    if (Updating || !SelectedLine())
        return;
    if (TFastIni *ini = Params())
        ini->WriteBool(kChart, QStringLiteral("Auto"), CheckBoxScaleAuto->isChecked());
    ApplyScale();
}

void TFormChart::EditScaleMinChange()
{
    // The minimum is saved to the parameters even with no line selected; ApplyScale then finds no
    // frame and does nothing.
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteFloat(kChart, QStringLiteral("Min"), TextToFloat(EditScaleMin->text()));
    ApplyScale();
}

void TFormChart::EditScaleMaxChange()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteFloat(kChart, QStringLiteral("Max"), TextToFloat(EditScaleMax->text()));
    ApplyScale();
}

void TFormChart::UpDownScaleMinClick(bool up)
{
    if (Updating || !SelectedLine())
        return;
    // Only the edit's text is stepped. Its change handler then saves the value and applies it.
    StepScaleMinimum(*EditScaleMin, *EditScaleMax, up);
}

void TFormChart::UpDownScaleMaxClick(bool up)
{
    if (Updating || !SelectedLine())
        return;
    StepScaleMaximum(*EditScaleMin, *EditScaleMax, up);
}

void TFormChart::EditValuesFormatChange()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame || Updating)
        return;
    frame->SetYFormat(EditValuesFormat->text());
}

void TFormChart::ShapeChartFonMouseDown()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame || Updating)
        return;
    TColor color = frame->ChartColor();
    // The dialog is modal, so the frame is looked up again afterwards, since it may have gone
    // meanwhile.
    if (!SelectColor(this, QStringLiteral("Цвет фона графика"), color))
        return;
    frame = FrameOfLine(SelectedLine());
    if (!frame)
        return;
    // When the gradient was on, its check box is cleared before the colour is set and ticked again
    // afterwards, around the new colour.
    const bool gradient = CheckBoxGradient->isChecked();
    CheckBoxGradient->setChecked(false);
    frame->SetChartColor(color);
    ShapeChartFon->SetColor(color);
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("Color"), int(color));
    if (gradient)
        CheckBoxGradient->setChecked(true);
}

void TFormChart::CheckBoxGradientClick()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame || Updating)
        return;
    // The chart draws a white chart's gradient from cream.
    frame->SetGradientVisible(CheckBoxGradient->isChecked());
    if (TFastIni *ini = Params())
        ini->WriteBool(kChart, QStringLiteral("Gradient"), CheckBoxGradient->isChecked());
}

// ---------------------------------------------------------------------------
// The list's menu

void TFormChart::PopupMenu1Popup()
{
    const TFastIni *ini = Params();
    // Without a parameters file the item shows unchecked.
    pmSaveColumnsWidth->setChecked(ini && ini->ReadBool(kChart, QStringLiteral("ColumnsWidth"), false));
    const bool line = SelectedLine() != nullptr;
    // These four items are enabled only while a line is selected.
    for (QAction *action : {pmChartCaption, pmLineRename, pmLabelClear, pmLineDelete})
        action->setEnabled(line);
}

void TFormChart::pmLabelClearClick()
{
    TChartLine *line = SelectedLine();
    if (!line)
        return;
    // The series is told the points are gone so the plot drops them. A line with no series just
    // loses its points.
    line->Points.Clear();
    if (line->Series())
        line->Series()->PointsDeleted();
}

void TFormChart::pmLineRenameClick()
{
    TChartLine *line = SelectedLine();
    if (!line)
        return;
    // The Id is kept across the modal input dialog. The new name is applied only if the same line
    // is still selected afterwards.
    const qint32 id = line->Id;
    QString text = line->DisplayName();
    if (!InputText(this, text, QStringLiteral("Введите название линии графика")))
        return;
    line = SelectedLine();
    if (!line || line->Id != id)
        return;
    line->Name = text;
    // Only the name column of the selected row is rewritten; the list is not rebuilt.
    const QList<QTreeWidgetItem *> selected = ListViewLines->selectedItems();
    if (!selected.isEmpty())
        selected.front()->setText(1, line->DisplayName());
}

void TFormChart::pmLineDeleteClick()
{
    TChartLine *line = SelectedLine();
    // The rebuilt list has no selection, so ListViewLinesClick resets the properties to their
    // empty state.
    if (line && Frames->RemoveLine(line)) {
        FillLineList();
        ListViewLinesClick();
    }
}

void TFormChart::pmChartCaptionClick()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame)
        return;
    // The guard drops to null if the frame is deleted while the dialog is open, and the caption is
    // then not set.
    QPointer<TChartFrame> guard(frame);
    QString text = frame->Caption();
    if (InputText(this, text, QStringLiteral("Введите название графика")) && guard)
        guard->SetCaption(text);
}

void TFormChart::pmSaveColumnsWidthClick()
{
    if (TFastIni *ini = Params())
        ini->WriteBool(kChart, QStringLiteral("ColumnsWidth"), pmSaveColumnsWidth->isChecked());
}
