/*
 * Runs a repeating echo test of the link to one KOR unit and shows how many numbered echo packets
 * were sent, how many answers came back and their ratio. Each timer tick first reads the datagrams
 * waiting on Udp, counting at most one answer that matches the packet sent last. It then sends the
 * next packet to the socket's remote address. The tick period is set with the slider.
 */
#include "search/Ufkoreth.h"

#include "plc/Udp.h"
#include "shell/Funcpos.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <vector>

TFormKorEthTest *FormKorEthTest = nullptr;

namespace {

// Larger than any datagram of the protocol: a longer one is still read whole
// (and dropped), never cut to look like an echo.
constexpr int kReadBuffer = 2048;

} // namespace

TFormKorEthTest::TFormKorEthTest(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormKorEthTest"), false)
{
    setWindowTitle(QStringLiteral("Тест ETHERNET"));
    resize(371, 237);

    auto *grid = new QGridLayout;
    const auto value = [this](const char *name) {
        auto *label = new QLabel(QStringLiteral("---"), this);
        label->setObjectName(QLatin1String(name));
        return label;
    };
    LabelS = value("LabelS");
    LabelR = value("LabelR");
    LabelQ = value("LabelQ");
    grid->addWidget(new QLabel(QStringLiteral("Послано пакетов:"), this), 0, 0);
    grid->addWidget(LabelS, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Получено ответов:"), this), 1, 0);
    grid->addWidget(LabelR, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Качество связи:"), this), 2, 0);
    grid->addWidget(LabelQ, 2, 1);

    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(20, 500);
    TrackBar1->setValue(100);
    TrackBar1->setPageStep(10);
    TrackBar1->setTickInterval(20);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setToolTip(QStringLiteral("100 мс"));
    grid->addWidget(new QLabel(QStringLiteral("Период:"), this), 3, 0);
    grid->addWidget(TrackBar1, 3, 1);

    ButtonOK = MakeButton(this, QStringLiteral("ButtonOK"), QStringLiteral("OK"));
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(1); });
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(ButtonOK, 0, Qt::AlignHCenter);
    layout->addWidget(StatusBar1);

    connect(TrackBar1, &QSlider::actionTriggered, this, &TFormKorEthTest::TrackBar1Change);

    // Gives LastPacket a value before the first tick, which sends packet number 1 and replaces it.
    LastPacket = TKorCommandPacket::Echo(Mac, 0);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFormKorEthTest::Timer1Timer);
    Timer1->start();
    PrepareForm(this);
}

void TFormKorEthTest::TrackBar1Change()
{
    // actionTriggered comes only from the user's keys and mouse, with the new
    // position already set.
    const int ms = TrackBar1->sliderPosition();
    // The running timer takes the new period; the slider's range keeps it between 20 and 500 ms.
    Timer1->setInterval(ms);
    TrackBar1->setToolTip(QStringLiteral("%1 мс").arg(ms));
}

void TFormKorEthTest::ReadAnswers()
{
    std::vector<char> buffer(kReadBuffer);
    // Reads at most kMaxReadsPerTick datagrams per tick, so a stream of stray traffic cannot hold
    // the user-interface thread in this loop.
    for (int i = 0; i < kMaxReadsPerTick; ++i) {
        TSocketAddress sender;
        if (!Udp->ReceiveFrom(buffer.data(), int(buffer.size()), sender, false)) {
            // Nothing more waiting ends the round; an empty or over-long
            // datagram was dropped alone, and the next one is looked at.
            if (Udp->ErrorKind() == 5 || (Udp->ErrorKind() == 4 && Udp->ErrorCode() == EMSGSIZE))
                continue;
            return;
        }
        // An InterfaceIndex of 0 takes datagrams from any interface; otherwise only those that
        // arrived on the chosen interface are looked at.
        if (InterfaceIndex != 0 && Udp->LastArrivalInterface() != InterfaceIndex)
            continue;
        const QByteArrayView datagram(buffer.data(), Udp->LastReceived());
        // m_answered allows one counted answer per sent packet, so a repeated echo cannot push the
        // count past SentCount. Each answer is matched against LastPacket only.
        if (!m_answered && IsKorEchoAnswer(datagram, LastPacket)) {
            m_answered = true;
            ++ReceivedCount;
            ReceivedBytes += kKorEchoDataSize;
        }
    }
}

void TFormKorEthTest::Timer1Timer()
{
    if (!Udp) {
        StatusBar1->showMessage(QStringLiteral("Ошибка UDP ..."));
        return;
    }
    quint32 n = 1;
    // On the first tick nothing has been sent yet, so reading and the figures are skipped and
    // packet 1 goes out.
    if (SentCount != 0) {
        if (!Udp->IsOpen()) {
            StatusBar1->showMessage(QStringLiteral("UDP не открыт..."));
            return;
        }
        ReadAnswers();
        // For example, 95 answers to 100 packets shows 95.0 % in a locale with a decimal point.
        // The packet just sent has had one period to be answered.
        const double quality = double(ReceivedCount) * 100.0 / double(SentCount);
        LabelQ->setText(QLocale().toString(quality, 'f', 1) + QStringLiteral(" %"));
        LabelS->setText(QString::number(SentCount));
        LabelR->setText(QString::number(ReceivedCount));
        n = SentCount + 1;
    }
    SentCount = n;
    LastPacket = TKorCommandPacket::Echo(Mac, n);
    // Cleared before sending, so the next tick can count an answer to the new packet.
    m_answered = false;
    if (Udp->SendTo(LastPacket.constData(), int(LastPacket.size()), Udp->RemoteAddress()))
        StatusBar1->showMessage(QStringLiteral("Получено данных: %1").arg(ReceivedBytes));
    else
        StatusBar1->showMessage(QStringLiteral("Не удалось послать данные ..."));
}
