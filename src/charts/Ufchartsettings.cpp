// The live chart window's page "Настройки" and what it drives: the time
// axis' width and shift, its labels and the tick's period, the window's
// name; and what the window keeps of itself, in the program's parameters
// (its last settings) and in chart.ini (each saved window).

#include "charts/Ufchart.h"

#include "charts/Colorline.h"
#include "charts/Ufchartinternal.h"
#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Ufselcolor.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

using chartwindow_detail::kChart;
using chartwindow_detail::kMinLinesHeight;
using chartwindow_detail::kNumberFormat;
using chartwindow_detail::Num;
using chartwindow_detail::Params;

namespace {

// Section of the program's parameters that holds the line list's column widths. FormShow reads it
// only when saving widths is checked and the section exists. FormClose writes or erases it by the
// same check.
const QString kLinesView = QStringLiteral("LINES_VIEW");
// One second as a fraction of a day, the unit the axis times count in; five seconds are 5 *
// kSecond.
constexpr double kSecond = 1.0 / 86400.0;
// A tick that lands within half a millisecond of the axis' end has reached
// it: the end is a sum of days and seconds that need not round to the tick.
constexpr double kTickSlack = 0.5 / 86400000.0;

// Gives the line list Splitter2's first pane and the rest to the second. The list gets at least
// kMinLinesHeight and the rest at least 50. The total is raised to height + 50, so a splitter not
// laid out yet still splits: at 0 high, asked for 200, it gets 250 in all, with 200 for the list
// when that is at least kMinLinesHeight.
void SetListHeight(TFormChart *form, int height)
{
    const int total = std::max(form->Splitter2->height(), height + 50);
    form->Splitter2->setSizes({std::max(height, kMinLinesHeight), std::max(total - height, 50)});
}

// The settings panel is Splitter1's second pane and gets the width asked. The first pane keeps at
// least 100, with the total raised to width + 100 if smaller. Asked for 300, an 800-wide splitter
// gives {500, 300} and a 0-wide one {100, 300}.
void SetPanelWidth(TFormChart *form, int width)
{
    const int total = std::max(form->Splitter1->width(), width + 100);
    form->Splitter1->setSizes({std::max(total - width, 100), width});
}

} // namespace

// ---------------------------------------------------------------------------
// The settings page

int TFormChart::HmsIndex() const
{
    // Id of the checked button, or -1 when none is checked; 0, 1 and 2 stand for the masks
    // ApplyTimeFormat picks.
    return RadioGroupHmsButtons->checkedId();
}

// A stored value outside 0..2 goes to the nearest end, so 7 checks button 2; if no button has that
// id, the checked one stays.
void TFormChart::SetHmsIndex(int index)
{
    if (QAbstractButton *button = RadioGroupHmsButtons->button(std::clamp(index, 0, 2)))
        button->setChecked(true);
}

void TFormChart::EditWidthMinChange()
{
    // Updating is set while FormShow or LoadFromIni fill the controls, so a call during loading
    // stores nothing.
    if (Updating)
        return;
    // The control counts minutes and WidthSec seconds, so 3 becomes 180. It is stored at once as
    // the last setting and takes effect at the axis' next shift in UpdateTimeRange.
    WidthSec = quint32(UpDownWidthMin->value()) * 60;
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("WidthSec"), int(WidthSec));
}

void TFormChart::EditWidthSetAddChange()
{
    if (Updating)
        return;
    // Seconds by which each shift puts the axis' end ahead of now.
    WidthSecAdd = quint32(UpDownWidthSecAdd->value());
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("WidthSecAdd"), int(WidthSecAdd));
}

void TFormChart::EditPeriodChange()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("Period"), UpDownPeriod->value());
    // Stored first, then applied to the timer right away.
    SetTimerPeriod();
}

void TFormChart::RadioGroupHmsClick()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("Hms"), HmsIndex());
    // Relabels every chart's time axis with the chosen mask.
    ApplyTimeFormat();
}

void TFormChart::Splitter1Moved()
{
    // Not guarded by Updating: every move stores the panel's width as the last setting.
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("PanelSetup"), PanelSetup->width());
}

void TFormChart::pmChangeNameClick()
{
    // The title changes only when the dialog is accepted; SaveToIni stores it as the window's
    // Caption.
    QString text = windowTitle();
    if (InputText(this, text, QStringLiteral("Введите название окна графиков")))
        setWindowTitle(text);
}

// ---------------------------------------------------------------------------
// Time axis and timer

bool TFormChart::ShiftBlocked() const
{
    // The axis stops shifting when new points are not followed, or when the first chart shows its
    // cursor. Only the first frame is checked. isVisibleTo judges the cursor relative to its
    // frame, so this holds even while the window itself is hidden.
    if (!CheckBoxShowNewPoints->isChecked())
        return true;
    const TChartFrame *first = Frames->Get(0);
    return first && first->Cursor() && first->Cursor()->isVisibleTo(const_cast<TChartFrame *>(first));
}

// Sets every frame's axis from WidthSec and WidthSecAdd. With 60 and 5 at time T, a shift gives [T
// - 55 s, T + 5 s]. That range stays until the clock comes within kTickSlack of T + 5 s, so the
// next shift comes about WidthSecAdd seconds later.
void TFormChart::UpdateTimeRange(bool lineAdded)
{
    const TDateTime t = Now();
    if (lineAdded) {
        // A line added once the axis is set takes the same range; the timer path's blocking checks
        // do not apply to it.
        if (AxisMin >= 1.0) {
            // A new chart takes the window's range as it is.
            Frames->SetTimeRange(AxisMin, AxisMax);
            return;
        }
    } else {
        // Timer path: no shift while blocked, and none while now is still short of the axis' end.
        if (ShiftBlocked())
            return;
        if (AxisMin > 0 && t < AxisMax - kTickSlack)
            return;
    }
    if (AxisMin > 0) {
        // Shift: the end goes WidthSecAdd seconds past now, the start WidthSec seconds before the
        // end.
        AxisMax = t + WidthSecAdd * kSecond;
        AxisMin = AxisMax - WidthSec * kSecond;
    } else {
        // First range, while AxisMin is still 0: one second before now to WidthSec - 2 seconds
        // after it, so 60 gives [T - 1 s, T + 58 s].
        AxisMin = t - kSecond;
        AxisMax = t + (double(WidthSec) - 2.0) * kSecond;
    }
    Frames->SetTimeRange(AxisMin, AxisMax);
}

void TFormChart::Timer1Timer()
{
    // Also while another page is in front: the label is right when it is
    // brought up.
    if (m_recording)
        LabelRecTime->setText(FormatDateTimeMask(QStringLiteral("hh:nn:ss"), Now() - RecStart));
    Frames->Poll();
    UpdateTimeRange(false);
}

void TFormChart::ApplyTimeFormat()
{
    const int index = HmsIndex();
    // Index 0 gives seconds, 2 gives hours:minutes:seconds, and any other, -1 included, gives
    // minutes:seconds.
    const QString mask = index == 0 ? QStringLiteral("ss") : index == 2 ? QStringLiteral("hh:nn:ss")
                                                                        : QStringLiteral("nn:ss");
    Frames->SetTimeFormat(mask);
}

void TFormChart::SetTimerPeriod()
{
    // The control holds seconds and the timer milliseconds, so 2 becomes 2000.
    Timer1->setInterval(UpDownPeriod->value() * 1000);
}

// ---------------------------------------------------------------------------
// The last settings and chart.ini

void TFormChart::FormShow()
{
    Updating = true;
    const TFastIni *ini = Params();
    // Read on every show, also for a window loaded from chart.ini.
    pmSaveColumnsWidth->setChecked(ini && ini->ReadBool(kChart, QStringLiteral("ColumnsWidth"), false));
    // A window filled by LoadFromIni keeps its own settings. Any other takes the last settings,
    // and each lambda falls back to its default when there are no parameters.
    if (!LoadedFromIni) {
        auto readInt = [ini](const char *key, int def) {
            return ini ? ini->ReadInteger(kChart, QLatin1String(key), def) : def;
        };
        auto readFloat = [ini](const char *key, double def) {
            return ini ? ini->ReadFloat(kChart, QLatin1String(key), def) : def;
        };
        auto readBool = [ini](const char *key, bool def) {
            return ini ? ini->ReadBool(kChart, QLatin1String(key), def) : def;
        };
        SetListHeight(this, std::max(readInt("ListViewLines", ListViewLines->height()), kMinLinesHeight));
        SetPanelWidth(this, readInt("PanelSetup", PanelSetup->width()));
        EditScaleMax->setText(Num(readFloat("Max", 100)));
        EditScaleMin->setText(Num(readFloat("Min", -100)));
        // At least one minute; the minutes control shows the whole minutes of it.
        WidthSec = quint32(std::max(readInt("WidthSec", 60), 60));
        UpDownWidthMin->setValue(int(WidthSec / 60));
        // Kept between 1 second and an hour, so a stored 0 becomes 1.
        WidthSecAdd = quint32(std::clamp(readInt("WidthSecAdd", 5), 1, 3600));
        UpDownWidthSecAdd->setValue(int(WidthSecAdd));
        CheckBoxScaleAuto->setChecked(readBool("Auto", false));
        ShapeChartFon->SetColor(TColor(readInt("Color", int(clWhite))));
        CheckBoxGradient->setChecked(readBool("Gradient", false));
        // The values format is not stored: every window not loaded from chart.ini starts with
        // kNumberFormat.
        EditValuesFormat->setText(kNumberFormat);
        SetHmsIndex(readInt("Hms", 1));
        UpDownPeriod->setValue(readInt("Period", 1));
        SetTimerPeriod();
        // The first column is set to 40 after the widths are read, whatever was stored for it.
        if (pmSaveColumnsWidth->isChecked() && ini && ini->SectionExists(kLinesView)) {
            ReadListColumns(*ini, kLinesView, ListViewLines);
            ListViewLines->setColumnWidth(0, 40);
        }
    }
    Updating = false;
    // The timer starts on every show, after loading, whichever branch ran.
    Timer1->start();
}

void TFormChart::FormClose()
{
    // The timer stops before anything is stored, so no tick changes the window while it closes.
    Timer1->stop();
    TFastIni *ini = Params();
    // Without parameters, nothing of the window is kept.
    if (!ini)
        return;
    // Stored no lower than kMinLinesHeight, the same floor FormShow applies when reading it back.
    ini->WriteInteger(kChart, QStringLiteral("ListViewLines"), std::max(ListViewLines->height(), kMinLinesHeight));
    ini->WriteInteger(kChart, QStringLiteral("PanelSetup"), PanelSetup->width());
    ini->WriteFloat(kChart, QStringLiteral("Max"), TextToFloat(EditScaleMax->text()));
    ini->WriteFloat(kChart, QStringLiteral("Min"), TextToFloat(EditScaleMin->text()));
    ini->WriteInteger(kChart, QStringLiteral("WidthSec"), int(WidthSec));
    ini->WriteInteger(kChart, QStringLiteral("WidthSecAdd"), int(WidthSecAdd));
    ini->WriteBool(kChart, QStringLiteral("Auto"), CheckBoxScaleAuto->isChecked());
    ini->WriteInteger(kChart, QStringLiteral("Color"), int(ShapeChartFon->Color()));
    ini->WriteInteger(kChart, QStringLiteral("Hms"), HmsIndex());
    ini->WriteInteger(kChart, QStringLiteral("Period"), UpDownPeriod->value());
    // When unchecked, the saved widths are removed, so the next window does not pick up old ones.
    if (pmSaveColumnsWidth->isChecked())
        WriteListColumns(*ini, kLinesView, ListViewLines);
    else
        ini->EraseSection(kLinesView);
}

// Writes this window's settings, its geometry, the column widths if chosen and, last, its charts
// into one section of chart.ini, under the keys LoadFromIni reads.
void TFormChart::SaveToIni(TFastIni &ini, const QString &section) const
{
    ini.WriteString(section, QStringLiteral("Caption"), windowTitle());
    ini.WriteInteger(section, QStringLiteral("ListViewLines"), ListViewLines->height());
    ini.WriteInteger(section, QStringLiteral("PanelSetup"), PanelSetup->width());
    ini.WriteFloat(section, QStringLiteral("Max"), TextToFloat(EditScaleMax->text()));
    ini.WriteFloat(section, QStringLiteral("Min"), TextToFloat(EditScaleMin->text()));
    ini.WriteInteger(section, QStringLiteral("WidthSec"), int(WidthSec));
    ini.WriteInteger(section, QStringLiteral("WidthSecAdd"), int(WidthSecAdd));
    ini.WriteBool(section, QStringLiteral("Auto"), CheckBoxScaleAuto->isChecked());
    ini.WriteInteger(section, QStringLiteral("Color"), int(ShapeChartFon->Color()));
    ini.WriteBool(section, QStringLiteral("Gradient"), CheckBoxGradient->isChecked());
    ini.WriteInteger(section, QStringLiteral("Hms"), HmsIndex());
    ini.WriteInteger(section, QStringLiteral("Period"), UpDownPeriod->value());
    const QRect g = StoredFormRect(this);
    ini.WriteInteger(section, QStringLiteral("Left"), g.x());
    ini.WriteInteger(section, QStringLiteral("Top"), g.y());
    ini.WriteInteger(section, QStringLiteral("Width"), g.width());
    ini.WriteInteger(section, QStringLiteral("Height"), g.height());
    // Widths are written only when saving them is checked; LoadFromIni reads them back only when
    // an L_col1 key is present.
    if (pmSaveColumnsWidth->isChecked())
        WriteListColumns(ini, section, ListViewLines);
    Frames->SaveToIni(ini, section);
}

bool TFormChart::LoadFromIni(const TFastIni &ini, const QString &section)
{
    // A missing section changes nothing and returns false.
    if (!ini.SectionExists(section))
        return false;
    // Keeps the change handlers from storing the loaded values as the last settings.
    Updating = true;
    // The current title stays when no Caption is stored.
    setWindowTitle(ini.ReadString(section, QStringLiteral("Caption"), windowTitle()));
    SetListHeight(this, std::max(ini.ReadInteger(section, QStringLiteral("ListViewLines"), ListViewLines->height()),
                                 kMinLinesHeight));
    SetPanelWidth(this, ini.ReadInteger(section, QStringLiteral("PanelSetup"), PanelSetup->width()));
    EditScaleMax->setText(Num(ini.ReadFloat(section, QStringLiteral("Max"), 100)));
    EditScaleMin->setText(Num(ini.ReadFloat(section, QStringLiteral("Min"), -100)));
    // Whole minutes from 1 to a day, as the control allows.
    const int widthSec = ini.ReadInteger(section, QStringLiteral("WidthSec"), 60);
    // WidthSec is taken back from the control: a stored 150 becomes 2 minutes and 120 s, and
    // 100000 becomes 1440 minutes and 86400 s.
    UpDownWidthMin->setValue(std::clamp(widthSec / 60, 1, 1440));
    WidthSec = quint32(UpDownWidthMin->value()) * 60;
    UpDownWidthSecAdd->setValue(std::clamp(ini.ReadInteger(section, QStringLiteral("WidthSecAdd"), 5), 1, 3600));
    WidthSecAdd = quint32(UpDownWidthSecAdd->value());
    CheckBoxScaleAuto->setChecked(ini.ReadBool(section, QStringLiteral("Auto"), false));
    ShapeChartFon->SetColor(TColor(ini.ReadInteger(section, QStringLiteral("Color"), int(clWhite))));
    CheckBoxGradient->setChecked(ini.ReadBool(section, QStringLiteral("Gradient"), false));
    SetHmsIndex(ini.ReadInteger(section, QStringLiteral("Hms"), 1));
    // The period is kept between 1 and 60 seconds before the timer is set from it.
    UpDownPeriod->setValue(std::clamp(ini.ReadInteger(section, QStringLiteral("Period"), 1), 1, 60));
    SetTimerPeriod();
    const QRect g = StoredFormRect(this);
    // A window stored on a monitor that is gone comes back onto the screens,
    // and no stored size exceeds them.
    SetStoredFormGeometry(this, ini.ReadInteger(section, QStringLiteral("Left"), g.x()),
                          ini.ReadInteger(section, QStringLiteral("Top"), g.y()),
                          ini.ReadInteger(section, QStringLiteral("Width"), g.width()),
                          ini.ReadInteger(section, QStringLiteral("Height"), g.height()));
    // Column widths are read only when the section holds an L_col1 key; the first column is then
    // set to 40.
    if (ini.ValueExists(section, QStringLiteral("L_col1"))) {
        ReadListColumns(ini, section, ListViewLines);
        ListViewLines->setColumnWidth(0, 40);
    }
    // Charts and lines beyond what the window holds are not loaded; left carries their counts for
    // the message below.
    const TChartFrameList::TLeftOut left = Frames->LoadFromIni(FramesBox, ini, section);
    Frames->Realign();
    FillLineList();
    ApplyTimeFormat();
    // Marks the window so the FormShow run on its showing does not overwrite these settings with
    // the last ones; Updating is cleared before the message is shown.
    LoadedFromIni = true;
    Updating = false;
    // Shown only when something was left out; the window still counts as loaded and true is
    // returned.
    if (left.Frames > 0 || left.Lines > 0)
        ShowMessageError(this,
                         QStringLiteral("Файл %1, окно \"%2\": окно графиков вмещает не больше %3 графиков, график -"
                                        " не больше %4 линий; не загружено графиков: %5, линий: %6.")
                             .arg(ini.FileName(), windowTitle())
                             .arg(kMaxChartFrames)
                             .arg(kMaxChartLines)
                             .arg(left.Frames)
                             .arg(left.Lines),
                         QStringLiteral("Ошибка"));
    return true;
}
