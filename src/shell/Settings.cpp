/*
 * Owns the settings and window-state ini files and launches external programs. Each ini lives in a
 * function-local unique_ptr slot. The Open functions first close the previous file through
 * CloseIni, which saves it when modified, and the Close functions free it, so pointers from
 * SettingsIni and ParamsIni are valid only until then. Programs start through StartProcess unless
 * a replacement runner is installed in RunnerSlot, which RunProcess and RunProcessOutcome both
 * consult.
 */
#include "shell/Settings.h"
#include "shell/Syserror.h"

#include "shell/Dirs.h"
#include "shell/Fastini.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <memory>

Q_LOGGING_CATEGORY(lcSettings, "studio.shell.settings", QtWarningMsg)

namespace {

const QString kCustomColors = QStringLiteral("CustomColors");

// The slot is a function-local static, so it exists on first use whatever the order of static
// initialisation.
std::unique_ptr<TFastIni> &SettingsSlot()
{
    static std::unique_ptr<TFastIni> ini;
    return ini;
}

std::unique_ptr<TFastIni> &ParamsSlot()
{
    static std::unique_ptr<TFastIni> ini;
    return ini;
}

TProcessRunner &RunnerSlot()
{
    static TProcessRunner runner;
    return runner;
}

bool SetError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Saves (when modified) and frees the file in slot. The object is freed also
// when the save fails (its destructor tries once more); the caller learns
// that the changes may be lost.
bool CloseIni(std::unique_ptr<TFastIni> &slot, QString *error)
{
    if (!slot)
        return true;
    bool ok = true;
    if (slot->IsModified() && !slot->Save()) {
        ok = SetError(error, slot->LastError());
        qCWarning(lcSettings) << "changes may be lost:" << slot->LastError();
    }
    slot.reset();
    return ok;
}

// The errno of the failure becomes the exit code, and the error text joins the subject with the
// system's text for that errno.
TProcessOutcome NotStarted(int code, const QString &what)
{
    TProcessOutcome out;
    out.exitCode = code;
    out.error = what + QStringLiteral(": ") + SystemErrorText(code);
    return out;
}

} // namespace

TFastIni *SettingsIni()
{
    return SettingsSlot().get();
}

TFastIni *ParamsIni()
{
    return ParamsSlot().get();
}

bool OpenSettingsIni(const QString &name, QString *error)
{
    // A failure to save the old file is not reported here, because no error pointer is passed.
    CloseIni(SettingsSlot(), nullptr);
    const QString path = GetDataRootFile(name);
    SettingsSlot() = std::make_unique<TFastIni>(path);
    // Read on demand, so the folder functions always see the current value.
    SetProjectsDirSetting([] {
        const TFastIni *ini = SettingsIni();
        return ini ? ini->ReadString(QStringLiteral("Setup"), QStringLiteral("ProjectsDir"), QString())
                   : QString();
    });
    // Only a missing file is written at once; an existing one is left untouched until it is
    // closed.
    if (!QFileInfo::exists(path) && !SettingsSlot()->Save()) {
        qCWarning(lcSettings) << "cannot create" << SettingsSlot()->LastError();
        return SetError(error, SettingsSlot()->LastError());
    }
    return true;
}

bool CloseSettingsIni(QString *error)
{
    return CloseIni(SettingsSlot(), error);
}

bool OpenParamsIni(const QString &path, QString *error)
{
    const bool saved = CloseIni(ParamsSlot(), error);
    ParamsSlot() = std::make_unique<TFastIni>(path);
    return saved;
}

bool CloseParamsIni(QString *error)
{
    return CloseIni(ParamsSlot(), error);
}

bool FlushParamsIni(QString *error)
{
    TFastIni *ini = ParamsIni();
    // Unlike CloseIni, this calls Save without checking IsModified.
    if (!ini || ini->Save())
        return true;
    qCWarning(lcSettings) << "cannot save" << ini->LastError();
    return SetError(error, ini->LastError());
}

void LoadCustomColors(QStringList &lines)
{
    lines.clear();
    const TFastIni *ini = SettingsIni();
    if (!ini)
        return;
    // Reading stops at the first missing key; a key that is present with an empty value is
    // skipped, and reading goes on.
    for (int n = 0;; ++n) {
        const QString key = QString::number(n);
        if (!ini->ValueExists(kCustomColors, key))
            break;
        const QString line = ini->ReadString(kCustomColors, key, QString());
        if (!line.isEmpty())
            lines.append(line);
    }
}

void SaveCustomColors(const QStringList &lines)
{
    TFastIni *ini = SettingsIni();
    if (!ini)
        return;
    ini->EraseSection(kCustomColors);
    // Keys keep each line's list index, so the lines a, empty, c are stored under 0 and 2, with no
    // key 1.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            ini->WriteString(kCustomColors, QString::number(i), lines[i]);
    }
}

// What a captured program may hand back at most.
constexpr qsizetype kCapturedOutputBytes = 4096;

TProcessOutcome StartProcess(const TProcessRequest &request)
{
    // Checked first so that a missing program is a plain, immediate failure
    // with a reason, never a process that is waited for.
    QString program = request.program;
    // An empty program is reported with ENOENT and a fixed text in place of a name.
    if (program.isEmpty())
        return NotStarted(ENOENT, QStringLiteral("(программа не задана)"));
    // A name with a slash is a path: it must exist (else ENOENT) and be an executable file (else
    // EACCES). Any other name is searched for on PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        if (!info.exists())
            return NotStarted(ENOENT, program);
        if (!info.isFile() || !info.isExecutable())
            return NotStarted(EACCES, program);
        program = info.absoluteFilePath();
    } else {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return NotStarted(ENOENT, program);
        program = found;
    }
    // A working folder that is not a directory fails with ENOENT before anything starts.
    if (!request.folder.isEmpty() && !QFileInfo(request.folder).isDir())
        return NotStarted(ENOENT, request.folder);

    TProcessOutcome out;
    QProcess process;
    process.setProgram(program);
    process.setArguments(request.arguments);
    if (!request.folder.isEmpty())
        process.setWorkingDirectory(request.folder);
    // Nobody reads its output; it must not fill a pipe nor our memory.
    process.setStandardInputFile(QProcess::nullDevice());
    // Output is captured only when waiting; a detached program's output always goes to the null
    // device.
    const bool capture = request.wait && request.captureOutput;
    if (capture) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }

    // Without wait the program runs detached, and the call returns at once with its process id and
    // kStillActive.
    if (!request.wait) {
        qint64 pid = 0;
        if (!process.startDetached(&pid))
            return NotStarted(EACCES, program);
        out.started = true;
        out.exitCode = kStillActive;
        out.processId = pid;
        return out;
    }

    process.start();
    // Both waits have no time limit; a failure to start is reported as EACCES.
    if (!process.waitForStarted(-1))
        return NotStarted(EACCES, program);
    out.started = true;
    out.processId = process.processId();
    process.waitForFinished(-1);
    out.exitCode = process.exitCode();
    if (capture) {
        // Output beyond 4096 bytes is cut off.
        out.output = process.readAll().left(kCapturedOutputBytes);
        // A program that crashed did not do its job, whatever code is left.
        if (process.exitStatus() == QProcess::CrashExit && out.exitCode == 0)
            out.exitCode = -1;
    }
    return out;
}

void SetProcessRunner(TProcessRunner runner)
{
    RunnerSlot() = std::move(runner);
}

TProcessOutcome RunProcessOutcome(const TProcessRequest &request)
{
    return RunnerSlot() ? RunnerSlot()(request) : StartProcess(request);
}

bool RunProcess(const TProcessRequest &request, int *exitCode, qint64 *processId, QString *error)
{
    // Uses the same dispatch as RunProcessOutcome. The process id is written only when the program
    // started, while the exit code is always written and holds the errno on failure.
    const TProcessOutcome out = RunnerSlot() ? RunnerSlot()(request) : StartProcess(request);
    if (exitCode)
        *exitCode = out.exitCode;
    if (processId && out.started)
        *processId = out.processId;
    if (!out.started) {
        qCInfo(lcSettings) << "not started:" << out.error;
        return SetError(error, out.error);
    }
    return true;
}
