// The live chart window's page " Запись ": recording started and finished,
// and the record file written from the window's charts.

#include "charts/Ufchart.h"

#include "charts/Recordfile.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

void TFormChart::SpeedButtonStartRecClick()
{
    // A start pressed while already recording is ignored.
    if (m_recording)
        return;
    // RecStart becomes the start time written in the record's header.
    RecStart = Now();
    LabelRecTime->setText(QStringLiteral("00:00:00"));
    SpeedButtonStartRec->setEnabled(false);
    SpeedButtonStopRec->setEnabled(true);
    LabelRecTime->show();
    m_recording = true;
    // The lines of every frame start their recorders.
    for (int i = 0; i < Frames->Count(); ++i)
        Frames->Get(i)->Lines().StartRecord();
}

void TFormChart::SpeedButtonStopRecClick()
{
    FinishRecording();
}

void TFormChart::WriteRecordFile(TRecordOut &out)
{
    // HmsIndex is clamped to 0..2 before it is narrowed to a byte.
    WriteRecordHeader(out, RecStart, quint8(std::clamp(HmsIndex(), 0, 2)), Frames->Count());
    for (int i = 0; i < Frames->Count(); ++i) {
        TChartFrame *frame = Frames->Get(i);
        TRecordFrameHead head;
        head.Caption = frame->Caption();
        head.ValueFormat = frame->GetYFormat();
        head.AutoAxis = frame->ScaleAuto() ? 1 : 0;
        head.Minimum = frame->AxisMinimum();
        head.Maximum = frame->AxisMaximum();
        head.Color = frame->ChartColor();
        head.Gradient = frame->GradientVisible() ? 1 : 0;
        head.Height = frame->height();
        // Each frame's head, with its line count, is written just before that frame's lines, in
        // frame order.
        WriteRecordFrame(out, head, frame->Lines().Count());
        frame->Lines().WriteRecord(out);
    }
}

bool TFormChart::FinishRecording()
{
    // When nothing is being recorded there is nothing to save, and this counts as success.
    if (!m_recording)
        return true;
    const QString caption = QStringLiteral("Запись");
    // Owner of the boxes; none while the window is being freed.
    QWidget *owner = m_closeForGood && !isVisible() ? nullptr : this;
    QString path;
    QString error;
    if (!SaveRecordFile(GetProjectDir() + QStringLiteral("Records"), Now(),
                        [this](TRecordOut &out) { WriteRecordFile(out); }, &path, &error)) {
        // When the window is closing for good, the failure is reported once and every recorder is
        // stopped, so the close can go on and the points are lost. Otherwise recording continues
        // and the buttons stay as they are, so Stop can try again.
        if (m_closeForGood) {
            ShowMessageError(owner,
                             QStringLiteral("Не удалось записать файл записи:\n%1\n\nОкно закрывается, "
                                            "записанные точки потеряны.").arg(error),
                             caption);
            // Told once: the window goes and its recorders with it.
            for (int i = 0; i < Frames->Count(); ++i)
                Frames->Get(i)->Lines().StopRecord();
            m_recording = false;
        } else {
            ShowMessageError(owner,
                             QStringLiteral("Не удалось записать файл записи:\n%1\n\nЗапись продолжается, все "
                                            "точки сохранены. Нажмите \"Завершить\", чтобы попробовать снова.")
                                 .arg(error),
                             caption);
        }
        // False tells the caller the file was not written.
        return false;
    }
    qint64 dropped = 0;
    // Each frame's dropped count is read before its recorders are stopped.
    for (int i = 0; i < Frames->Count(); ++i) {
        dropped += Frames->Get(i)->Lines().RecordDropped();
        Frames->Get(i)->Lines().StopRecord();
    }
    m_recording = false;
    SpeedButtonStartRec->setEnabled(true);
    SpeedButtonStopRec->setEnabled(false);
    LabelRecTime->hide();
    // A message shows the file's path only when points were lost for want of memory.
    if (dropped > 0)
        ShowMessageError(owner,
                         QStringLiteral("Запись сохранена в файл:\n%1\n\nНе хватило памяти: потеряно точек: %2.")
                             .arg(path).arg(dropped),
                         caption);
    return true;
}
