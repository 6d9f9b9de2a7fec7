#pragma once

#include "search/Korunit.h"
#include "shell/Ufdialog.h"

#include <QByteArray>
#include <QtGlobal>

class QLabel;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;
class TUDP;

// "Тест ETHERNET": sends the 'L' echo to one KOR-500 unit on every tick and
// shows how many packets went out, how many correct echoes came back and
// their share. The socket is its opener's, already open towards the unit
// (broadcast or connected); the window neither opens nor closes it.
//
// A tick first takes every datagram waiting (up to a bound) and counts at
// most one correct echo for the packet last sent; then it shows the counts
// and sends the next packet. The first tick only sends. An echo that comes
// after the next packet went out is compared with that newer packet and so
// not counted: a period shorter than the unit's answer time lowers the
// share.
class TFormKorEthTest : public TDialogForm
{
    Q_OBJECT
public:
    // Datagrams taken per tick at most; more stay for the next tick.
    static constexpr int kMaxReadsPerTick = 64;

    explicit TFormKorEthTest(QWidget *owner = nullptr);

    TUDP *Udp = nullptr;        // not owned
    TMacAddress Mac;
    // With a broadcast socket: only datagrams that arrived on this interface
    // count (0: any).
    int InterfaceIndex = 0;

    quint32 SentCount = 0;
    quint32 ReceivedCount = 0;
    quint32 ReceivedBytes = 0;
    QByteArray LastPacket;

    QLabel *LabelS;
    QLabel *LabelR;
    QLabel *LabelQ;
    QSlider *TrackBar1;
    QPushButton *ButtonOK;
    QStatusBar *StatusBar1;
    QTimer *Timer1;

    void Timer1Timer();
    // A change made by the user (keyboard or mouse) sets the period.
    void TrackBar1Change();

private:
    void ReadAnswers();
    bool m_answered = false;   // LastPacket already has its echo counted
};

// Set while the search window shows it.
extern TFormKorEthTest *FormKorEthTest;
