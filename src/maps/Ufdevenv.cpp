/*
 * Starts a controller's development environment from the window side. OpenDevelopmentEnvironment
 * returns quietly for no controller or an empty folder path. When the folder is not yet a
 * directory, it asks to save, runs the supplied saveProject, and checks the controller's shared
 * state after each step. It then fills a TDevEnvTarget, adding the resource templates for FBD and
 * C-script controllers, and hands it to LaunchDevelopmentEnvironment. Three failing outcomes
 * become error boxes.
 */
#include "maps/Ufdevenv.h"

#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"

#include <QFile>
#include <QFileInfo>

// The templates live in this library's resources; a static library's
// resources are registered only when asked for by name (outside any
// namespace).
static void InitDevEnvResources()
{
    // The static's initialiser runs once per process, so the resources are registered only on the
    // first call to DevEnvTemplates.
    static const bool done = [] {
        Q_INIT_RESOURCE(Devenv);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QByteArray ReadResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An unreadable resource yields an empty array rather than an error, so a template can come
    // out empty.
    return file.readAll();
}

const QString kError = QStringLiteral("Ошибка");

} // namespace

TDevEnvTemplates DevEnvTemplates()
{
    InitDevEnvResources();
    TDevEnvTemplates templates;
    templates.scheme = ReadResource(QStringLiteral(":/templates/scheme.fbd"));
    templates.mainC = ReadResource(QStringLiteral(":/templates/main.c"));
    return templates;
}

void OpenDevelopmentEnvironment(QWidget *owner, TPlc *plc, const TDevEnvActions &actions)
{
    if (!plc)
        return;
    // A controller without a folder name or map has nowhere to keep files.
    if (plc->GetFolderPath().isEmpty())
        return;
    if (!QFileInfo(plc->GetFolderPath()).isDir()) {
        // The question runs an event loop: the controller may be deleted
        // meanwhile, which its shared state tells.
        const TPlcSharedStatePtr state = plc->State();
        if (!AskYesNo(owner, QStringLiteral("Для продолжения необходимо сохранить проект!\nПродолжить ?"),
                      QStringLiteral("Внимание")))
            return;
        if (state->Removed)
            return;
        if (actions.saveProject)
            actions.saveProject();
        if (state->Removed)
            return;
    }

    TDevEnvTarget target;
    target.type = plc->Type();
    target.folder = plc->GetFolderPath();
    target.ip = plc->Ip();
    target.projectDir = GetProjectDir();
    // Other controller types get no templates; target.templates keeps its default.
    if (target.type == ptFbd || target.type == ptCScript)
        target.templates = DevEnvTemplates();
    target.writeNetVars = actions.writeNetVars;

    const TDevEnvOutcome out = LaunchDevelopmentEnvironment(target);
    switch (out.status) {
    case TDevEnvStatus::NoEditor:
        // FBD controllers name one editor in the message and every other type the other, followed
        // by the path the launcher reported.
        ShowMessageError(owner,
                         (target.type == ptFbd ? QStringLiteral("Не найден редактор schemedit:")
                                               : QStringLiteral("Не найден редактор Z-Urirez:"))
                             + QLatin1Char('\n') + out.path + QLatin1Char('\n')
                             + QStringLiteral("Укажите путь к редактору в настройках программы ..."),
                         kError);
        break;
    case TDevEnvStatus::TemplateFailed:
        ShowMessageError(owner, QStringLiteral("Не удалось создать файл:\n") + out.path + QLatin1Char('\n') + out.error,
                         kError);
        break;
    case TDevEnvStatus::StartFailed:
        ShowMessageError(owner, QStringLiteral("Не удалось запустить редактор:\n") + out.path + QLatin1Char('\n')
                                    + out.error,
                         kError);
        break;
    // These outcomes show nothing.
    case TDevEnvStatus::Started:
    case TDevEnvStatus::NoEnvironment:
    case TDevEnvStatus::NoFolder:
        break;
    }
}
