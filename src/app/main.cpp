#include "charts/Formchartlist.h"
#include "params/Ufcscriptvars.h"
#include "params/Ufviewnetvars.h"
#include "plcwin/Uffbd.h"
#include "plcwin/Uffbdevents.h"
#include "plcwin/Uffbdnetvars.h"
#include "plcwin/Ufkorprop.h"
#include "search/Ethsearchthread.h"
#include "shell/ColorPaint.h"
#include "shell/Dialogs.h"
#include "shell/Qttranslation.h"
#include "app/Ufmain.h"
#include "app/UfmainStyles.h"
#include "shell/Ufsplash.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

// Keeps the splash painted while start-up waits.
void WaitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int Run(QApplication &app)
{
    // The splash stays up for one second plus the main window's creation.
    auto splash = std::make_unique<TFormSplash>();
    FormSplash = splash.get();
    splash->show();
    splash->repaint();
    QApplication::processEvents();
    WaitWithEvents(1000);

    // The application title; no display name, which Qt would append to every
    // window caption (the main window shows just the project's name).
    QApplication::setApplicationName(QStringLiteral("KorPlcStudio"));
    UsePaletteSystemColors();
    TrySetStyle(QLatin1String(kStartupStyleName));

    // The window lists the main window saves, closes and reopens with a
    // project.
    RegisterWindowList(TWindowListKind::CScriptVars, &CScriptVarForms);
    // The network variables window's list, taken back after the main window
    // has saved and closed it.
    InstallNetVarsWindow();
    struct TNetVarsWindowGuard
    {
        ~TNetVarsWindowGuard() { UninstallNetVarsWindow(); }
    } netVarsWindow;

    // FormFbdList and the map pages' FBD window command; freed after the
    // main window, which saves and closes the list first.
    InstallFbdWindows();
    struct TFbdWindowsGuard
    {
        ~TFbdWindowsGuard() { CloseAllAndFreeFbdWindows(); }
    } fbdWindows;

    // The scheme's events windows (listed, reopened with a project) and its
    // network variables windows; freed after the main window, which saves
    // and closes the list first.
    InstallFbdEventsWindows();
    InstallFbdNetVarsWindows();
    struct TFbdEventsWindowsGuard
    {
        ~TFbdEventsWindowsGuard()
        {
            UninstallFbdNetVarsWindows();
            CloseAllAndFreeFbdEventsWindows();
        }
    } fbdEventsWindows;

    // FormKorPropList and the map pages' "Текущие значения ..." command;
    // freed after the main window, which saves and closes the list first.
    InstallKorPropWindows();
    struct TKorPropWindowsGuard
    {
        ~TKorPropWindowsGuard() { CloseAllAndFreeKorPropWindows(); }
    } korPropWindows;

    // FormChartList: the main window's chart list and the chart interface of
    // the value windows; freed after the main window, which saves and closes
    // the list first.
    InstallChartWindows();
    struct TChartWindowsGuard
    {
        ~TChartWindowsGuard() { CloseAllAndFreeChartWindows(); }
    } chartWindows;

    auto main = std::make_unique<TFormKorPlcMain>();

    FormSplash = nullptr;
    splash.reset();

    // The password is asked before the window shows the project; refused,
    // the window has already run its closing steps.
    if (!main->FormShow())
        return 0;
    main->show();
    app.exec();
    FreeCScriptVarForms(CScriptVarForms);
    RegisterWindowList(TWindowListKind::CScriptVars, nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KOR_VERSION_TEXT));
    InstallQtRussian(app);
    // The device search on loopback only, where korsim --find answers.
    if (QApplication::arguments().contains(QStringLiteral("--search-loopback")))
        UseLoopbackSearch();
    try {
        return Run(app);
    } catch (const std::exception &e) {
        ShowMessageError(nullptr, QString::fromLocal8Bit(e.what()), QStringLiteral("Ошибка"));
    } catch (...) {
        ShowMessageError(nullptr, QString(), QStringLiteral("Ошибка"));
    }
    return 0;
}
