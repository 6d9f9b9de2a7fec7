// The user table window: its list and curve, the point commands, the point
// dialog, export and import, and OK against a simulated FBD controller on
// loopback (the table read and written through the map thread of the
// controller's map).

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "params/Ufusertable.h"
#include "params/Usertable.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/Settings.h"
#include "sim/SimController.h"

#include <QAction>
#include <QChart>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using kortest::TFakeDialogs;
using kortest::WaitUntil;
using kortest::WhenModal;
using namespace std::chrono_literals;

// The guard is registered once at static initialisation; the variable exists only for the effect
// of that call.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

using TPoints = std::vector<std::pair<int, int>>; // (T, R)

// Points are stored in the given order through the casts to the table's field types, so the list
// is not sorted. Callers pass at most 32 points, the size of the full table used below.
TUserTable Table(const TPoints &points, std::uint16_t header = 32)
{
    TUserTable t;
    t.Header = header;
    for (const auto &[temperature, resistance] : points) {
        t.T[t.Count] = std::int16_t(temperature);
        t.R[t.Count] = std::uint16_t(resistance);
        ++t.Count;
    }
    return t;
}

// Only the first UsedCount() entries are read back.
TPoints PointsOf(const TUserTable &t)
{
    TPoints out;
    for (int i = 0; i < t.UsedCount(); ++i)
        out.emplace_back(t.T[size_t(i)], t.R[size_t(i)]);
    return out;
}

// The list as shown, row by row.
std::vector<QStringList> ListRows(const TFormUserTable &form)
{
    // Only the three shown columns, number, T and R, are read as text.
    std::vector<QStringList> out;
    for (int row = 0; row < form.ListView->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 3; ++column)
            cells << form.ListView->item(row, column)->text();
        out.push_back(cells);
    }
    return out;
}

// sendEvent delivers the press synchronously, so the list's key handler has finished on return. No
// release event is sent.
void PressKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Windows freed with deleteLater are destroyed only by the DeferredDelete pass, and QPointer
// checks need that pass to see them gone.
void Flush()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the table window the way the main window does after a read.
class TTableOpener : public TPlcFormOpener
{
public:
    // Only OpenUserTable acts: it opens the window over the given owner, as the main window does
    // when worker results deliver a read table. Every other result is ignored.
    explicit TTableOpener(QWidget *owner) : m_owner(owner) {}
    void OpenFbdVersion(TPlc *, const TFbdProjectInfo &) override {}
    void OpenNtpSettings(TPlc *, const TNtpSettings &) override {}
    void OpenUserTable(TPlc *plc, const TUserTable &table) override { OpenUserTableWindow(m_owner, *plc, table); }
    void OpenSensorFilter(TPlc *, const TSensorFilter &) override {}

private:
    QWidget *m_owner;
};

class UserTableWindow : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        ASSERT_TRUE(OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini")));
        m_map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        m_plc = m_map->Plcs()->FindOrAddByIp(QStringLiteral("127.0.0.81"));
        m_plc->SetName(QStringLiteral("Котёл"));
        m_plc->SetType(ptFbd);
    }

    void TearDown() override
    {
        // The window is deleted and flushed before the maps are cleared. The map thread setup is
        // reset so that a later test does not install this fixture's simulator port or results.
        delete FormUserTable;
        Flush();
        MapsList.Clear();
        SetMapThreadSetup({});
        CloseParamsIni();
        TMapsFixture::TearDown();
    }

    TFormUserTable *Open(const TPoints &points)
    {
        return OpenUserTableWindow(&m_tabs, *m_plc, Table(points));
    }

    // The simulator answers for the controller, and the map thread runs.
    bool StartSim()
    {
        // Port 0 leaves the choice of port to the simulator; the chosen port is read back and
        // given to the map thread.
        if (!m_sim.Start(m_plc->Ip(), 0))
            return false;
        const quint16 port = m_sim.Port();
        // The worker results find the controller through the maps list, open the window through
        // m_opener, and own their message dialogs with m_tabs.
        m_results.SetPlcFinder(&MapsList);
        m_results.SetFormOpener(&m_opener);
        m_results.SetDialogOwner(&m_tabs);
        // The setup is installed before AddPlcSession, so the map thread that serves the session
        // gets the simulator's port, a 100 ms cycle and the results connection.
        SetMapThreadSetup([this, port](TMapThread &thread) {
            thread.SetModbusPort(port);
            thread.SetCycleTime(100);
            // A sanitized build under a full test run can answer seconds after a
            // controller's 20 ms; these tests are not about the answer time.
            thread.SetAnswerTimeout(2000);
            m_results.Connect(&thread);
        });
        m_map->Frame()->AddPlcSession(m_plc);
        return WaitUntil([&] { return m_plc->Reachable(); }, 3000ms);
    }

    // The controller's menu command: read, then the window opens.
    TFormUserTable *ReadTable()
    {
        // The read is queued on the map thread. The window appears only after the answer reaches
        // the worker results and the opener, so the call polls for it.
        m_map->Frame()->Thread()->Tasks().AddReadUserTable(m_plc->State());
        EXPECT_TRUE(WaitUntil([] { return FormUserTable != nullptr; }));
        return FormUserTable;
    }

    // This is the block the simulator answers for a table read, so it also shows whatever a write
    // has stored.
    QByteArray SimTable() const { return m_sim.UserBlock(TSimController::kCmdReadUserTable); }

    TMapItem *m_map = nullptr;
    TPlc *m_plc = nullptr;
    TFakeDialogs m_dialogs;
    TSimController m_sim{TSimKind::Fbd};
    TWorkerResults m_results;
    TTableOpener m_opener{&m_tabs};
};

// The list keeps the table's own order, while the curve is sorted by temperature: (30,300),
// (10,100), (20,250) plots as 10, 20, 30. No row is selected at first.
TEST_F(UserTableWindow, ShowsTheCopyAsListAndAscendingCurve)
{
    TFormUserTable *form = Open({{30, 300}, {10, 100}, {20, 250}});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Таблица пользователя FBD: 127.0.0.81"));
    // "пп", "С" and "ом" are Cyrillic letters.
    const QString headers[] = {QString::fromUtf8("N\xD0\xBF\xD0\xBF"), QString::fromUtf8("T [\xC2\xB0\xD0\xA1]"),
                               QString::fromUtf8("R (\xD0\xBE\xD0\xBC)")};
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(form->ListView->horizontalHeaderItem(column)->text(), headers[column]);
    // Rows are numbered from 1.
    EXPECT_EQ(ListRows(*form), (std::vector<QStringList>{{"1", "30", "300"}, {"2", "10", "100"}, {"3", "20", "250"}}));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Точек в таблице: 3"));
    EXPECT_EQ(form->Series1->points(), (QList<QPointF>{{10, 100}, {20, 250}, {30, 300}}));
    EXPECT_EQ(form->Series1->pen().color(), QColor(Qt::red));
    EXPECT_EQ(form->Series1->pen().width(), 2);
    EXPECT_EQ(form->SelectedRow(), -1);
}

TEST_F(UserTableWindow, InsertAndDeleteActOnTheSelectedRow)
{
    TPoints full;
    for (int i = 0; i < 32; ++i)
        full.emplace_back(i, 100 + i);
    // A full table of 32 points with an insert after row 4 gets the midpoint of rows 4 and 5 after
    // row 4, and the last point, (31,131), drops out.
    TPoints fullAfterInsert(full.begin(), full.begin() + 5);
    fullAfterInsert.emplace_back(4, 104); // (4 + 5) / 2 and (104 + 105) / 2
    fullAfterInsert.insert(fullAfterInsert.end(), full.begin() + 5, full.begin() + 31);

    // Insert after row k adds the midpoint of rows k and k+1, with integer division rounding
    // toward zero: (-5 + -10) / 2 = -7 and (65535 + 65534) / 2 = 65534. After the last row it
    // appends T + 10 and R + 10, clamped to 32767 and 65535: (32760, 65530) gives (32767, 65535).
    // Each case opens a fresh window, which replaces the previous one.
    const struct
    {
        const char *name;
        TPoints start;
        int row;
        int key;
        TPoints want;
    } kCases[] = {
        {"insert after the first", {{10, 100}, {20, 200}, {30, 300}}, 0, Qt::Key_Insert,
         {{10, 100}, {15, 150}, {20, 200}, {30, 300}}},
        {"append after the last", {{10, 100}, {15, 150}, {20, 200}, {30, 300}}, 3, Qt::Key_Insert,
         {{10, 100}, {15, 150}, {20, 200}, {30, 300}, {40, 310}}},
        {"midpoints round toward zero", {{-5, 65535}, {-10, 65534}}, 0, Qt::Key_Insert,
         {{-5, 65535}, {-7, 65534}, {-10, 65534}}},
        {"appended point stops at the field limits", {{32760, 65530}}, 0, Qt::Key_Insert,
         {{32760, 65530}, {32767, 65535}}},
        {"full table drops its last point", full, 4, Qt::Key_Insert, fullAfterInsert},
        {"full table: nothing after the last", full, 31, Qt::Key_Insert, full},
        {"no row selected", {{10, 100}}, -1, Qt::Key_Insert, {{10, 100}}},
        {"delete the middle", {{10, 100}, {20, 200}, {30, 300}}, 1, Qt::Key_Delete, {{10, 100}, {30, 300}}},
        {"delete the only point", {{10, 100}}, 0, Qt::Key_Delete, {}},
        {"delete without a row", {{10, 100}}, -1, Qt::Key_Delete, {{10, 100}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TFormUserTable *form = Open(c.start);
        // Row -1 clears the selection, which covers the "no row selected" and "delete without a
        // row" cases.
        form->SelectRow(c.row);
        PressKey(form->ListView, c.key);
        EXPECT_EQ(PointsOf(form->Table()), c.want);
        EXPECT_EQ(form->ListView->rowCount(), int(c.want.size()));
        EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Точек в таблице: ") + QString::number(c.want.size()));
        EXPECT_EQ(form->SelectedRow(), -1) << "the list loses its selection";
    }
    // An emptied table offers nothing to insert after.
    TFormUserTable *form = Open({{10, 100}});
    // Once the only point is deleted, selecting row 0 selects nothing, so the insert command has
    // no row to insert after and Count stays 0.
    form->SelectRow(0);
    form->pmDel->trigger();
    form->SelectRow(0);
    form->pmAdd->trigger();
    EXPECT_EQ(form->Table().Count, 0);
}

TEST_F(UserTableWindow, ClickOnTheCurveSelectsThePointsOwnRow)
{
    TFormUserTable *form = Open({{30, 300}, {10, 100}, {20, 200}});
    // The window is sized, and the test waits until the plot area is laid out before emitting the
    // click, because a click is matched against the plotted points.
    form->resize(800, 500);
    ASSERT_TRUE(WaitUntil([&] { return form->Chart1->plotArea().width() > 100; }));
    // The lowest temperature is the chart's first point but the table's
    // second row.
    Q_EMIT form->Series1->clicked(QPointF(10, 100));
    EXPECT_EQ(form->SelectedRow(), 1);
    // Deleting now removes (10,100), which shows that the selection points at the table row and
    // not at the chart index.
    form->pmDel->trigger();
    EXPECT_EQ(PointsOf(form->Table()), (TPoints{{30, 300}, {20, 200}}));

    // A click on the line far from every point selects nothing.
    Q_EMIT form->Series1->clicked(QPointF(25, 250));
    EXPECT_EQ(form->SelectedRow(), -1);
}

TEST_F(UserTableWindow, PointDialogKeepsItsFieldsInRange)
{
    TFormUserTable *form = Open({{10, 100}, {20, 65535}, {30, 0}});
    const struct
    {
        const char *name;
        int row;
        std::function<void(TFormEditUT &)> edit;
        bool ok;
        std::pair<int, int> want;
    } kCases[] = {
        {"typed beyond the field", 0, [](TFormEditUT &d) { d.EditR->setText(QStringLiteral("70000")); }, true, {10, 65535}},
        {"temperature and resistance", 0,
         [](TFormEditUT &d) {
             d.UpDownT->setValue(-273);
             d.EditR->setText(QStringLiteral(" 1234 "));
         },
         true, {-273, 1234}},
        {"up at the top stays", 1, [](TFormEditUT &d) { d.UpDownRUp->click(); }, true, {20, 65535}},
        {"down at zero stays", 2, [](TFormEditUT &d) { d.UpDownRDown->click(); }, true, {30, 0}},
        {"negative typed", 2, [](TFormEditUT &d) { d.EditR->setText(QStringLiteral("-5")); }, true, {30, 0}},
        {"cancelled", 1, [](TFormEditUT &d) { d.EditR->setText(QStringLiteral("5")); }, false, {20, 65535}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        // While modal, the dialog is reachable through FormEditUT and starts out with the selected
        // row's T and R. The global is null again once the dialog closes.
        WhenModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFormEditUT *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(FormEditUT, dialog);
            EXPECT_EQ(dialog->UpDownT->value(), form->Table().T[size_t(c.row)]);
            EXPECT_EQ(dialog->EditR->text(), QString::number(form->Table().R[size_t(c.row)]));
            c.edit(*dialog);
            shown = true;
            (c.ok ? dialog->ButtonOk : dialog->ButtonCancel)->click();
        });
        form->SelectRow(c.row);
        // Space on the list opens the point dialog for the selected row.
        PressKey(form->ListView, Qt::Key_Space);
        EXPECT_TRUE(shown);
        EXPECT_EQ(FormEditUT, nullptr);
        EXPECT_EQ(form->Table().T[size_t(c.row)], c.want.first);
        EXPECT_EQ(form->Table().R[size_t(c.row)], c.want.second);
    }

    // An arrow reads what is typed; a resistance that is no number cannot
    // be confirmed.
    TFormEditUT dialog(nullptr);
    // The up arrow reads the typed text, 41, so it gives 42.
    dialog.EditR->setText(QStringLiteral("41"));
    dialog.UpDownRUp->click();
    EXPECT_EQ(dialog.EditR->text(), QStringLiteral("42"));
    // Text that is not a number disables OK. The down arrow then counts it as 0 and stays at 0,
    // which makes the text valid again.
    dialog.EditR->setText(QStringLiteral("abc"));
    EXPECT_FALSE(dialog.ButtonOk->isEnabled());
    dialog.UpDownRDown->click();
    EXPECT_EQ(dialog.EditR->text(), QStringLiteral("0")) << "no number counts as 0";
    EXPECT_TRUE(dialog.ButtonOk->isEnabled());
}

TEST_F(UserTableWindow, ExportAndImportThroughFiles)
{
    TFormUserTable *form = Open({{-5, 7}, {40, 310}});
    const QString path = GetProjectDir() + QStringLiteral("table.ini");
    // Each queued answer is used by one file dialog. With the queue empty, a dialog acts as
    // cancelled, and the two triggers further down rely on that.
    m_dialogs.saveFileAnswers.push_back(path);
    form->mExport->trigger();
    EXPECT_EQ(kortest::ReadAll(path),
              QByteArray("[USERTABLE]\r\nCount=2\r\n[DATA0]\r\nT=-5\r\nR=7\r\n[DATA1]\r\nT=40\r\nR=310\r\n"));

    // A bad file changes nothing and says why.
    const QString bad = GetProjectDir() + QStringLiteral("bad.ini");
    // R=70000 does not fit the unsigned 16-bit field, so the import is refused with one error
    // message and the table is left unchanged.
    ASSERT_TRUE(kortest::WriteAll(bad, "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nT=1\r\nR=70000\r\n"));
    m_dialogs.fileAnswers.push_back(bad);
    form->mImport->trigger();
    EXPECT_EQ(PointsOf(form->Table()), (TPoints{{-5, 7}, {40, 310}}));
    ASSERT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError)[0].caption, QStringLiteral("Ошибка"));

    // Cancelled dialogs change nothing.
    form->mImport->trigger();
    form->mExport->trigger();
    EXPECT_EQ(PointsOf(form->Table()), (TPoints{{-5, 7}, {40, 310}}));

    // A valid file replaces the points and redraws the list, but the table keeps its Header of 32.
    ASSERT_TRUE(kortest::WriteAll(bad, "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nT=1\r\nR=2\r\n"));
    m_dialogs.fileAnswers.push_back(bad);
    form->mImport->trigger();
    EXPECT_EQ(PointsOf(form->Table()), (TPoints{{1, 2}}));
    EXPECT_EQ(form->Table().Header, 32);
    EXPECT_EQ(ListRows(*form), (std::vector<QStringList>{{"1", "1", "2"}}));
}

TEST_F(UserTableWindow, EscClosesAndANewReadReplacesTheWindow)
{
    // Opening again replaces the window; the first is freed only at the deferred-delete pass, so
    // Flush comes before the check.
    QPointer<TFormUserTable> first = Open({{1, 1}});
    QPointer<TFormUserTable> second = Open({{2, 2}});
    Flush();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(FormUserTable, second.data());
    PressKey(second->ListView, Qt::Key_Escape);
    Flush();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(FormUserTable, nullptr);
    // Closing with Esc frees the window and clears the global. The window's section is then
    // present in params.ini.
    EXPECT_TRUE(ParamsIni()->SectionExists(QStringLiteral("FormUserTable")));
}

TEST_F(UserTableWindow, NewReadWhileThePointDialogIsOpenFreesTheOldWindowAfterIt)
{
    QPointer<TFormUserTable> first = Open({{1, 1}});
    first->SelectRow(0);
    QPointer<TFormUserTable> second;
    // A new read arrives while the first window's point dialog is modal. The first window must
    // outlive its own dialog, and it is freed only after the dialog is confirmed and events are
    // flushed.
    WhenModal([&](QWidget *modal) {
        second = Open({{2, 2}});
        Flush();
        EXPECT_FALSE(first.isNull()) << "not freed under its own dialog";
        qobject_cast<TFormEditUT *>(modal)->ButtonOk->click();
    });
    first->pmChange->trigger();
    Flush();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(FormUserTable, second.data());
}

// --- against the simulator ------------------------------------------------------

TEST_F(UserTableWindow, OkWritesTheEditedTableToTheController)
{
    ASSERT_TRUE(StartSim()) << m_sim.LastError().toStdString();
    TUserTable start = Table({{0, 100}, {50, 120}, {100, 140}});
    // The trailer is set so the test can show that the write covers only the first kWriteSize
    // bytes of the kSize block.
    start.Trailer = 0x1234;
    const TUserTable::TBytes startBytes = start.Encode();
    m_sim.SetUserBlock(TSimController::kCmdReadUserTable,
                       QByteArrayView(reinterpret_cast<const char *>(startBytes.data()), TUserTable::kSize));

    // The table comes through the map thread's read task and the worker results, just as the menu
    // command brings it.
    TFormUserTable *form = ReadTable();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(PointsOf(form->Table()), PointsOf(start));
    form->SelectRow(1);
    form->pmDel->trigger();
    form->ButtonOk->click();
    Flush();
    EXPECT_EQ(FormUserTable, nullptr) << "the window closes at once";

    const TUserTable want = Table({{0, 100}, {100, 140}});
    const TUserTable::TBytes wantBytes = want.Encode();
    const QByteArray want132(reinterpret_cast<const char *>(wantBytes.data()), TUserTable::kWriteSize);
    // The write reaches the simulator asynchronously on the map thread, so the stored block is
    // polled for.
    ASSERT_TRUE(WaitUntil([&] { return SimTable().left(TUserTable::kWriteSize) == want132; }));
    // The bytes after the written part still hold the 0x1234 trailer exactly as read.
    EXPECT_EQ(SimTable().mid(TUserTable::kWriteSize), QByteArray("\x34\x12", 2)) << "the trailing word is not written";
    EXPECT_TRUE(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError).empty());
}

TEST_F(UserTableWindow, CancelAfterImportWritesNothing)
{
    ASSERT_TRUE(StartSim()) << m_sim.LastError().toStdString();
    const QByteArray before = SimTable();
    TFormUserTable *form = ReadTable();
    ASSERT_NE(form, nullptr);
    const QString path = GetProjectDir() + QStringLiteral("five.ini");
    QString error;
    // A five-point file is saved first so that the import changes the table.
    ASSERT_TRUE(SaveUserTableFile(path, Table({{-20, 900}, {0, 1000}, {20, 1080}, {40, 1150}, {60, 1230}}), error));
    m_dialogs.fileAnswers.push_back(path);
    form->mImport->trigger();
    ASSERT_EQ(form->Table().Count, 5);
    form->ButtonCancel->click();
    Flush();
    EXPECT_EQ(FormUserTable, nullptr);
    // Several cycles of the map thread.
    const auto start = std::chrono::steady_clock::now();
    WaitUntil([&] { return kortest::MsSince(start) > 400; }, 1000ms);
    EXPECT_EQ(SimTable(), before);
    EXPECT_EQ(m_map->Frame()->Thread()->Tasks().Count(), 0);
}

TEST_F(UserTableWindow, OkForAControllerNoLongerOnAMapWritesNothing)
{
    ASSERT_TRUE(StartSim()) << m_sim.LastError().toStdString();
    const QByteArray before = SimTable();
    TFormUserTable *form = ReadTable();
    ASSERT_NE(form, nullptr);
    // Remove hands back ownership, so the controller object still exists for the window while it
    // is no longer on any map. OK then gives one error naming the controller's IP, keeps the
    // window open and queues no write.
    std::unique_ptr<TPlc> removed = m_map->Plcs()->Remove(m_plc);
    form->SelectRow(0);
    form->pmAdd->trigger();
    form->ButtonOk->click();
    Flush();
    const auto errors = m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("127.0.0.81")));
    EXPECT_EQ(FormUserTable, form) << "the window stays";
    EXPECT_EQ(m_map->Frame()->Thread()->Tasks().Count(), 0);
    EXPECT_EQ(SimTable(), before);
}

} // namespace
