#pragma once

#include "charts/Chartviewframelist.h"
#include "charts/Recordfile.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolButton;
class QTreeWidget;
class TChartLine;

// The record viewer: the chart records of the open project (the ".dat" files
// in its folder Records) listed by name; one opened as a stack of charts, a
// line's values or the values of all lines at a Ctrl+click moment listed;
// records deleted, exported and imported, singly or as a ZIP archive. There
// is at most one (FormChartView). User-interface thread only.
class TFormChartView : public QWidget
{
    Q_OBJECT
public:
    explicit TFormChartView(QWidget *owner);
    ~TFormChartView() override;

    // State, as the frames reach it.
    QStringList RecordPaths;
    std::unique_ptr<TChartViewFrameList> Frames;
    int ValuesLimit = 500;
    QStringList LineSources;
    std::vector<int> LineKinds;
    int XLabelCode = 1;
    TChartLine *SelectedLine = nullptr;
    TFrameChartView *SelectedFrame = nullptr;
    bool Updating = false;
    // How the last LoadRecord ended (for the status line and tests).
    TRecordReadResult LastRead;
    bool LastReadOpened = false;

    // Controls, named as on the form.
    QWidget *Panel1 = nullptr;
    QLabel *Panel2 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QWidget *PanelLine = nullptr;
    QLabel *LabelLineName = nullptr;
    QCheckBox *CheckBoxPoints = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QCheckBox *CheckBoxScaleAuto = nullptr;
    QLineEdit *EditScaleMin = nullptr;
    QLineEdit *EditScaleMax = nullptr;
    QWidget *UpDownScaleMin = nullptr;
    QWidget *UpDownScaleMax = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *PanelCharts = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QWidget *FramesBox = nullptr;
    QLabel *PanelLoading = nullptr;
    QWidget *PanelVal = nullptr;
    QLabel *LabelValHdr = nullptr;
    QTreeWidget *ListViewVal = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmDel = nullptr;
    QAction *pmExport = nullptr;
    QAction *pmImport = nullptr;
    QAction *pmToZIP = nullptr;
    QAction *ZIP1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *pmSec = nullptr;
    QAction *pmMinSec = nullptr;
    QAction *pmHourMinSec = nullptr;
    QMenu *PopupMenuVal = nullptr;
    QAction *pmExportCsv = nullptr;
    QAction *pmExportText = nullptr;
    QAction *pmLimit = nullptr;

    // The folder of the project's records, with a final "/".
    static QString RecordsDir();

    void FillRecordList();
    void LoadRecord(const QString &path);
    void ClearSelection();
    void DeleteFrame(TFrameChartView *frame);
    void ApplyScale();
    void ShowValuesAt(TDateTime x);
    void ShowLineValues(TFrameChartView *frame, TChartLine *line);

    // Handlers, named after control and event.
    void FormShow();
    void FormClose();
    void ListBox1Click();
    void PopupMenu1Popup();
    void pmDelClick();
    void pmExportClick();
    void pmImportClick();
    void pmToZIPClick();
    void ZIP1Click();
    void SetTimeLabels(const QString &mask);
    void CheckBoxPointsClick();
    void UpDownScaleMinClick(bool up);
    void UpDownScaleMaxClick(bool up);
    void pmLimitClick();
    void PopupMenuValPopup();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_shown = false;
    bool m_closed = false;
};

// The one viewer; null while none is open, also after its owner took it
// along.
extern QPointer<TFormChartView> FormChartView;

// "Записи ..." and "Записи": makes the viewer with owner as its owner when
// there is none, then shows it and brings it to the front.
void OpenRecordViewer(QWidget *owner);
// Registers the viewer with the main window (closed with the project) and
// undoes it.
void InstallRecordViewer();
void RemoveRecordViewer();
