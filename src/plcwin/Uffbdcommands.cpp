// The FBD window's commands on points and channels: the exports of the
// lists, the parameter boxes put on the map, the chart lines, the drags, the
// channel menu and the map button that writes a set point.

#include "plcwin/Uffbd.h"

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "maps/Ufrmapelem.h"
#include "maps/Umapbutton.h"
#include "maps/Unstack.h"
#include "params/Chartdrop.h"
#include "params/Fbdsetpoint.h"
#include "params/Ufdrag.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "shell/ExportUi.h"
#include "shell/Formatmask.h"

#include <QAction>
#include <QTreeWidget>

#include <bit>
#include <memory>

// ---------------------------------------------------------------------------
// Exports

void TFormFbd::pmExportCsvClick()
{
    // The CSV and text exports differ only in the last argument, true for CSV and false for text;
    // both use the window title and the control point list.
    ExportListView(this, windowTitle(), ListViewWP, true);
}

void TFormFbd::pmExportTxtClick()
{
    ExportListView(this, windowTitle(), ListViewWP, false);
}

void TFormFbd::pmExportCsvSpClick()
{
    // The same two exports for the set point list.
    ExportListView(this, windowTitle(), ListViewSP, true);
}

void TFormFbd::pmExportTxtSpClick()
{
    ExportListView(this, windowTitle(), ListViewSP, false);
}

// ---------------------------------------------------------------------------
// Parameter boxes, drags, the channel menu

void TFormFbd::pmAddWpParameterClick()
{
    // The index stays -1 until SelectedControlPoint sets it; a null point means no row is selected
    // or its point has left the list, and then nothing is added.
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!point)
        return;
    // Without a current map page the command does nothing.
    if (TFrameMap *page = CurrentMapPage())
        page->AddControlPointParam(m_plc, *point, index);
}

void TFormFbd::pmAddSpParameterClick()
{
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!point)
        return;
    // The list position is written into the controller's own set point, not a copy, because
    // AddSetPointParam takes no separate index the way AddControlPointParam does.
    point->Index = index;
    if (TFrameMap *page = CurrentMapPage())
        page->AddSetPointParam(m_plc, *point);
}

void TFormFbd::pmAddParamInOutClick()
{
    TFrameMap *page = CurrentMapPage();
    if (!page || !m_plc)
        return;
    const QString name = ChannelDisplayName(m_popupChannel);
    // A channel with an empty display name adds nothing to the map.
    if (!name.isEmpty())
        page->AddPlcInOutParam(m_plc, m_popupChannel, name);
}

void TFormFbd::PopupMenuInOutPopup()
{
    // The caption is rebuilt each time the menu opens, from the channel SetPopupChannel recorded.
    pmAddToChartInOut->setText(QStringLiteral("Добавить на график ") + GetIoChannelMenuName(m_popupChannel));
    // pmAddToChartInOutClick repeats these checks because the controller, the chart target or the
    // channel can change between opening the menu and choosing the command.
    pmAddToChartInOut->setEnabled(ChartDropTarget() && m_plc && !ChannelDisplayName(m_popupChannel).isEmpty());
}

void TFormFbd::PopupMenuWPPopup()
{
    int index = -1;
    // Only whether a point is selected matters here; the index is needed just for the call.
    mAddWpToChart->setEnabled(ChartDropTarget() && m_plc && SelectedControlPoint(index));
}

void TFormFbd::PopupMenuSPPopup()
{
    int index = -1;
    mAddSpToChart->setEnabled(ChartDropTarget() && m_plc && SelectedSetPoint(index));
}

// The chart windows take a copy of the value; they find the controller
// again by its id when they add the line.
void TFormFbd::mAddWpToChartClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!charts || !m_plc || !point)
        return;
    // A local TValueDrag is built, so the shared ValueDrag used by the double-click drags stays
    // untouched.
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 1;   // pkControlPoint
    value.Name = point->Caption;
    value.ControlPoint = *point;
    value.ControlPointIndex = index;
    charts->AddToChart(this, value);
}

void TFormFbd::mAddSpToChartClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!charts || !m_plc || !point)
        return;
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 6;   // pkSetPoint
    value.Name = point->Caption;
    value.SetPoint = *point;
    // The index is set on the copy inside value, leaving the list's set point as it is, unlike
    // pmAddSpParameterClick and ListViewSPDblClick.
    value.SetPoint.Index = index;
    charts->AddToChart(this, value);
}

void TFormFbd::pmAddToChartInOutClick()
{
    TChartDropTarget *charts = ChartDropTarget();
    const QString name = ChannelDisplayName(m_popupChannel);
    if (!charts || !m_plc || name.isEmpty())
        return;
    TValueDrag value;
    value.SetPlc(m_plc);
    value.Kind = 4;   // pkPlcInOut
    value.Name = name;
    value.InOut = m_popupChannel;
    charts->AddToChart(this, value);
}

void TFormFbd::ListViewWPDblClick()
{
    int index = -1;
    const TControlPoint *point = SelectedControlPoint(index);
    if (!point)
        return;
    // A double-click fills the shared ValueDrag and starts a drag with it, sized by the list's
    // font.
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = point->Caption;
    ValueDrag.Kind = 1;   // pkControlPoint
    ValueDrag.ControlPoint = *point;
    ValueDrag.ControlPointIndex = index;
    StartValueDrag(ListViewWP->font().pointSize());
}

void TFormFbd::ListViewSPDblClick()
{
    int index = -1;
    TSetPoint *point = SelectedSetPoint(index);
    if (!point)
        return;
    // The index goes into the list's set point before it is copied into ValueDrag, so the copy
    // carries it.
    point->Index = index;
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = point->Caption;
    ValueDrag.Kind = 6;   // pkSetPoint
    ValueDrag.SetPoint = *point;
    StartValueDrag(ListViewSP->font().pointSize());
}

void TFormFbd::ImageDI0DblClick(QObject *sender)
{
    // The channel is read from the kChannelTag property of the control that was double-clicked;
    // with no sender it is channel 0.
    const TIoChannel channel = sender ? sender->property(kChannelTag).toInt() : 0;
    const QString name = ChannelDisplayName(channel);
    if (name.isEmpty() || !m_plc)
        return;
    ValueDrag.SetPlc(m_plc);
    ValueDrag.Name = name;
    ValueDrag.Kind = 4;   // pkPlcInOut
    ValueDrag.InOut = channel;
    // The channel drag uses the control point list's font size too.
    StartValueDrag(ListViewWP->font().pointSize());
}

// ---------------------------------------------------------------------------
// Map button

QString SetPointButtonValue(const TSetPoint &point, float value)
{
    // A set point shown with more than two decimals keeps them all, so the
    // button writes what was typed.
    const int decimals = GetDividerDecimals(point.Divider);
    // Four decimals, for example, give the mask "0.####", so a value of 1.2345 keeps every digit,
    // where "0.##" would keep only 1.23.
    const QString mask = decimals > 2 ? QStringLiteral("0.") + QString(decimals, u'#') : QStringLiteral("0.##");
    return FormatFloatMask(mask, double(value));
}

void TFormFbd::pmCreateButtonClick()
{
    int index = -1;
    const TSetPoint *selected = SelectedSetPoint(index);
    if (!selected)
        return;
    // The set point and the controller's name are copied before the modal dialog, because the list
    // can change while it is open; the button is built only from these copies.
    const TSetPoint copy = *selected;
    const QString plcName = m_plc->Name();
    quint32 raw = 0;
    double value = 0;
    // raw holds the IEEE single bit pattern of the value that was entered; the button text is made
    // from it rather than from value.
    if (!AskSetPointValue(copy, IsSetPointValueKnown(index), raw, value))
        return;
    // The map page is looked up only after the dialog, so a page closed meanwhile is not used.
    TFrameMap *page = CurrentMapPage();
    if (!page)
        return;
    // The button starts at 10,10 with the set point's caption and is then passed to
    // PlaceNewElement.
    TMapButton *button = page->Buttons()->Add(page->Canvas, 10, 10, copy.Caption);
    page->PlaceNewElement(button);
    TButtonAction action;
    action.Kind = akWriteSetPoint;
    action.PlcName = plcName;
    action.PointName = copy.Caption;
    action.Value = SetPointButtonValue(copy, std::bit_cast<float>(raw));
    button->Actions.Add(action);
    // The page's button events are wired again once the action is added.
    page->WireButtonEvents();
    TMapsList::SetModified(true);
    // The new button is recorded as one undo step of kind ukCreate.
    UndoStack.BeginStep(ukCreate);
    UndoStack.Add(std::make_unique<TUndoButton>(button));
    UndoStack.EndStep();
}
