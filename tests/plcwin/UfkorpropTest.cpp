// The KOR values window without a map thread: what it shows of the results
// handed to it, its request counter and requests, values kept to the
// catalogue they were read for, and which channels "Изменить ..." serves.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "params/Ufdrag.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "plcwin/Ufkorprop.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <memory>

namespace {

// Builds a channel whose read and write addresses are the same. ParamType defaults to lptVariable
// and Mask to 0; the string channels below pass 4 as Mask.
TLmrItem Channel(const QString &name, quint16 address, std::uint8_t dataType, std::uint8_t access,
                 std::uint8_t paramType = lptVariable, quint16 mask = 0)
{
    TLmrItem item;
    item.AddressRead = address;
    item.AddressWrite = address;
    item.LmrName = name;
    item.ParamType = paramType;
    item.DataType = dataType;
    item.Mask = mask;
    item.Access = access;
    return item;
}

// Gives count read-write word channels named "Канал 1", "Канал 2" and so on, at addresses 100, 101
// and up. Catalogue(3), for example, holds addresses 100 to 102, which the register column shows
// as "100", "101" and "102".
TLmrItemList Catalogue(int count)
{
    TLmrItemList list;
    for (int i = 0; i < count; ++i)
        list.Add(Channel(QStringLiteral("Канал %1").arg(i + 1), quint16(100 + i), ldtWord, 3));
    return list;
}

// Collects one column's text from every top-level row, in row order, so a whole column can be
// compared with one QStringList.
QStringList Column(const QTreeWidget *list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// Delivers pending deleteLater events, so a closed window is really destroyed before a QPointer is
// checked for null or a list count is read.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every modal dialog shown while it lives is refused and counted.
class TModalRefuser
{
public:
    // Checks every 5 ms for an active modal widget, then counts it and closes it. A modal dialog
    // runs its own event loop, so the timer still fires while the dialog blocks. A test that keeps
    // Shown at 0 has proved that no dialog opened.
    TModalRefuser()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ++Shown;
                modal->close();
            }
        });
        m_timer.start();
    }
    // Number of modal widgets this refuser found and closed.
    int Shown = 0;

private:
    QTimer m_timer;
};

// Each test gets a KOR controller with no map and no thread, plus one values window made for it.
// Results are handed to the window's slots directly, and the requests are read back from the
// controller's State.
class FormKorProp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_plc = std::make_unique<TPlc>(nullptr);
        m_plc->SetName(QStringLiteral("Котельная"));
        m_plc->SetIp(QStringLiteral("127.0.24.9"));
        m_plc->SetType(ptKor);
        // Constructing the window registers it as the controller's KorPropWindow.
        m_window = new TFormKorProp(nullptr, m_plc.get());
    }
    void TearDown() override
    {
        // m_window is a QPointer, so it is null here if the test already destroyed the window. The
        // deletes are flushed before the controller is reset, so the window is gone before the
        // controller it points to.
        if (m_window)
            m_window->close();
        FlushDeletes();
        m_plc.reset();
    }

    // Panel 0 holds the update counter and panel 1 holds the status text, as the tests below read
    // them.
    QString Status(int panel) const { return m_window->StatusPanels[size_t(panel)]->text(); }
    QStringList Values() const { return Column(m_window->ListViewVal, TFormKorProp::kColumnValue); }

    void Select(int row)
    {
        m_window->ListViewVal->setCurrentItem(m_window->ListViewVal->topLevelItem(row));
        m_window->ListViewVal->topLevelItem(row)->setSelected(true);
    }

    // The generation the window's value request carried.
    quint64 RequestedGeneration() const
    {
        // LmrValueItems reports through its out parameter the generation stored with the last
        // value request. The tests compare it with Generation() to check that a request was made
        // for the current catalogue.
        std::uint64_t generation = 0;
        m_plc->State()->LmrValueItems(&generation);
        return generation;
    }

    // Records message boxes and input prompts in place of real dialogs; the tests expect it to
    // stay empty when no command may act.
    kortest::TFakeDialogs m_dialogs;
    std::unique_ptr<TPlc> m_plc;
    QPointer<TFormKorProp> m_window;
};

// A fresh window shows no rows and no auto refresh, and its title carries the controller's name
// and IP.
TEST_F(FormKorProp, MadeForItsController)
{
    EXPECT_EQ(m_window->objectName(), QStringLiteral("FormKorProp"));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Состояние PLC KOR-XXX: Котельная : 127.0.24.9"));
    EXPECT_EQ(m_plc->KorPropWindow(), m_window);
    EXPECT_EQ(m_window->ListViewVal->topLevelItemCount(), 0);
    const QTreeWidgetItem *header = m_window->ListViewVal->headerItem();
    QStringList titles;
    for (int i = 0; i < header->columnCount(); ++i)
        titles << header->text(i);
    EXPECT_EQ(titles, QStringList({"N", "Название", "Значение", "Описание", "Тип", "Регистр", "Read/Write"}));
    EXPECT_FALSE(m_window->CheckBoxAuto->isChecked());
    EXPECT_FALSE(m_window->mAddToChart->isEnabled()) << "no chart windows yet";
}

// A window of its own with its own task-bar button, as the FBD window: no
// parent, so the window system keeps it neither above the main window nor
// off the task bar; it still goes with the window that made it.
TEST_F(FormKorProp, IsAWindowOfItsOwnThatGoesWithItsOwner)
{
    // The owner is given to the constructor, yet the window ends up with no parent widget and no
    // transient parent. Even so, destroying the owner destroys the window, and the controller's
    // KorPropWindow is cleared with it.
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QPointer<TFormKorProp> window = new TFormKorProp(owner.get(), m_plc.get());
    window->show();
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->isWindow());
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(m_plc->KorPropWindow(), window.data());
    owner.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(m_plc->KorPropWindow(), nullptr);
}

// A window reopened from its list section stands where it stood; only one
// the user opens anew takes the place every KOR window shares.
TEST_F(FormKorProp, AReopenedWindowKeepsItsOwnPlace)
{
    // [FormKorProp] is the place every new window shares, and [KOR_FORM_0] is this window's own
    // saved place. The two differ, so the test can tell which one was used.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/params.ini");
    ASSERT_TRUE(kortest::WriteAll(path, "[FormKorProp]\r\nLeft=10\r\nTop=20\r\nWidth=500\r\nHeight=300\r\n"
                                        "[KOR_FORM_0]\r\nIp=127.0.24.9\r\nLeft=200\r\nTop=150\r\nWidth=400\r\n"
                                        "Height=250\r\n"));
    ASSERT_TRUE(OpenParamsIni(path));
    m_window->LoadPlacement(*ParamsIni(), QStringLiteral("KOR_FORM_0"));
    m_window->show();
    EXPECT_EQ(m_window->frameGeometry().topLeft(), QPoint(200, 150));
    EXPECT_EQ(m_window->size(), QSize(400, 250));

    // A second controller with another IP, so the new window is not a reopened one. It opens at
    // the shared place, 10,20 and 500x300.
    TPlc other(nullptr);
    other.SetIp(QStringLiteral("127.0.24.10"));
    QPointer<TFormKorProp> anew = new TFormKorProp(nullptr, &other);
    anew->show();
    EXPECT_EQ(anew->frameGeometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(anew->size(), QSize(500, 300));
    anew->close();
    FlushDeletes();
    CloseParamsIni();
}

TEST_F(FormKorProp, ACatalogueOfThreeChannelsAsksForTheirValuesAtOnce)
{
    // Access 1, 3 and 2 are shown as "R  ", "RW " and " W ". Values stay empty until the thread
    // answers, and the counter panel stays blank until values are counted.
    TLmrItemList items;
    items.Add(Channel(QStringLiteral("Температура"), 4096, ldtFloat, 1, lptAnalogInput));
    items.Add(Channel(QStringLiteral("Уставка"), 4098, ldtWord, 3));
    items.Add(Channel(QStringLiteral("Насос"), 3, ldtBit, 2, lptCoil));
    m_window->OnLmrItems(true, items);

    EXPECT_EQ(Column(m_window->ListViewVal, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(m_window->ListViewVal, 1), QStringList({"Температура", "Уставка", "Насос"}));
    EXPECT_EQ(Values(), QStringList({"", "", ""}));
    EXPECT_EQ(Column(m_window->ListViewVal, 3), QStringList({"Аналоговый вход", "Переменная", "Coil"}));
    EXPECT_EQ(Column(m_window->ListViewVal, 4), QStringList({"float", "Слово", "Бит"}));
    EXPECT_EQ(Column(m_window->ListViewVal, 5), QStringList({"4096", "4098", "3"}));
    EXPECT_EQ(Column(m_window->ListViewVal, 6), QStringList({"R  ", "RW ", " W "}));
    EXPECT_EQ(m_window->LabelCount->text(), QStringLiteral("Всего значений: 3"));
    EXPECT_EQ(Status(1), QStringLiteral("OK"));
    EXPECT_EQ(Status(0), QString()) << "counted once the values came";
    EXPECT_EQ(m_plc->LmrItems().Count(), 3);
    EXPECT_TRUE(m_plc->State()->ReadLmrValues.load());
    EXPECT_EQ(m_plc->LmrValueItems().Count(), 3);
    EXPECT_EQ(RequestedGeneration(), m_window->Generation());
}

TEST_F(FormKorProp, AnEmptyOrFailedCatalogueAsksForNoValues)
{
    // An empty catalogue leaves nothing to read, so no value request is raised and the counter
    // stays 0.
    m_window->OnLmrItems(true, TLmrItemList{});
    EXPECT_EQ(m_window->ListViewVal->topLevelItemCount(), 0);
    EXPECT_EQ(m_window->LabelCount->text(), QStringLiteral("Всего значений: 0"));
    EXPECT_FALSE(m_plc->State()->ReadLmrValues.load());
    EXPECT_EQ(m_window->RequestCount, 0u);

    m_window->OnLmrItems(true, Catalogue(2));
    // The flag is cleared so the later check shows that the failed catalogue raises no request of
    // its own. After the failure the rows, the count label and the value request are all gone,
    // while the controller keeps the 2 channels it had.
    m_plc->State()->ReadLmrValues = false;
    m_window->OnLmrItems(false, Catalogue(5));
    EXPECT_EQ(m_window->ListViewVal->topLevelItemCount(), 0);
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения описания"));
    EXPECT_TRUE(m_window->LabelCount->text().isEmpty());
    EXPECT_EQ(m_plc->LmrItems().Count(), 2) << "the catalogue stays as it was";
    EXPECT_FALSE(m_plc->State()->ReadLmrValues.load());
}

TEST_F(FormKorProp, ValuesFillTheRowsTheyHave)
{
    // Texts fill the rows by index: extra texts are ignored, missing ones leave their rows
    // unchanged, and an "Ошибка" text in a successful result is shown as it came.
    m_window->OnLmrItems(true, Catalogue(3));
    const quint64 g = m_window->Generation();
    const struct
    {
        QStringList texts;
        QStringList shown;
    } kCases[] = {
        {{"1", "2", "3", "4", "5"}, {"1", "2", "3"}},   // 5 texts for 3 rows
        {{"7", "8"}, {"7", "8", "3"}},                   // row 3 as it was
        {{"", "8", "Ошибка"}, {"", "8", "Ошибка"}},
    };
    for (const auto &c : kCases) {
        m_window->OnLmrValues(true, c.texts, g);
        EXPECT_EQ(Values(), c.shown) << c.texts.join(',').toStdString();
        EXPECT_EQ(Status(1), QStringLiteral("OK"));
    }

    // Equal texts are not written again.
    m_window->OnLmrValues(true, {"1", "2", "3"}, g);
    // After 1,2,3 only the third text differs in 1,2,4, so exactly one dataChanged is expected.
    int changes = 0;
    QObject::connect(m_window->ListViewVal->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    m_window->OnLmrValues(true, {"1", "2", "4"}, g);
    EXPECT_EQ(changes, 1);

}

// A failed read shows what it read before it stopped and "?" from the
// channel it stopped at (the thread marks it) on; a write-only channel
// never shows a value.
TEST_F(FormKorProp, AFailedReadShowsUnknownFromWhereItStopped)
{
    // A to D have access 1, 2, 3 and 1, so B is the only write-only channel and never shows a
    // value.
    TLmrItemList items;
    items.Add(Channel(QStringLiteral("A"), 100, ldtWord, 1));
    items.Add(Channel(QStringLiteral("B"), 101, ldtWord, 2));
    items.Add(Channel(QStringLiteral("C"), 102, ldtWord, 3));
    items.Add(Channel(QStringLiteral("D"), 103, ldtWord, 1));
    m_window->OnLmrItems(true, items);
    const quint64 g = m_window->Generation();
    const struct
    {
        const char *name;
        QStringList texts;
        QStringList shown;
    } kCases[] = {
        {"stopped at the third", {"5", "", "Ошибка", ""}, {"5", "", "?", "?"}},
        {"stopped at the first", {"Ошибка", "", "", ""}, {"?", "", "?", "?"}},
        {"no text came", {}, {"?", "", "?", "?"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from good values, so the "?" marks can only come from the failed read.
        // From the first "Ошибка" text on, every readable row shows "?"; with no texts at all,
        // every readable row does.
        m_window->OnLmrValues(true, {"1", "", "3", "4"}, g);
        EXPECT_EQ(Status(1), QStringLiteral("OK"));
        m_window->OnLmrValues(false, c.texts, g);
        EXPECT_EQ(Values(), c.shown);
        EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения значений"));
    }
}

// A controller that stops answering: the values shown become unknown at
// once, the reason is in the status line, and once it answers again the
// values are asked for again.
TEST_F(FormKorProp, AFailedPollLeavesNoValueShown)
{
    TLmrItemList items;
    items.Add(Channel(QStringLiteral("A"), 100, ldtWord, 1));
    items.Add(Channel(QStringLiteral("B"), 101, ldtWord, 2));
    m_window->OnLmrItems(true, items);
    m_window->OnLmrValues(true, {"7", ""}, m_window->Generation());
    auto &state = *m_plc->State();
    // The flag is cleared so the next check shows that a successful poll asks nothing.
    state.ReadLmrValues = false;

    m_window->OnPolled(true);
    EXPECT_FALSE(state.ReadLmrValues.load()) << "a poll that answers asks nothing";
    // A failed poll turns every readable value into "?" and shows the poll error. It raises no
    // request, and repeating it changes nothing.
    m_window->OnPolled(false);
    EXPECT_EQ(Values(), QStringList({"?", ""}));
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка опроса контроллера"));
    EXPECT_FALSE(state.ReadLmrValues.load());
    m_window->OnPolled(false);
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка опроса контроллера"));

    // The first answering poll after a failure restores "OK" and asks for the values again, with
    // the current generation.
    m_window->OnPolled(true);
    EXPECT_EQ(Status(1), QStringLiteral("OK"));
    EXPECT_TRUE(state.ReadLmrValues.load()) << "the lost values are asked for again";
    EXPECT_EQ(RequestedGeneration(), m_window->Generation());
    m_window->OnLmrValues(true, {"8", ""}, m_window->Generation());
    EXPECT_EQ(Values(), QStringList({"8", ""}));
}

// Values travel with the generation of the catalogue they were asked for;
// those of a catalogue replaced meanwhile never reach the new rows.
TEST_F(FormKorProp, ValuesForAReplacedCatalogueAreDropped)
{
    // Each new catalogue gets its own generation. Values or failures sent with the old generation
    // leave the rows untouched.
    m_window->OnLmrItems(true, Catalogue(3));
    const quint64 first = RequestedGeneration();
    m_window->OnLmrItems(true, Catalogue(3));
    const quint64 second = RequestedGeneration();
    EXPECT_NE(first, second);

    m_window->OnLmrValues(true, {"1", "2", "3"}, first);
    EXPECT_EQ(Values(), QStringList({"", "", ""}));
    m_window->OnLmrValues(true, {"4", "5", "6"}, second);
    EXPECT_EQ(Values(), QStringList({"4", "5", "6"}));
    m_window->OnLmrValues(false, {}, first);
    EXPECT_EQ(Values(), QStringList({"4", "5", "6"})) << "a stale failure empties nothing either";

    // Asked for a new catalogue: the rows stay, but take nothing more.
    m_window->RequestAll();
    m_window->OnLmrValues(true, {"7", "8", "9"}, second);
    EXPECT_EQ(Values(), QStringList({"4", "5", "6"}));
}

TEST_F(FormKorProp, RequestAllAsksForTheCatalogueOnly)
{
    // RequestAll empties the controller's catalogue and raises only ReadLmrItems. ReadLmrValues is
    // cleared first so its check means something.
    m_window->OnLmrItems(true, Catalogue(2));
    auto &state = *m_plc->State();
    state.ReadLmrValues = false;
    m_window->RequestAll();
    EXPECT_EQ(m_plc->LmrItems().Count(), 0);
    EXPECT_TRUE(state.ReadLmrItems.load());
    EXPECT_FALSE(state.ReadProjectTexts.load());
    EXPECT_FALSE(state.ReadLmrValues.load());
    ASSERT_EQ(m_window->ListViewVal->topLevelItemCount(), 2) << "rows stay until the catalogue arrives";

    // No command acts through them meanwhile.
    Select(1);
    ValueDrag.Name = QStringLiteral("untouched");
    m_window->ListViewValDblClick();
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("untouched"));
    m_window->PopupMenuValPopup();
    EXPECT_FALSE(m_window->pmChange->isEnabled());
    // Created before the commands, so any modal dialog they opened would be caught. processEvents
    // gives its timer a chance to run.
    TModalRefuser refuser;
    m_window->pmChangeClick();
    m_window->pmAddParameterClick();
    QApplication::processEvents();
    EXPECT_EQ(refuser.Shown, 0);
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(FormKorProp, TheCounterCountsValueReadsThatCameBack)
{
    // Timer ticks with auto refresh off and on, and a refresh press, all ask nothing while the
    // catalogue is empty.
    auto &state = *m_plc->State();
    m_window->Timer1Timer();
    m_window->CheckBoxAuto->setChecked(true);
    m_window->Timer1Timer();
    m_window->BitBtnRenewClick();
    EXPECT_FALSE(state.ReadLmrValues.load()) << "an empty catalogue has no values to ask for";
    EXPECT_EQ(m_window->RequestCount, 0u);

    m_window->OnLmrItems(true, Catalogue(2));
    const quint64 g = m_window->Generation();
    EXPECT_TRUE(state.ReadLmrValues.load());
    m_window->OnLmrValues(true, {"1", "2"}, g);
    EXPECT_EQ(Status(0), QStringLiteral("Обновление 1"));

    // Values nobody asked for, a failed read and a read that never came
    // count nothing.
    m_window->OnLmrValues(true, {"1", "2"}, g);
    m_window->BitBtnRenewClick();
    m_window->OnLmrValues(false, {"Ошибка"}, g);
    m_window->Timer1Timer();
    m_window->OnPolled(false);
    EXPECT_EQ(m_window->RequestCount, 1u);
    // The read asked for while it was silent comes once it answers.
    m_window->OnPolled(true);
    m_window->OnLmrValues(true, {"1", "2"}, g);
    EXPECT_EQ(Status(0), QStringLiteral("Обновление 2"));

    // A click on the status bar resets the counter, and the next counted read shows "Обновление 1"
    // again.
    m_window->StatusBar1MouseDown();
    EXPECT_EQ(Status(0), QStringLiteral("Обновлений: 0"));
    m_window->BitBtnRenewClick();
    m_window->OnLmrValues(true, {"1", "2"}, g);
    EXPECT_EQ(Status(0), QStringLiteral("Обновление 1"));

    // A closed window asks nothing more.
    m_window->close();
    // The flag is cleared by hand so the check shows that the timer and the refresh button of a
    // closed window raise no request.
    state.ReadLmrValues = false;
    m_window->Timer1Timer();
    m_window->BitBtnRenewClick();
    EXPECT_FALSE(state.ReadLmrValues.load());
}

TEST_F(FormKorProp, ChangeIsOfferedForWritableChannelsOfAWritableType)
{
    // Change is enabled only when the access includes write (2 or 3) and the data type is one the
    // window can write. Types 0, 14 and 255 are refused even with access 3.
    TLmrItemList items;
    const struct
    {
        TLmrItem item;
        bool changeable;
    } kRows[] = {
        {Channel("RW Слово", 1, ldtWord, 3), true},
        {Channel("R Слово", 2, ldtWord, 1), false},
        {Channel("W Слово", 3, ldtWord, 2), true},
        {Channel("без доступа", 4, ldtWord, 0), false},
        {Channel("тип 0", 5, 0, 3), false},
        {Channel("тип 14", 6, 14, 3), false},
        {Channel("тип 255", 7, 255, 3), false},
        {Channel("Бит", 8, ldtBit, 3, lptCoil), true},
        {Channel("Строка", 9, ldtString, 3, lptVariable, 4), true},
        {Channel("Время", 10, ldtTime, 3), true},
        {Channel("double", 11, ldtDouble, 3), true},
        {Channel("TWSByte", 12, ldtTwSignedByte, 3), true},
    };
    for (const auto &row : kRows)
        items.Add(row.item);
    m_window->OnLmrItems(true, items);

    m_window->PopupMenuValPopup();
    EXPECT_FALSE(m_window->pmChange->isEnabled()) << "no selection";
    // Each row is checked on its own. Add-parameter stays enabled for every row, and add-to-chart
    // stays disabled because no chart window exists.
    for (int r = 0; r < int(std::size(kRows)); ++r) {
        Select(r);
        m_window->PopupMenuValPopup();
        EXPECT_EQ(m_window->pmChange->isEnabled(), kRows[r].changeable) << kRows[r].item.LmrName.toStdString();
        EXPECT_TRUE(m_window->pmAddParameter->isEnabled());
        EXPECT_FALSE(m_window->mAddToChart->isEnabled());
    }
}

TEST_F(FormKorProp, DoubleClickDragsACopyOfTheChannel)
{
    // Double-click puts the selected row's channel into ValueDrag, together with the controller's
    // Id. The copy must equal the controller's item at that index. CloseValueDrag ends the drag so
    // no state is left for other tests.
    TLmrItemList items = Catalogue(2);
    items.Add(Channel(QStringLiteral("Объект"), 300, ldtString, 3, lptVariable, 4));
    m_window->OnLmrItems(true, items);
    Select(2);
    m_window->ListViewValDblClick();
    EXPECT_EQ(ValueDrag.Kind, 5);
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("Объект"));
    EXPECT_EQ(ValueDrag.PlcId, m_plc->State()->Id());
    EXPECT_EQ(ValueDrag.LmrItem, *m_plc->LmrItems().Get(2));
    CloseValueDrag();
}

TEST_F(FormKorProp, PlacementKeys)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/params.ini");
    // SavePlacement writes Ip and Auto before the geometry, and the saved file is compared byte
    // for byte.
    TFastIni ini(path, true);
    m_window->setGeometry(21, 32, 640, 480);
    m_window->CheckBoxAuto->setChecked(true);
    m_window->SavePlacement(ini, QStringLiteral("KOR_FORM_0"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(QString::fromLatin1(kortest::ReadAll(path)),
              QStringLiteral("[KOR_FORM_0]\r\nIp=127.0.24.9\r\nAuto=1\r\nLeft=21\r\nTop=32\r\nWidth=640\r\n"
                             "Height=480\r\n"));

    // KOR_FORM_1 holds only Width, so loading it changes only the width: 640 becomes 700 while
    // 21,32 and height 480 stay. Auto turns off because its key is missing.
    ini.WriteString(QStringLiteral("KOR_FORM_1"), QStringLiteral("Width"), QStringLiteral("700"));
    m_window->LoadPlacement(ini, QStringLiteral("KOR_FORM_1"));
    EXPECT_FALSE(m_window->CheckBoxAuto->isChecked()) << "no Auto key: off";
    EXPECT_EQ(m_window->geometry(), QRect(21, 32, 700, 480));
}

TEST(FormKorPropList, SectionsAreNamedKorForm)
{
    // Add registers the window both on the controller and in the list, while the controller's FBD
    // slot stays empty. CloseAllWindows with flushed deletes clears both.
    TFormKorPropList list;
    EXPECT_EQ(list.SectionPrefix(), QStringLiteral("KOR_FORM_"));
    TPlc plc(nullptr);
    plc.SetIp(QStringLiteral("127.0.24.8"));
    TFormKorProp *window = list.Add(nullptr, &plc, QString());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(plc.KorPropWindow(), window);
    EXPECT_EQ(list.FindByPlc(&plc), window);
    EXPECT_EQ(plc.FbdWindow(), nullptr);
    list.CloseAllWindows();
    FlushDeletes();
    EXPECT_EQ(plc.KorPropWindow(), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
