#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <memory>

#include "common/FakeDialogs.h"
#include "common/MouseInput.h"
#include "common/StatusLineCheck.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "plcwin/Uffbdevents.h"
#include "plcwin/Uffbdnetvars.h"
#include "plcwin/Ufreportview.h"
#include "shell/Codepage.h"
#include "shell/Settings.h"
#include "sim/SimController.h"

using kortest::TFakeDialogs;
using kortest::WaitUntil;

namespace {

QString DataPath(const char *relative)
{
    // A compiler cache hands the compiler this file by a path relative to
    // the build folder, which __FILE__ then keeps; ctest names the test
    // sources instead, and __FILE__ serves a program started by hand.
    const QString sources = qEnvironmentVariable("KOR_TEST_SOURCE_DIR");
    const QString here = sources.isEmpty() ? QFileInfo(QString::fromUtf8(__FILE__)).absolutePath()
                                           : sources + QStringLiteral("/plcwin");
    return here + QStringLiteral("/data/") + QString::fromUtf8(relative);
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A scheme of count event elements, each after an element of another kind;
// event i is named "e<i>" and has kind i mod 4.
QByteArray SchemeOfEvents(int count)
{
    QString text;
    int element = 1;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("[ELEM%1]\nTYPE=5\nNAME=and\n").arg(element++);
        text += QStringLiteral("[ELEM%1]\nTYPE=37\nNAME=e%2\nTEXT=Событие %2\nSET=%3\nVAL=%2\n")
                    .arg(element++)
                    .arg(i)
                    .arg((i % 4) << 8);
    }
    return StringToAnsi(text);
}

// Controllers on one map "m", their folders in the map's folder, an open
// window-state file, and the result routing the main window installs.
class FormFbdEvents_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        ASSERT_TRUE(OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini")));
        InstallFbdEventsWindows();
        InstallFbdNetVarsWindows();
        m_results.SetPlcFinder(&MapsList);
        m_map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    }

    void TearDown() override
    {
        UninstallFbdNetVarsWindows();
        CloseAllAndFreeFbdEventsWindows();
        FlushDeletes();
        MapsList.Clear();
        SetMapThreadSetup({});
        CloseParamsIni();
        TMapsFixture::TearDown();
    }

    TPlc *PutPlc(const QString &ip, const QString &folder)
    {
        TPlc *plc = m_map->Frame()->Plcs()->FindOrAddByIp(ip);
        plc->SetName(folder);
        plc->SetFolder(folder);
        plc->SetType(ptFbd);
        EXPECT_TRUE(QDir().mkpath(plc->GetFolderPath()));
        return plc;
    }

    static void WriteScheme(const TPlc *plc, const QByteArray &bytes)
    {
        ASSERT_TRUE(kortest::WriteAll(plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt"), bytes));
    }

    // The map thread against sim, with a short cycle.
    void StartThread(TSimController &sim)
    {
        const quint16 port = sim.Port();
        SetMapThreadSetup([this, port](TMapThread &thread) {
            thread.SetModbusPort(port);
            thread.SetCycleTime(100);
            // A sanitized build under a full test run can answer seconds after a
            // controller's 20 ms; these tests are not about the answer time.
            thread.SetAnswerTimeout(2000);
            m_results.Connect(&thread);
        });
        m_map->Frame()->RestartMapThread();
    }

    // A result as the map thread gives it: the bits stored, then the call.
    void Deliver(TPlc *plc, bool ok, const TFbdEventBits &bits)
    {
        if (ok)
            plc->State()->SetEventBits(bits);
        m_results.OnCoilsRead(plc->State()->Id(), ok);
    }

    // A poll that got through as the map thread makes it: a pending state
    // request taken and answered, then the poll's own result.
    void Serve(TPlc *plc, bool ok, const TFbdEventBits &bits)
    {
        if (plc->State()->TakeEventCount() > 0)
            Deliver(plc, ok, bits);
        m_results.OnPlcPolled(plc->State()->Id(), true, {});
    }

    // A poll that failed before its reads: the request stays pending.
    void FailPoll(TPlc *plc) { m_results.OnPlcPolled(plc->State()->Id(), false, {}); }

    static QStringList Column(const TFormFbdEvents &form, int column)
    {
        QStringList cells;
        for (int r = 0; r < form.ListView->rowCount(); ++r) {
            const QTableWidgetItem *item = form.ListView->item(r, column);
            cells << (item ? item->text() : QStringLiteral("<none>"));
        }
        return cells;
    }

    static std::vector<int> Pictures(const TFormFbdEvents &form)
    {
        std::vector<int> pictures;
        for (int r = 0; r < form.ListView->rowCount(); ++r)
            pictures.push_back(ReportPicture(form.ListView, r));
        return pictures;
    }

    TWorkerResults m_results;
    TMapItem *m_map = nullptr;
};

} // namespace

TEST_F(FormFbdEvents_, DemoStatesFromTheSimulatorAfterOneCycle)
{
    TSimController sim;
    ASSERT_TRUE(sim.Start(QStringLiteral("127.0.0.61"), 0)) << sim.LastError().toStdString();
    sim.LoadDemo();
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.61"), QStringLiteral("Котельная"));
    ASSERT_TRUE(QFile::copy(DataPath("demo/scheme.fbdtxt"), plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt")));
    StartThread(sim);

    TFakeDialogs dialogs;
    QWidget owner;
    QPointer<TFormFbdEvents> form = OpenFbdEvents(&owner, plc);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(plc->FbdEventsWindow(), form.data());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("События PLC FBD: Котельная : 127.0.0.61"));
    EXPECT_EQ(form->LabelEventCount->text(), QStringLiteral("Событий: 6"));
    // Asked for, not yet come back: nothing counted.
    EXPECT_EQ(form->StatusPanels[0]->text(), QString());
    EXPECT_EQ(Column(*form, TFormFbdEvents::colNumber), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Column(*form, TFormFbdEvents::colName),
              (QStringList{"Пуск", "Перегрев", "Давление", "Лето", "Насос", "Связь"}));
    EXPECT_EQ(Column(*form, TFormFbdEvents::colKind), (QStringList{"Информация", "Предупреждение", "Уведомление",
                                                                   "Информация", "Ошибка", "Уведомление"}));
    EXPECT_EQ(Column(*form, TFormFbdEvents::colCondition),
              (QStringList{"== 1", "> 95", "< 1", "!= 0", "== 1", "== 0"}));
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), QStringList(6, QString()));
    EXPECT_EQ(Pictures(*form), std::vector<int>(6, -1));

    ASSERT_TRUE(WaitUntil([&] { return form->StatusPanels[1]->text() == QStringLiteral("OK"); }));
    // Coils 513 and 516: a warning and an error active, the rest inactive.
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), (QStringList{"0", "1", "0", "0", "1", "0"}));
    EXPECT_EQ(Pictures(*form), (std::vector<int>{4, 2, 4, 4, 3, 4}));
    EXPECT_EQ(sim.RequestCount(1), 1u);  // one coil read for one request
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
    EXPECT_TRUE(dialogs.calls.empty());

    // A failed state read (the poll itself got through) makes every state
    // unknown and keeps the rows; it is not counted. The next good one
    // brings them back.
    sim.SetFaultFilter(1);
    sim.SetException(4);
    form->BitBtnRenew->click();
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("OK")) << "the last read stands until the next comes";
    ASSERT_TRUE(WaitUntil([&] { return form->StatusPanels[1]->text() == QStringLiteral("Ошибка"); }));
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), QStringList(6, QStringLiteral("?")));
    EXPECT_EQ(Pictures(*form), std::vector<int>(6, -1));
    EXPECT_EQ(form->ListView->rowCount(), 6);
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
    sim.ClearFaults();
    form->BitBtnRenew->click();
    ASSERT_TRUE(WaitUntil([&] { return form->StatusPanels[1]->text() == QStringLiteral("OK"); }));
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), (QStringList{"0", "1", "0", "0", "1", "0"}));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 2"));

    // The same command again reuses the window and asks once more.
    EXPECT_EQ(OpenFbdEvents(&owner, plc), form.data());
    EXPECT_EQ(FormFbdEventsList->Count(), 1);
    EXPECT_TRUE(WaitUntil([&] { return form->StatusPanels[0]->text() == QStringLiteral("Обновление 3"); }));
    m_map->Frame()->Thread()->Stop();
}

TEST_F(FormFbdEvents_, StateBitsGoToTheirRowsAndNoFurtherThan280)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.62"), QStringLiteral("plc"));
    WriteScheme(plc, SchemeOfEvents(12));
    QPointer<TFormFbdEvents> form = FormFbdEventsList->Add(nullptr, plc, QString());
    form->LoadAndRequest();
    EXPECT_EQ(plc->State()->PendingEventCount(), 12);

    // Event 9 alone: bit 1 of byte 1, row 10.
    TFbdEventBits bits{};
    bits[1] = 0x02;
    Deliver(plc, true, bits);
    for (int r = 0; r < 12; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(form->ListView->item(r, TFormFbdEvents::colState)->text(), r == 9 ? "1" : "0");
        EXPECT_EQ(ReportPicture(form->ListView, r), r == 9 ? 9 % 4 : TFormFbdEvents::kInactivePicture);
    }
    EXPECT_EQ(form->ListView->item(9, TFormFbdEvents::colNumber)->text(), QStringLiteral("10"));

    // 300 events: all listed, 280 asked for, rows 281 to 300 never get a
    // state, whatever lies behind the bits.
    WriteScheme(plc, SchemeOfEvents(300));
    form->pmReload->trigger();
    EXPECT_EQ(form->LabelEventCount->text(), QStringLiteral("Событий: 300"));
    ASSERT_EQ(form->ListView->rowCount(), 300);
    EXPECT_EQ(form->ListView->item(299, TFormFbdEvents::colName)->text(), QStringLiteral("e299"));
    EXPECT_EQ(plc->State()->PendingEventCount(), 280);
    bits.fill(0xFF);
    Deliver(plc, true, bits);
    EXPECT_EQ(form->ListView->item(279, TFormFbdEvents::colState)->text(), QStringLiteral("1"));
    EXPECT_EQ(ReportPicture(form->ListView, 279), 279 % 4);
    for (int r = 280; r < 300; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(form->ListView->item(r, TFormFbdEvents::colState)->text(), QString());
        EXPECT_EQ(ReportPicture(form->ListView, r), -1);
    }
    Deliver(plc, false, bits);
    EXPECT_EQ(form->ListView->item(0, TFormFbdEvents::colState)->text(), QStringLiteral("?"));
    EXPECT_EQ(ReportPicture(form->ListView, 0), -1);
    EXPECT_EQ(form->ListView->item(279, TFormFbdEvents::colState)->text(), QStringLiteral("?"));
    EXPECT_EQ(form->ListView->item(280, TFormFbdEvents::colState)->text(), QString()) << "never has a state";
}

// A controller that stops answering leaves no state looking live: every
// state "?" with the reason, presses meanwhile counted once the states come
// back, and states lost to the failure asked for again without a press.
TEST_F(FormFbdEvents_, AFailedPollLeavesNoStateLookingLive)
{
    const QString pollError = QStringLiteral("Ошибка опроса контроллера");
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.68"), QStringLiteral("plc"));
    WriteScheme(plc, SchemeOfEvents(3));
    QPointer<TFormFbdEvents> form = OpenFbdEvents(nullptr, plc);
    ASSERT_TRUE(form);
    TFbdEventBits bits{};
    bits[0] = 0x02;
    const QStringList live{"0", "1", "0"};
    Serve(plc, true, bits);
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), live);
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("OK"));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));

    // A request waiting while the controller is silent: the thread keeps
    // it, the presses join it and count once when its states come.
    FailPoll(plc);
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), QStringList(3, QStringLiteral("?")));
    EXPECT_EQ(Pictures(*form), std::vector<int>(3, -1));
    EXPECT_EQ(form->StatusPanels[1]->text(), pollError);
    form->BitBtnRenew->click();
    FailPoll(plc);
    form->BitBtnRenew->click();
    FailPoll(plc);
    EXPECT_EQ(form->RequestCount(), 1);
    EXPECT_EQ(form->StatusPanels[1]->text(), pollError);
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), QStringList(3, QStringLiteral("?")));
    Serve(plc, true, bits);
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), live);
    EXPECT_EQ(Pictures(*form), (std::vector<int>{4, 1, 4}));
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("OK"));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 2"));
    EXPECT_EQ(plc->State()->PendingEventCount(), 0) << "served in the poll that got through";

    // Nothing waiting: the first poll that gets through asks again, and the
    // reason stays until the states are there.
    FailPoll(plc);
    EXPECT_EQ(plc->State()->PendingEventCount(), 0);
    m_results.OnPlcPolled(plc->State()->Id(), true, {});
    EXPECT_EQ(plc->State()->PendingEventCount(), 3);
    EXPECT_EQ(form->StatusPanels[1]->text(), pollError);
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), QStringList(3, QStringLiteral("?")));
    Serve(plc, true, bits);
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), live);
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("OK"));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 3"));

    // A window with no events asks for nothing: the reason goes as soon as
    // the controller answers.
    WriteScheme(plc, "[PROJECT]\nNVUSE=1\n[ELEM1]\nTYPE=14\nNAME=o\nVAR=1\n");
    form->pmReload->trigger();
    FailPoll(plc);
    EXPECT_EQ(form->StatusPanels[1]->text(), pollError);
    m_results.OnPlcPolled(plc->State()->Id(), true, {});
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("OK"));
    EXPECT_EQ(plc->State()->PendingEventCount(), 0);
}

TEST_F(FormFbdEvents_, APollFailureTheNarrowedWindowHasNoRoomForIsCutWithTheWholeInTheHint)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.68"), QStringLiteral("plc"));
    WriteScheme(plc, SchemeOfEvents(3));
    QPointer<TFormFbdEvents> form = OpenFbdEvents(nullptr, plc);
    ASSERT_TRUE(form);
    m_results.OnPlcPolled(plc->State()->Id(), false, {}, TPollFault::Of(TPollFaultKind::Exception, 4));
    kortest::ExpectCutWhenNarrowedWholeWhenWide(form, form->StatusPanels[1],
                                               QStringLiteral("Ошибка опроса контроллера: ответ с исключением 4"));
}

// Results of polls the thread made before the window asked can reach it
// after it asked. A failure and a recovery among them must not ask a second
// time while the first request is out: its states would be read and counted
// twice.
TEST_F(FormFbdEvents_, LateResultsOfEarlierPollsDoNotAskTwice)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.69"), QStringLiteral("plc"));
    WriteScheme(plc, SchemeOfEvents(3));
    QPointer<TFormFbdEvents> form = OpenFbdEvents(nullptr, plc);
    ASSERT_TRUE(form);
    ASSERT_EQ(plc->State()->PendingEventCount(), 3);
    // The thread takes the request in a poll that got through ...
    ASSERT_EQ(plc->State()->TakeEventCount(), 3);
    // ... while the results of two earlier polls are still on their way.
    FailPoll(plc);
    m_results.OnPlcPolled(plc->State()->Id(), true, {});
    EXPECT_EQ(plc->State()->PendingEventCount(), 0) << "asked again while the first request is out";
    TFbdEventBits bits{};
    bits[0] = 0x01;
    Deliver(plc, true, bits);
    m_results.OnPlcPolled(plc->State()->Id(), true, {});
    EXPECT_EQ(Column(*form, TFormFbdEvents::colState), (QStringList{"1", "0", "0"}));
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("OK"));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
    EXPECT_EQ(plc->State()->PendingEventCount(), 0);
}

TEST_F(FormFbdEvents_, NoEventsNoRequestAndAMissingSchemeFoundLater)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.63"), QStringLiteral("plc"));
    WriteScheme(plc, "[PROJECT]\nNVUSE=1\n[ELEM1]\nTYPE=14\nNAME=o\nVAR=1\n");
    TFakeDialogs dialogs;
    QPointer<TFormFbdEvents> form = OpenFbdEvents(nullptr, plc);
    EXPECT_EQ(form->LabelEventCount->text(), QStringLiteral("Событий: 0"));
    EXPECT_EQ(form->ListView->rowCount(), 0);
    EXPECT_EQ(form->RequestCount(), 0);
    EXPECT_EQ(plc->State()->PendingEventCount(), 0);
    form->CheckBoxAuto->setChecked(true);
    form->BitBtnRenew->click();
    QMetaObject::invokeMethod(form->Timer1, "timeout", Qt::DirectConnection);
    EXPECT_EQ(form->RequestCount(), 0);
    EXPECT_TRUE(form->StatusPanels[0]->text().isEmpty());
    EXPECT_TRUE(dialogs.calls.empty());

    // The scheme goes: the error box, an empty list, no request, and the
    // count text stays.
    ASSERT_TRUE(QFile::remove(plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt")));
    form->pmReload->trigger();
    const auto errors = dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, QStringLiteral("Не найден файл \"scheme.fbdtxt\" !\nВыполните компиляцию схемы !"));
    EXPECT_EQ(errors[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(form->LabelEventCount->text(), QStringLiteral("Событий: 0"));
    EXPECT_EQ(form->RequestCount(), 0);

    // Made later, F5 fills the list and asks; the auto switch asks every
    // tick. A request counts when its states come back.
    WriteScheme(plc, SchemeOfEvents(3));
    form->pmReload->trigger();
    EXPECT_EQ(form->ListView->rowCount(), 3);
    EXPECT_EQ(plc->State()->PendingEventCount(), 3);
    EXPECT_TRUE(form->StatusPanels[0]->text().isEmpty());
    Deliver(plc, true, TFbdEventBits{});
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
    plc->State()->TakeEventCount();
    QMetaObject::invokeMethod(form->Timer1, "timeout", Qt::DirectConnection);
    EXPECT_EQ(plc->State()->PendingEventCount(), 3);
    Deliver(plc, true, TFbdEventBits{});
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 2"));
    plc->State()->TakeEventCount();
    form->CheckBoxAuto->setChecked(false);
    QMetaObject::invokeMethod(form->Timer1, "timeout", Qt::DirectConnection);
    EXPECT_EQ(plc->State()->PendingEventCount(), 0);
    EXPECT_EQ(form->RequestCount(), 2);

    // A press on the status bar resets the counter.
    kortest::SendMouse(form->StatusBar1, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновлений: 0"));
    form->BitBtnRenew->click();
    Deliver(plc, true, TFbdEventBits{});
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Обновление 1"));
}

TEST_F(FormFbdEvents_, ControllerWithoutFolderHasNoScheme)
{
    TPlc *plc = m_map->Frame()->Plcs()->FindOrAddByIp(QStringLiteral("127.0.0.64"));
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_root.path()));
    ASSERT_TRUE(kortest::WriteAll(QStringLiteral("scheme.fbdtxt"), SchemeOfEvents(2)));
    TFakeDialogs dialogs;
    QPointer<TFormFbdEvents> form = OpenFbdEvents(nullptr, plc);
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(form->ListView->rowCount(), 0);
    EXPECT_EQ(dialogs.CallsOf(TFakeDialogs::TKind::MessageError).size(), 1u);
    EXPECT_EQ(plc->State()->PendingEventCount(), 0);
}

TEST_F(FormFbdEvents_, ClosingOrLosingTheControllerClearsTheLink)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.65"), QStringLiteral("plc"));
    WriteScheme(plc, SchemeOfEvents(2));
    QPointer<TFormFbdEvents> form = OpenFbdEvents(nullptr, plc);
    form->ListView->setColumnWidth(TFormFbdEvents::colText, 222);
    form->close();
    EXPECT_EQ(plc->FbdEventsWindow(), nullptr);
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FBD_EVENTS"), QStringLiteral("L_col4"), 0), 222);
    FlushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(FormFbdEventsList->Count(), 0);

    // The widths come back on the next window.
    form = OpenFbdEvents(nullptr, plc);
    EXPECT_EQ(form->ListView->columnWidth(TFormFbdEvents::colText), 222);
    // A controller taken off its map (the undo stack holds it) gets no
    // results; the window stays usable and still asks, but nothing comes
    // back to count.
    const quint64 id = plc->State()->Id();
    std::unique_ptr<TPlc> held = m_map->Frame()->Plcs()->Remove(plc);
    ASSERT_TRUE(held);
    Deliver(held.get(), true, TFbdEventBits{});
    m_results.OnPlcPolled(id, false, {});
    EXPECT_TRUE(form->StatusPanels[1]->text().isEmpty());
    EXPECT_EQ(form->ListView->item(0, TFormFbdEvents::colState)->text(), QString());
    held->State()->TakeEventCount();
    form->BitBtnRenew->click();
    EXPECT_EQ(held->State()->PendingEventCount(), 2);
    EXPECT_EQ(form->RequestCount(), 0);
    // Its end closes the window first, which lets go of it.
    held.reset();
    EXPECT_TRUE(form.isNull() || form->Plc() == nullptr);
    m_results.OnCoilsRead(id, true);
    FlushDeletes();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(FormFbdEventsList->Count(), 0);
}

TEST_F(FormFbdEvents_, ListReopensOnlyControllersStillOnAMap)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.66"), QStringLiteral("plc"));
    WriteScheme(plc, SchemeOfEvents(4));
    TFastIni &ini = *ParamsIni();
    ini.WriteString(QStringLiteral("FBD_EVENTS_FORM_0"), QStringLiteral("Ip"), QStringLiteral("127.0.0.99"));
    ini.WriteString(QStringLiteral("FBD_EVENTS_FORM_1"), QStringLiteral("Ip"), QStringLiteral("127.0.0.66"));
    ini.WriteBool(QStringLiteral("FBD_EVENTS_FORM_1"), QStringLiteral("Auto"), true);
    ini.WriteInteger(QStringLiteral("FBD_EVENTS_FORM_1"), QStringLiteral("Width"), 700);
    ini.WriteInteger(QStringLiteral("FBD_EVENTS_FORM_1"), QStringLiteral("Height"), 300);

    FormFbdEventsList->LoadFromIni(ini, nullptr);
    ASSERT_EQ(FormFbdEventsList->Count(), 1);
    TFormFbdEvents *form = FormFbdEventsList->Get(0);
    EXPECT_EQ(form->Plc(), plc);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->CheckBoxAuto->isChecked());
    EXPECT_EQ(form->size(), QSize(700, 300));
    EXPECT_EQ(form->ListView->rowCount(), 4);
    EXPECT_EQ(plc->State()->PendingEventCount(), 4);
    EXPECT_EQ(form->RequestCount(), 0) << "counted when the states come";

    // Restoring again reuses the open window.
    FormFbdEventsList->LoadFromIni(ini, nullptr);
    EXPECT_EQ(FormFbdEventsList->Count(), 1);
    EXPECT_EQ(FormFbdEventsList->Get(0), form);

    FormFbdEventsList->SaveToIni(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("FBD_EVENTS_FORM_0"), QStringLiteral("Ip"), QString()),
              QStringLiteral("127.0.0.66"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("FBD_EVENTS_FORM_0"), QStringLiteral("Auto"), false));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("FBD_EVENTS_FORM_1")));
}

TEST_F(FormFbdEvents_, MapPageCommandsOpenTheWindowsOnceInstalled)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.0.67"), QStringLiteral("plc"));
    ASSERT_TRUE(QFile::copy(DataPath("demo/scheme.fbdtxt"), plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt")));
    TFrameMap *frame = m_map->Frame();
    frame->PopupComponent = dynamic_cast<QWidget *>(plc->Icon());
    Q_EMIT frame->PopupMenuPlc->aboutToShow();
    EXPECT_TRUE(frame->pmFbdEvents->isEnabled());
    EXPECT_TRUE(frame->pmFbdNetVars->isEnabled());

    TFakeDialogs dialogs;
    frame->pmFbdEvents->trigger();
    frame->pmFbdEvents->trigger();
    ASSERT_EQ(FormFbdEventsList->Count(), 1);
    EXPECT_EQ(plc->FbdEventsWindow(), FormFbdEventsList->Get(0));
    EXPECT_EQ(plc->State()->PendingEventCount(), 6);

    // The command brings the open window back from the task bar, as large
    // as it was before.
    TFormFbdEvents *events = FormFbdEventsList->Get(0);
    for (const Qt::WindowStates state : {Qt::WindowStates(Qt::WindowMinimized), Qt::WindowMaximized | Qt::WindowMinimized}) {
        events->setWindowState(state);
        frame->pmFbdEvents->trigger();
        // As the window system answers it, before the next command.
        QCoreApplication::processEvents();
        EXPECT_EQ(FormFbdEventsList->Get(0), events);
        EXPECT_TRUE(events->isVisible());
        EXPECT_FALSE(events->isMinimized());
        EXPECT_EQ(events->isMaximized(), state.testFlag(Qt::WindowMaximized));
    }
    EXPECT_EQ(FormFbdEventsList->Count(), 1);

    frame->pmFbdNetVars->trigger();
    frame->pmFbdNetVars->trigger();
    int netVarWindows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *netVars = qobject_cast<TFormFbdNetVars *>(w); netVars && netVars->isVisible()) {
            ++netVarWindows;
            EXPECT_EQ(netVars->ListView->rowCount(), 3);
            netVars->close();
        }
    EXPECT_EQ(netVarWindows, 2);
    EXPECT_TRUE(dialogs.calls.empty());

    UninstallFbdNetVarsWindows();
    CloseAllAndFreeFbdEventsWindows();
    Q_EMIT frame->PopupMenuPlc->aboutToShow();
    EXPECT_FALSE(frame->pmFbdEvents->isEnabled());
    EXPECT_FALSE(frame->pmFbdNetVars->isEnabled());
    EXPECT_EQ(plc->FbdEventsWindow(), nullptr);
}
