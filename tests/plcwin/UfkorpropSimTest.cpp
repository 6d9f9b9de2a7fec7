// The KOR values window against a simulated KOR controller with the demo's
// channels (one of every data type): the main window with a project whose
// map holds the controller, its map thread on a short cycle, and the results
// routed to the window as in the program. Every writable type is changed
// through the window's command and read back through the thread.

#include "app/MainSetupFixture.h"

#include "params/Ufvalue.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "plcwin/SimFaultTable.h"
#include "plcwin/Ufkorprop.h"
#include "plcwin/Ufsettime.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "sim/SimController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const QString kHost = QStringLiteral("127.0.24.1");
constexpr auto kWait = kortest::kEventTimeout;
constexpr int kDemoChannels = 20;
constexpr quint16 kTypes = 0x1100;   // where the demo keeps one channel of every type

QString Shown(const char *text)
{
    QString s = QString::fromLatin1(text);
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s;
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QString kPollError = QStringLiteral("Ошибка опроса контроллера");
const QString kValuesError = QStringLiteral("Ошибка чтения значений");

using kortest::TFakeDialogs;

class KorWindowSim : public kortest::TMainSetupFixture
{
protected:
    void SetUp() override
    {
        TMainSetupFixture::SetUp();
        InstallKorPropWindows();
        m_sim.LoadDemo();
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        WriteKorProject(QStringLiteral("Plant"), kHost);
        Start();
        kortest::UseSimulatorMapThreads(m_sim.Port(), m_pollCounter, m_polls);
        m_frame = MapsList.Get(0)->Frame();
        m_frame->RestartMapThread();
        m_plc = m_frame->Plcs()->Get(0);
        ASSERT_NE(m_plc, nullptr);
    }

    void TearDown() override
    {
        m_held.reset();
        Stop();
        CloseAllAndFreeKorPropWindows();
        FlushDeletes();
        m_sim.Stop();
        TMainSetupFixture::TearDown();
    }

    // One map "m" with one KOR controller at ip; the settings open it.
    void WriteKorProject(const QString &name, const QString &ip)
    {
        const QString dir = Projects() + name + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("m")));
        ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral("project.ini"),
                                      "[PROJECT]\r\nDisplayName=\r\nUser=\r\nCreated=10:00:00  01.02.2024\r\n"
                                      "Version=1.0\r\nDescription=\r\nPict=0\r\n[MAPS]\r\n0=m\r\n"));
        ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral("m/map.ini"),
                                      "[MAP]\r\nName=m\r\n[PLC0]\r\nName=K0\r\nIP=" + ip.toLatin1()
                                          + "\r\nType=KOR\r\nActive=1\r\nX=10\r\nY=10\r\n"));
        WriteSettings("ProjectName=" + StringToAnsi(name) + "\r\n");
    }

    // Opened as the map page's command does, then filled by the thread.
    TFormKorProp *OpenAndFill(int rows = kDemoChannels)
    {
        m_frame->PopupComponent = dynamic_cast<QWidget *>(m_plc->Icon());
        m_frame->PopupMenuPlcPopup();
        EXPECT_TRUE(m_frame->pmLmsProperties->isVisible());
        EXPECT_TRUE(m_frame->pmLmsProperties->isEnabled());
        m_frame->pmLmsProperties->trigger();
        auto *window = qobject_cast<TFormKorProp *>(m_plc->KorPropWindow());
        if (!window)
            return nullptr;
        EXPECT_TRUE(kortest::WaitUntil(
            [&] {
                return window->ListViewVal->topLevelItemCount() == rows
                       && !window->ListViewVal->topLevelItem(0)->text(TFormKorProp::kColumnValue).isEmpty();
            }));
        return window;
    }

    static int Row(TFormKorProp *window, const QString &name)
    {
        for (int r = 0; r < window->ListViewVal->topLevelItemCount(); ++r)
            if (window->ListViewVal->topLevelItem(r)->text(TFormKorProp::kColumnName) == name)
                return r;
        return -1;
    }

    static QString Value(TFormKorProp *window, const QString &name)
    {
        const int r = Row(window, name);
        return r < 0 ? QStringLiteral("<no row>")
                     : window->ListViewVal->topLevelItem(r)->text(TFormKorProp::kColumnValue);
    }

    static void Select(TFormKorProp *window, const QString &name)
    {
        QTreeWidgetItem *row = window->ListViewVal->topLevelItem(Row(window, name));
        ASSERT_NE(row, nullptr) << name.toStdString();
        window->ListViewVal->setCurrentItem(row);
        row->setSelected(true);
    }

    std::vector<TFakeDialogs::TCall> Boxes() const
    {
        std::vector<TFakeDialogs::TCall> boxes;
        for (const auto &call : m_dialogs.calls)
            if (call.kind == TFakeDialogs::TKind::MessageOk || call.kind == TFakeDialogs::TKind::MessageError)
                boxes.push_back(call);
        return boxes;
    }

    // Lets a few more cycles pass (results that should not come): four
    // register reads, or four seconds where nothing reads registers.
    void Settle()
    {
        const quint32 polls = m_sim.RequestCount(3);
        kortest::WaitUntil([&] { return m_sim.RequestCount(3) >= polls + 4; }, std::chrono::milliseconds(4000));
    }

    // Waits until the map thread has reported n more polls, answered or not.
    void SettlePolls(int n)
    {
        const int seen = m_polls;
        EXPECT_TRUE(kortest::WaitUntil([&] { return m_polls >= seen + n; }));
    }

    // "Изменить ..." on the channel, the dialog answered by answer (run on
    // the modal dialog; none: the dialog service answers).
    void Change(TFormKorProp *window, const QString &name, std::function<void(QWidget *)> answer)
    {
        Select(window, name);
        window->PopupMenuValPopup();
        ASSERT_TRUE(window->pmChange->isEnabled()) << name.toStdString();
        if (answer)
            kortest::WhenModal(answer);
        window->pmChangeClick();
    }

    // The value dialog: the text typed, OK pressed.
    static std::function<void(QWidget *)> Typed(const QString &text)
    {
        return [text](QWidget *modal) {
            auto *dialog = qobject_cast<TFormValue *>(modal);
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog, FormValue);
            dialog->EditVal->setText(text);
            dialog->ButtonOk->click();
        };
    }

    // Waits for the write's box, then refreshes until the row shows want.
    void ExpectReadBack(TFormKorProp *window, const QString &name, const QString &want)
    {
        ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); })) << name.toStdString();
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << name.toStdString();
        EXPECT_EQ(boxes[0].kind, TFakeDialogs::TKind::MessageOk) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].text, QStringLiteral("Успешно записано в контроллер ..."));
        EXPECT_EQ(boxes[0].owner, window) << "the user comes back to the window he wrote from";
        m_dialogs.calls.clear();
        window->BitBtnRenewClick();
        EXPECT_TRUE(kortest::WaitUntil([&] { return Value(window, name) == want; }))
            << name.toStdString() << ": " << Value(window, name).toStdString() << " instead of "
            << want.toStdString();
    }

    TSimController m_sim{TSimKind::Kor};
    QObject m_pollCounter;
    int m_polls = 0;
    TFrameMap *m_frame = nullptr;
    TPlc *m_plc = nullptr;
    std::unique_ptr<TPlc> m_held;
};

TEST_F(KorWindowSim, OpensFromTheMapWithEveryDemoChannel)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Состояние PLC KOR-XXX: K0 : 127.0.24.1"));
    EXPECT_EQ(window->LabelCount->text(), QStringLiteral("Всего значений: 20"));
    const struct
    {
        const char *name;
        QString value;
        const char *type;
    } kRows[] = {
        {"Температура воздуха", Shown("23.75"), "float"},
        {"Уставка", "22", "Слово"},
        {"Наработка", "86400", "Двойное слово"},
        {"Авария насоса", "1", "Бит"},
        {"Насос", "1", "Бит"},
        {"Режим", "200", "Байт"},
        {"Коррекция", "100", "Знаковый байт"},
        {"Поправка", "-20", "Знаковый байт"},
        {"Ступень", "7", "Байт"},
        {"TW байт", "", "TWByte"},   // the thread reads no text for them
        {"TW знаковый байт", "", "TWSByte"},
        {"Смещение", "-150", "Знаковое слово"},
        {"Счётчик импульсов", "123456", "Двойное слово"},
        {"Баланс", "-100000", "Двойное знаковое слово"},
        {"Коэффициент", Shown("1.25"), "float"},
        {"Объект", "Котёл", "Строка"},
        {"Часы", "15/03/2024  12:30:05", "Время"},
        {"Расход", Shown("0.125"), "double"},
        {"Команда", "", "Слово"},   // write-only
        {"Резерв", "", "?"},
    };
    ASSERT_TRUE(kortest::WaitUntil([&] { return Value(window, "Часы") == "15/03/2024  12:30:05"; }));
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        const int r = Row(window, QString::fromUtf8(row.name));
        ASSERT_GE(r, 0);
        QTreeWidgetItem *item = window->ListViewVal->topLevelItem(r);
        EXPECT_EQ(item->text(TFormKorProp::kColumnValue), row.value);
        EXPECT_EQ(item->text(TFormKorProp::kColumnType), QString::fromUtf8(row.type));
        EXPECT_EQ(item->text(TFormKorProp::kColumnN), QString::number(r + 1));
    }
    EXPECT_EQ(window->ListViewVal->topLevelItem(18)->text(TFormKorProp::kColumnAccess), QStringLiteral(" W "));

    // The command again: the same window asks for its catalogue anew.
    m_frame->pmLmsProperties->trigger();
    EXPECT_EQ(m_plc->KorPropWindow(), window);
    EXPECT_EQ(FormKorPropList->Count(), 1);
    EXPECT_FALSE(m_plc->State()->ReadProjectTexts.load());
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_plc->LmrItems().Count() == kDemoChannels; }));
}

// Every writable type, typed through its dialog, written by the map thread
// and read back by it: the row shows what was typed.
TEST_F(KorWindowSim, EveryWritableTypeReadsBackAsTyped)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kortest::WaitUntil([&] { return Value(window, "Ступень") == "7"; }));

    const struct
    {
        const char *name;
        const char *typed;
        QString shown;
    } kCases[] = {
        {"Поправка", "-5", "-5"},     // signed byte, first byte
        {"Коррекция", "-5", "-5"},    // signed byte, second byte
        {"Режим", "255", "255"},      // byte, first byte
        {"Уставка", "1234", "1234"},
        {"Смещение", "-32768", "-32768"},
        {"Счётчик импульсов", "3000000000", "3000000000"},
        {"Баланс", "-2", "-2"},
        {"Коэффициент", "1.5", Shown("1.5")},
        {"Расход", "1", "1"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Change(window, QString::fromUtf8(c.name), Typed(QString::fromLatin1(c.typed)));
        ExpectReadBack(window, QString::fromUtf8(c.name), c.shown);
    }
    // The other byte of each register was written back as it was.
    EXPECT_EQ(Value(window, "Ступень"), "7");
    EXPECT_EQ(m_sim.Bytes(kTypes, 2).toHex(' '), QByteArray("ff fb fb 07"));
    // Low word first, each word low byte first, as they are read.
    EXPECT_EQ(m_sim.Bytes(kTypes + 4, 2).toHex(' '), QByteArray("00 5e d0 b2"));
    EXPECT_EQ(m_sim.Register(kTypes + 8), 0x0000);
    EXPECT_EQ(m_sim.Register(kTypes + 9), 0x3FC0);
    EXPECT_EQ(m_sim.Bytes(kTypes + 18, 4).toHex(' '), QByteArray("00 00 00 00 00 00 f0 3f"));
}

TEST_F(KorWindowSim, TwByteHalvesStringClockAndCoil)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);

    // TW bytes: the register's other byte stays (their texts are not read).
    Change(window, "TW байт", Typed("200"));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    m_dialogs.calls.clear();
    Change(window, "TW знаковый байт", Typed("-1"));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    m_dialogs.calls.clear();
    EXPECT_EQ(m_sim.Bytes(kTypes + 2, 1).toHex(' '), QByteArray("c8 ff"));

    // The string: a, b, c and five zeros in the channel's 4 registers.
    m_dialogs.inputAnswers.push_back({true, QStringLiteral("abc")});
    Change(window, "Объект", {});
    const auto inputs = m_dialogs.CallsOf(TFakeDialogs::TKind::InputText);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].text, QStringLiteral("Котёл")) << "the value shown is the preset";
    EXPECT_EQ(inputs[0].caption, QStringLiteral("Введите новое значение"));
    ExpectReadBack(window, "Объект", "abc");
    EXPECT_EQ(m_sim.Bytes(kTypes + 10, 4).toHex(' '), QByteArray("61 62 63 00 00 00 00 00"));

    // The clock: the record's bytes in order.
    Change(window, "Часы", [](QWidget *modal) {
        auto *dialog = qobject_cast<TFormSetTime *>(modal);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog, FormSetTime);
        dialog->EditDay->setText("05");
        dialog->EditMonth->setText("3");
        dialog->EditYear->setText("2024");
        dialog->EditHour->setText("7");
        dialog->EditMin->setText("4");
        dialog->EditSec->setText("9");
        dialog->ButtonOk->click();
    });
    ExpectReadBack(window, "Часы", "05/03/2024  07:04:09");
    EXPECT_EQ(m_sim.Bytes(kTypes + 14, 4).toHex(' '), QByteArray("05 03 e8 07 09 04 07 00"));

    // The coil off and on again; the switch opens as the value shown.
    for (const int on : {0, 1}) {
        Change(window, "Насос", [on](QWidget *modal) {
            auto *dialog = qobject_cast<TFormValue *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->GetBool(), on == 0) << "preset from the value shown";
            dialog->RadioGroupItems->button(on)->click();
            dialog->ButtonOk->click();
        });
        ExpectReadBack(window, "Насос", QString::number(on));
        EXPECT_EQ(m_sim.Coil(3), on == 1);
    }
    EXPECT_EQ(m_sim.RequestCount(5), 2u);
}

TEST_F(KorWindowSim, RefusedAnswersWriteNothing)
{
    m_sim.SetKorChannels({
        {0x1201, 0x1201, "Word", 5, 4, 0, 3},
        {0x1200, 0x1200, "Mask0", 5, 9, 0, 3},
        {0x1200, 0x1200, "Mask124", 5, 9, 124, 3},
        {0x1200, 0x1200, "Mask4", 5, 9, 4, 3},
    });
    TFormKorProp *window = OpenAndFill(4);
    ASSERT_NE(window, nullptr);
    m_sim.ResetCounters();

    const struct
    {
        const char *channel;
        QString text;
        QString why;
    } kStrings[] = {
        {"Mask0", "a", "Строку этого канала записать нельзя: число регистров - 0, допустимо от 1 до 123 !"},
        {"Mask0", "", "Строку этого канала записать нельзя: число регистров - 0, допустимо от 1 до 123 !"},
        {"Mask124", "a", "Строку этого канала записать нельзя: число регистров - 124, допустимо от 1 до 123 !"},
        {"Mask4", "123456789", "Слишком длинная строка...\nДопустимая длина строки - 8 символов !"},
        {"Mask4", QStringLiteral("ab\u65E5"), "Строка содержит символы, которых нет в кодировке Windows-1251 !"},
    };
    for (const auto &c : kStrings) {
        SCOPED_TRACE(c.channel);
        m_dialogs.calls.clear();
        m_dialogs.inputAnswers.push_back({true, c.text});
        Change(window, QString::fromLatin1(c.channel), {});
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(boxes[0].text, c.why);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка"));
    }

    // 70000 for a word: OK stays disabled and the dialog says why.
    m_dialogs.calls.clear();
    Change(window, "Word", [](QWidget *modal) {
        auto *dialog = qobject_cast<TFormValue *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Minimum, 0);
        EXPECT_EQ(dialog->Maximum, 65535);
        dialog->EditVal->setText("70000");
        EXPECT_FALSE(dialog->ButtonOk->isEnabled());
        EXPECT_TRUE(dialog->LabelError->isVisibleTo(dialog));
        dialog->ButtonOk->click();   // does nothing while disabled
        dialog->ButtonCancel->click();
    });
    Settle();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(m_sim.RequestCount(16), 0u);
    EXPECT_EQ(m_sim.RequestCount(6), 0u);
}

// A catalogue read while the dialog is open replaces the controller's
// records: the write goes to the channel the dialog was opened for.
TEST_F(KorWindowSim, TheWriteUsesTheChannelCopiedBeforeTheDialog)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    Change(window, "Уставка", [window](QWidget *modal) {
        TLmrItemList other;
        TLmrItem moved;
        moved.AddressRead = moved.AddressWrite = 0x1300;
        moved.LmrName = QStringLiteral("Другой");
        moved.DataType = ldtWord;
        moved.Access = 3;
        other.Add(moved);
        window->OnLmrItems(true, other);
        Typed("77")(modal);
    });
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(m_sim.Register(0x1002), 77);
    EXPECT_EQ(m_sim.Register(0x1300), 0);
}

TEST_F(KorWindowSim, AControllerTakenOffItsMapDuringTheDialogGetsNothing)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    m_sim.ResetCounters();
    Change(window, "Уставка", [this](QWidget *modal) {
        m_held = m_frame->Plcs()->Remove(m_plc);
        Typed("77")(modal);
    });
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Контроллер больше не на карте: значение не записано."));
    Settle();
    EXPECT_EQ(m_sim.RequestCount(6), 0u);
    EXPECT_EQ(m_sim.RequestCount(16), 0u);
}

TEST_F(KorWindowSim, AControllerDestroyedDuringTheDialogClosesItsWindowSafely)
{
    QPointer<TFormKorProp> window = OpenAndFill();
    ASSERT_FALSE(window.isNull());
    m_sim.ResetCounters();
    // The window closes at once and ends its dialog; nothing is typed.
    Change(window, "Уставка", [this](QWidget *) { m_frame->Plcs()->DeletePlc(m_plc); });
    EXPECT_TRUE(Boxes().empty());
    FlushDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(FormKorPropList->Count(), 0);
    EXPECT_EQ(m_sim.RequestCount(6), 0u);
}

// A write the controller refuses is reported by the main window.
TEST_F(KorWindowSim, AnExceptionAnswerGivesAnErrorBox)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    m_sim.SetException(4);
    m_sim.SetFaultFilter(5);
    Change(window, "Насос", [](QWidget *modal) {
        auto *dialog = qobject_cast<TFormValue *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->ButtonOk->click();
    });
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Не удалось записать значение coil в контроллер ..."));
    EXPECT_EQ(Boxes()[0].owner, window);

    // Closed before the answer came: the main window takes the box.
    m_dialogs.calls.clear();
    Change(window, "Насос", [](QWidget *modal) {
        auto *dialog = qobject_cast<TFormValue *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->ButtonOk->click();
    });
    window->close();
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].owner, FormKorPlcMain);
}

// The window list: the open window is saved with the project and reopened.
TEST_F(KorWindowSim, SavedWithTheProjectAndReopened)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    window->CheckBoxAuto->setChecked(true);
    TFastIni *ini = ParamsIni();
    ASSERT_NE(ini, nullptr);
    FormKorPropList->SaveToIni(*ini);
    EXPECT_EQ(ini->ReadString("KOR_FORM_0", "Ip", ""), kHost);
    EXPECT_TRUE(ini->ReadBool("KOR_FORM_0", "Auto", false));

    // Restored over an open window: the same window takes the placement.
    FormKorPropList->Restore();
    EXPECT_EQ(FormKorPropList->Count(), 1);
    EXPECT_EQ(m_plc->KorPropWindow(), window);

    window->close();
    FlushDeletes();
    EXPECT_EQ(FormKorPropList->Count(), 0);
    FormKorPropList->Restore();
    ASSERT_EQ(FormKorPropList->Count(), 1);
    auto *again = qobject_cast<TFormKorProp *>(m_plc->KorPropWindow());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->CheckBoxAuto->isChecked());
    // Auto refresh: the values come without a press.
    ASSERT_TRUE(kortest::WaitUntil([&] { return again->ListViewVal->topLevelItemCount() == kDemoChannels; }));
    const std::uint32_t before = again->RequestCount;
    EXPECT_TRUE(kortest::WaitUntil([&] { return again->RequestCount >= before + 2; }));
}

// However the controller stops answering, the values the window showed do
// not stay as if live: every readable channel shows "?" with the reason in
// the status line, and refreshes that bring nothing back are not counted.
TEST_F(KorWindowSim, AControllerThatStopsAnsweringShowsNothingAsLive)
{
    TFormKorProp *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // The channels the thread reads a text for: the rest never show one.
    const auto shown = [window] {
        QStringList texts;
        for (int r = 0; r < window->ListViewVal->topLevelItemCount(); ++r)
            texts << window->ListViewVal->topLevelItem(r)->text(TFormKorProp::kColumnValue);
        return texts;
    };
    const auto unknown = [&] {
        const QStringList texts = shown();
        for (int r = 0; r < texts.size(); ++r) {
            const bool readable = m_plc->LmrItems().Get(r)->IsReadable();
            if (texts[r] != (readable ? QStringLiteral("?") : QString()))
                return false;
        }
        return true;
    };
    const auto status = [window] { return window->StatusPanels[1]->text(); };
    const auto live = [&] {
        return Value(window, "Часы") == "15/03/2024  12:30:05" && Value(window, "Уставка") == "22"
               && status() == QStringLiteral("OK");
    };
    for (const kortest::TSimFaultRow &fault : kortest::kSimFaultRows) {
        SCOPED_TRACE(fault.name);
        window->BitBtnRenewClick();
        ASSERT_TRUE(kortest::WaitUntil(live));

        fault.on(m_sim);
        window->BitBtnRenewClick();
        ASSERT_TRUE(kortest::WaitUntil(
            [&] { return unknown() && (status() == kValuesError || status().startsWith(kPollError)); }))
            << shown().join('|').toStdString() << " " << status().toStdString();
        // Reads made before the fault have all answered by now.
        const std::uint32_t counted = window->RequestCount;
        window->BitBtnRenewClick();
        SettlePolls(3);
        EXPECT_TRUE(unknown());
        EXPECT_EQ(window->RequestCount, counted);

        kortest::AnswerAgain(m_sim);
        ASSERT_TRUE(kortest::WaitUntil(
            [&] {
                // Asked again until the answer comes, as with Автообновление.
                window->BitBtnRenewClick();
                return live();
            },
            kWait + fault.reconnect));
        EXPECT_GT(window->RequestCount, counted);
    }
}

} // namespace
