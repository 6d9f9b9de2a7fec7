#pragma once

// The network variables window (TFormViewNetVars): a grid of the project's
// network variables with the last value received for each, a page that
// broadcasts one variable, and a page of exchange settings. While it is open
// it runs the exchange thread, so NetVars takes in values only then (and the
// map boxes and chart lines of network variables go live only then).
//
// API in brief (user-interface thread only):
//   ShowNetVarsWindow()      the main menu's "Сетевые переменные ...": makes
//                            the window when there is none, shows it, brings
//                            it to the front
//   FormViewNetVars          the one window; null while it is closed
//   NetVarsWindowList()      the main window's TProjectWindowList of kind
//                            NetVars: SaveNetVarFormOpen, RestoreNetVarForm,
//                            CloseNetVarsWindow (a drag window goes too)
//   WriteNetVarsForEditor(p) the editor launch's writeNetVars: the list into
//                            p while the window is open
// The list is loaded from the project's "netvars.ini" when the window is made
// and saved into that same file (the project it was made for) on new, change
// and close; at close the exchange is stopped and what it took is added
// first. A file that cannot be read is reported and never overwritten.
// Received entries go into NetVars as they arrive; the grid is rebuilt at
// most about ten times a second.

#include "params/Viewnetvarthread.h"
#include "shell/Colors.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class TProjectWindowList;

// Background of the data cells by grid column (0x00BBGGRR); column 0 is
// drawn as a header.
extern const std::array<TColor, 9> NetVarColumnColors;

class TFormViewNetVars : public QWidget
{
    Q_OBJECT

public:
    // Reads the settings and loads NetVars from the project's netvars.ini.
    // Not shown: the exchange starts when it is.
    explicit TFormViewNetVars(QWidget *owner = nullptr);
    // Stops the exchange; FormViewNetVars becomes null.
    ~TFormViewNetVars() override;

    // --- controls (objectName = member name) ------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetRx = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QWidget *TabSheetTx = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *EditVarNum = nullptr;
    QLineEdit *EditVarVal = nullptr;
    QLineEdit *EditVarGroup = nullptr;
    QLineEdit *EditVarSerNum = nullptr;
    QPushButton *ButtonSend = nullptr;
    QWidget *TabSheetSetup = nullptr;
    QGroupBox *sGroupBox1 = nullptr;
    QLineEdit *EditPort = nullptr;
    QPushButton *ButtonStandart = nullptr;
    QGroupBox *sGroupBox2 = nullptr;
    QLineEdit *EditGroup = nullptr;
    QCheckBox *CheckBoxAnyGroup = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *CheckBoxUseLog = nullptr;
    QPushButton *ButtonShowLog = nullptr;
    QPushButton *ButtonApply = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    // 0 the variable count, 1 the exchange's state, 2 the packet count.
    std::array<QLabel *, 3> StatusPanels{};
    // The marks of the IP column: the sender is the named controller, or not.
    QPixmap ImageOk;
    QPixmap ImageErr;

    QMenu *PopupMenu1 = nullptr;
    QAction *pmNewVar = nullptr;
    QAction *pmChangeVar = nullptr;
    QAction *pmFindPLC = nullptr;
    QAction *pmDelvar = nullptr;
    QAction *pmMoveUp = nullptr;
    QAction *pmMoveDown = nullptr;
    QAction *pmAddToChart = nullptr;
    QAction *pmAddParam = nullptr;
    QAction *pmStart = nullptr;
    QAction *pmStop = nullptr;
    QAction *pmExcel = nullptr;
    QAction *pmText = nullptr;
    QAction *pmUseGradient = nullptr;

    // Every 1000 ms: "Передать" is enabled exactly while the exchange runs.
    QTimer *Timer1 = nullptr;
    // Rebuilds the grid once after entries arrived: at most ten a second.
    QTimer *TimerFill = nullptr;

    // --- fields ------------------------------------------------------------------
    bool UseGradient = false;
    // Receiving group, port (0 = 3301) and any-group flag for the next start.
    quint16 Group = 1;
    quint16 Port = NetVarDefaultPort;
    bool AnyGroup = false;
    // The running exchange; null while stopped.
    std::unique_ptr<TViewNetVarsThread> Thread;

    // The netvars.ini this window loads and saves: its project's.
    const QString &ListPath() const { return m_listPath; }
    // False when the file was there but could not be read: the list is then
    // never saved over it.
    bool ListReadable() const { return m_listReadable; }

    // --- operations ----------------------------------------------------------------
    // Restarts the exchange with Group, Port and AnyGroup; false when the
    // port could not be opened (panel 1 says so).
    bool StartExchange();
    void StopExchange();
    // One received entry into NetVars (the grid follows within 100 ms).
    void OnNetVarReceived(const TNetVarReceived &entry);
    // Takes what the thread holds for the window; panel 2 then shows the
    // packets received and, once the hand-over had to drop any, how many
    // variables it dropped.
    void TakeNetVars();
    // Rows from NetVars, in list order, with their marks.
    void FillGrid();
    // Saves NetVars into ListPath(); a failure is reported. Nothing when the
    // file could not be read.
    bool SaveList();
    // The project was saved under another name: the list is saved into its
    // new folder and kept there from now on.
    void FollowProject();
    // The grid row selected: 1..count, 0 for none.
    int SelectedRow() const;
    // Whether grid row (1..count) was received and came from the controller
    // named in its column 7.
    bool RowReceived(int row) const;
    bool RowSenderMatches(int row) const;
    // Paints one cell: row 0 is the header row, column 0 the fixed column.
    void StringGrid1DrawCell(QPainter &painter, const QRect &rect, int column, int row, bool selected) const;

    // --- handlers -----------------------------------------------------------------
    void FormShow();
    void FormClose();
    void PopupMenu1Popup();
    void pmNewVarClick();
    void pmChangeVarClick();
    void pmFindPLCClick();
    void pmDelvarClick();
    void pmMoveUpClick();
    void pmMoveDownClick();
    void pmAddToChartClick();
    void pmAddParamClick();
    void pmStartClick();
    void pmStopClick();
    void pmExcelClick();
    void pmTextClick();
    void pmUseGradientClick();
    void StringGrid1DblClick();
    void StringGrid1Click();
    // Shift+Up / Shift+Down move the entry; the grid then moves the
    // selection with it.
    void StringGrid1KeyDown(int key, Qt::KeyboardModifiers shift);
    void ButtonSendClick();
    void Timer1Timer();
    void TabSheetSetupShow();
    void ButtonStandartClick();
    void ButtonApplyClick();
    void ButtonShowLogClick();
    void SendFailed(const QString &why);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TRowMarks
    {
        bool Received = false;
        bool SenderMatches = false;
    };

    void CreateControls();
    void CreateMenu();
    void ReadSettings();
    void SetCell(int row, int column, const QString &text);
    void ScheduleFill();

    QString m_listPath;
    bool m_listReadable = true;
    bool m_closed = false;
    bool m_shownOnce = false;
    std::vector<TRowMarks> m_marks;
};

// The one window; null while it is closed.
extern TFormViewNetVars *FormViewNetVars;

// The main menu's "Сетевые переменные ...".
void ShowNetVarsWindow();
// Registers the window's TProjectWindowList (kind NetVars): the main window
// then saves, closes and reopens it with the project. Uninstall takes it
// back when it is still the one registered.
void InstallNetVarsWindow();
void UninstallNetVarsWindow();
// Closes the window when it is open (the list is saved, the exchange stopped).
void CloseNetVarsWindow();
// "SETUP"/"NetVarForm" := whether the window is open.
void SaveNetVarFormOpen();
// Opens the window when "SETUP"/"NetVarForm" is set.
void RestoreNetVarForm();
// The window's TProjectWindowList (kind NetVars).
TProjectWindowList &NetVarsWindowList();
// Writes NetVars into path while the window is open (and its file could be
// read); nothing otherwise.
void WriteNetVarsForEditor(const QString &path);
