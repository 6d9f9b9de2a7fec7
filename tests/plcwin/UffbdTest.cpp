// The FBD controller window without a map thread: what it shows of the
// results handed to it, its request counter and requests, the channel names,
// and that its commands never act through a row whose point has left the
// controller's lists.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/StatusLineCheck.h"
#include "common/TestUtil.h"
#include "params/Ufdrag.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "plcwin/Uffbd.h"
#include "shell/Codepage.h"
#include "shell/Formatmask.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <bit>
#include <iterator>
#include <memory>

namespace {

// Checks the FBD window on its own, with a controller that has no map thread. The tests call the
// window's result handlers directly (descriptions, values, input and output state, poll outcome).
// They read back its rows, labels, lamps and status panels, and the request flags and counts it
// sets in the controller's shared state. Helpers build point lists with fixed dividers and raw
// value lists from floats. The fixture creates a named controller with an address and a window
// without parent, and restores the global format settings that tests change.
TControlPointList ControlPoints(int count)
{
    TControlPointList list;
    for (int i = 0; i < count; ++i) {
        TControlPoint p;
        p.Divider = 10;
        p.Caption = QStringLiteral("Точка %1").arg(i + 1);
        list.Add(p);
    }
    return list;
}

// Each set point has divider 100 and limits -500 and 1000, shown as -5.00 and 10.00; its value
// stays 0 until values arrive.
TSetPointList SetPoints(int count)
{
    TSetPointList list;
    for (int i = 0; i < count; ++i) {
        TSetPoint p;
        p.Divider = 100;
        p.LowLimit = -500;
        p.UpperLimit = 1000;
        p.Caption = QStringLiteral("Уставка %1").arg(i + 1);
        list.Add(p);
    }
    return list;
}

// Values arrive as raw 32-bit words; std::bit_cast keeps each float's bit pattern, so 2.5f becomes
// 0x40200000.
TRawValues Raw(std::initializer_list<float> values)
{
    TRawValues raw;
    for (float v : values)
        raw.push_back(std::bit_cast<quint32>(v));
    return raw;
}

// "2.5" with the decimal separator the lists use.
QString Shown(const char *text)
{
    QString s = QString::fromLatin1(text);
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s;
}

QStringList Column(const QTreeWidget *list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// Delivers pending deleteLater calls so a closed window is freed before the next check.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every modal dialog shown while it lives is refused and counted.
class TModalRefuser
{
public:
    // A 5 ms timer looks for an active modal widget; each one found is counted and closed, so a
    // command that opened a dialog neither blocks the test nor goes unnoticed.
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
    // Number of modal widgets closed; the timer only fires while events are processed, hence the
    // processEvents call before it is read.
    int Shown = 0;

private:
    QTimer m_timer;
};

class FormFbd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test owns the controller and the window only points at it; the QPointer lets
        // TearDown skip a window a test already freed.
        m_plc = std::make_unique<TPlc>(nullptr);
        m_plc->SetName(QStringLiteral("Котельная"));
        m_plc->SetIp(QStringLiteral("127.0.21.1"));
        m_window = new TFormFbd(nullptr, m_plc.get());
        // Saved so TearDown can put back any separator a test sets.
        m_oldFormat = DefaultFormatSettings();
    }
    void TearDown() override
    {
        SetDefaultFormatSettings(m_oldFormat);
        // The window is closed and its deletion flushed before the controller goes, so it never
        // outlives the controller it refers to.
        if (m_window)
            m_window->close();
        FlushDeletes();
        m_plc.reset();
    }

    // Lists and labels format with the global settings, so a comma here fixes the expected texts,
    // such as "21,50", whatever the locale.
    void UseDecimalComma()
    {
        TFormatSettings comma = DefaultFormatSettings();
        comma.DecimalSeparator = u',';
        SetDefaultFormatSettings(comma);
    }

    QString Status(int panel) const { return m_window->StatusPanels[size_t(panel)]->text(); }

    void Select(QTreeWidget *list, int row)
    {
        list->setCurrentItem(list->topLevelItem(row));
        list->topLevelItem(row)->setSelected(true);
    }

    std::unique_ptr<TPlc> m_plc;
    QPointer<TFormFbd> m_window;
    TFormatSettings m_oldFormat;
    kortest::TFakeDialogs m_dialogs;
};

TEST_F(FormFbd, IsTheControllersWindowAndShowsNoDataAtFirst)
{
    // Constructing the window is enough to make it the controller's FBD window.
    EXPECT_EQ(m_plc->FbdWindow(), m_window.data());
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Состояние PLC FBD: Котельная : 127.0.21.1"));
    EXPECT_EQ(m_window->PageControl1->currentIndex(), 0);
    for (int i = 0; i < TFormFbd::kLampCount; ++i)
        EXPECT_EQ(m_window->LampStates[size_t(i)], kLampUnknown) << i;
    // Each lamp's picture is set once at construction, so LampPictureChanges starts at kLampCount.
    EXPECT_EQ(m_window->LampPictureChanges, TFormFbd::kLampCount) << "every lamp drawn once";
    // "-" means never read, as opposed to "?" after a failed read.
    for (QLabel *label : {m_window->LabelT[0], m_window->LabelT[4], m_window->LabelAI[1], m_window->LabelAO[0],
                          m_window->LabelUBat, m_window->LabelDate, m_window->LabelTime})
        EXPECT_EQ(label->text(), QStringLiteral("-")) << label->objectName().toStdString();

    m_window->show();
    EXPECT_EQ(Status(0), QString()) << "a request counts only once its reads came back";
    EXPECT_EQ(Status(1), QString()) << "nothing read yet";

    // Closing detaches window and controller both ways at once; freeing the window waits for the
    // deferred delete.
    m_window->close();
    EXPECT_EQ(m_plc->FbdWindow(), nullptr);
    EXPECT_EQ(m_window->Plc(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(m_window.isNull()) << "a close frees the window";
}

// A window of its own (its own task-bar button), which still goes with the
// form that made it and then lets go of its controller.
TEST_F(FormFbd, GoesWithItsOwner)
{
    // The owner is not the window's parent widget, yet freeing the owner frees the window and
    // clears the controller's link to it.
    auto owner = std::make_unique<QWidget>();
    QPointer<TFormFbd> window = new TFormFbd(owner.get(), m_plc.get());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(m_plc->FbdWindow(), window.data());
    owner.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(m_plc->FbdWindow(), nullptr);
}

TEST_F(FormFbd, InputsOutputsAndClock)
{
    UseDecimalComma();
    TPlcIoState io;
    // DiBits 5 sets bits 0 and 2, so with DoBits 0 only lamps 0 and 2 go on.
    io.DiBits = 5;
    io.DoBits = 0;
    io.T = {21.5f, 45.0f, -7.456f, 0.0f, 100.0f};
    io.FaultBits = 0x0002 | 0x0020 | 0x0040;   // T2, AI1, AI2
    io.Ai1 = 4.0f;
    io.Ai2 = 5.0f;
    io.Ao1 = 55.5f;
    // Two decimals with rounding: 1.006 shows as 1,01 and -7.456 as -7,46.
    io.Ao2 = 1.006f;
    io.Day = 5;
    io.Month = 3;
    io.Year = 2024;
    io.Hour = 7;
    io.Minute = 4;
    io.Second = 9;
    io.Ubat = 3.05f;
    m_window->OnIoState(true, io);

    for (int i = 0; i < TFormFbd::kLampCount; ++i)
        EXPECT_EQ(m_window->LampStates[size_t(i)], i == 0 || i == 2 ? kLampOn : kLampOff) << i;
    // Lamp pictures use the window's on and off pixmaps, compared by cache key.
    EXPECT_EQ(m_window->ImageDI[0]->pixmap().cacheKey(), m_window->ImageOn.cacheKey());
    EXPECT_EQ(m_window->ImageDI[1]->pixmap().cacheKey(), m_window->ImageOff.cacheKey());

    const struct
    {
        QLabel *label;
        const char *text;
    } kCases[] = {
        {m_window->LabelT[0], "21,50 °С"},
        {m_window->LabelT[1], "ERR"},
        {m_window->LabelT[2], "-7,46 °С"},
        {m_window->LabelT[3], "0,00 °С"},
        {m_window->LabelT[4], "100,00 °С"},
        {m_window->LabelAI[0], "ERR"},
        {m_window->LabelAI[1], "ERR"},
        {m_window->LabelAO[0], "55,50"},   // no fault test for outputs
        {m_window->LabelAO[1], "1,01"},
        {m_window->LabelUBat, "3,05 В"},
        {m_window->LabelDate, "05/03/2024"},
        {m_window->LabelTime, "07:04:09"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.label->text(), QString::fromUtf8(c.text)) << c.label->objectName().toStdString();
    EXPECT_EQ(Status(1), QStringLiteral("OK"));

    // The same state again replaces no lamp's picture.
    const int drawn = m_window->LampPictureChanges;
    m_window->OnIoState(true, io);
    EXPECT_EQ(m_window->LampPictureChanges, drawn);
    io.DoBits = 1u << 10;
    m_window->OnIoState(true, io);
    EXPECT_EQ(m_window->LampPictureChanges, drawn + 1) << "only DO11 changed";

    // A failed read: every lamp unknown, every value "?", and why.
    m_window->OnIoState(false, io);
    for (int i = 0; i < TFormFbd::kLampCount; ++i)
        EXPECT_EQ(m_window->LampStates[size_t(i)], kLampUnknown) << i;
    for (const auto &c : kCases)
        EXPECT_EQ(c.label->text(), QStringLiteral("?")) << c.label->objectName().toStdString();
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка опроса контроллера"));
}

TEST_F(FormFbd, ChannelNamesAndDisplayNames)
{
    QStringList texts;
    // Thirty names in channel order: DI1 to DI10 take names 1 to 10, DO1 to DO11 names 11 to 21,
    // T1 to T5 names 22 to 26, AI1 and AI2 names 27 and 28, AO1 and AO2 names 29 and 30.
    for (int i = 0; i < 30; ++i)
        texts << QStringLiteral("Имя %1").arg(i + 1);
    texts[3] = QString();   // DI4 without a name
    const QString longName = QStringLiteral("Насос циркуляционный второго контура, резервный, с частотным приводом");
    texts[4] = longName;    // DI5: more than its label holds
    m_window->SetIoChannelNames(false, texts);   // taken whatever ok says

    EXPECT_EQ(m_window->LabelHdrDI[0]->text(), QStringLiteral("DI1: Имя 1"));
    // An empty name leaves the prefix with its colon and puts no hint on the lamp.
    EXPECT_EQ(m_window->LabelHdrDI[3]->text(), QStringLiteral("DI4: "));
    EXPECT_EQ(m_window->ImageDI[3]->toolTip(), QString());
    EXPECT_EQ(m_window->LabelHdrDO[10]->text(), QStringLiteral("DO11: Имя 21"));
    EXPECT_EQ(m_window->LabelHdrT[0]->text(), QStringLiteral("T1: Имя 22"));
    EXPECT_EQ(m_window->LabelHdrAO[1]->text(), QStringLiteral("AO2: Имя 30"));
    EXPECT_EQ(m_window->LabelAI[0]->toolTip(), QStringLiteral("Имя 27"));
    EXPECT_EQ(m_window->LabelHdrDI[0]->toolTip(), QString()) << "a whole title needs no hint";
    // A long name is cut where its label ends and shown whole in the hint;
    // the name itself is kept whole.
    const QLabel *cut = m_window->LabelHdrDI[4];
    EXPECT_TRUE(cut->text().startsWith(QStringLiteral("DI5: Насос"))) << cut->text().toStdString();
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << cut->text().toStdString();
    // The cut text ends with an ellipsis (U+2026) and fits the label's width.
    EXPECT_LE(cut->fontMetrics().horizontalAdvance(cut->text()), cut->width());
    EXPECT_EQ(cut->toolTip(), QStringLiteral("DI5: ") + longName);
    // ChannelDisplayName uses the whole name, with the channel's kind in front.
    EXPECT_EQ(m_window->ChannelDisplayName(5), QStringLiteral("Вход DI5: ") + longName);

    // Channel numbers: 1 to 10 are DI, 11 on are DO (11 is DO1), 31 on are T (35 is T5), 41 on are
    // AI, 51 on are AO and 61 is the battery voltage. Numbers such as 0, 22 and 36 give an empty
    // name, and a DI with no name drops the colon.
    const struct
    {
        int channel;
        const char *name;
    } kCases[] = {
        {1, "Вход DI1: Имя 1"},
        {4, "Вход DI4"},
        {11, "Выход DO1: Имя 11"},
        {35, "Температура T5: Имя 26"},
        {42, "Вход AI2: Имя 28"},
        {51, "Выход AO1: Имя 29"},
        {61, "Напряжение батареи UBAT: Напряжение батареи UBAT"},
        {0, ""},
        {36, ""},
        {22, ""},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(m_window->ChannelDisplayName(c.channel), QString::fromUtf8(c.name)) << c.channel;

    // The channel menu names the control it opened on.
    m_window->SetPopupChannel(3);
    m_window->PopupMenuInOutPopup();
    EXPECT_EQ(m_window->pmAddToChartInOut->text(), QStringLiteral("Добавить на график вход DI3"));
    m_window->SetPopupChannel(0);
    m_window->PopupMenuInOutPopup();
    EXPECT_EQ(m_window->pmAddToChartInOut->text(), QStringLiteral("Добавить на график "));
    EXPECT_FALSE(m_window->pmAddToChartInOut->isEnabled()) << "charts come later";
}

TEST_F(FormFbd, ListsAndTheirValues)
{
    // Descriptions replace the controller's list and set how many values the shared state asks for
    // next.
    m_window->OnControlPointDescriptions(true, ControlPoints(3));
    EXPECT_EQ(m_plc->ControlPoints().Count(), 3);
    EXPECT_EQ(m_window->LabelWPCount->text(), QStringLiteral("Точек контроля: 3"));
    EXPECT_EQ(m_plc->State()->ControlPointValueCount.load(), 3);
    EXPECT_EQ(Column(m_window->ListViewWP, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(m_window->ListViewWP, 1), (QStringList{"Точка 1", "Точка 2", "Точка 3"}));
    // Values stay empty until read.
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{"", "", ""}));

    // Five values for three points fill three rows; two change only two.
    m_window->OnControlPointValues(true, Raw({1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{Shown("1.5"), Shown("2.5"), Shown("3.5")}));
    m_window->OnControlPointValues(true, Raw({7.0f, 8.0f}));
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{Shown("7.0"), Shown("8.0"), Shown("3.5")}));
    EXPECT_EQ(m_plc->ControlPoints().Get(1)->Value, 8.0f);

    m_window->OnSetPointDescriptions(true, SetPoints(2));
    EXPECT_EQ(m_window->LabelSPCount->text(), QStringLiteral("Точек регулирования: 2"));
    // Set point descriptions show a value: 0 with divider 100 is 0.00, the limits -500 and 1000
    // are -5.00 and 10.00, and column 5 shows the divider.
    EXPECT_EQ(Column(m_window->ListViewSP, 2), (QStringList{Shown("0.00"), Shown("0.00")}));
    EXPECT_EQ(Column(m_window->ListViewSP, 3), (QStringList{Shown("-5.00"), Shown("-5.00")}));
    EXPECT_EQ(Column(m_window->ListViewSP, 4), (QStringList{Shown("10.00"), Shown("10.00")}));
    EXPECT_EQ(Column(m_window->ListViewSP, 5), (QStringList{"100", "100"}));
    // Shown but not read yet, so not known; only a values result makes a row known.
    EXPECT_FALSE(m_window->IsSetPointValueKnown(0));
    // One value for two rows makes only row 0 known.
    m_window->OnSetPointValues(true, Raw({2.5f}));
    EXPECT_EQ(Column(m_window->ListViewSP, 2), (QStringList{Shown("2.50"), Shown("0.00")}));
    EXPECT_TRUE(m_window->IsSetPointValueKnown(0));
    EXPECT_FALSE(m_window->IsSetPointValueKnown(1));

    // No control points: the count says 0 and no value read is asked for.
    m_window->OnControlPointDescriptions(true, TControlPointList());
    EXPECT_EQ(m_window->LabelWPCount->text(), QStringLiteral("Точек контроля: 0"));
    EXPECT_EQ(m_plc->State()->ControlPointValueCount.load(), 0);
    EXPECT_EQ(m_window->ListViewWP->topLevelItemCount(), 0);
}

TEST_F(FormFbd, FailedReads)
{
    m_window->OnControlPointDescriptions(true, ControlPoints(2));
    m_window->OnSetPointDescriptions(true, SetPoints(2));
    m_window->OnControlPointValues(true, Raw({1.0f, 2.0f}));
    m_window->OnSetPointValues(true, Raw({3.0f, 4.0f}));
    EXPECT_EQ(Status(1), QStringLiteral("OK"));

    // A failed read shows its values unknown, never the last ones.
    m_window->OnControlPointValues(false, {});
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения значений"));
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{"?", "?"}));
    // The controller's stored value is reset too, not only the shown text.
    EXPECT_EQ(m_plc->ControlPoints().Get(0)->Value, 0.0f);
    EXPECT_EQ(Column(m_window->ListViewWP, 1), (QStringList{"Точка 1", "Точка 2"})) << "descriptions stay";
    // Neither the set points nor the inputs and outputs read well hide it.
    m_window->OnSetPointValues(true, Raw({5.0f, 6.0f}));
    m_window->OnIoState(true, TPlcIoState());
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения значений"));
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{"?", "?"}));

    // Set points now failing too: their values become unknown while the limits stay.
    m_window->OnSetPointValues(false, {});
    EXPECT_EQ(Column(m_window->ListViewSP, 2), (QStringList{"?", "?"}));
    EXPECT_EQ(Column(m_window->ListViewSP, 4), (QStringList{Shown("10.00"), Shown("10.00")})) << "limits stay";
    EXPECT_FALSE(m_window->IsSetPointValueKnown(0)) << "a failed read leaves no value to write";
    // The control points read again: the set points' failure is still told.
    m_window->OnControlPointValues(true, Raw({1.0f, 2.0f}));
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения значений"));
    m_window->OnSetPointValues(true, Raw({3.0f, 4.0f}));
    EXPECT_EQ(Status(1), QStringLiteral("OK"));

    // A failed description read empties the window's rows and count label, even with a list in
    // hand, but leaves the controller's list as it was.
    m_window->OnControlPointDescriptions(false, ControlPoints(5));
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения описания"));
    EXPECT_EQ(m_window->ListViewWP->topLevelItemCount(), 0);
    EXPECT_EQ(m_window->LabelWPCount->text(), QString());
    EXPECT_EQ(m_plc->ControlPoints().Count(), 2) << "the controller's list is not changed";

    m_window->OnSetPointDescriptions(false, SetPoints(5));
    EXPECT_EQ(m_window->ListViewSP->topLevelItemCount(), 0);
    EXPECT_EQ(m_window->LabelSPCount->text(), QString());
    EXPECT_EQ(m_plc->SetPoints().Count(), 2);
    // The description error outranks a good input read in the status.
    m_window->OnIoState(true, TPlcIoState());
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка чтения описания"));
}

// A controller that stops answering: every value it showed becomes unknown
// at once, the reason is in the status line, and once it answers again the
// values are asked for again.
TEST_F(FormFbd, AFailedPollLeavesNoValueShown)
{
    m_window->OnControlPointDescriptions(true, ControlPoints(2));
    m_window->OnSetPointDescriptions(true, SetPoints(2));
    m_window->OnControlPointValues(true, Raw({1.0f, 2.0f}));
    m_window->OnSetPointValues(true, Raw({3.0f, 4.0f}));
    TPlcIoState io;
    io.DiBits = 1;
    io.T[0] = 20.0f;
    m_window->OnIoState(true, io);
    // A good poll first, then the value counts cleared, so it can be seen that the failed poll
    // asks for nothing.
    m_window->OnPolled(true);
    auto &state = *m_plc->State();
    state.ControlPointValueCount = 0;
    state.SetPointValueCount = 0;

    // A failed poll turns every value, lamp and clock label unknown at once, while descriptions
    // stay.
    m_window->OnPolled(false);
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{"?", "?"}));
    EXPECT_EQ(Column(m_window->ListViewSP, 2), (QStringList{"?", "?"}));
    EXPECT_EQ(Column(m_window->ListViewSP, 3), (QStringList{Shown("-5.00"), Shown("-5.00")})) << "descriptions stay";
    EXPECT_FALSE(m_window->IsSetPointValueKnown(1));
    EXPECT_EQ(m_window->LampStates[0], kLampUnknown);
    EXPECT_EQ(m_window->LabelT[0]->text(), QStringLiteral("?"));
    EXPECT_EQ(m_window->LabelDate->text(), QStringLiteral("?"));
    EXPECT_EQ(Status(1), QStringLiteral("Ошибка опроса контроллера"));
    EXPECT_EQ(state.ControlPointValueCount.load(), 0) << "nothing asked while it does not answer";

    // Values the user loads while it stays silent are his: the next failed
    // polls leave them.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/sp.ini");
    ASSERT_TRUE(kortest::WriteAll(file, "[SP_LIST]\r\nCount=1\r\n[0]\r\nCaption="
                                            + StringToAnsi(QStringLiteral("Уставка 2")) + "\r\nValue=5\r\n"));
    m_dialogs.fileAnswers.push_back(file);
    // Row 1, "Уставка 2", gets 5, shown as 5.00 and known.
    m_window->pmLoadFromFileClick();
    // Once all lamps are unknown, further failed polls redraw none and leave the loaded value.
    const int changes = m_window->LampPictureChanges;
    m_window->OnPolled(false);
    EXPECT_EQ(Column(m_window->ListViewSP, 2), (QStringList{"?", Shown("5.00")}));
    EXPECT_TRUE(m_window->IsSetPointValueKnown(1));
    EXPECT_EQ(m_window->LampPictureChanges, changes);

    m_window->OnIoState(true, io);
    EXPECT_EQ(m_window->LampStates[0], kLampOn);
    // The first good poll after failures asks once for both lists' values; the next good poll asks
    // nothing more.
    m_window->OnPolled(true);
    EXPECT_EQ(Status(1), QStringLiteral("OK"));
    EXPECT_EQ(state.ControlPointValueCount.load(), 2) << "the lost values are asked for again";
    EXPECT_EQ(state.SetPointValueCount.load(), 2);
    m_window->OnControlPointValues(true, Raw({7.0f, 8.0f}));
    EXPECT_EQ(Column(m_window->ListViewWP, 2), (QStringList{Shown("7.0"), Shown("8.0")}));
    m_window->OnPolled(true);
    EXPECT_EQ(state.ControlPointValueCount.load(), 2) << "asked once per failure, not every poll";
}

// The FBD and KOR windows share their status line.
TEST_F(FormFbd, APollFailureTheNarrowedWindowHasNoRoomForIsCutWithTheWholeInTheHint)
{
    // The controller's recorded poll fault gives the reason after the prefix: exception 4 here.
    m_plc->SetPollFault(TPollFault::Of(TPollFaultKind::Exception, 4));
    m_window->OnPolled(false);
    kortest::ExpectCutWhenNarrowedWholeWhenWide(m_window, m_window->StatusPanels[1],
                                               QStringLiteral("Ошибка опроса контроллера: ответ с исключением 4"));
}

TEST_F(FormFbd, RequestsAndTheirCounter)
{
    m_window->OnControlPointDescriptions(true, ControlPoints(3));
    m_window->OnSetPointDescriptions(true, SetPoints(2));
    auto &state = *m_plc->State();
    // Counts zeroed so the press can be seen setting them to 3 control and 2 set point values.
    state.ControlPointValueCount = 0;
    state.SetPointValueCount = 0;

    m_window->BitBtnRenew->click();
    EXPECT_EQ(state.ControlPointValueCount.load(), 3);
    EXPECT_EQ(state.SetPointValueCount.load(), 2);
    // Renew reads values only, not descriptions.
    EXPECT_FALSE(state.ReadControlPoints.load()) << "values only";
    EXPECT_EQ(Status(0), QString()) << "nothing counted before the reads came back";

    // An update counts once both lists' values came back, and only when
    // neither read failed.
    const struct
    {
        const char *name;
        bool controlPoints;
        bool setPoints;
        std::uint32_t count;
    } kCases[] = {
        {"both read", true, true, 1},
        {"control points failed", false, true, 1},
        {"set points failed", true, false, 1},
        {"both read again", true, true, 2},
    };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto &c = kCases[i];
        SCOPED_TRACE(c.name);
        // The first case answers the press above; later cases press anew.
        if (i > 0)
            m_window->BitBtnRenewClick();
        const std::uint32_t before = m_window->RequestCount;
        m_window->OnControlPointValues(c.controlPoints, c.controlPoints ? Raw({1, 2, 3}) : TRawValues{});
        EXPECT_EQ(m_window->RequestCount, before) << "not before the last read";
        m_window->OnSetPointValues(c.setPoints, c.setPoints ? Raw({4, 5}) : TRawValues{});
        EXPECT_EQ(m_window->RequestCount, c.count);
    }
    EXPECT_EQ(Status(0), QStringLiteral("Обновление 2"));

    // Values nobody asked for (after a write) count nothing; requests made
    // before the answers came count once.
    m_window->OnSetPointValues(true, Raw({4, 5}));
    m_window->BitBtnRenewClick();
    m_window->BitBtnRenewClick();
    m_window->OnControlPointValues(true, Raw({1, 2, 3}));
    m_window->OnSetPointValues(true, Raw({4, 5}));
    m_window->OnSetPointValues(true, Raw({4, 5}));
    EXPECT_EQ(m_window->RequestCount, 3u);

    // A failed poll keeps the update waiting: the controller that answers
    // again brings the values and the count.
    m_window->BitBtnRenewClick();
    m_window->OnPolled(false);
    m_window->OnPolled(false);
    EXPECT_EQ(m_window->RequestCount, 3u);
    m_window->OnPolled(true);
    m_window->OnControlPointValues(true, Raw({1, 2, 3}));
    m_window->OnSetPointValues(true, Raw({4, 5}));
    EXPECT_EQ(m_window->RequestCount, 4u);

    // The list commands count with their list's values; a list read empty
    // has none to wait for.
    m_window->mRenewWPClick();
    EXPECT_TRUE(state.ReadControlPoints.load());
    EXPECT_EQ(m_plc->ControlPoints().Count(), 3) << "the list is not emptied first";
    m_window->OnControlPointDescriptions(true, ControlPoints(3));
    m_window->OnControlPointValues(true, Raw({1, 2, 3}));
    EXPECT_EQ(m_window->RequestCount, 5u);
    m_window->pmRenewSPClick();
    EXPECT_TRUE(state.ReadSetPoints.load());
    // An empty set point list has no values to wait for, so its description alone counts: 5 to 6.
    m_window->OnSetPointDescriptions(true, SetPoints(0));
    EXPECT_EQ(m_window->RequestCount, 6u);
    // With neither list holding a point, a refresh stands on the inputs and
    // outputs read every poll.
    m_window->OnControlPointDescriptions(true, ControlPoints(0));
    m_window->BitBtnRenewClick();
    // With both lists empty, a refresh counts on a good input read; a failed one leaves it
    // waiting.
    m_window->OnIoState(false, TPlcIoState());
    EXPECT_EQ(m_window->RequestCount, 6u);
    m_window->OnIoState(true, TPlcIoState());
    EXPECT_EQ(m_window->RequestCount, 7u);

    // The timer asks only while Автообновление is ticked.
    m_window->OnControlPointDescriptions(true, ControlPoints(3));
    state.ControlPointValueCount = 0;
    // Timer1Timer asks for values only while CheckBoxAuto is ticked.
    m_window->Timer1Timer();
    EXPECT_EQ(state.ControlPointValueCount.load(), 0);
    m_window->CheckBoxAuto->setChecked(true);
    m_window->Timer1Timer();
    EXPECT_EQ(state.ControlPointValueCount.load(), 3);

    // A right click on the status bar resets the count to "Обновлений: 0"; the next counted update
    // reads "Обновление 1".
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_window->StatusBar1, &press);
    EXPECT_EQ(Status(0), QStringLiteral("Обновлений: 0"));
    m_window->OnControlPointValues(true, Raw({1, 2, 3}));
    EXPECT_EQ(Status(0), QStringLiteral("Обновление 1"));

    // A closed window asks nothing more.
    m_window->close();
    // After close, neither the timer nor the button asks for values.
    state.ControlPointValueCount = 0;
    m_window->Timer1Timer();
    m_window->BitBtnRenewClick();
    EXPECT_EQ(state.ControlPointValueCount.load(), 0);
}

// After RequestAll the rows stay while their points are gone: no command
// reads through them.
TEST_F(FormFbd, OldRowsAfterRequestAllDoNothing)
{
    m_window->OnControlPointDescriptions(true, ControlPoints(2));
    m_window->OnSetPointDescriptions(true, SetPoints(2));
    m_window->OnSetPointValues(true, Raw({1.0f, 2.0f}));
    // RequestAll empties both of the controller's lists and flags descriptions and project texts
    // for reading, yet the window keeps its old rows until new descriptions arrive.
    m_window->RequestAll();

    auto &state = *m_plc->State();
    EXPECT_EQ(m_plc->ControlPoints().Count(), 0);
    EXPECT_EQ(m_plc->SetPoints().Count(), 0);
    EXPECT_TRUE(state.ReadControlPoints.load());
    EXPECT_TRUE(state.ReadSetPoints.load());
    EXPECT_TRUE(state.ReadProjectTexts.load());
    ASSERT_EQ(m_window->ListViewSP->topLevelItemCount(), 2) << "rows stay until the descriptions arrive";

    // Rows selected in both lists refer to points no longer in the controller's lists.
    Select(m_window->ListViewWP, 1);
    Select(m_window->ListViewSP, 0);
    ValueDrag.Name = QStringLiteral("untouched");
    m_window->ListViewWPDblClick();
    m_window->ListViewSPDblClick();
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("untouched"));

    // Any dialog these commands opened would be closed and counted by the refuser or logged by the
    // fake dialogs; both stay empty.
    TModalRefuser refuser;
    m_window->pmSpEditClick();
    m_window->pmCreateButtonClick();
    m_window->pmAddSpParameterClick();
    m_window->pmAddWpParameterClick();
    m_window->pmWriteAllClick();
    // Lets the refuser's timer run before it is read.
    QApplication::processEvents();
    EXPECT_EQ(refuser.Shown, 0);
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(FormFbd, DoubleClicksFillTheValueDrag)
{
    m_window->OnControlPointDescriptions(true, ControlPoints(3));
    m_window->OnSetPointDescriptions(true, SetPoints(3));
    m_window->OnControlPointValues(true, Raw({1.0f, 2.0f, 3.0f}));

    Select(m_window->ListViewWP, 2);
    m_window->ListViewWPDblClick();
    // A control point drag carries its name, controller id, index and value.
    EXPECT_EQ(ValueDrag.Kind, 1);
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("Точка 3"));
    EXPECT_EQ(ValueDrag.PlcId, m_plc->State()->Id());
    EXPECT_EQ(ValueDrag.ControlPointIndex, 2);
    EXPECT_EQ(ValueDrag.ControlPoint.Value, 3.0f);

    Select(m_window->ListViewSP, 1);
    m_window->ListViewSPDblClick();
    // A set point drag carries the point with its index, and the controller's point gets the same
    // index.
    EXPECT_EQ(ValueDrag.Kind, 6);
    EXPECT_EQ(ValueDrag.SetPoint.Caption, QStringLiteral("Уставка 2"));
    EXPECT_EQ(ValueDrag.SetPoint.Index, 1);
    EXPECT_EQ(m_plc->SetPoints().Get(1)->Index, 1);

    // A control passed in names its channel; the battery label gives channel 61.
    m_window->ImageDI0DblClick(m_window->LabelUBat);
    EXPECT_EQ(ValueDrag.Kind, 4);
    EXPECT_EQ(ValueDrag.InOut, 61);
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("Напряжение батареи UBAT: Напряжение батареи UBAT"));

    ValueDrag.Name = QStringLiteral("untouched");
    m_window->ImageDI0DblClick(m_window->TabSheet2);
    EXPECT_EQ(ValueDrag.Name, QStringLiteral("untouched")) << "the page itself names no channel";
    // ValueDrag is global, so closing it keeps this test's drag out of later ones.
    CloseValueDrag();
}

TEST(SetPointButtonValue, KeepsWhatWasTyped)
{
    // The global settings are changed here and put back at the end.
    const TFormatSettings old = DefaultFormatSettings();
    TFormatSettings comma = old;
    comma.DecimalSeparator = u',';
    SetDefaultFormatSettings(comma);
    // Decimals follow the divider: 10 gives one, 100 at most two, 1000 three and 10000 four, with
    // trailing zeros dropped. So 2.0 over 100 is "2" and 2.555 over 100 rounds to "2,56". Divider
    // 1 gives a whole number and divider 0 still gives "-3,25".
    const struct
    {
        std::uint32_t divider;
        float value;
        const char *text;
    } kCases[] = {
        {1, 7.0f, "7"},
        {10, 2.5f, "2,5"},
        {100, 2.555f, "2,56"},     // two decimals at most
        {100, 2.0f, "2"},
        {1000, 2.555f, "2,555"},   // the set point's own three decimals
        {10000, 1.2345f, "1,2345"},
        {1000, 2.5f, "2,5"},
        {0, -3.25f, "-3,25"},
    };
    for (const auto &c : kCases) {
        TSetPoint point;
        point.Divider = c.divider;
        EXPECT_EQ(SetPointButtonValue(point, c.value), QString::fromLatin1(c.text)) << c.divider << " " << c.value;
    }
    SetDefaultFormatSettings(old);
}

} // namespace
