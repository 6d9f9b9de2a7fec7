#pragma once

#include "plc/Udp.h"
#include "search/Boundedprocess.h"
#include "search/Korunit.h"
#include "shell/Settings.h"
#include "shell/Ufdialog.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;

// "Поиск КОР-500": finds KOR-500 units by broadcast or at one address, shows
// one unit's network settings and setup, writes them behind the unit's
// access password, tests its link, clears the PC's neighbour table and picks
// a unit to add to the current map ("Добавить PLC", result 1, SelectedIp).
//
// Grid rows 1..UnitCount each hold a unit: its status record, whether it was
// found by a search at an address, and whether access to it was granted.
// A repeated answer refreshes its row; a unit whose configured address, mask
// or gateway changed is listed again in a new row.
//
// Broadcasts: the socket is bound to 0.0.0.0 (on Linux a socket bound to an
// interface's address never hears broadcast answers), sends from the chosen
// interface's address and keeps only what arrived on that interface. Target
// and interfaces come from Broadcast.h / Localaddr.h.
//
// Everything runs on the user-interface thread; a write waits for its
// answer (at most 2 s) in poll() without handling window events.
class TFormFindKor : public TDialogForm
{
    Q_OBJECT
public:
    // Answers taken per 50 ms tick at most; a search lasts 100 ticks.
    static constexpr int kMaxAnswersPerTick = 256;
    static constexpr int kSearchTicks = 100;
    static constexpr int kWriteWaitMs = 2000;
    static constexpr int kStartRows = 256; // the heading row included
    // "ip neigh flush all" is done in a moment; one that takes longer than
    // this hangs and is stopped.
    static constexpr int kArpLimitMs = 3000;
    static constexpr int kArpPollMs = 50;

    explicit TFormFindKor(QWidget *owner = nullptr);
    ~TFormFindKor() override;

    // The address in use of the unit last shown; read after result 1.
    static TIpAddress SelectedIp;

    TUDP Udp;
    bool Filling = false;
    int UnitCount = 0;
    int SearchStopped = 0;
    TIpAddress SearchIp;
    quint8 FoundByIp = 0;

    // Controls.
    QMenuBar *MainMenu1;
    QAction *mClose, *mLog, *mFind, *mTestETHERNET;
    QMenu *PopupMenu1;
    QAction *pmStartFind, *pmFindByIP, *mARPd, *pmUseGradient;
    QTableWidget *StringGrid1;
    QTabWidget *PageControl1;
    QWidget *TabSheetNet, *TabSheetSetup, *TabSheetLog;
    QLineEdit *EditIp, *EditMask, *EditGateway, *EditDNS;
    QCheckBox *CheckBoxDHCP;
    QPushButton *ButtonSaveNet;
    QLabel *LabelCurIP, *LabelCurMask, *LabelCurGateway, *LabelCurDns, *LabelLink;
    QLineEdit *EditGroupAdr, *EditMBAdr, *EditName;
    QPlainTextEdit *MemoComment;
    QPushButton *ButtonWriteSetup;
    QLabel *LabelVer, *LabelVSerNum;
    QListWidget *ListBox1;
    QComboBox *ComboBox1;
    QPushButton *ButtonOK, *ButtonCancel;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel0;
    QTimer *Timer1;
    int TimerTag = 0;

    // Handlers.
    void ComboBox1Change();
    void pmStartFindClick();
    void pmFindByIPClick();
    void Timer1Timer();
    void StringGrid1Click();
    void EditIpChange();
    void EditGroupAdrChange();
    void ButtonSaveNetClick();
    void ButtonWriteSetupClick();
    void mTestETHERNETClick();
    void mARPdClick();
    void mLogClick();
    void pmUseGradientClick();

    // Operations.
    bool OpenKorSocket(const TIpAddress &destination);
    bool OpenKorSocketForRow(int row);
    bool StartKorSearch();
    bool SendKorWrite(int row, const QByteArray &packet);
    void ClearPages();
    // Whether the unit in row may be written: its access mark, or no
    // password, or the password typed at the prompt.
    bool CheckKorAccess(int row);

    // Grid rows (1-based, as the grid counts with its heading row).
    int CurrentRow() const;
    void SetCurrentRow(int row);
    int GridRowCount() const;
    const TKorStatusRecord *RowRecord(int row) const;
    bool RowFoundByIp(int row) const;
    bool RowAccess(int row) const;
    QString Cell(int column, int row) const;

    // The port units are asked at by address; tests point it elsewhere.
    void SetUnitPort(quint16 port) { m_unitPort = port; }
    // The neighbour table clearing started last is still running.
    bool ArpRunning() const { return m_arp.Running(); }
    void SetArpTimeLimit(std::chrono::milliseconds limit) { m_arpLimit = limit; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The grid's own size changes (the splitter) lay its columns out again.
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // Closing: keeps "IP" and "Log", closes the socket (also by Esc).
    void done(int result) override;

private:
    struct TRow
    {
        std::unique_ptr<TKorStatusRecord> Record;
        bool FoundByIp = false;
        bool Access = false;
        // The source of the unit's last answer: where a unit found at an
        // address is written.
        TIpAddress AnsweredFrom;
    };

    void Message(const QString &text, bool select = true);
    void SetStatus(const QString &text);
    void FillInterfaces();
    void LayoutGrid();
    void WriteRowCells(int row, bool withType);
    void TakeAnswer(QByteArrayView datagram, const TIpAddress &from);
    bool SendSearchTo(const TSocketAddress &to);
    // The datagram is one for us: on the chosen interface (broadcast).
    bool OnOurInterface() const;
    // Field checks: the name of the first field that does not hold a valid
    // value, empty when all do.
    QString BadNetField(TKorNetSettings *out) const;
    QString BadSetupField(TKorSetup *out) const;
    void ArpTimerTimer();
    TRow *Row(int row);
    const TRow *Row(int row) const;
    // The row again after a modal step: rows keep their numbers (none is
    // ever removed), but a pointer into the list is stale once a new unit
    // grows it. Null unless the row still holds the unit with this MAC.
    TRow *UnitRow(int row, const TMacAddress &mac);

    std::vector<TRow> m_rows; // index = grid row; 0 unused
    quint16 m_unitPort = kKorUnitPort;
    int m_interfaceIndex = 0;
    bool m_broadcastSocket = false;
    bool m_closed = false;
    // "ip neigh flush all", watched by m_arpTimer until it ends or the limit
    // passes.
    TBoundedProcess m_arp;
    QTimer *m_arpTimer = nullptr;
    std::chrono::steady_clock::time_point m_arpDeadline;
    std::chrono::milliseconds m_arpLimit{kArpLimitMs};
};

// Set while the main window shows it.
extern TFormFindKor *FormFindKor;
