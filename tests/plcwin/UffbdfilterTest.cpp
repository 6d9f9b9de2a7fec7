// The sensor filter window against a simulated FBD controller: the record
// shown with the system's decimal separator, the checks that keep OK
// disabled, the write that keeps what the window does not show, export and
// import through the file choosers, and the one-window rule of the opener.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <bit>
#include <cstring>

#include "plc/Modbus.h"
#include "plcwin/FbdSettingsFixture.h"
#include "plcwin/Uffbdfilter.h"
#include "shell/Formatmask.h"

namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WaitUntil;
using kortest::WriteAll;

// Kept only so the call runs when the test program starts; the attribute silences the warning for
// a variable that is never read.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// The 66-byte block of command 58: eight floats, eight corrections, a tail.
QByteArray FilterBlock(const std::array<float, 8> &filter, const std::array<qint32, 8> &ohm, quint16 tail)
{
    // The block starts zeroed and is filled little-endian: bytes 0 to 31 hold the eight floats, 32
    // to 63 the eight corrections, and 64 and 65 the tail, so a tail of 0xA55A is stored as 0x5A
    // then 0xA5.
    QByteArray block(66, '\0');
    for (int k = 0; k < 8; ++k) {
        // bit_cast takes the float's IEEE bit pattern without converting the value, so 1.0f
        // becomes 0x3F800000 and is written as 00 00 80 3F.
        const quint32 f = std::bit_cast<quint32>(filter[size_t(k)]);
        // A negative correction keeps its two's-complement bits, so -7 becomes 0xFFFFFFF9 and is
        // stored as F9 FF FF FF.
        const quint32 r = quint32(ohm[size_t(k)]);
        for (int b = 0; b < 4; ++b) {
            block[4 * k + b] = char((f >> (8 * b)) & 0xFF);
            block[32 + 4 * k + b] = char((r >> (8 * b)) & 0xFF);
        }
    }
    block[64] = char(tail & 0xFF);
    block[65] = char(tail >> 8);
    return block;
}

class FbdFilter : public kortest::TFbdSettingsFixture
{
protected:
    void SetUp() override
    {
        TFbdSettingsFixture::SetUp();
        // The global format is saved and then switched to a comma decimal separator and a space
        // thousands separator, so every expected text in these tests shows the comma. TearDown
        // puts the saved format back before the base fixture tears down.
        m_oldFormat = DefaultFormatSettings();
        TFormatSettings comma = m_oldFormat;
        comma.DecimalSeparator = u',';
        comma.ThousandSeparator = u' ';
        SetDefaultFormatSettings(comma);
        // Without the temporary directory the export and import tests would have nowhere to write,
        // so the whole fixture stops here.
        ASSERT_TRUE(m_files.isValid());
    }
    void TearDown() override
    {
        SetDefaultFormatSettings(m_oldFormat);
        TFbdSettingsFixture::TearDown();
    }

    // Queues the read of the record and waits for FormFbdFilter to change. The previous pointer is
    // handed to WaitForNew so that a window already open before the read is not taken as the
    // result, which the second-read tests rely on.
    TFormFbdFilter *Open(TPlc *plc)
    {
        TFormFbdFilter *old = FormFbdFilter;
        EXPECT_TRUE(Tasks().AddReadSensorFilter(plc->State()));
        return WaitForNew(FormFbdFilter, old);
    }

    // Gives every visible row the same pair of texts; the tests use it to return to a known valid
    // state.
    static void SetAll(TFormFbdFilter *form, const QString &coefficient, const QString &correction)
    {
        for (int i = 0; i < kFilterSensors; ++i) {
            form->EditF[size_t(i)]->setText(coefficient);
            form->EditC[size_t(i)]->setText(correction);
        }
    }

    // Builds a path inside the temporary directory that the fixture owns.
    QString File(const QString &name) const { return m_files.path() + QLatin1Char('/') + name; }

    TFormatSettings m_oldFormat;
    QTemporaryDir m_files;
};

TEST_F(FbdFilter, ShowsTheRecordWithThreeDecimalsInTheSystemsSeparator)
{
    // The simulator's default record holds 0.5 and 0 in every row, so "0,500" checks both the
    // three-decimal format and the comma set in SetUp.
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.191"));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Коррекция и фильтрация ДТ FBD: 127.0.0.191"));
    for (int i = 0; i < kFilterSensors; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(form->EditF[size_t(i)]->text(), QStringLiteral("0,500"));
        EXPECT_EQ(form->EditC[size_t(i)]->text(), QStringLiteral("0"));
        EXPECT_EQ(form->RowLabels[size_t(i)]->text(), QStringLiteral("Датчик температуры T%1").arg(i + 1));
    }
    EXPECT_TRUE(form->IsValid());
    EXPECT_TRUE(form->ButtonOk->isEnabled());
    EXPECT_TRUE(form->LabelError->text().isEmpty());
}

TEST_F(FbdFilter, OkWritesTheEditsAndKeepsWhatTheWindowDoesNotShow)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.192"));
    // Rows 6 to 8 and the tail 0xA55A are never shown in the window. The test checks after the
    // write that they come back unchanged. The value 70000 is a correction that does not fit in 16
    // bits.
    Sim().SetUserBlock(TSimController::kCmdReadSensorFilter,
                       FilterBlock({1, 1, 1, 1, 1, 0.125f, 0.25f, 0.75f}, {0, 0, 0, 0, 0, -7, 70000, 9}, 0xA55A));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->EditF[0]->text(), QStringLiteral("1,000"));
    // The edits mix the comma, a dot, padding spaces, a bare integer and a leading separator. The
    // expected floats further on show that all five are accepted.
    form->EditF[0]->setText(QStringLiteral("0,25"));
    form->EditF[1]->setText(QStringLiteral("0.25"));
    form->EditF[2]->setText(QStringLiteral(" 0 "));
    form->EditF[3]->setText(QStringLiteral("1"));
    form->EditF[4]->setText(QStringLiteral(",5"));
    // Corrections take a plus sign, both int32 limits and leading zeros; "007" is stored as 7.
    form->EditC[0]->setText(QStringLiteral("-12"));
    form->EditC[1]->setText(QStringLiteral("+3"));
    form->EditC[2]->setText(QStringLiteral("2147483647"));
    form->EditC[3]->setText(QStringLiteral("-2147483648"));
    form->EditC[4]->setText(QStringLiteral("007"));
    ASSERT_TRUE(form->IsValid()) << form->LabelError->text().toStdString();
    // The QPointer becomes null once the window is deleted, which is checked after OK.
    QPointer<TFormFbdFilter> alive(form);
    form->ButtonOk->click();

    ASSERT_TRUE(WaitUntil([&] { return Sim().UserCommandCount(TSimController::kCmdWriteSensorFilter) == 1; }));
    TSensorFilter held;
    // The write is checked by decoding the block the simulator now holds for reads, so both the
    // edited rows and the untouched ones are compared.
    ASSERT_TRUE(DecodeSensorFilter(Sim().UserBlock(TSimController::kCmdReadSensorFilter), held));
    const std::array<float, 8> wantF{0.25f, 0.25f, 0.0f, 1.0f, 0.5f, 0.125f, 0.25f, 0.75f};
    // -2147483647 - 1 is written this way because the literal 2147483648 does not fit in an int.
    const std::array<qint32, 8> wantC{-12, 3, 2147483647, -2147483647 - 1, 7, -7, 70000, 9};
    EXPECT_EQ(held.Filter, wantF);
    EXPECT_EQ(held.CorrectionOhm, wantC);
    EXPECT_EQ(held.Reserved, 0xA55A) << "the last two bytes are never sent";
    // The request carries 64 data bytes and not 66, so the tail is left out; the remaining 9 bytes
    // are fixed framing.
    EXPECT_EQ(Sim().LastUserRequest(TSimController::kCmdWriteSensorFilter).size(), 7 + 2 + 64);

    // The confirmation box arrives only after the write has finished, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Записано !"));
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Сообщение"));
    // Deferred deletions are run here, after which the window is gone and the global pointer is
    // cleared.
    DeleteLater();
    EXPECT_FALSE(alive);
    EXPECT_EQ(FormFbdFilter, nullptr);
}

TEST_F(FbdFilter, FieldThatIsNoValidNumberKeepsOkDisabledAndIsNamed)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.193"));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    QPushButton *ok = form->ButtonOk;
    const struct {
        const char *name;
        int row;
        bool coefficient;
        QString text;
        QString label;
    } kCases[] = {
        {"coefficient above 1", 0, true, QStringLiteral("1.5"), QStringLiteral("Коэффициент фильтрации T1")},
        {"coefficient below 0", 1, true, QStringLiteral("-0,1"), QStringLiteral("Коэффициент фильтрации T2")},
        {"coefficient of letters", 2, true, QStringLiteral("abc"), QStringLiteral("Коэффициент фильтрации T3")},
        {"coefficient with letters after", 3, true, QStringLiteral("0,5x"), QStringLiteral("Коэффициент фильтрации T4")},
        {"coefficient empty", 4, true, QString(), QStringLiteral("Коэффициент фильтрации T5")},
        {"two separators", 0, true, QStringLiteral("0,2.5"), QStringLiteral("Коэффициент фильтрации T1")},
        {"correction with letters after", 0, false, QStringLiteral("12abc"), QStringLiteral("Коррекция T1")},
        {"correction with a fraction", 1, false, QStringLiteral("1,5"), QStringLiteral("Коррекция T2")},
        {"correction beyond 32 bits", 2, false, QStringLiteral("2147483648"), QStringLiteral("Коррекция T3")},
        {"correction far beyond", 3, false, QStringLiteral("-99999999999999999999"), QStringLiteral("Коррекция T4")},
        {"correction empty", 4, false, QStringLiteral(" "), QStringLiteral("Коррекция T5")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case first returns the form to valid values and confirms that OK is enabled, so
        // exactly one field is wrong when the check runs.
        SetAll(form, QStringLiteral("0,5"), QStringLiteral("0"));
        ASSERT_TRUE(ok->isEnabled());
        (c.coefficient ? form->EditF : form->EditC)[size_t(c.row)]->setText(c.text);
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(form->IsValid());
        EXPECT_TRUE(form->LabelError->text().startsWith(c.label)) << form->LabelError->text().toStdString();
        // The disabled button and a direct call to the slot are both tried; the command count
        // checked at the end proves that neither sent anything.
        ok->click();  // disabled: no click arrives
        form->ButtonOkClick();  // nor does any other way of pressing it send
    }
    SetAll(form, QStringLiteral("0,5"), QStringLiteral("0"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(form->LabelError->text().isEmpty());
    // Settle lets queued work run, so a stray write would show up in the count.
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteSensorFilter), 0u);
}

TEST_F(FbdFilter, ExportAndImportRoundTripThroughTheFileChoosers)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.194"));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    for (int i = 0; i < kFilterSensors; ++i) {
        form->EditF[size_t(i)]->setText(QStringLiteral("0,%1").arg(i + 1));
        form->EditC[size_t(i)]->setText(QString::number(-10 * i));
    }
    const QString path = File(QStringLiteral("filter.ini"));
    // The file already holds other text, which proves that export replaces it instead of
    // appending.
    ASSERT_TRUE(WriteAll(path, "old content that goes\r\n"));
    m_dialogs.saveFileAnswers.push_back(path);
    form->mExport->trigger();
    // The expected text holds one section per visible row, with CRLF endings and the values as
    // typed, comma included. Nothing is written for rows 6 to 8.
    EXPECT_EQ(ReadAll(path),
              "[FILTER1]\r\nKF=0,1\r\nR=0\r\n[FILTER2]\r\nKF=0,2\r\nR=-10\r\n[FILTER3]\r\nKF=0,3\r\nR=-20\r\n"
              "[FILTER4]\r\nKF=0,4\r\nR=-30\r\n[FILTER5]\r\nKF=0,5\r\nR=-40\r\n");
    // One save chooser and no message box means the export succeeded quietly.
    ASSERT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::SaveFile).size(), 1u);
    EXPECT_TRUE(Boxes().empty());

    // The edits are overwritten so that the import visibly puts the exported values back.
    SetAll(form, QStringLiteral("1"), QStringLiteral("5"));
    m_dialogs.fileAnswers.push_back(path);
    form->mImport->trigger();
    for (int i = 0; i < kFilterSensors; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(form->EditF[size_t(i)]->text(), QStringLiteral("0,%1").arg(i + 1));
        EXPECT_EQ(form->EditC[size_t(i)]->text(), QString::number(-10 * i));
    }
    EXPECT_TRUE(form->IsValid());
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteSensorFilter), 0u) << "nothing is sent before OK";

    // Cancelled choosers change nothing.
    form->mExport->trigger();
    // No answers are queued, so both choosers come back cancelled.
    form->mImport->trigger();
    EXPECT_EQ(form->EditF[0]->text(), QStringLiteral("0,1"));
}

TEST_F(FbdFilter, ImportKeepsMissingKeysAndShowsWhatIsNoNumber)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.195"));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    // These edits are set beforehand so that sections or keys missing from the file can be seen to
    // leave them alone.
    form->EditF[1]->setText(QStringLiteral("0,75"));
    form->EditC[1]->setText(QStringLiteral("12"));
    form->EditC[3]->setText(QStringLiteral("8"));
    const QString path = File(QStringLiteral("part.ini"));
    ASSERT_TRUE(WriteAll(path,
                         "[FILTER1]\r\nKF=0.9\r\nR= 0044\r\n"
                         "[filter3]\r\nkf=1\r\n"
                         "[FILTER4]\r\nR=3x\r\n"
                         "[FILTER5]\r\nKF=abc\r\nR=-6\r\n"));
    m_dialogs.fileAnswers.push_back(path);
    form->mImport->trigger();
    // The coefficient text is taken as it stands, dot and all, while the correction " 0044" is
    // shown as "44".
    EXPECT_EQ(form->EditF[0]->text(), QStringLiteral("0.9")) << "taken as it stands";
    EXPECT_EQ(form->EditC[0]->text(), QStringLiteral("44"));
    EXPECT_EQ(form->EditF[1]->text(), QStringLiteral("0,75")) << "no section: the edits stay";
    EXPECT_EQ(form->EditC[1]->text(), QStringLiteral("12"));
    // The section name "filter3" and the key "kf" are in lower case and are still read.
    EXPECT_EQ(form->EditF[2]->text(), QStringLiteral("1"));
    EXPECT_EQ(form->EditC[2]->text(), QStringLiteral("0")) << "no key: the edit stays";
    EXPECT_EQ(form->EditC[3]->text(), QStringLiteral("3x")) << "not read as 3";
    EXPECT_EQ(form->EditF[4]->text(), QStringLiteral("abc"));
    EXPECT_EQ(form->EditC[4]->text(), QStringLiteral("-6"));
    // Rows 4 and 5 both hold bad text, and the label names row 4's correction, the earlier row.
    EXPECT_FALSE(form->IsValid());
    EXPECT_TRUE(form->LabelError->text().startsWith(QStringLiteral("Коррекция T4")));
}

TEST_F(FbdFilter, ExportThatCannotBeWrittenKeepsTheOldFileAndSaysSo)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.196"));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    const QString path = File(QStringLiteral("kept.ini"));
    ASSERT_TRUE(WriteAll(path, "[FILTER1]\r\nKF=1\r\nR=0\r\n"));
    m_dialogs.saveFileAnswers.push_back(path);
    {
        // The new text is longer than any file may grow now.
        kortest::TFileSizeLimit limit(16);
        form->mExport->trigger();
    }
    // The failed export leaves the old content byte for byte, and the error box names the path.
    EXPECT_EQ(ReadAll(path), "[FILTER1]\r\nKF=1\r\nR=0\r\n");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(Boxes()[0].text.contains(path));
    EXPECT_EQ(QDir(m_files.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.ini")})
        << "no temporary file is left";
}

TEST_F(FbdFilter, SecondReadClosesTheFirstWindow)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.197"));
    TFormFbdFilter *first = Open(plc);
    ASSERT_TRUE(first);
    QPointer<TFormFbdFilter> firstAlive(first);
    // The first window's edit makes it plain that the second window reads the record afresh and
    // shows "0,500".
    first->EditF[0]->setText(QStringLiteral("0,1"));
    TFormFbdFilter *second = Open(plc);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(FormFbdFilter, second);
    // Deferred deletion frees the first window only here, once the second window is in place.
    DeleteLater();
    EXPECT_FALSE(firstAlive);
    EXPECT_EQ(second->EditF[0]->text(), QStringLiteral("0,500"));
    EXPECT_TRUE(second->isVisible());
    second->close();
    // Closing the window clears the global pointer.
    EXPECT_EQ(FormFbdFilter, nullptr);
}

// The save chooser with something happening while it is up.
class TChooserWithEvent : public TFakeDialogs
{
public:
    // Runs before the queued answer is returned, standing in for events that arrive while a modal
    // chooser is open.
    std::function<void()> whileOpen;
    QString ChooseSaveFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter,
                           const QString &extension) override
    {
        if (whileOpen)
            whileOpen();
        return TFakeDialogs::ChooseSaveFile(owner, caption, folder, filter, extension);
    }
};

TEST_F(FbdFilter, NewReadWhileTheChooserIsUpFreesTheOldWindowOnlyAfterIt)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.190"));
    QPointer<TFormFbdFilter> first = Open(plc);
    ASSERT_TRUE(first);
    QPointer<TFormFbdFilter> second;
    TChooserWithEvent dialogs;
    // A second read arrives during the first window's export. Flushing deletions here must not
    // free the first window, which is still inside its own chooser; it must only be hidden.
    dialogs.whileOpen = [&] {
        second = Open(plc);
        DeleteLater();
        EXPECT_TRUE(first) << "not freed under its own chooser";
        EXPECT_FALSE(first && first->isVisible());
    };
    dialogs.saveFileAnswers.push_back(File(QStringLiteral("f.ini")));
    first->mExport->trigger();
    // Once the chooser has returned, the deferred deletion frees the first window. Its export
    // writes no file, because the window is gone.
    DeleteLater();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(FormFbdFilter, second.data());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(QFile::exists(File(QStringLiteral("f.ini")))) << "the window that is gone does nothing more";
}

TEST_F(FbdFilter, ControllerDeletedWhileOpenOkReportsAndQueuesNothing)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.198"));
    TFormFbdFilter *form = Open(plc);
    ASSERT_TRUE(form);
    // Remove hands the controller back in a unique_ptr, so the object lives until the end of the
    // test while it is no longer in the list.
    std::unique_ptr<TPlc> held = m_map->Plcs()->Remove(plc);
    ASSERT_TRUE(held);
    form->ButtonOk->click();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    // OK shows an error box, queues no task and leaves the window open.
    EXPECT_EQ(Tasks().Count(), 0);
    EXPECT_TRUE(form->isVisible());
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteSensorFilter), 0u);
}

TEST_F(FbdFilter, MenuExitCancelAndEscapeSendNothing)
{
    TPlc *plc = AddPlc(QStringLiteral("127.0.0.199"));
    // Each way of leaving is tried on a fresh window, and the window is freed before the next one
    // opens.
    const std::function<void(TFormFbdFilter *)> kWays[] = {
        [](TFormFbdFilter *f) { f->mClose->trigger(); },
        [](TFormFbdFilter *f) { f->ButtonCancel->click(); },
        [](TFormFbdFilter *f) { PressKey(f->EditC[2], Qt::Key_Escape); },
    };
    for (const auto &leave : kWays) {
        TFormFbdFilter *form = Open(plc);
        ASSERT_TRUE(form);
        leave(form);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(FormFbdFilter, nullptr);
        DeleteLater();
    }
    Settle();
    EXPECT_EQ(Sim().UserCommandCount(TSimController::kCmdWriteSensorFilter), 0u);
}

} // namespace
