/*
 * Runs the window that downloads and starts the setup. DownloadAndRunSetup starts a THttpFetch.
 * Its Progress signal drives IdHTTP1WorkBegin once and then IdHTTP1Work, and its chunk callback
 * streams the body into a QSaveFile that is made only when the first bytes arrive.
 * DownloadFinished checks the status, completeness and size, commits the file and goes on to
 * RunSetup. RunSetup asks the main window to close, hands the file to the desktop and, if the user
 * agrees, ends the program. The global FormUpgradeLoad and m_file are cleared both on close and on
 * destruction, and each clearing is followed by NotifyUpdateBusy so listeners learn the busy
 * state.
 */
#include "shell/Ufupgradeload.h"

#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Httpfetch.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Syserror.h"
#include "shell/Ufdialog.h"
#include "shell/Mainwindow.h"
#include "shell/Ufupgrade.h"
#include "shell/Upgradehistory.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <algorithm>

TFormUpgradeLoad *FormUpgradeLoad = nullptr;

namespace {

const QString kDownloadFailed = QStringLiteral("Не удалось загрузить файл обновления...");
const QString kError = QStringLiteral("Ошибка");

// A function-local static, so the handler is built on first use. It starts empty, and while it is
// empty RunSetup leaves the event loop with QCoreApplication::exit(0).
TProgramEndHandler &ProgramEndSlot()
{
    static TProgramEndHandler handler;
    return handler;
}

// Empty when no settings are loaded or the key is absent; UpdateServerUrl then uses its default
// host.
QString UpdateHostSetting()
{
    const TFastIni *settings = SettingsIni();
    return settings ? settings->ReadString(QStringLiteral("Setup"), QStringLiteral("UpdateHost"), QString())
                    : QString();
}

} // namespace

TFormUpgradeLoad::TFormUpgradeLoad(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("FormUpgradeLoad"));
    // close() frees the window, so the destructor runs after closeEvent and meets m_file already
    // reset.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                   | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Загрузка обновления..."));
    setFont(PixelFont(QStringLiteral("Tahoma"), 13));
    setFixedSize(483, 155);

    // The caption ends in two spaces because SetUpdateVersionText appends the version straight
    // after it.
    LabelInfo = new QLabel(QStringLiteral("Выполняется загрузка обновления KorPlcStudio  "), this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setAlignment(Qt::AlignCenter);
    LabelInfo->setTextFormat(Qt::PlainText);
    LabelProgress = new QLabel(QStringLiteral("---"), this);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setTextFormat(Qt::PlainText);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // 0 to 100 matches the percent that IdHTTP1Work computes.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ButtonBreak = new QPushButton(QStringLiteral("Прервать"), this);
    ButtonBreak->setObjectName(QStringLiteral("ButtonBreak"));
    ButtonBreak->setMinimumWidth(121);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(LabelInfo);
    layout->addStretch(1);
    layout->addWidget(LabelProgress);
    layout->addWidget(ProgressBar1);
    layout->addSpacing(8);
    layout->addWidget(ButtonBreak, 0, Qt::AlignHCenter);

    connect(ButtonBreak, &QPushButton::clicked, this, &TFormUpgradeLoad::ButtonBreakClick);
    PrepareForm(this);
    // Set again after PrepareForm, so the window stays 483×155 whatever that call applied.
    setFixedSize(483, 155);
    // Placed at the centre of its owner, as a dialog would be.
    if (owner) {
        const QWidget *frame = owner->window();
        // Shifts the window by its own half size from the owner frame's centre; a frame centred at
        // (600, 400) puts the top-left near (359, 323).
        move(frame->geometry().center() - rect().center());
    }
}

TFormUpgradeLoad::~TFormUpgradeLoad()
{
    if (FormUpgradeLoad == this)
        FormUpgradeLoad = nullptr;
    // An unfinished download leaves nothing: the temporary file goes, an
    // earlier setup stays.
    if (m_file)
        m_file->cancelWriting();
    // Tells listeners the busy state may have changed now that the window is going.
    NotifyUpdateBusy();
}

void TFormUpgradeLoad::SetUpdateVersionText(const QString &version)
{
    LabelInfo->setText(LabelInfo->text() + version);
}

bool TFormUpgradeLoad::IsDownloading() const
{
    return IdHTTP1 && IdHTTP1->IsRunning();
}

void TFormUpgradeLoad::DownloadAndRunSetup()
{
    // A second call while a transfer object exists does nothing, so one window makes at most one
    // download.
    if (IdHTTP1)
        return;
    QString why;
    // why is filled only when the URL is refused, and Fail shows it.
    const QUrl url = UpdateServerUrl(UpdateHostSetting(), kUpdateSetupPath, &why);
    if (!url.isValid()) {
        Fail(why);
        return;
    }
    const QString path = GetDataRootFile(QLatin1String(kUpdateSetupFileName));
    IdHTTP1 = new THttpFetch(this);
    connect(IdHTTP1, &THttpFetch::Progress, this, [this](qint64 received, qint64 total) {
        // m_begun lets the begin step run only on the first Progress; an unknown total (0 or less)
        // is passed as 0, which keeps the bar at zero.
        if (!m_begun) {
            m_begun = true;
            IdHTTP1WorkBegin(total > 0 ? total : 0);
        }
        IdHTTP1Work(received);
    });
    connect(IdHTTP1, &THttpFetch::Finished, this, &TFormUpgradeLoad::DownloadFinished);
    // The file is made when the first bytes of the body arrive, so that an
    // error answer leaves not even an empty temporary file.
    IdHTTP1->Start(url,
                   {{QByteArrayLiteral("Accept"),
                     QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8")},
                    {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)")}},
                   MaxSetupBytes,
                   [this, path](QByteArrayView chunk, QString *error) {
                       // Returning false with error set stops the transfer; the file is reset on
                       // an open failure so that no later chunk writes to it.
                       if (!m_file) {
                           m_file = std::make_unique<QSaveFile>(path);
                           if (!m_file->open(QIODevice::WriteOnly)) {
                               *error = FileErrorText(*m_file);
                               m_file.reset();
                               return false;
                           }
                       }
                       // A short write counts as a failure, so a full disk never yields a
                       // truncated setup.
                       if (m_file->write(chunk.data(), chunk.size()) != chunk.size()) {
                           *error = FileErrorText(*m_file);
                           return false;
                       }
                       return true;
                   },
                   THttpFetch::TOverCap::Refuse);
}

void TFormUpgradeLoad::IdHTTP1WorkBegin(qint64 size)
{
    UpdateDownloadTotal = size;
    ProgressBar1->setValue(0);
    LabelProgress->setText(QStringLiteral("0 %"));
}

void TFormUpgradeLoad::IdHTTP1Work(qint64 count)
{
    // With no announced size there is nothing to divide by: the bar and the label stay at 0.
    if (UpdateDownloadTotal <= 0)
        return;
    // 64-bit all the way: a setup of several gigabytes still counts right.
    const qint64 percent = count * 100 / UpdateDownloadTotal;
    ProgressBar1->setValue(int(std::clamp<qint64>(percent, 0, 100)));
    LabelProgress->setText(QString::number(percent) + QStringLiteral(" %"));
}

void TFormUpgradeLoad::ButtonBreakClick()
{
    // close() runs closeEvent, which stops the transfer and discards the partial file.
    close();
}

void TFormUpgradeLoad::closeEvent(QCloseEvent *event)
{
    if (IdHTTP1)
        IdHTTP1->Abort();
    // cancelWriting drops the temporary file; the reset keeps the destructor from cancelling it a
    // second time.
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    if (FormUpgradeLoad == this)
        FormUpgradeLoad = nullptr;
    NotifyUpdateBusy();
    // Accepting lets the close proceed, which frees the window.
    event->accept();
}

void TFormUpgradeLoad::Fail(const QString &text)
{
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    // After a failure the button only changes its caption; clicking it still closes the window.
    ButtonBreak->setText(QStringLiteral("Закрыть"));
    ShowMessageError(this, kDownloadFailed + QLatin1Char('\n') + text, kError);
}

void TFormUpgradeLoad::DownloadFinished()
{
    const THttpFetch::TResult result = IdHTTP1->Result();
    // Checked first, so an error answer is reported by its status text even when its body arrived
    // whole.
    if (result.status >= 400) {
        Fail(result.statusText);
        return;
    }
    if (!result.complete) {
        Fail(result.error);
        return;
    }
    // A missing file means no body bytes ever reached the chunk callback.
    if (!m_file || result.received < 1) {
        Fail(result.statusText);
        return;
    }
    // Only a whole file replaces an earlier setup.
    if (!m_file->commit()) {
        const QString why = FileErrorText(*m_file);
        m_file.reset();
        Fail(why);
        return;
    }
    m_file.reset();
    RunSetup();
}

void TFormUpgradeLoad::RunSetup()
{
    // Relabelled first, so any early return below leaves the window offering to close.
    ButtonBreak->setText(QStringLiteral("Закрыть"));
    // The setup replaces the program: the program must be able to end first,
    // with the user's chance to save. Refused, it runs on and the
    // downloaded file stays for later.
    TMainWindowLink *link = MainWindowLink();
    // QPointer notices if the main window is freed during the questions that follow.
    QPointer<QWidget> main(link ? link->Window() : nullptr);
    // Skipped when there is no main window or it is already closed; a false close query means the
    // user refused, and the file stays.
    if (main && !link->IsClosed() && !link->FormCloseQuery())
        return;
    const QString path = GetDataRootFile(QLatin1String(kUpdateSetupFileName));
    if (!ShellOpen(path)) {
        ShowMessageError(this, QStringLiteral("Ошибка при запуске обновления..."), kError);
        return;
    }
    // The opener's success means only that the desktop took the file (on
    // Linux, that xdg-open started); whether a handler runs the setup is not
    // known here. The user is told what was done and decides whether the
    // program closes for it.
    QPointer<TFormUpgradeLoad> self(this);
    const bool agreed = AskYesNo(this,
                                 QStringLiteral("Файл установки обновления сохранён:\n%1\n\n"
                                                "Он передан рабочему столу для открытия. Запустилась ли установка, "
                                                "программа узнать не может.\n\n"
                                                "Закрыть программу, чтобы установка могла её заменить?")
                                     .arg(QDir::toNativeSeparators(path)),
                                 QStringLiteral("Обновление программы"));
    if (!self || !agreed)
        return;  // declined: the program runs on, the file stays saved
    // This window closes before the main one, so the main window's close no longer finds a
    // download window.
    close();
    if (main && !link->IsClosed()) {
        link->FormClose();
        main->close();
    }
    // The installed handler replaces the exit, for a process that must go on.
    if (ProgramEndSlot())
        ProgramEndSlot()();
    else
        QCoreApplication::exit(0);
}

void SetProgramEndHandler(TProgramEndHandler handler)
{
    // Moving an empty function here makes RunSetup fall back to QCoreApplication::exit.
    ProgramEndSlot() = std::move(handler);
}
