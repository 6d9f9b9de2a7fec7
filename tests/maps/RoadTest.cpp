// The user's whole road, end to end: the main window on a project whose one
// map holds three simulated controllers (FBD, KOR and Z-urirez), its map
// thread talking to them on loopback and the results routed as in the
// program. A controller window is opened from the map page's controller
// menu, a value is carried from it to the map by the value drag (a double
// click on its row, the pointer moved over the map, a left click there), and
// the new box follows the simulator over two polls. A map button made from
// the FBD window writes a set point when pressed on the map.
//
// Mouse events go where the window system would deliver them: to the widget
// that holds the mouse grab (the floating drag window, once it is up), else
// to the widget under the pointer. The pointer itself is the offscreen
// platform's, moved with QCursor::setPos. Only the drag's clock is the
// test's, so that the drop need not wait out the drag's first second.

#include "app/MainSetupFixture.h"

#include "charts/Formchartlist.h"
#include "common/MouseInput.h"
#include "maps/PlacedCheck.h"
#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Ufcscriptvars.h"
#include "params/Ufdrag.h"
#include "params/Ufselectvars.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "plcwin/Uffbd.h"
#include "params/Uffbdsetpoint.h"
#include "plcwin/Ufkorprop.h"
#include "shell/Formatmask.h"
#include "sim/SimCScript.h"
#include "sim/SimController.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

using kortest::TFakeDialogs;
using kortest::WaitUntil;

// Addresses no other test program listens on; the cases of this one, which
// CTest may run side by side, listen on ports of the kernel's choice.
const QString kFbdHost = QStringLiteral("127.0.40.1");
const QString kKorHost = QStringLiteral("127.0.40.2");
const QString kCScriptHost = QStringLiteral("127.0.40.3");
constexpr auto kWait = kortest::kEventTimeout;

// The FBD demo's control points (0x2000 + 2i) and set points (0x2800 + 2i).
constexpr quint16 kReturnTemperature = TSimController::kControlPointBase + 2;   // "Температура обратки"
constexpr quint16 kPressureMax = TSimController::kSetPointBase + 4;             // "Давление max"
// The KOR demo's air temperature, a float.
constexpr quint16 kKorAirTemperature = 0x1000;
// Where the Z-urirez demo keeps its temperature in tenths (main.map).
constexpr int kTemperatureTenths = 48;

QString Shown(double value)
{
    return FormatFloatMask(QStringLiteral("0.###"), value);
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A mouse event at a screen point, delivered as Qt routes the window
// system's: to the widget holding the mouse grab, else to under.
void Deliver(QWidget *under, QPoint global, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWidget *target = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : under;
    kortest::SendMouse(target, type, target->mapFromGlobal(global), button, buttons);
}

// The pointer moved to a screen point; the move reaches the window under it
// (or the grab) through the platform.
void MovePointer(QPoint global)
{
    QCursor::setPos(global);
    QCoreApplication::processEvents();
}

class Road : public kortest::TMainSetupFixture
{
protected:
    void SetUp() override
    {
        TMainSetupFixture::SetUp();
        // The window lists and commands the program's main() installs.
        RegisterWindowList(TWindowListKind::CScriptVars, &CScriptVarForms);
        InstallFbdWindows();
        InstallKorPropWindows();
        InstallChartWindows();
        TDragHooks hooks;
        hooks.TickCount = [this] { return m_tick; };
        SetDragHooks(hooks);

        // The FBD and KOR controllers share the map thread's one Modbus port:
        // the kernel's choice on the first address, free on the second, which
        // is this program's alone.
        m_fbd.LoadDemo();
        m_kor.LoadDemo();
        m_cscript.LoadDemo();
        ASSERT_TRUE(m_fbd.Start(kFbdHost, 0)) << m_fbd.LastError().toStdString();
        m_tcpPort = m_fbd.Port();
        ASSERT_TRUE(m_kor.Start(kKorHost, m_tcpPort)) << m_kor.LastError().toStdString();
        ASSERT_TRUE(m_cscript.Start(kCScriptHost, 0)) << m_cscript.LastError().toStdString();
        m_udpPort = m_cscript.Port();

        WriteProject();
        StartMainWindow();
    }

    // The main window as main() shows it, its map thread (again) with the
    // simulators' ports.
    void StartMainWindow()
    {
        Start();
        // The window installs its own thread setup as it is made.
        SetMapThreadSetup([tcpPort = m_tcpPort, udpPort = m_udpPort](TMapThread &thread) {
            thread.SetModbusPort(tcpPort);
            thread.SetUdpPort(udpPort);
            thread.SetCycleTime(50);
            // A sanitized build under a full test run can answer seconds after a
            // controller's 20 ms; this test is not about the answer time.
            thread.SetAnswerTimeout(2000);
            thread.SetUdpTimeout(200);
            if (FormKorPlcMain)
                FormKorPlcMain->WorkerResults->Connect(&thread);
        });
        // The boxes are asked for their values by the main window's refresh;
        // a tenth of its second keeps the test short.
        m_form->Timer1->setInterval(100);
        ASSERT_TRUE(m_form->FormShow());
        m_form->show();
        ASSERT_EQ(MapsList.Count(), 1);
        m_frame = MapsList.Get(0)->Frame();
        m_frame->RestartMapThread();
        m_fbdPlc = m_frame->Plcs()->FindByIp(kFbdHost);
        m_korPlc = m_frame->Plcs()->FindByIp(kKorHost);
        m_cscriptPlc = m_frame->Plcs()->FindByIp(kCScriptHost);
        ASSERT_TRUE(m_fbdPlc && m_korPlc && m_cscriptPlc);
    }

    void TearDown() override
    {
        CloseValueDrag();
        // The main window goes first: it saves and closes the window lists,
        // which are freed after it, as in main().
        Stop();
        CloseAllAndFreeChartWindows();
        CloseAllAndFreeKorPropWindows();
        CloseAllAndFreeFbdWindows();
        FreeCScriptVarForms(CScriptVarForms);
        RegisterWindowList(TWindowListKind::CScriptVars, nullptr);
        FlushDeletes();
        SetDragHooks({});
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
        m_fbd.Stop();
        m_kor.Stop();
        m_cscript.Stop();
        TMainSetupFixture::TearDown();
    }

    // Project "Plant": map "m" with the three controllers, their icons apart
    // from where values are dropped; the Z-urirez one has its folder "C" with
    // the main.map its editor would have written, and no watched variables
    // yet. The settings open the project at start.
    void WriteProject()
    {
        const QString dir = Projects() + QStringLiteral("Plant/");
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("m/C")));
        ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral("project.ini"),
                                      "[PROJECT]\r\nDisplayName=\r\nUser=\r\nCreated=10:00:00  01.02.2024\r\n"
                                      "Version=1.0\r\nDescription=\r\nPict=0\r\n[MAPS]\r\n0=m\r\n"));
        ASSERT_TRUE(kortest::WriteAll(
            dir + QStringLiteral("m/map.ini"),
            "[MAP]\r\nName=m\r\n"
            "[PLC0]\r\nName=F\r\nIP=" + kFbdHost.toLatin1() + "\r\nType=FBD\r\nActive=1\r\nX=20\r\nY=320\r\n"
            "[PLC1]\r\nName=K\r\nIP=" + kKorHost.toLatin1() + "\r\nType=KOR\r\nActive=1\r\nX=120\r\nY=320\r\n"
            "[PLC2]\r\nName=C\r\nIP=" + kCScriptHost.toLatin1() + "\r\nType=C\r\nDir=C\r\nActive=1\r\nX=220\r\nY=320\r\n"));
        ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral("m/C/main.map"), TSimCScriptController::MainMapText()));
        WriteSettings("ProjectName=Plant\r\n");
    }

    // The controller's menu on the map page, as a right click on its icon
    // shows it, and one of its commands.
    void MenuCommand(TPlc *plc, QAction *TFrameMap::*command)
    {
        m_frame->PopupComponent = dynamic_cast<QWidget *>(plc->Icon());
        emit m_frame->PopupMenuPlc->aboutToShow();
        QAction *action = m_frame->*command;
        ASSERT_TRUE(action->isVisible());
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    // A row of a controller window's list carried to the map page and
    // dropped at canvasPoint: the new box, null (with a failure) when none
    // came.
    TParameter *CarryToMap(QTreeWidget *list, QTreeWidgetItem *row, QPoint canvasPoint)
    {
        if (!row) {
            ADD_FAILURE() << "no such row";
            return nullptr;
        }
        QWidget *viewport = list->viewport();
        if (!viewport->isVisible()) {
            ADD_FAILURE() << "the list is not on the screen";
            return nullptr;
        }
        list->scrollToItem(row);
        const QPoint onRow = viewport->mapToGlobal(list->visualItemRect(row).center());
        MovePointer(onRow);
        Deliver(viewport, onRow, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        Deliver(viewport, onRow, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        Deliver(viewport, onRow, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
        TFormDrag *drag = FormDrag;
        if (!drag) {
            ADD_FAILURE() << "the double click started no drag";
            return nullptr;
        }
        EXPECT_EQ(QWidget::mouseGrabber(), drag) << "the floating window has the mouse";
        // The double click's own release: within the drag's first second,
        // no drop.
        Deliver(viewport, onRow, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        if (FormDrag != drag) {
            ADD_FAILURE() << "the double click's release ended the drag";
            return nullptr;
        }

        // Over the map; the floating window comes along.
        const QPoint onMap = m_frame->Canvas->mapToGlobal(canvasPoint);
        EXPECT_TRUE(m_form->frameGeometry().contains(onMap));
        MovePointer(onMap);
        EXPECT_TRUE(WaitUntil([&] { return FormDrag && FormDrag->geometry().contains(onMap); }))
            << "the floating window stays at the pointer";

        // A left click there, past the first second.
        const int boxes = m_frame->Params()->Count();
        m_tick += 1500;
        Deliver(m_frame->Canvas, onMap, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        Deliver(m_frame->Canvas, onMap, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(FormDrag, nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the mouse is free again";
        FlushDeletes();
        if (m_frame->Params()->Count() != boxes + 1) {
            ADD_FAILURE() << "the drop made " << m_frame->Params()->Count() - boxes << " boxes";
            return nullptr;
        }
        TParameter *box = m_frame->Params()->Get(boxes);
        EXPECT_LE((box->pos() - canvasPoint).manhattanLength(), 60)
            << "the box lies where it was dropped: " << box->x() << "," << box->y();
        return box;
    }

    // The box shows first; then, once change has run on the simulator, a
    // later poll shows second.
    void ExpectFollows(const TParameter *box, const QString &first, const std::function<void()> &change,
                       const QString &second)
    {
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return box->ValueText() == first; }))
            << box->ValueText().toStdString() << " instead of " << first.toStdString();
        change();
        EXPECT_TRUE(WaitUntil([&] { return box->ValueText() == second; }))
            << box->ValueText().toStdString() << " instead of " << second.toStdString();
    }

    std::vector<TFakeDialogs::TCall> MessageBoxes() const
    {
        std::vector<TFakeDialogs::TCall> boxes;
        for (const auto &call : m_dialogs.calls)
            if (call.kind == TFakeDialogs::TKind::MessageOk || call.kind == TFakeDialogs::TKind::MessageError)
                boxes.push_back(call);
        return boxes;
    }

    TFormFbd *OpenFbdWindow()
    {
        MenuCommand(m_fbdPlc, &TFrameMap::pmFbdWp);
        auto *window = qobject_cast<TFormFbd *>(m_fbdPlc->FbdWindow());
        if (!window)
            return nullptr;
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(WaitUntil(
            [&] {
                return window->ListViewWP->topLevelItemCount() == 4 && window->ListViewSP->topLevelItemCount() == 3
                       && !window->ListViewWP->topLevelItem(3)->text(2).isEmpty() && window->IsSetPointValueKnown(2);
            }));
        return window;
    }

    TSimController m_fbd{TSimKind::Fbd};
    TSimController m_kor{TSimKind::Kor};
    TSimCScriptController m_cscript;
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
    TFrameMap *m_frame = nullptr;
    TPlc *m_fbdPlc = nullptr;
    TPlc *m_korPlc = nullptr;
    TPlc *m_cscriptPlc = nullptr;
    // The drag's clock.
    quint32 m_tick = 5000;
};

TEST_F(Road, FbdControlPointCarriedToTheMapFollowsTheController)
{
    TFormFbd *window = OpenFbdWindow();
    ASSERT_NE(window, nullptr);
    // The second row: a box that read another control point would show 65.4.
    QTreeWidgetItem *row = window->ListViewWP->topLevelItem(1);
    ASSERT_EQ(row->text(1), QStringLiteral("Температура обратки"));
    TParameter *box = CarryToMap(window->ListViewWP, row, QPoint(300, 120));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsControlPoint());
    EXPECT_EQ(box->Data().WpIndex, 1);
    EXPECT_TRUE(box->Description().contains(QStringLiteral("Температура обратки")));
    ExpectFollows(box, Shown(double(48.1f)), [this] { m_fbd.SetFloat(kReturnTemperature, -3.5f); }, Shown(-3.5));
}

TEST_F(Road, KorChannelCarriedToTheMapFollowsTheController)
{
    MenuCommand(m_korPlc, &TFrameMap::pmLmsProperties);
    auto *window = qobject_cast<TFormKorProp *>(m_korPlc->KorPropWindow());
    ASSERT_NE(window, nullptr);
    QTreeWidget *list = window->ListViewVal;
    QTreeWidgetItem *row = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (int r = 0; r < list->topLevelItemCount() && !row; ++r)
                if (list->topLevelItem(r)->text(TFormKorProp::kColumnName) == QStringLiteral("Температура воздуха"))
                    row = list->topLevelItem(r);
            return row && !row->text(TFormKorProp::kColumnValue).isEmpty();
        }));
    TParameter *box = CarryToMap(list, row, QPoint(300, 160));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsLmrItem());
    EXPECT_EQ(box->Hdr(), QStringLiteral("Температура воздуха"));
    ExpectFollows(box, Shown(23.75), [this] { m_kor.SetFloat(kKorAirTemperature, 19.5f); }, Shown(19.5));
}

TEST_F(Road, ZUrirezVariableCarriedToTheMapFollowsTheController)
{
    // No variable is watched yet: the menu command asks for them first.
    int selections = 0;
    kortest::WhenModal([&selections](QWidget *) {
        ++selections;
        ASSERT_NE(FormSelectVars, nullptr);
        for (int line = 0; line < FormSelectVars->Catalogue.Count(); ++line) {
            const QString name = FormSelectVars->Catalogue.Get(line)->Name;
            if (name == QStringLiteral("pressure_x10") || name == QStringLiteral("temperature_x10"))
                FormSelectVars->SetMarked(line, true);
        }
        FormSelectVars->ButtonOk->click();
    });
    MenuCommand(m_cscriptPlc, &TFrameMap::pmVars);
    EXPECT_EQ(selections, 1);
    auto *window = qobject_cast<TFormCScriptVars *>(m_cscriptPlc->CScriptVarsWindow());
    ASSERT_NE(window, nullptr);
    QTreeWidget *list = window->ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QTreeWidgetItem *row = list->topLevelItem(0);
    ASSERT_EQ(row->text(0), QStringLiteral("temperature_x10"));
    ASSERT_TRUE(WaitUntil([&] { return window->ValueText(0) == QStringLiteral("235"); }))
        << window->ValueText(0).toStdString();

    TParameter *box = CarryToMap(list, row, QPoint(300, 200));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsCScriptVar());
    EXPECT_EQ(box->Hdr(), QStringLiteral("temperature_x10"));
    EXPECT_EQ(box->Data().CScriptVar.Adr, kTemperatureTenths);
    // A short int: below zero it must not read as a large unsigned number.
    ExpectFollows(
        box, QStringLiteral("235"),
        [this] { m_cscript.SetMemory(kTemperatureTenths, QByteArrayView("\xCC\xFF", 2)); }, QStringLiteral("-52"));
}

// The FBD window's "create button" command on a set point, with the value
// typed into its dialog; the button pressed on the map writes it, and a box
// of the same set point on the map shows it from the next poll on.
TEST_F(Road, MapButtonWritesASetPointThatTheMapReadsBack)
{
    TFormFbd *window = OpenFbdWindow();
    ASSERT_NE(window, nullptr);
    window->PageControl1->setCurrentWidget(window->TabSheet1);   // " Точки регулирования "
    QTreeWidgetItem *row = window->ListViewSP->topLevelItem(2);
    ASSERT_EQ(row->text(1), QStringLiteral("Давление max"));
    TParameter *box = CarryToMap(window->ListViewSP, row, QPoint(300, 240));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsSetPoint());
    ASSERT_TRUE(WaitUntil([&] { return box->ValueText() == Shown(4.5); })) << box->ValueText().toStdString();

    // The row chosen (again, as the right click that opens its menu does).
    row = window->ListViewSP->topLevelItem(2);
    window->ListViewSP->setCurrentItem(row);
    row->setSelected(true);
    const int buttons = m_frame->Buttons()->Count();
    kortest::WhenModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFormFbdSetPoint *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->Edit1->setText(QStringLiteral("3,25"));
        ASSERT_TRUE(dialog->Button1->isEnabled());
        dialog->Button1->click();
    });
    window->pmCreateButtonClick();
    ASSERT_EQ(m_frame->Buttons()->Count(), buttons + 1);
    TMapSpeedButton *button = m_frame->Buttons()->Get(buttons)->SpeedButton();
    EXPECT_FLOAT_EQ(m_fbd.Float(kPressureMax), 4.5f) << "making the button writes nothing";

    // Pressed where it lies on the map: nothing else covers it.
    const QPoint centre = button->geometry().center();
    ASSERT_EQ(m_frame->Canvas->childAt(centre), button);
    const QPoint global = m_frame->Canvas->mapToGlobal(centre);
    MovePointer(global);
    Deliver(button, global, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    Deliver(button, global, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);

    ASSERT_TRUE(WaitUntil([&] { return !MessageBoxes().empty(); }));
    const auto messages = MessageBoxes();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, TFakeDialogs::TKind::MessageOk) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Значение точки регулирования \"Давление max\" успешно")))
        << messages[0].text.toStdString();
    EXPECT_FLOAT_EQ(m_fbd.Float(kPressureMax), 3.25f);
    EXPECT_EQ(m_fbd.RequestCount(16), 1u) << "one write, once";
    EXPECT_TRUE(WaitUntil([&] { return box->ValueText() == Shown(3.25); })) << box->ValueText().toStdString();
}

// "Добавить параметр на карту ..." of the FBD and KOR windows, twice each
// in a row: every new box lands where the user sees it, on no other box and
// on no controller's icon.
TEST_F(Road, BoxesAddedFromControllerWindowsAreSeenApart)
{
    TFormFbd *fbd = OpenFbdWindow();
    ASSERT_NE(fbd, nullptr);
    QTreeWidgetItem *point = fbd->ListViewWP->topLevelItem(1);
    fbd->ListViewWP->setCurrentItem(point);
    point->setSelected(true);
    const int before = m_frame->Params()->Count();
    fbd->pmAddWpParameterClick();
    fbd->pmAddWpParameterClick();

    MenuCommand(m_korPlc, &TFrameMap::pmLmsProperties);
    auto *kor = qobject_cast<TFormKorProp *>(m_korPlc->KorPropWindow());
    ASSERT_NE(kor, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return kor->ListViewVal->topLevelItemCount() > 0; }));
    QTreeWidgetItem *channel = kor->ListViewVal->topLevelItem(0);
    kor->ListViewVal->setCurrentItem(channel);
    channel->setSelected(true);
    kor->pmAddParameterClick();
    kor->pmAddParameterClick();

    ASSERT_EQ(m_frame->Params()->Count(), before + 4);
    std::vector<const QWidget *> boxes;
    for (int i = before; i < before + 4; ++i)
        boxes.push_back(m_frame->Params()->Get(i));
    EXPECT_TRUE(kortest::SeenAndApart(*m_frame, boxes));
}

// The FBD window's button command on a set point, twice in a row: both
// buttons are seen on the map, neither on the other.
TEST_F(Road, SetPointButtonsMadeFromTheFbdWindowAreSeenApart)
{
    TFormFbd *window = OpenFbdWindow();
    ASSERT_NE(window, nullptr);
    window->PageControl1->setCurrentWidget(window->TabSheet1);   // " Точки регулирования "
    QTreeWidgetItem *row = window->ListViewSP->topLevelItem(2);
    window->ListViewSP->setCurrentItem(row);
    row->setSelected(true);
    const int before = m_frame->Buttons()->Count();
    for (const char *value : {"3,25", "4"}) {
        kortest::WhenModal([value](QWidget *modal) {
            auto *dialog = qobject_cast<TFormFbdSetPoint *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->Edit1->setText(QString::fromLatin1(value));
            dialog->Button1->click();
        });
        window->pmCreateButtonClick();
    }
    ASSERT_EQ(m_frame->Buttons()->Count(), before + 2);
    EXPECT_TRUE(kortest::SeenAndApart(
        *m_frame, {m_frame->Buttons()->Get(before)->Control(), m_frame->Buttons()->Get(before + 1)->Control()}));
}

} // namespace
