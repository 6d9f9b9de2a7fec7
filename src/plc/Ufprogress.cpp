#include "plc/Ufprogress.h"

#include "plc/Umapthread.h"
#include "shell/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

TPanelProgress::TPanelProgress(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelProgress"));

    LabelInfo = new QLabel(QStringLiteral("Выполняется запись программы FBD"), this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelProc = new QLabel(QStringLiteral("0 %"), this);
    LabelProc->setObjectName(QStringLiteral("LabelProc"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ButtonBreak = new QPushButton(QStringLiteral("Прервать"), this);
    ButtonBreak->setObjectName(QStringLiteral("ButtonBreak"));

    auto *top = new QHBoxLayout;
    top->addWidget(LabelInfo, 1);
    top->addWidget(LabelProc);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addLayout(top);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ButtonBreak, 0, Qt::AlignHCenter);

    connect(ButtonBreak, &QPushButton::clicked, this, &TPanelProgress::ButtonBreakClick);
    hide();
}

int TPanelProgress::PanelWidthFor(int clientWidth)
{
    return std::min(std::max(clientWidth, 0) / 2, kMaxWidth);
}

TMapThread *TPanelProgress::WritingThread() const
{
    return m_finder ? m_finder->FindMapThreadByPlcId(m_writingPlc) : nullptr;
}

void TPanelProgress::OnProgramWriteProgress(int phase, quint32 value, const QString &errorText)
{
    switch (phase) {
    case kProgramWriteStart: {
        ProgressBar1->setValue(0);
        ProgressBar1->setMaximum(value >= 1 ? int(std::min<quint32>(value, quint32(INT_MAX))) : 100);
        LabelProc->setText(QStringLiteral("0 %"));
        const QWidget *main = window();
        if (main && main != this)
            setFixedWidth(PanelWidthFor(main->width()));
        show();
        break;
    }
    case kProgramWriteProgress: {
        const int v = int(std::min<quint32>(value, quint32(INT_MAX)));
        if (ProgressBar1->maximum() < v)
            ProgressBar1->setMaximum(v);
        if (ProgressBar1->maximum() < 1)
            ProgressBar1->setMaximum(100);
        ProgressBar1->setValue(v);
        LabelProc->setText(QString::number(qint64(v) * 100 / ProgressBar1->maximum()) + QStringLiteral(" %"));
        show();
        break;
    }
    case kProgramWriteEnd:
        hide();
        // A failure is told only while the program runs on and the controller
        // written still stands on a map. The end comes inside a batch of the
        // map thread's results: a modal box here would run newer batches
        // under it and apply the rest of this one only after OK, so boxes and
        // chart lines would fall back to older values. The box waits until
        // the batch is done; gone with the panel, it is not shown.
        if (!m_mainFormClosing && value == 0 && WritingThread())
            QMetaObject::invokeMethod(this, [this, errorText] { ShowWriteError(errorText); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void TPanelProgress::ShowWriteError(const QString &errorText)
{
    if (m_mainFormClosing)
        return;
    ShowMessageError(window(), QStringLiteral("При записи программы произошла ошибка:\n") + errorText,
                     QStringLiteral("Ошибка"));
}

void TPanelProgress::ButtonBreakClick()
{
    if (TMapThread *thread = WritingThread())
        thread->SetAbort();
    else
        hide();
}
