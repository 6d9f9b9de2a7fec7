#pragma once

#include "plc/Workerresults.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class TMapThread;

// Finds the map thread of the map that holds a controller (the maps list);
// none when the controller is no longer on a map.
class TMapThreadFinder
{
public:
    virtual ~TMapThreadFinder() = default;
    virtual TMapThread *FindMapThreadByPlcId(std::uint64_t plcId) = 0;
};

// The program-write progress panel: "Выполняется запись программы FBD", the
// percentage, a progress bar and "Прервать". The main window places it (in
// its status bar) and hands it the progress messages of the map threads
// through TWorkerResults. Hidden until a write starts, hidden again at its
// end. User-interface thread only.
class TPanelProgress : public QWidget, public TProgramWriteProgress
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 600;

    explicit TPanelProgress(QWidget *parent = nullptr);

    // The controller being written; the map page sets it before it queues
    // the write.
    void SetWritingPlc(std::uint64_t plcId) { m_writingPlc = plcId; }
    std::uint64_t WritingPlc() const { return m_writingPlc; }
    void SetMapThreadFinder(TMapThreadFinder *finder) { m_finder = finder; }
    // Once the main window closes, a failed write shows no box any more,
    // not even one that was waiting for its batch to end.
    void SetMainFormClosing(bool closing) { m_mainFormClosing = closing; }

    // Half the main window's client width, at most 600.
    static int PanelWidthFor(int clientWidth);

    void OnProgramWriteProgress(int phase, quint32 value, const QString &errorText) override;

    // "Прервать": the map thread of the controller being written stops the
    // write; when that controller is gone the panel just hides.
    void ButtonBreakClick();

    QLabel *LabelInfo = nullptr;
    QLabel *LabelProc = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *ButtonBreak = nullptr;

private:
    TMapThread *WritingThread() const;
    // The failure box, from the event loop after the batch that ended the
    // write.
    void ShowWriteError(const QString &errorText);

    std::uint64_t m_writingPlc = 0;
    TMapThreadFinder *m_finder = nullptr;
    bool m_mainFormClosing = false;
};
