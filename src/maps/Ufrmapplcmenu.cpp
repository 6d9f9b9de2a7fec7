// The controller menu of the map page (PopupMenuPlc): which commands it shows
// for the kind of the controller it was opened on, and what each does, from
// the properties dialog to moving the controller to another map.

#include "maps/Ufrmap.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "maps/Ufimportfiles.h"
#include "maps/Ufrmapinternal.h"
#include "maps/Ufselmap.h"
#include "params/Ufcscriptvars.h"
#include "plc/Cscriptvars.h"
#include "plc/Fbdfile.h"
#include "plc/Ufplc.h"
#include "plc/Ufplcicon.h"
#include "plc/Umapthread.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Funcpos.h"
#include "shell/SettingsUi.h"

using namespace framemap_detail;

namespace {

const QString kPlcSection = QStringLiteral("PLC");

// A window of the controller the menu was opened on, through the opener its
// window unit installed; nothing without a controller or an opener.
void OpenPlcWindow(const std::function<void(QWidget *owner, TPlc *plc)> &opener, QWidget *owner, TPlc *plc)
{
    if (plc && opener)
        opener(owner, plc);
}

// A folder path as the file functions take it: without the closing "/".
QString WithoutSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

} // namespace

// --- controller menu ---------------------------------------------------------

void TFrameMap::PopupMenuPlcPopup()
{
    for (QAction *action : {pmVars, pmFbdWp, pmLmsProperties, pmWriteProg, pmUpdateParams, pmDevelop, mFbdVersion,
                            pmFbdParams->menuAction()})
        action->setVisible(false);
    pmMoveToMap->setEnabled(false);
    const TPlc *plc = PopupPlc();
    if (!plc)
        return;

    const int type = plc->Type();
    const bool fbd = type == ptFbd;
    const bool cscript = type == ptCScript;
    const bool kor = !fbd && !cscript;
    pmDevelop->setVisible(fbd || cscript);
    pmProperty->setVisible(true);
    pmVars->setVisible(cscript);
    pmFbdWp->setVisible(fbd);
    pmFbdWp->setEnabled(bool(FbdWindowOpener()));
    pmLmsProperties->setVisible(kor);
    pmLmsProperties->setEnabled(bool(KorWindowOpener()));
    pmWriteProg->setVisible(fbd);
    if (fbd) {
        const QString folder = plc->GetFolderPath();
        pmWriteProg->setEnabled(!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("scheme.fbdbin")));
    }
    pmWeb->setVisible(true);
    pmImport->setVisible(true);
    mFbdVersion->setVisible(fbd);
    pmFbdParams->menuAction()->setVisible(fbd || kor);
    pmFbdNtp->setVisible(fbd || kor);
    for (QAction *action : {pmUserTable, pmFilter, pmFbdNetVars, pmFbdEvents})
        action->setVisible(fbd);
    pmFbdNetVars->setEnabled(bool(FbdNetVarsOpener()));
    pmFbdEvents->setEnabled(bool(FbdEventsOpener()));
    pmPlcDelete->setVisible(true);
    pmReadflash->setVisible(false);
    pmMoveToMap->setVisible(true);
    pmMoveToMap->setEnabled(MapsList.Count() > 1);
    pmUpdateParams->setVisible(!kor);
}

void TFrameMap::pmDevelopClick()
{
    OpenDevelopmentEnvironment(PopupPlc());
}

void TFrameMap::pmVarsClick()
{
    OpenCScriptVarsWindow(this, PopupPlc());
}

void TFrameMap::pmImportClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    // Held by a guard: a window that closes while the dialog is up takes the
    // dialog with it. The result is not used.
    QPointer<TFormImportType> dialog = new TFormImportType(FindOwnerForm(this), plc);
    FormImportType = dialog;
    dialog->exec();
    FormImportType = nullptr;
    delete dialog.data();
}

void TFrameMap::pmFbdWpClick()
{
    OpenPlcWindow(FbdWindowOpener(), FindOwnerForm(this), PopupPlc());
}

void TFrameMap::pmLmsPropertiesClick()
{
    OpenPlcWindow(KorWindowOpener(), FindOwnerForm(this), PopupPlc());
}

void TFrameMap::pmPropertyClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    auto dialog = std::make_unique<TFormPlc>(FindOwnerForm(this), m_plcs.get(), &AllMapPlcs);
    FormPlc = dialog.get();
    dialog->SetPlc(plc);
    const QString oldFolder = plc->GetFolderPath();
    const QString oldIp = plc->Ip();
    // The kind of an existing controller cannot change.
    dialog->RadioGroupType->setEnabled(false);
    const int result = dialog->exec();
    FormPlc = nullptr;
    if (result != mrOk)
        return;
    // Whatever happened while the dialog was open: act only on a controller
    // that still exists.
    plc = dialog->FindPlc();
    if (!plc)
        return;

    if (dialog->ApplyToPlc(plc)) {
        if (dialog->IpChanged) {
            // Another address may be another device: it is identified
            // afresh and counts as unreachable until it answers.
            plc->State()->ClearIdent();
            plc->SetIoState(plc->IoState(), false);
            plc->SetReachable(false);
            MapsList.ApplyPlcIp(plc);
            // Only this controller's session changes; the others keep their
            // connections and their state.
            RemovePlcSession(oldIp);
            AddPlcSession(plc);
        }
        if (dialog->FolderChanged) {
            // The dialog moves the folder when it can; one still in its old
            // place is moved here, never over another folder.
            const QString newFolder = plc->GetFolderPath();
            if (!oldFolder.isEmpty() && !newFolder.isEmpty() && oldFolder != newFolder
                && QFileInfo(WithoutSlash(oldFolder)).isDir()) {
                QString why;
                if (!RenameNoReplace(WithoutSlash(oldFolder), WithoutSlash(newFolder), &why))
                    ShowMessageError(FindOwnerForm(this),
                                     QStringLiteral("Не удалось перенести каталог контроллера:\n") + why,
                                     QStringLiteral("Ошибка"));
            }
        }
        if (dialog->ActiveChanged)
            MapsList.ApplyPlcActive(plc);
        if (dialog->ScaleChanged)
            plc->ApplyScale();
        SaveProjectAfterChange();
    }
    if (dialog->LogChanged) {
        const TMapItem *map = MapsList.FindByPlc(plc);
        TFrameMap *page = map ? map->Frame() : nullptr;
        if (TMapTaskQueue *tasks = page ? page->Tasks() : nullptr)
            tasks->AddSetLog(plc->State(), plc->UseLog());
    }
}

void TFrameMap::pmWriteProgClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    const QString folder = plc->GetFolderPath();
    if (folder.isEmpty())
        return;
    const QString path = folder + QStringLiteral("scheme.fbdbin");
    if (!QFileInfo::exists(path))
        return;
    {
        // Only a check: the map thread loads the file again to write it.
        TFbdBinFile check;
        const TFbdBinError code = check.LoadFromFile(path);
        if (code != fbeNone) {
            ShowMessageError(FindOwnerForm(this), GetFbdBinErrorText(code), QStringLiteral("Ошибка"));
            return;
        }
    }
    TMapTaskQueue *tasks = Tasks();
    if (!tasks)
        return;
    // The progress comes back through queued signals, after this handler:
    // the main window learns the controller in time, and only for a write
    // that was queued (one at a time).
    if (tasks->AddWriteProgram(plc->State(), path) && MapsHost())
        MapsHost()->SetWritingPlc(plc);
}

void TFrameMap::pmWebClick()
{
    if (const TPlc *plc = PopupPlc())
        ShellOpen(QStringLiteral("http://") + plc->Ip().trimmed());
}

void TFrameMap::mFbdVersionClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadProjectInfo(plc->State());
}

void TFrameMap::pmFbdNtpClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadNtp(plc->State());
}

void TFrameMap::pmUserTableClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadUserTable(plc->State());
}

void TFrameMap::pmFilterClick()
{
    TMapTaskQueue *tasks = Tasks();
    if (TPlc *plc = PopupPlc(); plc && tasks)
        tasks->AddReadSensorFilter(plc->State());
}

void TFrameMap::pmFbdNetVarsClick()
{
    OpenPlcWindow(FbdNetVarsOpener(), FindOwnerForm(this), PopupPlc());
}

void TFrameMap::pmFbdEventsClick()
{
    OpenPlcWindow(FbdEventsOpener(), FindOwnerForm(this), PopupPlc());
}

void TFrameMap::pmPlcDeleteClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    if (m_plcDrag.Widget() && static_cast<QWidget *>(m_plcDrag.Widget()) == IconWidget(plc))
        m_plcDrag.Cancel();
    PopupComponent = nullptr;

    // Its chart lines go while the controller is still on the map.
    if (MapChartHooks().RemovePlcLines)
        MapChartHooks().RemovePlcLines(plc);

    // The thread stops serving the controller at once (its queued tasks for
    // it are dropped) and loses its session.
    plc->State()->Removed = true;
    if (TMapTaskQueue *tasks = Tasks())
        tasks->AddRemoveSession(plc->Ip());

    // Not destroyed: the undo step keeps it, so that an undo shows it again.
    UndoStack.BeginStep(ukDelete);
    std::unique_ptr<TPlc> removed = m_plcs->Remove(plc);
    if (QWidget *icon = IconWidget(removed.get()))
        icon->hide();
    UndoStack.Add(std::make_unique<TUndoPlc>(std::move(removed)));
    TMapsList::SetModified(true);
    UndoStack.EndStep();
}

void TFrameMap::pmMoveToMapClick()
{
    TPlc *plc = PopupPlc();
    if (!plc || MapsList.Count() < 2)
        return;
    TMapItem *source = MapsList.FindByPlc(plc);
    if (!source)
        return;
    const std::uint64_t id = plc->State()->Id();

    TMapItem *destination = nullptr;
    if (MapsList.Count() == 2) {
        for (int i = 0; i < MapsList.Count() && !destination; ++i)
            if (MapsList.Get(i) != source)
                destination = MapsList.Get(i);
    } else {
        const int index = SelectMap(FindOwnerForm(this));
        if (index < 0)
            return;
        destination = MapsList.Get(index);
        // The chooser was modal: the controller may be gone by now.
        plc = m_plcs->FindById(id);
        if (!plc || MapsList.FindByPlc(plc) != source)
            return;
    }
    TFrameMap *target = destination ? destination->Frame() : nullptr;
    if (!target || destination == source)
        return;

    QWidget *owner = FindOwnerForm(this);
    const QString ip = plc->Ip();
    // The properties dialog keeps addresses unique over all maps; a project
    // written elsewhere may not, and the controller there must not be
    // overwritten by this one.
    if (target->Plcs()->FindByIp(ip)) {
        ShowMessageError(owner,
                         QStringLiteral("На карте \"") + destination->Name()
                             + QStringLiteral("\" уже есть контроллер с IP адресом ") + ip,
                         QStringLiteral("Ошибка"));
        return;
    }

    // The folder moves first: when it cannot, the controller stays where it
    // is, with its folder. A folder of that name already in the destination
    // map is never merged or replaced.
    const QString oldFolder = plc->GetFolderPath();
    const QString destinationMapFolder = destination->GetFolderPath();
    if (!plc->Folder().isEmpty() && !destinationMapFolder.isEmpty()) {
        const QString newFolder = destinationMapFolder + plc->Folder() + QLatin1Char('/');
        if (QFileInfo::exists(WithoutSlash(newFolder))) {
            ShowMessageError(owner,
                             QStringLiteral("Каталог \"") + WithoutSlash(newFolder)
                                 + QStringLiteral("\" уже существует!\nКонтроллер не перенесён."),
                             QStringLiteral("Ошибка"));
            return;
        }
        if (!oldFolder.isEmpty() && QFileInfo(WithoutSlash(oldFolder)).isDir()) {
            // A map that was never saved has no folder yet.
            QString why;
            bool moved = QDir().mkpath(destinationMapFolder);
            if (!moved)
                why = QStringLiteral("не удаётся создать каталог ") + destinationMapFolder;
            else
                moved = RenameNoReplace(WithoutSlash(oldFolder), WithoutSlash(newFolder), &why);
            if (!moved) {
                ShowMessageError(owner,
                                 QStringLiteral("Не удалось перенести каталог контроллера:\n") + why
                                     + QStringLiteral("\nКонтроллер не перенесён."),
                                 QStringLiteral("Ошибка"));
                return;
            }
        }
    }

    // The controller travels as the section "PLC" of plc.ini in the data
    // root, which stays there afterwards (the file is written when the ini
    // object goes; the new controller reads the section from memory).
    TFastIni ini(GetDataRootFile(QStringLiteral("plc.ini")), true);
    plc->SaveToIni(ini, kPlcSection);

    if (m_plcDrag.Widget() && static_cast<QWidget *>(m_plcDrag.Widget()) == IconWidget(plc))
        m_plcDrag.Cancel();
    PopupComponent = nullptr;
    // The log switch is not part of the stored controller; the user's
    // choice goes along.
    const bool useLog = plc->UseLog();
    plc->State()->Removed = true;
    if (TMapTaskQueue *tasks = Tasks())
        tasks->AddRemoveSession(ip);
    // Undo steps that name the old controller find it no more and do nothing.
    m_plcs->DeletePlc(plc);
    TMapsList::SetModified(true);

    TPlc *moved = target->Plcs()->FindOrAddByIp(ip);
    moved->LoadFromIni(ini, kPlcSection);
    moved->SetUseLog(useLog);
    moved->Refresh();
    // The target's other controllers keep their sessions.
    target->AddPlcSession(moved);
    // Boxes on any map that showed the old controller follow the new one,
    // found by its address as when a project is loaded.
    MapsList.ResolveParamPlcs();

    SaveProjectAfterChange();
}

void TFrameMap::pmUpdateParamsClick()
{
    TPlc *plc = PopupPlc();
    if (!plc)
        return;
    QWidget *owner = FindOwnerForm(this);
    switch (plc->Type()) {
    case ptCScript: {
        const QString folder = plc->GetFolderPath();
        const QString path = folder.isEmpty() ? QString() : folder + QStringLiteral("main.map");
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            ShowMessageOk(owner,
                          QStringLiteral("Не найден map файл контроллера !\n"
                                         "Вызовите среду разработки C-скрипт и выполните компиляцию программы ..."),
                          QStringLiteral("Внимание"));
            return;
        }
        TCScriptVarList vars;
        vars.LoadMapFile(path);
        if (vars.Count() == 0) {
            ShowMessageOk(owner, QStringLiteral("Нет переменных в C-скрипт программе !"), QStringLiteral("Внимание"));
            return;
        }
        MapsList.RelinkCScriptVars(plc, vars);
        if (MapChartHooks().RelinkCScriptVars)
            MapChartHooks().RelinkCScriptVars(plc, vars);
        break;
    }
    case ptFbd:
        // The map thread reads both lists again; the results re-link the
        // boxes and chart lines of the controller.
        plc->State()->ReadControlPoints = true;
        plc->State()->ReadSetPoints = true;
        break;
    default:
        break;
    }
}
