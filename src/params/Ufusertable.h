#pragma once

// The user table of an FBD controller: a list of its points (temperature
// against resistance) and their curve, with delete, insert and change of a
// point, export to and import from a file, and OK that queues the write of
// the whole table on the map thread of the controller's map.
//
// API in brief (user-interface thread):
//   OpenUserTableWindow(owner, plc, table)   closes the open window, then
//       shows a new one with a copy of table (FormUserTable meanwhile)
// The window keeps its own copy of the table and only the controller's
// stable identity: nothing reaches the controller before OK, and OK finds the
// controller again; when it is no longer on a map, OK writes nothing, says so
// and the window stays open.

#include "plc/Fbd.h"
#include "shell/Ufdialog.h"

#include <QMainWindow>
#include <QPointF>

#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QToolButton;
class TPlc;

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

// The modal dialog for one point: the temperature in a spin box (-273 ..
// 1000) and the resistance typed, with arrows that step it within 0 ..
// 65535. OK is enabled only while the resistance is an integer; a number
// beyond the field is taken at its limit (70000 gives 65535).
class TFormEditUT : public TDialogForm
{
    Q_OBJECT

public:
    explicit TFormEditUT(QWidget *owner);

    // The resistance typed, limited to 0 .. 65535; 0 while it is no integer.
    int Resistance() const;
    // One click on an arrow of UpDownR: EditR read as an integer (text that
    // is no number counts as 0), stepped by one, limited, written back.
    void UpDownRClick(bool up);

    QSpinBox *UpDownT = nullptr;     // EditT with its bound up-down
    QLineEdit *EditR = nullptr;
    QWidget *UpDownR = nullptr;
    QToolButton *UpDownRUp = nullptr;
    QToolButton *UpDownRDown = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    void FormResize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void EditRChange();
};

// Set while the table window shows the point dialog; null otherwise.
extern TFormEditUT *FormEditUT;

class TFormUserTable : public QMainWindow
{
    Q_OBJECT

public:
    // Copies table; keeps the controller's identity and address.
    TFormUserTable(QWidget *owner, const TPlc &plc, const TUserTable &table);
    ~TFormUserTable() override;

    const TUserTable &Table() const { return m_table; }
    std::uint64_t PlcId() const { return m_plcId; }

    // The list, the status panel and the curve from Table.
    void FillList();
    // The selected list row counted from 0; -1 when none.
    int SelectedRow() const;
    void SelectRow(int row);

    // --- controls (objectName = member name) --------------------------------
    QTableWidget *ListView = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmDel = nullptr;
    QAction *pmAdd = nullptr;
    QAction *pmChange = nullptr;
    QSplitter *Splitter1 = nullptr;
    QChartView *Chart1View = nullptr;
    QChart *Chart1 = nullptr;
    QLineSeries *Series1 = nullptr;
    QValueAxis *AxisBottom = nullptr;
    QValueAxis *AxisLeft = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QAction *mExport = nullptr;
    QAction *mImport = nullptr;
    QAction *mClose = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // --- handlers -----------------------------------------------------------
    void pmDelClick();
    void pmAddClick();
    void pmChangeClick();
    void mExportClick();
    void mImportClick();
    void ButtonOkClick();
    void ButtonCancelClick();
    // Esc closes, Space changes, Insert inserts, Delete deletes; true when
    // the key was one of them.
    bool FormKeyDown(int key);
    // A click on the curve at value (temperature, resistance): the row of
    // the chart point under it is selected.
    void Series1Clicked(const QPointF &value);
    void FormResize();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillChart();
    // Frees the window when it was closed while a dialog of it ran and the
    // last such dialog has returned.
    void FreeIfClosed();

    std::uint64_t m_plcId = 0;
    QString m_plcIp;
    TUserTable m_table;
    // The table row of each point of Series1, in the series' order.
    std::vector<int> m_chartRows;
    // Modal dialogs of the window running now (a close meanwhile must not
    // free the window under them), and whether it was closed meanwhile.
    int m_modalDepth = 0;
    bool m_deleteWhenIdle = false;
};

// The one open user table window, or none.
extern TFormUserTable *FormUserTable;

// Closes the window FormUserTable names, then makes a new one owned by owner
// for plc with a copy of table, stores it in FormUserTable, shows it and
// brings it to the front.
TFormUserTable *OpenUserTableWindow(QWidget *owner, const TPlc &plc, const TUserTable &table);
