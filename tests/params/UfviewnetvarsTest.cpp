/*
 * Drives the network variables window, TFormViewNetVars, through TViewNetVarsFixture: Open() makes
 * the one window or returns it, a simulated peer sends UDP datagrams over loopback to the test's
 * port m_port, and the assertions read the shared list NetVars, the grid, the status panels, the
 * list file at ListFile() and the dialog calls recorded by m_dialogs. Received entries pass from
 * the exchange thread to the window through a queued signal, so some tests wait without handling
 * events to catch entries the thread still holds. Settings written to ParamsIni() before Open take
 * effect when the window is made. The helpers count grid rows from 1, the table from 0.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "maps/PlacedCheck.h"
#include "maps/Ufrmap.h"
#include "params/Chartdrop.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Ufnewnetvar.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "shell/Dirs.h"
#include "shell/SettingsUi.h"
#include "ViewNetVarsFixture.h"

namespace {

using kortest::TFakeDialogs;
using kortest::WaitUntil;

// Nothing here may leave loopback.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// Adds helpers that read grid cells, the list's key order and the painted colour of a single cell.
class ViewNetVars_ : public kortest::TViewNetVarsFixture
{
protected:
    static QString Cell(const TFormViewNetVars *form, int row, int column)
    {
        // Rows are counted from 1 here and from 0 in the table; a cell with no item reads as empty
        // text, which is how the value and serial of a row with nothing received show.
        const QTableWidgetItem *item = form->StringGrid1->item(row - 1, column);
        return item ? item->text() : QString();
    }

    // The keys in list order as KeyText gives them, index and group joined by a point, for example
    // 9.1.
    static QStringList Keys()
    {
        QStringList keys;
        for (int i = 0; i < NetVars.Count(); ++i)
            keys << NetVars.Get(i)->KeyText();
        return keys;
    }

    static void Select(TFormViewNetVars *form, int row) { form->StringGrid1->selectRow(row - 1); }

    // Waits, handling no event, until the exchange thread has accepted
    // packets: their entries are then with the thread, and the signal that
    // tells the window waits in the event queue.
    static bool WaitForPacketsWithoutEvents(quint64 packets)
    {
        // Sleeps instead of processing events, so the queued signal stays in the queue;
        // NetVarPacketCount is read atomically because the exchange thread raises it. Returns
        // false when the time runs out first.
        const auto deadline = std::chrono::steady_clock::now() + kortest::kEventTimeout;
        while (NetVarPacketCount.load() < packets && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return NetVarPacketCount.load() >= packets;
    }

    // The colour of one pixel of a cell painted alone, 120 x 24.
    static QColor Painted(const TFormViewNetVars *form, int column, int row, bool selected, QPoint at)
    {
        // Filled gray first, so a pixel the cell drawing left untouched would show gray rather
        // than the white of an empty cell.
        QImage image(120, 24, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        form->StringGrid1DrawCell(painter, image.rect(), column, row, selected);
        painter.end();
        return image.pixelColor(at);
    }
};

TEST_F(ViewNetVars_, FreshProjectOpensEmptyWithTheDefaults)
{
    // Removes the window's stored settings, so every value checked below is a default.
    ParamsIni()->EraseSection(QStringLiteral("FormViewNetVars"));
    TFormViewNetVars form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Сетевые переменные"));
    // Port 3301 and group 1 are also what Стандарт puts back into the fields in a later test.
    EXPECT_EQ(form.Port, 3301);
    EXPECT_EQ(form.Group, 1);
    EXPECT_FALSE(form.AnyGroup);
    EXPECT_FALSE(form.UseGradient);
    EXPECT_EQ(form.EditVarNum->text(), QStringLiteral("1"));
    EXPECT_EQ(form.EditVarVal->text(), QStringLiteral("0"));
    EXPECT_EQ(form.EditVarGroup->text(), QStringLiteral("1"));
    EXPECT_EQ(form.EditVarSerNum->text(), QStringLiteral("999999"));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheetRx);
    EXPECT_EQ(form.StringGrid1->columnCount(), 9);
    EXPECT_EQ(form.StringGrid1->horizontalHeaderItem(6)->text(), QStringLiteral("Изменений"));
    form.Port = m_port;
    form.FillGrid();
    // The first panel counts the list's entries, here none.
    EXPECT_EQ(form.StatusPanels[0]->text(), QStringLiteral("Переменных: 0"));
    form.FormClose();
    // An empty list leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(ListFile()));
}

TEST_F(ViewNetVars_, StoredSettingsComeBackAndTheExchangeStartsWithThem)
{
    // Written before Open: the window reads them when it is made and hands them to the exchange
    // thread it starts; 40000 lies inside the group range 0..65535.
    ParamsIni()->WriteBool(QStringLiteral("FormViewNetVars"), QStringLiteral("AnyGroup"), true);
    ParamsIni()->WriteInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Group"), 40000);
    ParamsIni()->WriteBool(QStringLiteral("FormViewNetVars"), QStringLiteral("UseGradient"), true);
    ParamsIni()->WriteBool(QStringLiteral("NETVARS"), QStringLiteral("UseLog"), true);
    TFormViewNetVars *form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->Thread, nullptr);
    EXPECT_TRUE(form->Thread->AnyGroup());
    EXPECT_EQ(form->Thread->Group(), 40000);
    EXPECT_EQ(form->Thread->Port(), m_port);
    EXPECT_TRUE(form->CheckBoxUseLog->isChecked());
    EXPECT_TRUE(form->pmUseGradient->isChecked());
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Подключены к порту %1 ...").arg(m_port));
    form->PageControl1->setCurrentWidget(form->TabSheetSetup);
    EXPECT_TRUE(form->CheckBoxAnyGroup->isChecked());
    EXPECT_EQ(form->EditGroup->text(), QStringLiteral("40000"));
    EXPECT_EQ(form->EditPort->text(), QString::number(m_port));
    // The menu opens the one window again.
    EXPECT_EQ(Open(), form);
}

TEST_F(ViewNetVars_, CellsShowWhatArrivedAndFromWhom)
{
    // Two controllers; a row's sender is compared with their addresses to decide whether it
    // matches the controller the row names.
    AddPlc(QStringLiteral("127.0.0.2"), QStringLiteral("Котельная"));
    AddPlc(QStringLiteral("127.0.0.3"), QStringLiteral("Насосная"));
    const struct
    {
        const char *plc;
        const char *sender;
        quint32 updates;
    } kRows[] = {
        {"Котельная", "", 0},           // row 1: nothing received yet
        {"Котельная", "127.0.0.2", 3},  // row 2: from its controller
        {"Насосная", "127.0.0.4", 1},   // row 3: from another address
        {"", "127.0.0.5", 1},           // row 4: no controller named
    };
    // The window loads the list when it is made: the rows come afterwards.
    TFormViewNetVars form;
    // With i from 0, FindOrAdd(i + 1, 1) puts the entry of index n on grid row n, so kRows[0] is
    // row 1.
    for (int i = 0; i < 4; ++i) {
        TNetVar *e = NetVars.FindOrAdd(i + 1, 1);
        e->PlcName = QString::fromUtf8(kRows[i].plc);
        e->SenderIp = QString::fromLatin1(kRows[i].sender);
        e->Updates = kRows[i].updates;
        e->Value = -5;
        // 4000000000 is past the signed 32-bit range; cell (2, 5) shows it unsigned.
        e->Serial = 4000000000u;
    }
    form.FillGrid();
    // Row 1 has Updates 0: its value and serial cells stay empty although Value and Serial are
    // set.
    EXPECT_EQ(Cell(&form, 1, 4), QString());
    EXPECT_EQ(Cell(&form, 1, 5), QString());
    EXPECT_EQ(Cell(&form, 2, 4), QStringLiteral("-5"));
    EXPECT_EQ(Cell(&form, 2, 5), QStringLiteral("4000000000"));
    EXPECT_EQ(Cell(&form, 2, 0), QStringLiteral("2"));
    EXPECT_TRUE(form.RowSenderMatches(2));
    EXPECT_FALSE(form.RowSenderMatches(3));

    const QColor white(255, 255, 255), red(255, 0, 0), blue(0, 0, 255);
    const QPoint corner(117, 0);                  // away from text and mark
    // x = 1 + 8 = 9 and y = (24 - 16) / 2 + 3 = 7, three pixels into a 16-pixel band centred in
    // the 24-pixel cell.
    const QPoint mark(1 + 8, (24 - 16) / 2 + 3);  // in the mark, off its sign
    // Column and row are those of the painting call, row 0 being the header and column 0 the fixed
    // column, so row numbers match Cell's. A selected cell paints blue, except the controller
    // column of a row whose sender does not match, which stays red; the header and the fixed
    // column keep their colour even when selected.
    const struct
    {
        const char *name;
        int column, row;
        bool selected;
        QPoint at;
        QColor want;
    } kCells[] = {
        {"not received: white", 4, 1, false, corner, white},
        {"not received, controller column: white", 7, 1, false, corner, white},
        {"not received: no mark", 1, 1, false, mark, white},
        {"value column", 4, 2, false, corner, QColor(255, 232, 232)},
        {"IP column", 1, 2, false, corner, QColor(217, 255, 217)},
        {"controller column of a match", 7, 2, false, corner, QColor(226, 241, 241)},
        {"controller column of another sender", 7, 3, false, corner, red},
        {"controller column, none named", 7, 4, false, corner, red},
        {"other columns of another sender", 8, 3, false, corner, QColor(193, 255, 193)},
        {"selected", 4, 2, true, corner, blue},
        {"selected match", 7, 2, true, corner, blue},
        {"selected other sender", 7, 3, true, corner, red},
        {"header row", 3, 0, false, corner, QColor(0xEF, 0xEF, 0xEF)},
        {"fixed column", 0, 2, true, corner, QColor(0xEF, 0xEF, 0xEF)},
    };
    for (const auto &c : kCells) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Painted(&form, c.column, c.row, c.selected, c.at), c.want);
    }
    // The marks: green for the named controller, red for another sender.
    const QColor ok = Painted(&form, 1, 2, false, mark);
    const QColor err = Painted(&form, 1, 3, false, mark);
    EXPECT_GT(ok.green(), ok.red());
    EXPECT_GT(err.red(), err.green());
    EXPECT_EQ(Painted(&form, 1, 4, false, mark), err);

    // Shaded: each line three steps darker than the one above.
    form.pmUseGradient->trigger();
    EXPECT_TRUE(form.UseGradient);
    EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("FormViewNetVars"), QStringLiteral("UseGradient"), false));
    EXPECT_EQ(Painted(&form, 4, 2, false, QPoint(117, 0)), QColor(255, 232, 232));
    EXPECT_EQ(Painted(&form, 4, 2, false, QPoint(117, 10)), QColor(225, 202, 202));
}

TEST_F(ViewNetVars_, ValuesFromThePeerFillListGridAndMapBoxesAndStayAfterClose)
{
    AddPlc(QStringLiteral("127.0.0.2"), QStringLiteral("Котельная"));
    // Saved before Open so the window loads 9.1 first; keys that arrive later go after it, giving
    // the order 9.1, 7.1, 8.1.
    TNetVar *known = NetVars.FindOrAdd(9, 1);
    known->Description = QStringLiteral("Уровень");
    ASSERT_TRUE(NetVars.SaveToFile(ListFile()));
    // A map box bound to 7.1; it takes its value from the list when the map asks for values.
    TParameter *box = m_map->Frame()->AddNetVarParam(7, 1, QStringLiteral("Давление"));

    StartPeer();
    m_peer.SetEntries({{7, 700}, {8, 800}});
    TFormViewNetVars *form = Open();
    ASSERT_NE(form->Thread, nullptr);
    ASSERT_TRUE(m_peer.SendNow());
    // The grid grows only once the window has taken the entries, so the wait ends when all three
    // rows are there.
    ASSERT_TRUE(WaitUntil([&] { return form->StringGrid1->rowCount() == 3; }));
    EXPECT_EQ(Keys(), (QStringList{"9.1", "7.1", "8.1"}));
    EXPECT_EQ(Cell(form, 2, 1), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(Cell(form, 2, 4), QStringLiteral("700"));
    EXPECT_EQ(Cell(form, 2, 5), QStringLiteral("1000001"));
    EXPECT_EQ(Cell(form, 2, 6), QStringLiteral("1"));
    // The controller at the sender's address is taken as its owner.
    EXPECT_EQ(Cell(form, 3, 7), QStringLiteral("Котельная"));
    EXPECT_TRUE(form->RowSenderMatches(3));
    // Row 1, the loaded 9.1, was never sent and so counts as not received.
    EXPECT_FALSE(form->RowReceived(1));
    EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("Переменных: 3"));
    // The third panel counts datagrams, one so far.
    EXPECT_EQ(form->StatusPanels[2]->text(), QStringLiteral("Принято ETHERNET пакетов: 1"));

    m_map->Frame()->RequestParamValues();
    EXPECT_EQ(box->Value(), 700.0);

    m_peer.SetEntries({{7, 701}});
    ASSERT_TRUE(m_peer.SendNow());
    // The second packet raises the updates cell of row 2 to 2 and replaces its value.
    ASSERT_TRUE(WaitUntil([&] { return Cell(form, 2, 6) == QStringLiteral("2"); }));
    EXPECT_EQ(Cell(form, 2, 4), QStringLiteral("701"));
    EXPECT_EQ(form->StatusPanels[2]->text(), QStringLiteral("Принято ETHERNET пакетов: 2"));

    // Closing writes the rows that arrived; the values stay in the list.
    CloseNetVarsWindow();
    EXPECT_EQ(FormViewNetVars, nullptr);
    TNetVarList stored;
    ASSERT_TRUE(stored.LoadFromFile(ListFile()));
    EXPECT_EQ(stored.Count(), 3);
    EXPECT_EQ(stored.Find(7, 1)->PlcName, QStringLiteral("Котельная"));
    // The list in memory keeps the last value after the window is gone, and the map box still
    // reads 701 from it.
    EXPECT_EQ(NetVars.Find(7, 1)->Value, 701);
    m_map->Frame()->RequestParamValues();
    EXPECT_EQ(box->Value(), 701.0);
}

TEST_F(ViewNetVars_, AVariableThatArrivedJustBeforeCloseIsSavedWithItsController)
{
    AddPlc(QStringLiteral("127.0.0.2"), QStringLiteral("Котельная"));
    StartPeer();
    m_peer.SetEntries({{11, 110}});
    TFormViewNetVars *form = Open();
    ASSERT_NE(form->Thread, nullptr);
    ASSERT_TRUE(m_peer.SendNow());
    // The thread has the entry; the window has not taken it yet.
    ASSERT_TRUE(WaitForPacketsWithoutEvents(1));
    // The list does not have 11.1 yet: the entry is only with the thread.
    ASSERT_EQ(NetVars.Find(11, 1), nullptr);

    // As closing the project or the program closes it.
    CloseNetVarsWindow();
    TNetVarList stored;
    ASSERT_TRUE(stored.LoadFromFile(ListFile()));
    const TNetVar *saved = stored.Find(11, 1);
    ASSERT_NE(saved, nullptr);
    // Closing took the entry from the thread and named its controller by the sender's address
    // before the file was written.
    EXPECT_EQ(saved->PlcName, QStringLiteral("Котельная"));
    ASSERT_NE(NetVars.Find(11, 1), nullptr);
    EXPECT_EQ(NetVars.Find(11, 1)->Value, 110);
    // The signal still queued finds no window and no thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(FormViewNetVars, nullptr);
}

TEST_F(ViewNetVars_, VariablesTheHandOverDroppedAreCountedInTheStatusLine)
{
    StartPeer();
    TFormViewNetVars *form = Open();
    ASSERT_NE(form->Thread, nullptr);
    // The window's exchange with a hand-over of two keys, so that a window
    // that falls behind is reached with a few entries.
    form->StopExchange();
    // A replacement exchange on the same port whose hand-over keeps at most 2 keys; the window
    // owns it through Thread from here on.
    auto thread = std::make_unique<TViewNetVarsThread>();
    thread->SetPort(m_port);
    thread->SetGroup(1);
    thread->SetMaxPendingKeys(2);
    QObject::connect(thread.get(), &TViewNetVarsThread::NetVarsReceived, form, &TFormViewNetVars::TakeNetVars,
                     Qt::QueuedConnection);
    // The socket is opened before start, so a failed bind stops the test here rather than inside
    // the thread.
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    form->Thread = std::move(thread);

    // Five keys against room for two: 2 are handed over and 5 - 2 = 3 are dropped.
    m_peer.SetEntries({{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}});
    ASSERT_TRUE(m_peer.SendNow());
    ASSERT_TRUE(WaitForPacketsWithoutEvents(1));
    // The packet is counted before its entries are handed over.
    const auto deadline = std::chrono::steady_clock::now() + kortest::kEventTimeout;
    while (form->Thread->LostEntries() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(form->Thread->LostEntries(), 3u);

    // Called directly, as the queued signal would call it, with no event handled.
    form->TakeNetVars();
    EXPECT_EQ(Keys(), (QStringList{"1.1", "2.1"}));
    EXPECT_EQ(form->StatusPanels[2]->text(), QStringLiteral("Принято ETHERNET пакетов: 1, отброшено переменных: 3"));

    // The count stays in the line while the exchange runs; a restart begins
    // a new one.
    m_peer.SetEntries({{1, 11}});
    ASSERT_TRUE(m_peer.SendNow());
    // The dropped count comes from the running thread, so it stays at 3 while the packet count
    // grows to 2.
    ASSERT_TRUE(WaitUntil([&] { return NetVars.Find(1, 1)->Value == 11; }));
    EXPECT_EQ(form->StatusPanels[2]->text(), QStringLiteral("Принято ETHERNET пакетов: 2, отброшено переменных: 3"));
    // StartExchange makes a new thread, so both counts start over: the next packet reads as 1 and
    // no dropped part is shown. Updates of 1.1 reach 3 with this third packet.
    ASSERT_TRUE(form->StartExchange());
    ASSERT_TRUE(m_peer.SendNow());
    ASSERT_TRUE(WaitUntil([&] { return NetVars.Find(1, 1)->Updates == 3; }));
    EXPECT_EQ(form->StatusPanels[2]->text(), QStringLiteral("Принято ETHERNET пакетов: 1"));
}

TEST_F(ViewNetVars_, GridFollowsEntriesWithinATenthOfASecond)
{
    // A form made directly; entries are fed through OnNetVarReceived as the exchange delivers
    // them.
    TFormViewNetVars form;
    form.FillGrid();
    for (int i = 0; i < 50; ++i) {
        TNetVarReceived r;
        r.Index = i;
        r.Group = 1;
        r.Value = i;
        r.Updates = 1;
        r.SenderIp = QStringLiteral("127.0.0.9");
        form.OnNetVarReceived(r);
    }
    // In the list at once, on the grid once, a moment later.
    EXPECT_EQ(NetVars.Count(), 50);
    // The list takes each entry at once, but the grid waits for TimerFill, which must be due
    // within 100 ms.
    EXPECT_EQ(form.StringGrid1->rowCount(), 0);
    EXPECT_TRUE(form.TimerFill->isActive());
    EXPECT_LE(form.TimerFill->interval(), 100);
    // Filled by that timer; the bound leaves room for a busy machine.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return form.StringGrid1->rowCount() == 50; }));
    EXPECT_LT(kortest::MsSince(start), 3000);
    // One fill covers all 50 entries, after which the timer stops.
    EXPECT_FALSE(form.TimerFill->isActive());
}

TEST_F(ViewNetVars_, NewChangeAndDeleteKeepTheFileInStep)
{
    TFormViewNetVars *form = Open();
    NetVars.FindOrAdd(6, 2);
    form->FillGrid();
    // Saved and read back as bytes so the next step can show the file untouched.
    ASSERT_TRUE(NetVars.SaveToFile(ListFile()));
    const QByteArray before = kortest::ReadAll(ListFile());

    // A key that is there already changes nothing, even when OK is pressed
    // (the list took it while the dialog was open).
    kortest::WhenModal([](QWidget *) {
        FormNewNetVar->EditIndex->setText(QStringLiteral("7"));
        FormNewNetVar->UpDownGroup->setValue(2);
        // Added while the dialog is open, so when OK is pressed the key exists already and nothing
        // is added or written.
        NetVars.FindOrAdd(7, 2);
        FormNewNetVar->ButtonOk->click();
    });
    form->pmNewVarClick();
    EXPECT_EQ(FormNewNetVar, nullptr);
    EXPECT_EQ(kortest::ReadAll(ListFile()), before);
    // Removes the 7.2 added by the dialog's callback, leaving 6.2 only.
    NetVars.Delete(1);

    kortest::WhenModal([](QWidget *) {
        FormNewNetVar->EditIndex->setText(QStringLiteral("8"));
        FormNewNetVar->UpDownGroup->setValue(40000);
        FormNewNetVar->EditDescr->setText(QStringLiteral("Температура  "));
        FormNewNetVar->ButtonOk->click();
    });
    form->pmNewVarClick();
    // The new entry goes after 6.2 with the trailing blanks cut from its description, and the file
    // is written at once with both entries.
    EXPECT_EQ(Keys(), (QStringList{"6.2", "8.40000"}));
    EXPECT_EQ(NetVars.Get(1)->Description, QStringLiteral("Температура"));
    TNetVarList stored;
    ASSERT_TRUE(stored.LoadFromFile(ListFile()));
    EXPECT_EQ(stored.Count(), 2);
    EXPECT_EQ(stored.Get(1)->Group, 40000);

    // Change: the caption says so; another entry's key keeps OK disabled.
    Select(form, 2);
    bool okForTakenKey = true;
    QString caption;
    kortest::WhenModal([&](QWidget *) {
        caption = FormNewNetVar->windowTitle();
        FormNewNetVar->EditIndex->setText(QStringLiteral("6"));
        // 6.2 belongs to row 1, so OK is disabled; index 9 then frees the key, and the group stays
        // 2 from the step before.
        FormNewNetVar->UpDownGroup->setValue(2);
        okForTakenKey = FormNewNetVar->ButtonOk->isEnabled();
        FormNewNetVar->EditIndex->setText(QStringLiteral("9"));
        FormNewNetVar->ButtonOk->click();
    });
    form->pmChangeVarClick();
    EXPECT_EQ(caption, QStringLiteral("Сетевая переменная"));
    EXPECT_FALSE(okForTakenKey);
    EXPECT_EQ(Keys(), (QStringList{"6.2", "9.2"}));
    ASSERT_TRUE(stored.LoadFromFile(ListFile()));
    EXPECT_EQ(stored.Get(1)->KeyText(), QStringLiteral("9.2"));

    // Delete asks first; the file follows at close.
    m_dialogs.yesNoAnswers = {false, true};
    form->pmDelvarClick();
    EXPECT_EQ(NetVars.Count(), 2);
    form->pmDelvarClick();
    ASSERT_GE(m_dialogs.calls.size(), 2u);
    EXPECT_EQ(m_dialogs.calls.back().text, QStringLiteral("Действительно удалить сетевую переменную 9 (Группа 2) ?"));
    EXPECT_EQ(m_dialogs.calls.back().caption, QStringLiteral("Внимание"));
    EXPECT_EQ(Keys(), QStringList{"6.2"});
    ASSERT_TRUE(stored.LoadFromFile(ListFile()));
    EXPECT_EQ(stored.Count(), 2);
    CloseNetVarsWindow();
    ASSERT_TRUE(stored.LoadFromFile(ListFile()));
    EXPECT_EQ(stored.Count(), 1);
}

TEST_F(ViewNetVars_, RowsMoveUpAndDownWithTheSelection)
{
    TFormViewNetVars *form = Open();
    for (int i = 1; i <= 3; ++i)
        NetVars.FindOrAdd(i, 1);
    form->FillGrid();
    // Three rows, 1.1, 2.1 and 3.1; each move below acts on the list as the previous row left it.
    const struct
    {
        const char *name;
        int row;
        void (TFormViewNetVars::*command)();
        const char *keys;
        int selected;
    } kMoves[] = {
        {"first row up", 1, &TFormViewNetVars::pmMoveUpClick, "1.1 2.1 3.1", 1},
        {"last row down", 3, &TFormViewNetVars::pmMoveDownClick, "1.1 2.1 3.1", 3},
        {"second row up", 2, &TFormViewNetVars::pmMoveUpClick, "2.1 1.1 3.1", 2},
        {"second row down", 2, &TFormViewNetVars::pmMoveDownClick, "2.1 3.1 1.1", 2},
    };
    // First up and last down change nothing; then 2.1 moves above 1.1, and the second row, now
    // 1.1, moves down to the end. The selection follows the moved entry.
    for (const auto &c : kMoves) {
        SCOPED_TRACE(c.name);
        Select(form, c.row);
        (form->*c.command)();
        EXPECT_EQ(Keys().join(u' '), QString::fromLatin1(c.keys));
        EXPECT_EQ(form->SelectedRow(), c.selected);
    }

    // Shift+Down moves the entry, and the selection goes with it.
    Select(form, 1);
    form->StringGrid1->setFocus();
    // Shift+Down on row 1, which holds 2.1, with the grid focused swaps it with 3.1 and moves the
    // selection to row 2; Shift+Up undoes it.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    QCoreApplication::sendEvent(form->StringGrid1, &down);
    EXPECT_EQ(Keys().join(u' '), QStringLiteral("3.1 2.1 1.1"));
    EXPECT_EQ(form->SelectedRow(), 2);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier);
    QCoreApplication::sendEvent(form->StringGrid1, &up);
    EXPECT_EQ(Keys().join(u' '), QStringLiteral("2.1 3.1 1.1"));
    EXPECT_EQ(form->SelectedRow(), 1);

    // Without a row nothing acts, and the menu says so.
    form->StringGrid1->clearSelection();
    // The popup handler sets the row commands' enabled state from the selection.
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->pmChangeVar->isEnabled());
    EXPECT_FALSE(form->pmDelvar->isEnabled());
    EXPECT_FALSE(form->pmAddToChart->isEnabled());
    form->pmMoveDownClick();
    form->pmDelvarClick();
    EXPECT_EQ(Keys().join(u' '), QStringLiteral("2.1 3.1 1.1"));
    // No confirmation was asked, since nothing was selected.
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(ViewNetVars_, SendRefusesTextThatIsNoNumberInRange)
{
    StartPeer();
    TFormViewNetVars *form = Open();
    ASSERT_NE(form->Thread, nullptr);
    // A tick with the exchange running enables the send button.
    form->Timer1Timer();
    EXPECT_TRUE(form->ButtonSend->isEnabled());
    const struct
    {
        const char *num, *val, *group, *serial;
        const char *refusal; // empty: sent
    } kSends[] = {
        {"x", "1", "1", "1", "Номер переменной должен быть целым числом от -2147483648 до 4294967295"},
        {"4294967296", "1", "1", "1", "Номер переменной должен быть целым числом от -2147483648 до 4294967295"},
        {"1", "", "1", "1", "Значение должно быть целым числом от -2147483648 до 4294967295"},
        {"1", "1,5", "1", "1", "Значение должно быть целым числом от -2147483648 до 4294967295"},
        {"1", "1", "65536", "1", "Группа должна быть числом от 0 до 65535"},
        {"1", "1", "-1", "1", "Группа должна быть числом от 0 до 65535"},
        {"1", "1", "1", "25600000", "Серийный номер должен быть числом от 0 до 25599999"},
        {"1", "1", "1", "abc", "Серийный номер должен быть числом от 0 до 25599999"},
    };
    // Each row breaks one field: index and value must be integers from -2147483648 to 4294967295,
    // group 0..65535, serial 0..25599999. Each refusal shows exactly one error.
    for (const auto &c : kSends) {
        SCOPED_TRACE(c.refusal);
        m_dialogs.calls.clear();
        form->EditVarNum->setText(QString::fromLatin1(c.num));
        form->EditVarVal->setText(QString::fromLatin1(c.val));
        form->EditVarGroup->setText(QString::fromLatin1(c.group));
        form->EditVarSerNum->setText(QString::fromLatin1(c.serial));
        form->ButtonSend->click();
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(m_dialogs.calls[0].text, QString::fromUtf8(c.refusal));
    }
    // None of the refused sends reached the peer within the wait.
    EXPECT_FALSE(m_peer.WaitArrivals(1, 200));

    // Numbers in range go out, one packet of 40 bytes.
    m_dialogs.calls.clear();
    // The upper end of each range; index 4294967295 goes out as -1, its 32 bits read as a signed
    // number.
    form->EditVarNum->setText(QStringLiteral("4294967295"));
    form->EditVarVal->setText(QStringLiteral("-7"));
    form->EditVarGroup->setText(QStringLiteral("65535"));
    form->EditVarSerNum->setText(QStringLiteral("25599999"));
    form->ButtonSend->click();
    EXPECT_TRUE(m_dialogs.calls.empty());
    ASSERT_TRUE(m_peer.WaitArrivals(1, 2000));
    const std::vector<TSimNetVarArrival> arrivals = m_peer.TakeArrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].bytes.size(), 40);
    std::vector<TSimNetVarPacket> packets;
    QString why;
    // The datagram is read back with the simulated peer's own parser before its fields are
    // checked.
    ASSERT_TRUE(SimParseNetVarDatagram(arrivals[0].bytes, packets, why)) << why.toStdString();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].group, 65535);
    EXPECT_EQ(packets[0].serial, 25599999u);
    ASSERT_EQ(packets[0].entries.size(), 1u);
    EXPECT_EQ(packets[0].entries[0], (TSimNetVarEntry{-1, -7}));
    m_peer.ClearArrivals();

    // Stopped: "Передать" sends nothing and is disabled at the next tick.
    form->pmStop->trigger();
    form->ButtonSendClick();
    form->Timer1Timer();
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    EXPECT_FALSE(m_peer.WaitArrivals(1, 200));
}

TEST_F(ViewNetVars_, ApplyTakesEffectAtTheNextStartAndTheLogAtOnce)
{
    TFormViewNetVars *form = Open();
    ASSERT_NE(form->Thread, nullptr);
    // A free port is picked and released so that the exchange, once restarted, can bind it.
    kortest::TUdpPortPicker ports;
    const quint16 next = ports.Next();
    ports.Release();
    form->PageControl1->setCurrentWidget(form->TabSheetSetup);

    const struct
    {
        const char *port, *group;
        const char *refusal;
    } kRefused[] = {
        {"70000", "1", "Сетевой порт должен быть числом от 0 до 65535"},
        {"", "1", "Сетевой порт должен быть числом от 0 до 65535"},
        {"3301", "65536", "Номер группы должен быть числом от 0 до 65535"},
        {"3301", "один", "Номер группы должен быть числом от 0 до 65535"},
    };
    // Each refusal shows one error and leaves the stored port at m_port.
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.refusal);
        m_dialogs.calls.clear();
        form->EditPort->setText(QString::fromLatin1(c.port));
        form->EditGroup->setText(QString::fromUtf8(c.group));
        form->ButtonApply->click();
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].text, QString::fromUtf8(c.refusal));
        EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Port"), 0), m_port);
    }

    form->EditPort->setText(QString::number(next));
    form->EditGroup->setText(QStringLiteral("40000"));
    form->CheckBoxAnyGroup->setChecked(true);
    form->CheckBoxUseLog->setChecked(true);
    form->ButtonApply->click();
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Port"), 0), next);
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Group"), 0), 40000);
    EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("FormViewNetVars"), QStringLiteral("AnyGroup"), false));
    EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("NETVARS"), QStringLiteral("UseLog"), false));
    // The log setting reaches the running thread at once, while its port stays m_port until the
    // exchange starts again.
    EXPECT_TRUE(form->Thread->UseLog());
    EXPECT_EQ(form->Thread->Port(), m_port);
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Подключены к порту %1 ...").arg(m_port));

    // "Стандарт" only fills the fields.
    form->ButtonStandartClick();
    EXPECT_EQ(form->EditPort->text(), QStringLiteral("3301"));
    EXPECT_EQ(form->EditGroup->text(), QStringLiteral("1"));
    EXPECT_FALSE(form->CheckBoxAnyGroup->isChecked());
    EXPECT_EQ(form->Port, next);

    // Stopped, the panel says so; started again, the new settings hold.
    form->pmStop->trigger();
    // Stopping drops the thread and clears the packet panel.
    EXPECT_EQ(form->Thread, nullptr);
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Работа сетевых переменных остановлена"));
    EXPECT_TRUE(form->StatusPanels[2]->text().isEmpty());
    form->pmStart->trigger();
    ASSERT_NE(form->Thread, nullptr);
    EXPECT_EQ(form->Thread->Port(), next);
    EXPECT_EQ(form->Thread->Group(), 40000);
    EXPECT_TRUE(form->Thread->AnyGroup());
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Подключены к порту %1 ...").arg(next));
}

TEST_F(ViewNetVars_, TakenPortLeavesTheWindowOpenWithoutExchange)
{
    // A socket on the port without address reuse: the exchange cannot bind.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_port);
    // Bound before Open, so the exchange the window starts finds the port taken.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    TFormViewNetVars *form = Open();
    // The window stays open without a thread; its port panel names the taken port, and the next
    // tick keeps Send disabled.
    EXPECT_EQ(form->Thread, nullptr);
    EXPECT_EQ(form->StatusPanels[1]->text(), QStringLiteral("Порт %1 занят ...").arg(m_port));
    form->Timer1Timer();
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    ::close(blocker);
    // With the blocker closed, starting by hand binds the port.
    form->pmStartClick();
    EXPECT_NE(form->Thread, nullptr);
}

TEST_F(ViewNetVars_, UnreadableListIsReportedAndNeverOverwritten)
{
    // A folder where the file should be: it cannot be read.
    ASSERT_TRUE(QDir().mkpath(ListFile()));
    // Added before Open; reading the list leaves it empty, as checked below.
    NetVars.FindOrAdd(1, 1);
    TFormViewNetVars *form = Open();
    // The read failure is reported once, as an error.
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(QStringLiteral("Не удалось прочитать список сетевых переменных:")));
    EXPECT_FALSE(form->ListReadable());
    EXPECT_EQ(NetVars.Count(), 0);
    NetVars.FindOrAdd(2, 1);
    const QString elsewhere = GetProjectDir() + QStringLiteral("editor.ini");
    // With the list unreadable, neither the editor file nor, at close, the list file is written,
    // and no second error appears.
    WriteNetVarsForEditor(elsewhere);
    CloseNetVarsWindow();
    EXPECT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_TRUE(QFileInfo(ListFile()).isDir());
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(ViewNetVars_, FailedSaveIsReported)
{
    TFormViewNetVars *form = Open();
    NetVars.FindOrAdd(1, 1);
    {
        // Inside this scope SaveList fails and reports it once; after the scope the same save
        // succeeds.
        kortest::TFileSizeLimit limit(8);
        EXPECT_FALSE(form->SaveList());
    }
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(QStringLiteral("Не удалось записать список сетевых переменных:")));
    EXPECT_TRUE(form->SaveList());
}

TEST_F(ViewNetVars_, EditorGetsTheListOnlyWhileTheWindowIsOpen)
{
    const QString path = GetProjectDir() + QStringLiteral("editor.ini");
    NetVars.FindOrAdd(3, 1);
    // Written while the window is closed: no file appears.
    WriteNetVarsForEditor(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    Open();
    NetVars.FindOrAdd(4, 1);
    WriteNetVarsForEditor(path);
    TNetVarList written;
    ASSERT_TRUE(written.LoadFromFile(path));
    // Only the entry added after Open is in the file.
    EXPECT_EQ(written.Count(), 1);
}

TEST_F(ViewNetVars_, RowCommandsReachMapChartsAndDrag)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.2"), QStringLiteral("Котельная"));
    TFormViewNetVars *form = Open();
    TNetVar *e = NetVars.FindOrAdd(12, 3);
    e->SenderIp = QStringLiteral("127.0.0.2");
    form->FillGrid();
    Select(form, 1);

    // "Найти PLC": the controller at the sender's address.
    form->pmFindPLCClick();
    EXPECT_EQ(e->PlcName, QStringLiteral("Котельная"));

    // A box on the current map; the description is asked for first.
    TFrameMap *page = m_map->Frame();
    TDragHooks hooks;
    // With no current map page the command does nothing and asks nothing.
    hooks.CurrentMapPage = [] { return static_cast<TFrameMap *>(nullptr); };
    SetDragHooks(hooks);
    form->pmAddParamClick();
    EXPECT_TRUE(m_dialogs.calls.empty());
    hooks.CurrentMapPage = [page] { return page; };
    SetDragHooks(hooks);
    form->pmAddParamClick(); // cancelled
    // With no input answer queued the description dialog is cancelled, and no box is added.
    EXPECT_EQ(page->Params()->Count(), 0);
    // The answer becomes the entry's description, and the new box is bound to 12.3.
    m_dialogs.inputAnswers = {{true, QStringLiteral("Уровень")}};
    form->pmAddParamClick();
    ASSERT_EQ(m_dialogs.calls.size(), 2u);
    EXPECT_EQ(m_dialogs.calls[1].caption, QStringLiteral("Введите описание сетевой переменной..."));
    EXPECT_EQ(e->Description, QStringLiteral("Уровень"));
    ASSERT_EQ(page->Params()->Count(), 1);
    EXPECT_EQ(page->Params()->Get(0)->Data().NvIndex, 12);
    EXPECT_EQ(page->Params()->Get(0)->Data().NvGroup, 3);

    // Charts only while the program has chart windows.
    struct TCharts : TChartDropTarget
    {
        std::vector<TValueDrag> added;
        void AddToChart(QWidget *, const TValueDrag &value) override { added.push_back(value); }
        QWidget *ChartWindowAt(QPoint) override { return nullptr; }
        void DropDraggedValue(QWidget *, QPoint) override {}
        void DropIntoNewWindow() override {}
    } charts;
    // The chart command is enabled only while a drop target is registered.
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->pmAddToChart->isEnabled());
    RegisterChartDropTarget(&charts);
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->pmAddToChart->isEnabled());
    form->pmAddToChart->trigger();
    // Unregistered right after use, before charts goes out of scope.
    RegisterChartDropTarget(nullptr);
    ASSERT_EQ(charts.added.size(), 1u);
    EXPECT_EQ(charts.added[0].Kind, pkNetVar);
    EXPECT_EQ(charts.added[0].NetVarIndex, 12);
    EXPECT_EQ(charts.added[0].NetVarGroup, 3);
    EXPECT_EQ(charts.added[0].Name, QStringLiteral("Уровень"));

    // A double click starts a drag with the sender's controller; a click in
    // the grid ends it.
    form->StringGrid1DblClick();
    ASSERT_NE(FormDrag, nullptr);
    EXPECT_EQ(ValueDrag.Kind, pkNetVar);
    EXPECT_EQ(ValueDrag.NetVarIndex, 12);
    EXPECT_EQ(ValueDrag.NetVarGroup, 3);
    // The drag carries the Id of the controller at the sender's address.
    EXPECT_EQ(ValueDrag.PlcId, plc->State()->Id());
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("Уровень"));
    form->StringGrid1Click();
    EXPECT_EQ(FormDrag, nullptr);

    // "Показать" opens the log.
    QUrl opened;
    // The opener is replaced so nothing is launched; it records the URL, and the default is put
    // back afterwards.
    SetUrlOpener([&](const QUrl &url) {
        opened = url;
        return true;
    });
    form->ButtonShowLog->click();
    SetUrlOpener({});
    EXPECT_EQ(opened.toLocalFile(), GetLogDir() + QStringLiteral("netvars.log"));
}

// "Добавить параметр на карту ..." twice in a row on a map whose corner
// already holds a box: both new boxes are seen, on nothing else.
TEST_F(ViewNetVars_, BoxesAddedInARowAreSeenApart)
{
    // Shown at a real size so the boxes have screen geometry to compare.
    m_tabs.resize(800, 600);
    m_tabs.show();
    TFrameMap *page = m_map->Frame();
    TParameter *older = page->NewParam();
    // The older box sits in the map's corner at 10, 10.
    ASSERT_EQ(older->pos(), QPoint(10, 10));
    TFormViewNetVars *form = Open();
    NetVars.FindOrAdd(12, 3)->Description = QStringLiteral("Уровень");
    NetVars.FindOrAdd(13, 3)->Description = QStringLiteral("Давление");
    form->FillGrid();
    TDragHooks hooks;
    hooks.CurrentMapPage = [page] { return page; };
    SetDragHooks(hooks);

    for (int row : {1, 2}) {
        Select(form, row);
        form->pmAddParamClick();
    }
    // Both entries had descriptions, and no dialog was shown.
    EXPECT_TRUE(m_dialogs.calls.empty());
    ASSERT_EQ(page->Params()->Count(), 3);
    // Boxes 1 and 2 are the two new ones, after the older box at index 0.
    EXPECT_TRUE(kortest::SeenAndApart(*page, {page->Params()->Get(1), page->Params()->Get(2)}));
}

} // namespace
