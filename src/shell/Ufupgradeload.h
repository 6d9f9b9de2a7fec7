#pragma once

#include "shell/Upgradehistory.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QSaveFile;
class THttpFetch;

// "Загрузка обновления...": downloads the setup of the newest version into
// the data root, shows the progress, and starts the setup once the program
// may end. The download never blocks the user interface; "Прервать" stops
// it and closes the window. Frees itself when closed.
class TFormUpgradeLoad : public QWidget
{
    Q_OBJECT
public:
    explicit TFormUpgradeLoad(QWidget *owner = nullptr);
    ~TFormUpgradeLoad() override;

    QLabel *LabelInfo = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *ButtonBreak = nullptr;
    // The transfer; null before DownloadAndRunSetup and after it ended.
    THttpFetch *IdHTTP1 = nullptr;
    // The size the server announced; 0 until the body begins or when none.
    qint64 UpdateDownloadTotal = 0;
    // A setup larger than this is refused (kMaxSetupBytes; tests lower it).
    qint64 MaxSetupBytes = kMaxSetupBytes;

    // Appends the version to the caption of LabelInfo.
    void SetUpdateVersionText(const QString &version);
    // Starts the download of the setup. It streams into a temporary file in
    // the data root that becomes korplcstudiosetup.exe only when the body
    // arrived whole, not empty and not over MaxSetupBytes; until then an
    // earlier setup stays. Then the main window's close query runs (its save
    // questions included): refused, the program runs on and the file stays.
    // Agreed, the setup goes to the desktop's opener, which tells only that
    // it took the file, not that the setup runs; so the user is told where
    // the file was saved and that it was handed over, and the program closes
    // normally only when the user agrees; else it runs on and the file
    // stays. Every failure is shown, and the button then reads "Закрыть".
    void DownloadAndRunSetup();

    // The body begins: size is the announced size (0 when none).
    void IdHTTP1WorkBegin(qint64 size);
    // count bytes of the body have arrived.
    void IdHTTP1Work(qint64 count);
    void ButtonBreakClick();

    // True while the transfer runs.
    bool IsDownloading() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void DownloadFinished();
    void Fail(const QString &text);
    void RunSetup();

    std::unique_ptr<QSaveFile> m_file;
    bool m_begun = false;
};

// The download window from its creation until it is closed; null otherwise.
extern TFormUpgradeLoad *FormUpgradeLoad;

// The program's last step once the setup was handed over and the main window
// closed: leaving the application's event loop. Tests, whose process goes
// on, install a recorder; an empty handler restores the default.
using TProgramEndHandler = std::function<void()>;
void SetProgramEndHandler(TProgramEndHandler handler);
