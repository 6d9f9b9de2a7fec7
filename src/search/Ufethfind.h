#pragma once

#include "search/Ethsearchthread.h"
#include "search/Founddevice.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFrameGraph;

// "ETHERNET поиск v2": finds the controllers on the PC's local Ethernet
// networks (one search worker per local address), lists them, shows and
// writes their information, network, system and security settings, sets
// their clock, offers the restart a device asks for after a write, opens a
// device's web page and adds the selected device to the current map. An
// activity graph marks searches and answers; EthFind.log is written while
// the debug log is on. Modal, made anew by each menu command. UI thread only.
class TFormEthFind : public QDialog
{
    Q_OBJECT
public:
    explicit TFormEthFind(QWidget *owner);
    // Stops the timers, then every worker (their queued calls are dropped).
    ~TFormEthFind() override;

    // What the window asks of the rest of the program; the main window's
    // and the project's by default, replaced by tests.
    std::function<bool(const QString &ip)> IpInProject;
    std::function<void(const QString &ip)> AddFbdPlc;
    std::function<void(const QString &ip)> AddKorPlc;

    // --- controls -----------------------------------------------------------
    QWidget *PanelMain = nullptr;
    QLabel *PanelHeader = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QPushButton *ButtonAddFbd = nullptr;
    QPushButton *ButtonAddKor = nullptr;
    QWidget *PanelParams = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetInfo = nullptr;
    QWidget *TabSheetNetWork = nullptr;
    QWidget *TabSheetRS485 = nullptr;
    QWidget *TabSheetPassword = nullptr;
    QWidget *PanelPass = nullptr;
    QLineEdit *EditWritePass = nullptr;
    QCheckBox *CheckBoxShowWrPass = nullptr;
    QWidget *PanelGraph = nullptr;
    QLabel *StatusBar1 = nullptr;

    QLabel *LabelName = nullptr;
    QLabel *LabelVersion = nullptr;
    QLabel *LabelSerNum = nullptr;
    QLabel *LabelProd = nullptr;
    QLabel *LabelCurIP = nullptr;
    QLabel *LabelCurMask = nullptr;
    QLabel *LabelGateway = nullptr;
    QLabel *LabelLocalInterface = nullptr;
    QLabel *LabelCurTime = nullptr;
    QLabel *LabelTimeDelta = nullptr;
    QPushButton *ButtonTime = nullptr;

    QLineEdit *EditNetName = nullptr;
    QRadioButton *RadioDhcpAuto = nullptr;   // "Получить автоматически"
    QRadioButton *RadioDhcpManual = nullptr; // "Назначить вручную"
    QLineEdit *EditIP = nullptr;
    QLineEdit *EditMask = nullptr;
    QLineEdit *EditGateway = nullptr;
    QLineEdit *EditDns1 = nullptr;
    QLineEdit *EditDns2 = nullptr;
    QPushButton *ButtonUpdateNetwork = nullptr;

    QLabel *LabelText = nullptr;
    QLineEdit *EditText = nullptr;
    QLabel *LabelLoc = nullptr;
    QLineEdit *EditLoc = nullptr;
    QLabel *LabelTimeZone = nullptr;
    QComboBox *ComboBoxTimeZone = nullptr;
    QLabel *LabelNtp1 = nullptr;
    QLineEdit *EditNtp1 = nullptr;
    QLabel *LabelNtp2 = nullptr;
    QLineEdit *EditNtp2 = nullptr;
    QPushButton *ButtonUpdateSystem = nullptr;

    QLineEdit *EditPassword = nullptr;
    QLabel *LabelRetype = nullptr;
    QLineEdit *EditPassword1 = nullptr;
    QCheckBox *CheckBoxShowPassword = nullptr;
    QPushButton *ButtonUpdatePassword = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QAction *mStartSearch = nullptr;
    QAction *mClear = nullptr;
    QAction *mGraph = nullptr;
    QAction *pmWeb = nullptr;
    QMenu *pmDbg = nullptr;
    QAction *pmUseLog = nullptr;
    QAction *pmShowLog = nullptr;
    QAction *pmLogClear = nullptr;
    QAction *pmShowLogInFolder = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;

    TFrameGraph *Graph = nullptr;

    // --- state ----------------------------------------------------------------
    TFoundDeviceList Devices;
    TEthSearchThreadList Threads;
    QStringList LocalAddresses;
    bool UseLog = false;
    int SearchCountdown = 0;

    // --- behaviour --------------------------------------------------------------
    void FormShow();
    void FormClose();
    void StartSearchThreads();
    void OnSearchAnswer(int threadIndex, const QByteArray &datagram);
    void OnSearchLog(const QByteArray &text);
    // One line of EthFind.log (at most 1023 bytes of text); nothing while the
    // log is off or when the file cannot be opened.
    void WriteSearchLog(const QByteArray &text, bool withTime);
    static QString LogPath();

    void ShowSelectedDevice();
    // The status line: why the selected device cannot be added to the map,
    // or, with nothing to explain, the interfaces searched.
    void ShowAddStatus(const QString &whyNotAdded);
    // Room for two lines in the status line at the form's font, so that the
    // list and its buttons stay where they are when the selection moves
    // between a device with a two-line reason and one without.
    void ReserveStatusLines();
    void AddDeviceItem(TFoundDevice *device);
    void UpdateDeviceItem(TFoundDevice *device);
    // The selected row's record when it is still in the list, else null.
    TFoundDevice *SelectedDevice() const;
    void SelectRow(int row);

    // Completes request for device and queues it on the device's worker;
    // pending: the device's next answer reports the outcome. false, with a
    // message saying why, when it could not be queued; false and silent when
    // request holds no item.
    bool SendDeviceCommand(TFoundDevice *device, TSearchV2WriteRequest &request, bool pending);

    void ListView1DblClick();
    void mStartSearchClick();
    void mClearClick();
    void mGraphClick();
    void pmUseLogClick();
    void pmShowLogClick();
    void pmShowLogInFolderClick();
    void pmLogClearClick();
    void Timer1Timer();
    void Timer2Timer();
    void RadioGroupDHCPClick();
    void EditPasswordChange();
    void CheckBoxShowPasswordClick();
    void CheckBoxShowWrPassClick();
    void ButtonUpdateNetworkClick();
    void ButtonUpdateSystemClick();
    void ButtonUpdatePasswordClick();
    void ButtonTimeClick();
    void ButtonAddFbdClick();
    void ButtonAddKorClick();

    // Escape and the add buttons end the window too: its settings are kept
    // however it ends.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void BuildControls();
    void MarkSearch();
    bool m_shown = false;
    bool m_closed = false;
};

// The window while it is open.
extern QPointer<TFormEthFind> FormEthFind;

// The main window's "Поиск PLC FBD/KOR ...": a new window, modal, destroyed
// when it closes.
void ExecFormEthFind(QWidget *owner);
