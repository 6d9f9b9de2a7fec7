#pragma once

// The live chart window (TFormChart) and the rows of its values page. Its
// code is split by concern: Ufchart.cpp builds, frees, shows and closes the
// window; Ufchartadd.cpp adds lines and hands them values; Ufchartlines.cpp
// holds the page " Графики ", Ufchartvalues.cpp the page " Значения " with
// TChartValuesModel, Ufchartsettings.cpp the page "Настройки" with the time
// axis and what the window keeps in ini files, Ufchartrecord.cpp the page
// " Запись ". Ufchartinternal.h is what they share.

#include "charts/Chartframelist.h"
#include "charts/Ufrchart.h"
#include "shell/Colors.h"
#include "shell/Tdatetime.h"

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TColorShape;
class TFastIni;
class TRecordOut;
struct TValueDrag;

// The rows of the values page: every point of one line (time and value), or
// the value of every line at a cursor time. Rows are made when asked for,
// so a line of 100 000 points is listed at once; the page keeps what it
// shows (a copy) until the next fill, whatever happens to the line.
class TChartValuesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct TCursorRow
    {
        int Number = 0;
        QString Name;
        QString Value;
        int Kind = 0;   // the line's kind code
    };

    explicit TChartValuesModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // Every point of a line: "№", "Время" (hh:nn:ss), "Значение" in format.
    void ShowPoints(const TChartPointStore &points, const QString &format, int kind);
    // One row per line at a cursor; the second column is "Название".
    void ShowCursorRows(std::vector<TCursorRow> rows);
    bool PointsMode() const { return m_pointsMode; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool m_pointsMode = true;
    std::vector<TChartPoint> m_points;
    QString m_format;
    int m_kind = 0;
    std::vector<TCursorRow> m_rows;
};

// One free-floating live chart window: a stack of charts sharing one time
// axis, the line list with its property panel, the values page and the
// window's settings. A window of its own on the task bar; the chart window
// list holds it, hands it values and saves it in chart.ini. Values reach it
// only through the list, on the user-interface thread.
class TFormChart : public QWidget, public TChartFrameHost
{
    Q_OBJECT
public:
    // env: where lines find controllers (the maps in the program).
    explicit TFormChart(TChartEnvironment *env);
    ~TFormChart() override;

    // Fields.
    bool Updating = false;
    std::unique_ptr<TChartFrameList> Frames;
    bool LoadedFromIni = false;
    TDateTime RecStart = 0;
    TDateTime AxisMin = 0;
    TDateTime AxisMax = 0;
    quint32 WidthSec = 60;
    quint32 WidthSecAdd = 5;

    // Controls, named as on the form.
    QSplitter *Splitter1 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QWidget *FramesBox = nullptr;   // the column in ScrollBox1 that holds the charts
    QWidget *PanelSetup = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetSetup = nullptr;
    QWidget *TabSheetLines = nullptr;
    QWidget *TabSheetValues = nullptr;
    QWidget *TabSheetRec = nullptr;
    QSpinBox *UpDownWidthMin = nullptr;
    QSpinBox *UpDownWidthSecAdd = nullptr;
    QCheckBox *CheckBoxShowNewPoints = nullptr;
    QGroupBox *RadioGroupHms = nullptr;
    QButtonGroup *RadioGroupHmsButtons = nullptr;
    QSpinBox *UpDownPeriod = nullptr;
    QMenu *PopupMenuSetup = nullptr;
    QAction *pmChangeName = nullptr;

    QSplitter *Splitter2 = nullptr;
    QTreeWidget *ListViewLines = nullptr;
    QWidget *PanelLineProp = nullptr;
    TColorShape *ShapeColor = nullptr;
    QToolButton *UpDownLineWidthUp = nullptr;
    QToolButton *UpDownLineWidthDown = nullptr;
    QCheckBox *CheckBoxPoints = nullptr;
    QLineEdit *EditMul = nullptr;
    QToolButton *UpDownMulUp = nullptr;
    QToolButton *UpDownMulDown = nullptr;
    QCheckBox *CheckBoxScaleAuto = nullptr;
    QLineEdit *EditScaleMin = nullptr;
    QToolButton *UpDownScaleMinUp = nullptr;
    QToolButton *UpDownScaleMinDown = nullptr;
    QLineEdit *EditScaleMax = nullptr;
    QToolButton *UpDownScaleMaxUp = nullptr;
    QToolButton *UpDownScaleMaxDown = nullptr;
    TColorShape *ShapeChartFon = nullptr;
    QCheckBox *CheckBoxGradient = nullptr;
    QLineEdit *EditValuesFormat = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmChartCaption = nullptr;
    QAction *pmLineRename = nullptr;
    QAction *pmLabelClear = nullptr;
    QAction *pmLineDelete = nullptr;
    QAction *pmSaveColumnsWidth = nullptr;

    QLabel *LabelValHdr = nullptr;
    QTreeView *ListViewVal = nullptr;
    TChartValuesModel *ValuesModel = nullptr;
    QMenu *PopupMenuVal = nullptr;
    QAction *pmExportCsv = nullptr;
    QAction *pmExportText = nullptr;

    QPushButton *SpeedButtonStartRec = nullptr;
    QPushButton *SpeedButtonStopRec = nullptr;
    QLabel *LabelRecTime = nullptr;
    QPushButton *SpeedButtonRecords = nullptr;

    QTimer *Timer1 = nullptr;

    TChartEnvironment *Environment() const { return m_env; }
    int HmsIndex() const;
    void SetHmsIndex(int index);

    // Add-line entry points: each asks for the chart (SelectChartFrame),
    // finds the controller again by its id after the question (a controller
    // gone meanwhile gets no line) and adds the line to that chart (0: a new
    // one). Return the line, none when nothing was added.
    TChartLine *AddWp(TPlc &plc, const TControlPoint &point, int index);
    TChartLine *AddSp(TPlc &plc, const TSetPoint &point);
    TChartLine *AddCVar(TPlc &plc, const TCScriptVar &var);
    TChartLine *AddNetVar(int index, int group, const QString &name);
    TChartLine *AddInOut(TPlc &plc, TIoChannel channel, const QString &name);
    TChartLine *AddLmr(TPlc &plc, const TLmrItem &item);
    // The same for a value record (kind 1..6), the controller by value.PlcId.
    TChartLine *AddValue(const TValueDrag &value);

    // Twins with the chart given (none: a new chart).
    TChartLine *AddWpToFrame(TChartFrame *frame, TPlc &plc, const TControlPoint &point, int index);
    TChartLine *AddSpToFrame(TChartFrame *frame, TPlc &plc, const TSetPoint &point);
    TChartLine *AddCVarToFrame(TChartFrame *frame, TPlc &plc, const TCScriptVar &var);
    TChartLine *AddNetVarToFrame(TChartFrame *frame, int index, int group, const QString &name);
    // A new chart made here for a discrete channel (21 or less) is 80 high
    // with a fixed axis -0.1 .. 1.1.
    TChartLine *AddInOutToFrame(TChartFrame *frame, TPlc &plc, TIoChannel channel, const QString &name);
    TChartLine *AddLmrToFrame(TChartFrame *frame, TPlc &plc, const TLmrItem &item);
    TChartLine *AddValueToFrame(TChartFrame *frame, const TValueDrag &value);

    TChartFrame *FrameAt(QPoint screenPos) const;
    // The value of ValueDrag into frame (none: a new chart); no question.
    void DropDraggedValue(TChartFrame *frame);

    void SetFloatValue(qint32 id, float value);
    void SetCVarValue(qint32 id, quint32 raw);
    void SetLmrValue(qint32 id, float value);
    void RemovePlcLines(TPlc &plc);
    void RealignFrames();
    void RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars);
    void RelinkControlPoints(TPlc &plc, const TControlPointList &points);
    void RelinkSetPoints(TPlc &plc, const TSetPointList &points);

    void SaveToIni(TFastIni &ini, const QString &section) const;
    bool LoadFromIni(const TFastIni &ini, const QString &section);

    void FillLineList();
    void ApplyTimeFormat();
    // The time axis rule of a tick (forced: a line was added).
    void UpdateTimeRange(bool lineAdded);
    bool ShiftBlocked() const;
    void Timer1Timer();

    // TChartFrameHost and the line side.
    void ShowValuesAt(TDateTime x) override;
    void SelectLine(TChartLine *line) override;
    void SelectFrameFirstLine(TChartFrame *frame) override;
    void DeleteFrame(TChartFrame *frame) override;
    // The line of the selected row; none when no row is selected or its line
    // is gone.
    TChartLine *SelectedLine() const;
    TChartFrame *FrameOfLine(const TChartLine *line) const;

    // Handlers, named after control and event.
    void FormShow();
    void FormClose();
    void EditWidthMinChange();
    void EditWidthSetAddChange();
    void EditPeriodChange();
    void RadioGroupHmsClick();
    void Splitter1Moved();
    void Splitter2Moved();
    void pmSaveColumnsWidthClick();
    void PopupMenu1Popup();
    void pmChangeNameClick();
    void ListViewLinesClick();
    void ShapeColorMouseDown();
    void UpDownLineWidthClick(bool up);
    void CheckBoxPointsClick();
    void UpDownMulClick(bool up);
    void EditMulChange();
    void CheckBoxScaleAutoClick();
    void EditScaleMinChange();
    void EditScaleMaxChange();
    void UpDownScaleMinClick(bool up);
    void UpDownScaleMaxClick(bool up);
    void EditValuesFormatChange();
    void ShapeChartFonMouseDown();
    void CheckBoxGradientClick();
    void pmLabelClearClick();
    void pmLineRenameClick();
    void pmLineDeleteClick();
    void pmChartCaptionClick();
    void pmExportCsvClick();
    void pmExportTextClick();

    // Recording (page " Запись "). The start switches every line's recorder
    // on with the points its store holds; lines and charts added meanwhile
    // record from then on. The stop writes the record into the project's
    // "Records" folder and only then releases the recorders: a failure is
    // shown with the file and the reason, and recording goes on with every
    // point kept, so "Завершить" can be tried again.
    bool Recording() const { return m_recording; }
    void SpeedButtonStartRecClick();
    void SpeedButtonStopRecClick();
    // The record of the window as it is now: header, then per chart its
    // block and its lines' blocks.
    void WriteRecordFile(TRecordOut &out);
    // The stop: true when the record was written (or nothing recorded).
    bool FinishRecording();
    // The project or the program closes the window: a recording is written
    // first; when that fails the failure is shown and the window closes all
    // the same. A close by the user whose record cannot be written is
    // refused instead.
    void CloseForGood();

    // The charts loaded after the stored place was given can need more
    // height than was stored: the window grows to its layout's minimum before
    // it is first made, so that its frame still lands where stored.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TChartFrame *NewFrameFor();
    TChartLine *LineAdded(TChartLine *line);
    // The line add makes on frame, a new chart when frame is none.
    TChartLine *AddToFrame(TChartFrame *frame, const std::function<TChartLine *(TChartFrame &)> &add);
    void ApplyScale();
    void SetTimerPeriod();
    void FillValuesOfLine(TChartLine *line);
    void StoreChart(const QString &key, const QVariant &value);
    TPlc *FindPlc(std::uint64_t id) const;

    TChartEnvironment *m_env;
    bool m_shown = false;
    bool m_closed = false;
    bool m_recording = false;
    bool m_closeForGood = false;
};

// The window's line list row of a line: the line's Id, kept in the row.
constexpr int kChartLineIdRole = Qt::UserRole + 1;
