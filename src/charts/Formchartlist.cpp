/*
 * Keeps the program's chart windows, passes them live values and controller changes, and saves and
 * reads them in the project's chart.ini. Windows are held through QPointer, so a window deleted
 * elsewhere reads as null and the loops skip it. m_restored gates saving: Restore and Add set it
 * and CloseAll clears it, so a project whose file has not been read yet keeps that file as it is.
 * InstallChartWindows creates the single list and registers it along with the map hooks;
 * CloseAllAndFreeChartWindows undoes each registration, then frees the list.
 */
#include "charts/Formchartlist.h"

#include "charts/Ufchartview.h"

#include "charts/Chartenv.h"
#include "charts/Ufchart.h"
#include "charts/Ufselformchart.h"
#include "maps/Ufrmap.h"
#include "params/Valuedrag.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Mainwindow.h"
#include "shell/Windowshow.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <memory>

// Points to the list owned by ListHolder, and is null before InstallChartWindows and after
// CloseAllAndFreeChartWindows; the hooks and OpenChartWindow check it.
TFormChartList *FormChartList = nullptr;

namespace {

const QString kChartFile = QStringLiteral("chart.ini");

QString WindowSection(int index)
{
    return QStringLiteral("CHART_") + QString::number(index);
}

// A function-local static owns the list; FormChartList only points at it.
std::unique_ptr<TFormChartList> &ListHolder()
{
    static std::unique_ptr<TFormChartList> holder;
    return holder;
}

// A value that needs a controller is added only while it is still on a map.
bool SourceStillThere(TChartEnvironment *env, const TValueDrag &value)
{
    // Only kinds from pkControlPoint through pkSetPoint are accepted; net variables need no
    // controller, and the others need a nonzero PlcId that env still finds.
    if (value.Kind < pkControlPoint || value.Kind > pkSetPoint)
        return false;
    if (value.Kind == pkNetVar)
        return true;
    return value.PlcId != 0 && env && env->FindPlcById(value.PlcId);
}

} // namespace

// A null env falls back to MapsChartEnvironment.
TFormChartList::TFormChartList(TChartEnvironment *env) : m_env(env ? env : MapsChartEnvironment()) {}

TFormChartList::~TFormChartList()
{
    CloseAllWindows();
}

TFormChart *TFormChartList::Get(int index) const
{
    // data() is null for a window freed elsewhere, so callers check the result.
    return index >= 0 && index < Count() ? m_windows[std::size_t(index)].data() : nullptr;
}

void TFormChartList::Remove(TFormChart *window)
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (it->data() == window) {
            m_windows.erase(it);
            return;
        }
    }
}

bool TFormChartList::RoomForWindow(QWidget *owner) const
{
    // kMaxChartWindows also bounds the sections LoadFromFile reads.
    if (Count() < kMaxChartWindows)
        return true;
    ShowMessageError(owner,
                     QStringLiteral("Окон графиков уже %1: больше окон проект сохранить не может. "
                                    "Закройте ненужное окно графиков или добавьте график в открытое окно.")
                         .arg(kMaxChartWindows),
                     QStringLiteral("Ошибка"));
    return false;
}

TFormChart *TFormChartList::Add(QWidget *owner, const QString &caption)
{
    // Chart windows are created without a parent, so owner is not used.
    Q_UNUSED(owner);
    auto *window = new TFormChart(m_env);
    window->setWindowTitle(caption);
    m_windows.emplace_back(window);
    // The windows are the user's from now on: this project's chart.ini is
    // written at the next save.
    m_restored = true;
    return window;
}

void TFormChartList::FillStrings(QStringList &strings) const
{
    strings.clear();
    for (const auto &window : m_windows)
        if (window)
            strings << window->windowTitle();
}

TFormChart *TFormChartList::FindByCaption(const QString &caption) const
{
    for (const auto &window : m_windows)
        if (window && window->windowTitle() == caption)
            return window.data();
    return nullptr;
}

QString TFormChartList::NewCaption() const
{
    // Returns the lowest free number: with windows numbered 1 and 3 it returns 2; the loop ends
    // because only finitely many windows exist.
    for (int n = 1;; ++n) {
        const QString caption = QStringLiteral("Окно графиков ") + QString::number(n);
        if (!FindByCaption(caption))
            return caption;
    }
}

void TFormChartList::SetFloatValue(std::int32_t id, float value)
{
    for (const auto &window : m_windows)
        if (window)
            window->SetFloatValue(id, value);
}

void TFormChartList::SetCVarValue(std::int32_t id, quint32 raw)
{
    for (const auto &window : m_windows)
        if (window)
            window->SetCVarValue(id, raw);
}

void TFormChartList::SetLmrValue(std::int32_t id, float value)
{
    for (const auto &window : m_windows)
        if (window)
            window->SetLmrValue(id, value);
}

void TFormChartList::RelinkControlPoints(TPlc *plc, const TControlPointList &points)
{
    if (!plc)
        return;
    for (const auto &window : m_windows)
        if (window)
            window->RelinkControlPoints(*plc, points);
}

void TFormChartList::RelinkSetPoints(TPlc *plc, const TSetPointList &points)
{
    if (!plc)
        return;
    for (const auto &window : m_windows)
        if (window)
            window->RelinkSetPoints(*plc, points);
}

void TFormChartList::RemovePlcLines(TPlc *plc)
{
    if (!plc)
        return;
    for (const auto &window : m_windows)
        if (window)
            window->RemovePlcLines(*plc);
}

void TFormChartList::RelinkCScriptVars(TPlc *plc, const TCScriptVarList &vars)
{
    if (!plc)
        return;
    for (const auto &window : m_windows)
        if (window)
            window->RelinkCScriptVars(*plc, vars);
}

void TFormChartList::RealignFrames()
{
    for (const auto &window : m_windows)
        if (window)
            window->RealignFrames();
}

bool TFormChartList::SaveToFile(QString *why)
{
    // Not read back yet: what the file holds is still all there is of this
    // project's charts.
    if (!m_restored || CurrentProjectName().isEmpty())
        return true;
    const QString path = GetProjectDir() + kChartFile;
    // With no windows the file is removed, so the next load restores none; a failed removal
    // reports the path.
    if (Count() == 0) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            if (why)
                *why = path;
            return false;
        }
        return true;
    }
    // Built whole, then written through a temporary file that replaces the
    // old one only when complete.
    TFastIni ini(path, true);
    // Sections CHART_0, CHART_1 and so on follow list order, the order LoadFromFile reads them
    // back.
    for (int i = 0; i < Count(); ++i)
        if (TFormChart *window = Get(i))
            window->SaveToIni(ini, WindowSection(i));
    if (!ini.Save()) {
        if (why)
            *why = ini.LastError();
        return false;
    }
    return true;
}

void TFormChartList::LoadFromFile()
{
    const QString path = GetProjectDir() + kChartFile;
    if (CurrentProjectName().isEmpty() || !QFileInfo(path).isFile())
        return;
    const TFastIni ini(path);
    int i = 0;
    // Consecutive sections from CHART_0 are read until one is missing or the limit is reached;
    // each Add also sets m_restored.
    for (; i < kMaxChartWindows && ini.SectionExists(WindowSection(i)); ++i) {
        TFormChart *window = Add(MainWindowWidget(), QString());
        window->LoadFromIni(ini, WindowSection(i));
        window->show();
    }
    int left = 0;
    // Counts the further sections only to report how many were not loaded.
    for (; ini.SectionExists(WindowSection(i)); ++i)
        ++left;
    if (left > 0)
        ShowMessageError(MainWindowWidget(),
                         QStringLiteral("Файл %1: открывается не больше %2 окон графиков; не загружено окон: %3.")
                             .arg(ini.FileName())
                             .arg(kMaxChartWindows)
                             .arg(left),
                         QStringLiteral("Ошибка"));
}

void TFormChartList::CloseAllWindows()
{
    while (!m_windows.empty()) {
        // Each window leaves the list before it is closed, so the loop runs down the list; the
        // local QPointer reads null if the window is already gone.
        QPointer<TFormChart> window = m_windows.front();
        m_windows.erase(m_windows.begin());
        if (window) {
            window->CloseForGood();
            delete window.data();
        }
    }
}

void TFormChartList::SaveState()
{
    // Cleared on every call; a failure keeps the reason given, or the file's path when none was
    // given.
    m_saveError.clear();
    QString why;
    if (!SaveToFile(&why))
        m_saveError = why.isEmpty() ? GetProjectDir() + kChartFile : why;
}

void TFormChartList::Restore()
{
    LoadFromFile();
    // Set even when there was no file, so a later save writes or removes it for this project.
    m_restored = true;
}

void TFormChartList::CloseAll()
{
    CloseAllWindows();
    // The next project's file is read a second after it opened; until then
    // it is left alone.
    m_restored = false;
}

void TFormChartList::AddToChart(QWidget *owner, const TValueDrag &value)
{
    if (!SourceStillThere(m_env, value))
        return;
    // Below 0 means cancelled; 0 means a new window; k > 0 means list entry k - 1, since Get(-1)
    // is null.
    const int k = SelectChartWindow(owner);
    if (k < 0)
        return;
    TFormChart *window = Get(k - 1);
    // The chosen window was freed meanwhile, so nothing is added.
    if (k > 0 && !window)
        return;
    if (!window) {
        if (!RoomForWindow(owner))
            return;
        const QString caption = AskChartWindowCaption(owner);
        if (caption.isEmpty())
            return;
        window = Add(MainWindowWidget(), caption);
        window->show();
    }
    // Brought to the front also from the task bar.
    ShowWindowInFront(window);
    // The window asks for the chart and finds the controller again after
    // that question.
    window->AddValue(value);
}

QWidget *TFormChartList::ChartWindowAt(QPoint screenPoint)
{
    auto holds = [screenPoint](const TFormChart *window) {
        return window && window->isVisible() && !window->isMinimized()
               && window->frameGeometry().contains(screenPoint);
    };
    // The window on top there, when it is one of ours; else the first listed.
    if (auto *top = qobject_cast<TFormChart *>(QApplication::topLevelAt(screenPoint))) {
        for (const auto &window : m_windows)
            if (window == top && holds(top))
                return top;
    }
    for (const auto &window : m_windows)
        if (holds(window))
            return window.data();
    return nullptr;
}

void TFormChartList::DropDraggedValue(QWidget *target, QPoint screenPoint)
{
    for (const auto &window : m_windows) {
        if (window && window.data() == target) {
            window->DropDraggedValue(window->FrameAt(screenPoint));
            return;
        }
    }
}

void TFormChartList::DropIntoNewWindow()
{
    // Works on the global ValueDrag, and checks the window limit before creating a window.
    if (!SourceStillThere(m_env, ValueDrag) || !RoomForWindow(MainWindowWidget()))
        return;
    TFormChart *window = Add(MainWindowWidget(), NewCaption());
    ShowWindowInFront(window);
    window->DropDraggedValue(nullptr);
}

void OpenChartWindow(QWidget *owner)
{
    if (!FormChartList)
        return;
    const int k = SelectChartWindow(owner);
    if (k < 0)
        return;
    TFormChart *window = FormChartList->Get(k - 1);
    if (k > 0 && !window)
        return;
    if (!window) {
        if (!FormChartList->RoomForWindow(owner))
            return;
        const QString caption = AskChartWindowCaption(owner);
        if (caption.isEmpty())
            return;
        window = FormChartList->Add(owner, caption);
    }
    ShowWindowInFront(window);
}

void InstallChartWindows()
{
    // The list is created once; a second call reuses it.
    if (!ListHolder())
        ListHolder() = std::make_unique<TFormChartList>();
    FormChartList = ListHolder().get();
    RegisterWindowList(TWindowListKind::Charts, FormChartList);
    InstallRecordViewer();
    RegisterChartDropTarget(FormChartList);
    TMapChartHooks hooks;
    // The hooks capture nothing and read the global at call time, so they do nothing once
    // FormChartList is null.
    hooks.RemovePlcLines = [](TPlc *plc) {
        if (FormChartList)
            FormChartList->RemovePlcLines(plc);
    };
    hooks.RelinkCScriptVars = [](TPlc *plc, const TCScriptVarList &vars) {
        if (FormChartList)
            FormChartList->RelinkCScriptVars(plc, vars);
    };
    SetMapChartHooks(std::move(hooks));
}

void CloseAllAndFreeChartWindows()
{
    // Each registration is cleared only while it still names this list, so a different registered
    // object stays as it is.
    RemoveRecordViewer();
    SetMapChartHooks({});
    if (ChartDropTarget() == FormChartList)
        RegisterChartDropTarget(nullptr);
    if (RegisteredWindowList(TWindowListKind::Charts) == FormChartList)
        RegisterWindowList(TWindowListKind::Charts, nullptr);
    if (FormChartList)
        FormChartList->CloseAllWindows();
    // The global is cleared before the list is freed, so no hook reaches a freed list.
    FormChartList = nullptr;
    ListHolder().reset();
}
