/*
 * Tests the update check and the setup download against local HTTP test servers. The check fetches
 * a version history, decodes it from any of three encodings, keeps the versions newer than the
 * installed one and lists them in the update window. That window's button opens the download
 * window, which streams the setup into a temporary file, replaces the saved setup only once the
 * body is complete, hands the file to the replaceable URL opener and then asks whether to end the
 * program. The fixture points the settings' update host at a test server and replaces the opener,
 * the program-end handler and the dialogs, so each outcome is read from recorded calls, from the
 * files in the data root and from the requests the server saw.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/PeakMemory.h"
#include "common/TestUtil.h"
#include "shell/GzipWriter.h"
#include "shell/HttpTestServer.h"
#include "shell/StreamingHttpServer.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Httpfetch.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Ufupgrade.h"
#include "shell/Ufupgradeload.h"
#include "shell/Upgradehistory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace {

using kortest::ReadAll;
using kortest::TCannedAnswer;
using kortest::TFakeDialogs;
using kortest::THttpTestServer;
using kortest::WaitUntil;
using kortest::WhenModal;
using kortest::WriteAll;
using namespace std::chrono_literals;

// The paths the client asks the update host for: the history text and the setup file.
const QByteArray kHistoryPath = "/update/korplcstudio/release_r.txt";
const QByteArray kSetupPath = "/update/korplcstudio/korplcstudiosetup.exe";

// Builds a four-part version from its numbers in order: major, minor, release, build.
TFileVersion V(quint16 a, quint16 b, quint16 c, quint16 d)
{
    TFileVersion v;
    v.verMajor = a;
    v.verMinor = b;
    v.verRelease = c;
    v.verBuild = d;
    return v;
}

// The parse as one line per node: "V <text>" for a version, "<picture> <text>"
// for a change under it.
QStringList Flatten(const std::vector<THistoryVersion> &versions)
{
    QStringList out;
    for (const THistoryVersion &version : versions) {
        out << QStringLiteral("V ") + version.NodeText();
        for (const THistoryChange &change : version.changes)
            out << QString::number(change.picture) + QLatin1Char(' ') + change.text;
    }
    return out;
}

// Each case gives the history's lines, the installed version and the expected nodes. A version
// line becomes "Версия: <version>  Дата: <rest, trimmed>". A change line loses its first two
// characters and takes its picture from the first one: '+' 1, '*' 2, '-' 3, a tab (turned into
// four spaces) 4, '!' 5. Parsing stops at the first version that is not newer, compared number by
// number, or at a version line without three dots. Each number is kept modulo 65536.
TEST(UpgradeHistory, ParsesAsTheUpdateWindowListsIt)
{
    struct TCase
    {
        const char *what;
        QStringList lines;
        TFileVersion installed;
        QStringList expected;
    } cases[] = {
        {"the example",
         {"1.14.0.2 (15.09.2024) extra", "+ first change", "! second change", "", "1.13.0.0 (02.08.2024)",
          "+ never read"},
         V(1, 13, 0, 0),
         {"V Версия: 1.14.0.2  Дата: (15.09.2024) extra", "1 first change", "5 second change"}},
        {"equal first version ends it, newer ones below or not",
         {"1.13.0.0 (02.08.2024)", "+ x", "1.20.0.0"},
         V(1, 13, 0, 0),
         {}},
        {"numbers, not text: .10 is newer than .9",
         {"1.13.0.10", "* fix", "1.13.0.9"},
         V(1, 13, 0, 9),
         {"V Версия: 1.13.0.10  Дата: ", "2 fix"}},
        {"three numbers and a dotted date: the date's dot is the third",
         {"1.13.0 (02.08.2024)"},
         V(1, 0, 0, 0),
         {"V Версия: 1.13.0.8  Дата: "}},
        {"a version line without three dots stops the parse",
         {"1.15.0.0", "- gone", "1.13", "1.14.0.0"},
         V(1, 0, 0, 0),
         {"V Версия: 1.15.0.0  Дата: ", "3 gone"}},
        {"two characters give an empty change, one is skipped",
         {"2.0.0.0", "+ ", "+", "x"},
         V(1, 0, 0, 0),
         {"V Версия: 2.0.0.0  Дата: ", "1 "}},
        {"a tab at the start becomes four spaces",
         {"2.0.0.0", "\tindented"},
         V(1, 0, 0, 0),
         {"V Версия: 2.0.0.0  Дата: ", "4   indented"}},
        {"change lines above the first version add nothing",
         {"+ orphan", "! orphan", "2.0.0.0"},
         V(1, 0, 0, 0),
         {"V Версия: 2.0.0.0  Дата: "}},
        {"modulo 65536, however long the number",
         {"1.65536.0.0", "99999999999999999999999.1.-1.0", "1.1.1.1"},
         V(0, 0, 0, 0),
         {"V Версия: 1.0.0.0  Дата: ", "V Версия: 65535.1.65535.0  Дата: ", "V Версия: 1.1.1.1  Дата: "}},
        {"only 63 characters of a version line are read",
         {"3.0.0.0 (" + QString(50, QLatin1Char('x')) + ") cut here"},
         V(1, 0, 0, 0),
         {"V Версия: 3.0.0.0  Дата: (" + QString(50, QLatin1Char('x')) + ") cu"}},
        {"control characters trimmed off the date, spaces inside kept",
         {"3.1.2.3   ( 1 мая )  \x01", "* Изменено"},
         V(0, 0, 0, 0),
         {"V Версия: 3.1.2.3  Дата: ( 1 мая )", "2 Изменено"}},
        {"version 0.0.0.0 installed: every version counts as newer",
         {"0.0.0.1", "0.0.0.0"},
         V(0, 0, 0, 0),
         {"V Версия: 0.0.0.1  Дата: "}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Joins the lines with CRLF, so that the split into lines is tested along with the parse.
        EXPECT_EQ(Flatten(ParseHistory(HistoryLines(c.lines.join("\r\n")), c.installed)), c.expected);
    }
}

// The same text in three encodings must give the same four lines; it mixes CRLF, LF and lone CR
// endings, and each of them splits a line.
TEST(UpgradeHistory, AnyBodyDecodes)
{
    const QString text = QStringLiteral("1.2.3.4 (дата)\r\n+ Новое\n* тоже\rконец");
    const QStringList lines{QStringLiteral("1.2.3.4 (дата)"), QStringLiteral("+ Новое"), QStringLiteral("* тоже"),
                            QStringLiteral("конец")};
    // Without a byte-order mark the body is read as code page 1251, the encoding StringToAnsi
    // wrote.
    EXPECT_EQ(HistoryLines(DecodeHistoryBody(StringToAnsi(text))), lines) << "1251 without a mark";
    EXPECT_EQ(HistoryLines(DecodeHistoryBody("\xEF\xBB\xBF" + text.toUtf8())), lines) << "UTF-8 mark";
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(HistoryLines(DecodeHistoryBody(utf16.encode(text))), lines) << "UTF-16 mark";
    // Every byte has a place in 1251 (0x98 too); a broken UTF-8 body after
    // its mark still gives text.
    QByteArray all;
    // Bytes 1 to 255 each decode to one character, 255 in all, so no byte of an unmarked body is
    // dropped.
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(DecodeHistoryBody(all).size(), 255);
    EXPECT_FALSE(DecodeHistoryBody("\xEF\xBB\xBF\x31\xFF\xFE.2").isEmpty());
    EXPECT_TRUE(DecodeHistoryBody(QByteArray()).isEmpty());
    EXPECT_TRUE(DecodeHistoryBody("\xEF\xBB\xBF").isEmpty()) << "a mark alone is no history";
}

// A blank or whitespace setting falls back to the built-in host, and a host or host:port gives an
// http address ending in the history path. Port 0 or 99999, a non-numeric port, a path, user info
// or a query are refused.
TEST(UpgradeHistory, ServerAddressFromTheSetting)
{
    struct TCase
    {
        QString setting;
        QString url;  // empty: refused
    } cases[] = {
        {QString(), QStringLiteral("http://update.korvel-plc.example/update/korplcstudio/release_r.txt")},
        {QStringLiteral("  "), QStringLiteral("http://update.korvel-plc.example/update/korplcstudio/release_r.txt")},
        {QStringLiteral("files.example.org"), QStringLiteral("http://files.example.org/update/korplcstudio/release_r.txt")},
        {QStringLiteral("127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8080/update/korplcstudio/release_r.txt")},
        {QStringLiteral("host:99999"), {}},
        {QStringLiteral("host:0"), {}},
        {QStringLiteral("host/other"), {}},
        {QStringLiteral("user@host"), {}},
        {QStringLiteral("host?x=1"), {}},
        {QStringLiteral("host:port"), {}},
    };
    for (const TCase &c : cases) {
        QString why;
        const QUrl url = UpdateServerUrl(c.setting, kUpdateHistoryPath, &why);
        EXPECT_EQ(url.toString(), c.url) << c.setting.toStdString();
        // why is filled exactly when no address comes back.
        EXPECT_EQ(why.isEmpty(), !c.url.isEmpty()) << c.setting.toStdString();
    }
}

// A data root in a temporary folder with the settings open and
// "UpdateHost" at the test's server.
class Upgrade : public ::testing::Test
{
protected:
    // Each test gets its own data root under a temporary folder and a settings file that names the
    // test server as update host. The stall timeout is cut to 2 s, the opener records every URL
    // and answers m_openerWorks, and the program-end handler only counts its calls, so hand-over
    // and quitting leave records instead of effects.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.IsListening());
        SetDataRootDir(m_dir.path() + QStringLiteral("/root/"));
        ASSERT_TRUE(QDir().mkpath(DataRootDir()));
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("UpdateHost"), m_server.Host());
        SetHttpStallTimeout(2000);
        SetUrlOpener([this](const QUrl &url) {
            m_opened << url;
            return m_openerWorks;
        });
        SetProgramEndHandler([this] { ++m_programEnds; });
        m_owner.resize(600, 400);
    }
    void TearDown() override
    {
        // Stops any check or download still running and waits up to a second for it to end, then
        // frees deferred windows. Only after that are the hooks and settings they might use taken
        // away, and the stall timeout goes back to 30 s.
        AbortUpdate();
        WaitUntil([] { return !IsUpdateBusy(); }, 1000ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetUrlOpener({});
        SetProgramEndHandler({});
        SetHttpStallTimeout(30000);
        CloseSettingsIni();
        SetDataRootDir(QString());
    }

    // The setup is saved directly in the data root under this name.
    QString SetupFile() const { return DataRootDir() + QStringLiteral("korplcstudiosetup.exe"); }

    // What the data root holds beside the settings file.
    QStringList RootFiles() const
    {
        // Hidden files are listed too, so a hidden temporary file left behind would also show.
        QStringList files = QDir(DataRootDir()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("KorPlcStudio.ini"));
        return files;
    }

    // The check's end: a box was shown or the update window opened.
    bool WaitForAnswer(std::chrono::milliseconds timeout = 5000ms)
    {
        return WaitUntil([this] { return !m_dialogs.calls.empty() || !IsUpdateBusy(); }, timeout);
    }

    // The download window as the update window's "Обновить" opens it, the
    // setup's size bound lowered when given.
    TFormUpgradeLoad *StartDownload(qint64 maxBytes = kMaxSetupBytes)
    {
        // Parented to the owner and stored in the global, as the update window's button does; the
        // version text appears in the window's label.
        auto *load = new TFormUpgradeLoad(&m_owner);
        FormUpgradeLoad = load;
        load->MaxSetupBytes = maxBytes;
        load->SetUpdateVersionText(QStringLiteral("1.14.0.2"));
        load->show();
        load->DownloadAndRunSetup();
        return load;
    }

    bool WaitDownloadEnd(TFormUpgradeLoad *load, std::chrono::milliseconds timeout = 5000ms)
    {
        QPointer<TFormUpgradeLoad> watched(load);
        // Counts the download as ended when the window is freed, the global is cleared or the
        // transfer has stopped; the QPointer keeps the check from touching a deleted window.
        return WaitUntil([watched] { return !watched || !FormUpgradeLoad || !watched->IsDownloading(); }, timeout);
    }

    QTemporaryDir m_dir;
    THttpTestServer m_server;
    TFakeDialogs m_dialogs;
    QWidget m_owner;
    QList<QUrl> m_opened;
    // What the replaced opener reports; false makes the hand-over fail.
    bool m_openerWorks = true;
    // How many times the program-end handler ran.
    int m_programEnds = 0;
};

// The history with versions newer than the running test program.
QByteArray NewerHistory()
{
    const TFileVersion now = ProgramVersion();
    const QByteArray newer = QByteArray::number(now.verMajor + 1) + ".2.0.7";
    return StringToAnsi(QStringLiteral("%1 (01.02.2026)\r\n+ Новое\r\n! Важно\r\n%2.0.0.1\r\n* Старое\r\n%3 (old)\r\n")
                            .arg(QString::fromLatin1(newer))
                            .arg(now.verMajor + 1)
                            .arg(FormatFullVersion(now)));
}

// The modal hook reads the installed-version label and the tree, which shows two newer versions
// with their changes, the first item selected and expanded, then rejects the window. A reject must
// end the check with no download, no box and a single GET for the history.
TEST_F(Upgrade, NewerVersionsOpenTheWindowAndCancelEndsTheCheck)
{
    m_server.answers[kHistoryPath] = {200, "OK", NewerHistory()};
    QStringList shown;
    QString installed;
    WhenModal([&](QWidget *modal) {
        ASSERT_EQ(modal, FormUpgrade);
        installed = FormUpgrade->LabelVersion->text();
        QTreeWidget *tree = FormUpgrade->TreeView1;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            shown << tree->topLevelItem(i)->text(0);
            for (int k = 0; k < tree->topLevelItem(i)->childCount(); ++k)
                shown << QStringLiteral("  ") + tree->topLevelItem(i)->child(k)->text(0);
        }
        EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
        EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
        FormUpgrade->reject();
    });
    CheckForUpdate(&m_owner);
    EXPECT_TRUE(IsUpdateBusy()) << "the command waits while the history comes";
    ASSERT_TRUE(WaitUntil([] { return !IsUpdateBusy(); }));
    const int next = ProgramVersion().verMajor + 1;
    EXPECT_EQ(installed, FormatFullVersion(ProgramVersion()));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Версия: %1.2.0.7  Дата: (01.02.2026)").arg(next),
                                  QStringLiteral("  Новое"), QStringLiteral("  Важно"),
                                  QStringLiteral("Версия: %1.0.0.1  Дата: ").arg(next), QStringLiteral("  Старое")}));
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_EQ(FormUpgradeLoad, nullptr) << "closed without \"Обновить\": no download";
    ASSERT_EQ(m_server.requests.size(), 1);
    EXPECT_TRUE(m_server.requests.first().startsWith("GET " + kHistoryPath + " HTTP/1.1\r\n"));
}

TEST_F(Upgrade, UpdateButtonOpensTheDownloadOfTheNewestVersion)
{
    m_server.answers[kHistoryPath] = {200, "OK", NewerHistory()};
    m_server.answers[kSetupPath] = {200, "OK", QByteArray(1000, 's'), true, 100, 200};
    // Clicking the update button opens the download of the newest version, M+1.2.0.7.
    WhenModal([](QWidget *) { FormUpgrade->BitBtn1->click(); });
    CheckForUpdate(&m_owner);
    ASSERT_TRUE(WaitUntil([] { return FormUpgradeLoad != nullptr; }));
    EXPECT_EQ(FormUpgradeLoad->LabelInfo->text(),
              QStringLiteral("Выполняется загрузка обновления KorPlcStudio  %1.2.0.7").arg(ProgramVersion().verMajor + 1));
    EXPECT_TRUE(IsUpdateBusy()) << "no second check while the download runs";
    // A second check during the download must send nothing: the wait for two requests is met by
    // the history and the setup, and after the break the count is still two.
    CheckForUpdate(&m_owner);
    ASSERT_TRUE(WaitUntil([this] { return m_server.requests.size() >= 2; }));
    // Breaking the download ends the busy state at once.
    FormUpgradeLoad->ButtonBreakClick();
    EXPECT_FALSE(IsUpdateBusy());
    EXPECT_EQ(m_server.requests.size(), 2);
}

TEST_F(Upgrade, TheCheckTellsWhatItFound)
{
    const QByteArray current = FormatFullVersion(ProgramVersion()).toLatin1();
    // A history server elsewhere that would answer: it must never be asked.
    THttpTestServer other(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(other.IsListening());
    other.answers[kHistoryPath] = {200, "OK", NewerHistory()};
    // The redirect case points at this absolute address on another host.
    const QByteArray elsewhere = "http://" + other.Host().toLatin1() + kHistoryPath;
    struct TCase
    {
        const char *what;
        TCannedAnswer answer;
        bool serverUp;
        TFakeDialogs::TKind kind;
        QString text;
    } cases[] = {
        {"equal first version", {200, "OK", current + " (now)\r\n+ x\r\n99.0.0.0\r\n"}, true,
         TFakeDialogs::TKind::MessageOk, QStringLiteral("Обновление не требуется...")},
        {"compressed though asked for as it is",
         {200, "OK", kortest::Gzip(current + " (now)\r\n+ x\r\n99.0.0.0\r\n"), true, 0, 0, -1, -1, false, {}, -1,
          "gzip"},
         true, TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...\n"
                        "Сервер прислал сжатый ответ (gzip), хотя сжатие не запрашивалось")},
        {"404", {404, "Not Found", "<html/>"}, true, TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...\nNot Found")},
        {"empty body", {200, "OK", ""}, true, TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...")},
        {"stall", {200, "OK", NewerHistory(), true, 0, 0, 10}, true, TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...\nНет ответа от сервера за 0.4 с")},
        {"no answer at all", {200, "OK", "", true, 0, 0, -1, -1, true}, true, TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...\nНет ответа от сервера за 0.4 с")},
        {"redirect to another server", {302, "Found", "", true, 0, 0, -1, -1, false, elsewhere}, true,
         TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...\nСервер %1 перенаправил запрос на другой сервер: %2. "
                        "Перенаправление не выполнено")
             .arg(m_server.Host(), QString::fromLatin1(elsewhere))},
        {"refused", {}, false, TFakeDialogs::TKind::MessageError,
         QStringLiteral("Не удалось получить историю версий...\nConnection refused")},
    };
    // With 400 ms the stall message reads "0.4 с"; every case must also end well under the 4 s
    // asserted below.
    SetHttpStallTimeout(400);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.calls.clear();
        std::unique_ptr<THttpTestServer> closed;
        if (c.serverUp) {
            m_server.answers[kHistoryPath] = c.answer;
            SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("UpdateHost"), m_server.Host());
        } else {
            // A port that was just free: nothing listens there any more.
            closed = std::make_unique<THttpTestServer>();
            const QString host = closed->Host();
            closed.reset();
            SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("UpdateHost"), host);
        }
        QElapsedTimer timer;
        timer.start();
        CheckForUpdate(&m_owner);
        // Waits for a box and for the busy state to end, so that a box shown while the check still
        // runs, or a second box, is caught below.
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty() && !IsUpdateBusy(); }));
        EXPECT_LT(timer.elapsed(), 4000);
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, c.kind);
        EXPECT_EQ(m_dialogs.calls[0].text, c.text);
        // The box is owned by the widget given to CheckForUpdate, and no update window is left.
        EXPECT_EQ(m_dialogs.calls[0].owner, &m_owner);
        EXPECT_EQ(FormUpgrade, nullptr);
    }
    EXPECT_TRUE(other.requests.isEmpty()) << "the redirect was not followed";
}

TEST_F(Upgrade, AHugeHistoryIsReadOnlyToItsFirstMebibyte)
{
    // The first mebibyte holds the versions; the rest would never come.
    QByteArray body = NewerHistory();
    // 60000 filler lines of 30 bytes add 1800000 bytes, well beyond the mebibyte that is read.
    body += QByteArray("+ filler line of the history\r\n").repeated(60000);
    m_server.answers[kHistoryPath] = {200, "OK", body, true, 65536, 1, 1536 * 1024};
    // The stall timeout is raised to 20 s, so ending in under 8 s shows that reading stopped at
    // the mebibyte rather than timing out.
    SetHttpStallTimeout(20000);
    int versions = 0;
    WhenModal([&](QWidget *) {
        versions = FormUpgrade->TreeView1->topLevelItemCount();
        FormUpgrade->reject();
    });
    QElapsedTimer timer;
    timer.start();
    CheckForUpdate(&m_owner);
    ASSERT_TRUE(WaitUntil([] { return !IsUpdateBusy(); }, 10000ms));
    EXPECT_LT(timer.elapsed(), 8000) << "not waiting for the stalled rest";
    // Both newer versions lie within the first mebibyte.
    EXPECT_EQ(versions, 2);
}

TEST_F(Upgrade, AbandonedCheckShowsNothing)
{
    m_server.answers[kHistoryPath] = {200, "OK", NewerHistory(), true, 0, 0, -1, -1, true};
    CheckForUpdate(&m_owner);
    ASSERT_TRUE(WaitUntil([this] { return !m_server.requests.isEmpty(); }));
    // The check is abandoned after the server has the request but before any answer; it stops
    // being busy at once.
    AbortUpdate();
    EXPECT_FALSE(IsUpdateBusy());
    // Runs 300 ms of events, so that a late result would have had time to show a box or a window.
    WaitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_EQ(FormUpgrade, nullptr);
}

TEST_F(Upgrade, DownloadSavesRenamesAndStartsTheSetup)
{
    // 300000 varying bytes, so a dropped, doubled or misplaced chunk changes the saved file and
    // fails the comparison.
    QByteArray setup(300000, '\0');
    for (int i = 0; i < setup.size(); ++i)
        setup[i] = char(i * 31 + (i >> 9));
    // An older setup is already saved, and it must stay until the new body is complete.
    ASSERT_TRUE(WriteAll(SetupFile(), "the setup of the last update"));
    m_server.answers[kSetupPath] = {200, "OK", setup, true, 60000, 150};
    m_dialogs.yesNoAnswers = {true};
    QString atStart;
    size_t dialogsAtStart = 99;
    // This opener also records the progress label and the number of boxes at hand-over, showing
    // that the download reached 100 % and no question had been asked yet.
    SetUrlOpener([&](const QUrl &url) {
        m_opened << url;
        atStart = FormUpgradeLoad ? FormUpgradeLoad->LabelProgress->text() : QString();
        dialogsAtStart = m_dialogs.calls.size();
        return true;
    });
    TFormUpgradeLoad *load = StartDownload();
    QPointer<TFormUpgradeLoad> watched(load);
    EXPECT_EQ(load->LabelProgress->text(), QStringLiteral("---"));
    QStringList seen;
    // Collects each distinct progress text while waiting for the hand-over, and checks during the
    // transfer that the old file is still in place.
    ASSERT_TRUE(WaitUntil([&] {
        if (watched && (seen.isEmpty() || seen.last() != watched->LabelProgress->text()))
            seen << watched->LabelProgress->text();
        if (watched && watched->UpdateDownloadTotal > 0 && watched->IsDownloading()) {
            EXPECT_EQ(ReadAll(SetupFile()), QByteArray("the setup of the last update")) << "old file until the end";
        }
        return !m_opened.isEmpty();
    }));
    // Only the new body remains, under the setup's own name.
    EXPECT_EQ(ReadAll(SetupFile()), setup);
    EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")}) << "no temporary file left";
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first(), QUrl::fromLocalFile(SetupFile()));
    EXPECT_EQ(dialogsAtStart, 0u) << "handed over first, then asked";
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(SetupFile())) << m_dialogs.calls[0].text.toStdString();
    // Some progress short of the end was shown on the way (which step a busy
    // machine lets the test see varies).
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString &text) {
        return text.endsWith(QStringLiteral(" %")) && text != QStringLiteral("100 %");
    })) << seen.join(u'|').toStdString();
    EXPECT_EQ(atStart, QStringLiteral("100 %"));
    EXPECT_EQ(FormUpgradeLoad, nullptr) << "the window goes with the program";
    EXPECT_EQ(m_programEnds, 1);
    ASSERT_EQ(m_server.requests.size(), 1);
    const QByteArray &request = m_server.requests.first();
    // A single GET for the setup, carrying the fixed Accept and User-Agent headers.
    EXPECT_TRUE(request.startsWith("GET " + kSetupPath + " HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"));
    EXPECT_TRUE(request.contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
}

TEST_F(Upgrade, DownloadOfUnknownSizeStaysAtZeroPercent)
{
    // The body comes without an announced size, so the label goes from "---" to "0 %" and never
    // higher.
    m_server.answers[kSetupPath] = {200, "OK", QByteArray(50000, 'u'), false, 10000, 40};
    TFormUpgradeLoad *load = StartDownload();
    QPointer<TFormUpgradeLoad> watched(load);
    QStringList seen;
    ASSERT_TRUE(WaitUntil([&] {
        if (watched && (seen.isEmpty() || seen.last() != watched->LabelProgress->text()))
            seen << watched->LabelProgress->text();
        return !m_opened.isEmpty();
    }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("---"), QStringLiteral("0 %")}));
    EXPECT_EQ(ReadAll(SetupFile()), QByteArray(50000, 'u'));
}

// Every failure must keep the old setup, leave no temporary file and hand nothing over. It must
// also turn the break button into "Закрыть", and that button closes the window.
TEST_F(Upgrade, FailedDownloadsKeepTheOldSetup)
{
    struct TCase
    {
        const char *what;
        TCannedAnswer answer;
        QString text;  // the box's text starts with it
    } cases[] = {
        {"empty 200", {200, "OK", ""}, QStringLiteral("Не удалось загрузить файл обновления...\nOK")},
        {"404", {404, "Not Found", "<html/>"}, QStringLiteral("Не удалось загрузить файл обновления...\nNot Found")},
        {"close mid-body", {200, "OK", QByteArray(100000, 'c'), true, 10000, 10, -1, 30000},
         QStringLiteral("Не удалось загрузить файл обновления...\n")},
        {"stall mid-body", {200, "OK", QByteArray(100000, 'c'), true, 10000, 10, 30000},
         QStringLiteral("Не удалось загрузить файл обновления...\nНет ответа от сервера")},
        {"redirect naming no target", {302, "Found", "moved"},
         QStringLiteral("Не удалось загрузить файл обновления...\nСервер перенаправил запрос, не указав куда")},
        {"neither a body nor an error", {300, "Multiple Choices", "choose"},
         QStringLiteral("Не удалось загрузить файл обновления...\nНеожиданный ответ сервера: 300 Multiple Choices")},
        {"compressed though asked for as it is",
         {200, "OK", kortest::Gzip(QByteArray(100000, 's')), true, 0, 0, -1, -1, false, {}, -1, "gzip"},
         QStringLiteral("Не удалось загрузить файл обновления...\n"
                        "Сервер прислал сжатый ответ (gzip), хотя сжатие не запрашивалось")},
    };
    // A short stall timeout, so the stall cases fail quickly.
    SetHttpStallTimeout(400);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.calls.clear();
        ASSERT_TRUE(WriteAll(SetupFile(), "old setup"));
        m_server.answers[kSetupPath] = c.answer;
        TFormUpgradeLoad *load = StartDownload();
        QPointer<TFormUpgradeLoad> watched(load);
        // Waits for the one error box that each failure shows.
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Ошибка"));
        EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(c.text)) << m_dialogs.calls[0].text.toStdString();
        EXPECT_GT(m_dialogs.calls[0].text.size(), QStringLiteral("Не удалось загрузить файл обновления...\n").size())
            << "the reason is told";
        EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
        EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")});
        EXPECT_TRUE(m_opened.isEmpty());
        ASSERT_TRUE(watched);
        EXPECT_EQ(watched->ButtonBreak->text(), QStringLiteral("Закрыть"));
        watched->ButtonBreak->click();
        EXPECT_EQ(FormUpgradeLoad, nullptr);
    }
}

TEST_F(Upgrade, BreakStopsTheTransferAndClosesTheWindow)
{
    ASSERT_TRUE(WriteAll(SetupFile(), "old setup"));
    m_server.answers[kSetupPath] = {200, "OK", QByteArray(200000, 'b'), true, 5000, 50};
    TFormUpgradeLoad *load = StartDownload();
    QPointer<TFormUpgradeLoad> watched(load);
    // Waits until some progress is shown, so the break comes mid-transfer with the old file still
    // in place.
    ASSERT_TRUE(WaitUntil([&] { return watched && watched->LabelProgress->text() != QStringLiteral("---"); }));
    EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup")) << "the body streams into a temporary file";
    EXPECT_EQ(watched->ButtonBreak->text(), QStringLiteral("Прервать"));
    // Break clears the global at once; the window itself is freed by the deferred delete delivered
    // next.
    watched->ButtonBreak->click();
    EXPECT_EQ(FormUpgradeLoad, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched) << "closing frees the window";
    // Runs 200 ms of events so that anything late would show: a box, a hand-over or a changed
    // file.
    WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
    EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")});
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(Upgrade, AFileThatCannotBeWrittenIsReported)
{
    // A 3 MiB body against a 1 MiB file size limit, so writing fails partway through.
    m_server.answers[kSetupPath] = {200, "OK", QByteArray(3 * 1024 * 1024, 'w'), true, 256 * 1024, 1};
    ASSERT_TRUE(WriteAll(SetupFile(), "old setup"));
    {
        // The disk fills up in the middle of the body.
        const kortest::TFileSizeLimit limit(1024 * 1024);
        // The limit holds only inside this block, until the error box has been shown.
        StartDownload();
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
    }
    EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(QStringLiteral("Не удалось загрузить файл обновления...\n")));
    EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
    EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")});
    EXPECT_TRUE(m_opened.isEmpty());
    // Closes this window before the second download, which StartDownload sets up again from
    // scratch.
    FormUpgradeLoad->close();

    // A data root that cannot hold files at all (a file where its folder
    // should be: refused even to root).
    m_dialogs.calls.clear();
    const QString blocked = m_dir.path() + QStringLiteral("/blocked");
    ASSERT_TRUE(WriteAll(blocked, "a file"));
    // A data root whose parent path is a regular file, so creating any file under it fails.
    SetDataRootDir(blocked + QStringLiteral("/root/"));
    m_server.answers[kSetupPath] = {200, "OK", QByteArray(1000, 'w')};
    StartDownload();
    ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
    EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(QStringLiteral("Не удалось загрузить файл обновления...\n")));
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(Upgrade, AnOpenerThatFailsKeepsTheFileAndTheProgram)
{
    // The opener reports failure; the program must then show an error, keep the file and not end.
    m_openerWorks = false;
    m_server.answers[kSetupPath] = {200, "OK", QByteArray("MZ setup")};
    StartDownload();
    ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("Ошибка при запуске обновления..."));
    EXPECT_EQ(m_opened.size(), 1);
    EXPECT_EQ(ReadAll(SetupFile()), QByteArray("MZ setup"));
    EXPECT_EQ(m_programEnds, 0);
    // The window stays open, ready to be closed.
    ASSERT_NE(FormUpgradeLoad, nullptr);
    EXPECT_EQ(FormUpgradeLoad->ButtonBreak->text(), QStringLiteral("Закрыть"));
}

TEST_F(Upgrade, TheDesktopGetsTheSetupAndTheProgramClosesOnlyWhenTheUserAgrees)
{
    // As xdg-open does: a program starts, takes the file and does nothing
    // with it; the opener reports success all the same.
    SetUrlOpener([this](const QUrl &url) {
        // This opener starts a process on the saved file and reports only whether that process
        // started, not what it did with the file.
        m_opened << url;
        TProcessRequest request;
        request.program = QStringLiteral("/bin/true");
        request.arguments = {url.toLocalFile()};
        return StartProcess(request).started;
    });
    // Both answers to the closing question. No keeps the program and the window, now with
    // "Закрыть"; yes ends the program and clears the window.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "declined");
        m_dialogs.calls.clear();
        m_dialogs.yesNoAnswers = {agree};
        m_opened.clear();
        m_server.answers[kSetupPath] = {200, "OK", QByteArray("MZ setup")};
        QPointer<TFormUpgradeLoad> load(StartDownload());
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
        ASSERT_EQ(m_opened.size(), 1);
        EXPECT_EQ(m_opened.first(), QUrl::fromLocalFile(SetupFile()));
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        const TFakeDialogs::TCall &question = m_dialogs.calls[0];
        EXPECT_EQ(question.kind, TFakeDialogs::TKind::YesNo);
        EXPECT_EQ(question.text,
                  QStringLiteral("Файл установки обновления сохранён:\n%1\n\n"
                                 "Он передан рабочему столу для открытия. Запустилась ли установка, "
                                 "программа узнать не может.\n\n"
                                 "Закрыть программу, чтобы установка могла её заменить?")
                      .arg(SetupFile()));
        EXPECT_EQ(ReadAll(SetupFile()), QByteArray("MZ setup")) << "the file stays saved either way";
        EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")});
        if (agree) {
            EXPECT_EQ(m_programEnds, 1);
            EXPECT_EQ(FormUpgradeLoad, nullptr);
        } else {
            EXPECT_EQ(m_programEnds, 0) << "the program stays open";
            ASSERT_TRUE(load);
            EXPECT_EQ(FormUpgradeLoad, load.data());
            EXPECT_EQ(load->ButtonBreak->text(), QStringLiteral("Закрыть"));
            load->ButtonBreak->click();
            EXPECT_EQ(FormUpgradeLoad, nullptr);
            EXPECT_EQ(ReadAll(SetupFile()), QByteArray("MZ setup")) << "closing the window keeps the file";
        }
    }
}

// The server named in the settings is the only one asked: a redirect is
// followed only to the same scheme, host and port. Another port on the same
// machine is another server (any program may listen there), and so is the
// same address under another name.
TEST_F(Upgrade, RedirectsLeadOnlyToTheSameServer)
{
    // A second server on another port of the same address.
    THttpTestServer otherPort;
    // The same port at another address, unless something holds it there.
    auto otherAddressAt = std::make_unique<THttpTestServer>(QStringLiteral("127.0.0.2"), m_server.Port());
    if (!otherAddressAt->IsListening())
        otherAddressAt = std::make_unique<THttpTestServer>(QStringLiteral("127.0.0.2"));
    THttpTestServer &otherAddress = *otherAddressAt;
    ASSERT_TRUE(otherPort.IsListening());
    ASSERT_TRUE(otherAddress.IsListening());
    const QByteArray here = "http://" + m_server.Host().toLatin1();
    const QByteArray port = QByteArray::number(m_server.Port());
    struct TCase
    {
        const char *what;
        QByteArray location;
        bool followed;
    } cases[] = {
        {"a path on the same server", "/moved/setup.exe", true},
        {"the same server written whole", here + "/moved/setup.exe", true},
        {"the same address, another port", "http://" + otherPort.Host().toLatin1() + kSetupPath, false},
        {"another address", "http://" + otherAddress.Host().toLatin1() + kSetupPath, false},
        {"the same address by another name", "http://localhost:" + port + "/moved/setup.exe", false},
        {"https on the same address and port", "https://127.0.0.1:" + port + "/moved/setup.exe", false},
    };
    // All three servers serve the setup at both paths, so a redirect followed anywhere would
    // succeed; a refused one shows only in the error and the untouched old file.
    for (THttpTestServer *server : {&m_server, &otherPort, &otherAddress})
        server->answers["/moved/setup.exe"] = server->answers[kSetupPath] = {200, "OK", "MZ moved setup"};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.calls.clear();
        m_opened.clear();
        m_server.requests.clear();
        ASSERT_TRUE(WriteAll(SetupFile(), "old setup"));
        // The redirect's own body is not the setup.
        m_server.answers[kSetupPath] = {302, "Found", "moved", true, 0, 0, -1, -1, false, c.location};
        StartDownload();
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        if (c.followed) {
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
            EXPECT_EQ(ReadAll(SetupFile()), QByteArray("MZ moved setup"));
            EXPECT_EQ(m_opened.size(), 1);
            // Followed: the redirect and the moved path, two requests to the same server.
            EXPECT_EQ(m_server.requests.size(), 2);
        } else {
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
            EXPECT_EQ(m_dialogs.calls[0].text,
                      QStringLiteral("Не удалось загрузить файл обновления...\nСервер %1 перенаправил запрос на "
                                     "другой сервер: %2. Перенаправление не выполнено")
                          .arg(m_server.Host(), QString::fromLatin1(c.location)));
            EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
            EXPECT_TRUE(m_opened.isEmpty());
            EXPECT_EQ(m_server.requests.size(), 1) << "not followed back to this server under another name";
        }
        EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")});
        ASSERT_NE(FormUpgradeLoad, nullptr);
        FormUpgradeLoad->close();
    }
    // Neither of the other servers was ever asked.
    EXPECT_TRUE(otherPort.requests.isEmpty());
    EXPECT_TRUE(otherAddress.requests.isEmpty());

    // A server that sends the request round in a circle, or along an
    // endless chain, is left after a few steps.
    for (const QByteArray &next : {kSetupPath, QByteArray("/step1")}) {
        SCOPED_TRACE(next.constData());
        m_dialogs.calls.clear();
        m_server.requests.clear();
        // In the first round kSetupPath redirects to itself. In the second it starts a chain
        // /step1, /step2 and so on, each step redirecting to the next, up to /step20.
        m_server.answers[kSetupPath] = {302, "Found", "", true, 0, 0, -1, -1, false, next};
        for (int k = 1; k < 20; ++k) {
            const QByteArray further = "/step" + QByteArray::number(k + 1);
            m_server.answers["/step" + QByteArray::number(k)] = {302, "Found", "", true, 0, 0, -1, -1, false, further};
        }
        StartDownload();
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(m_dialogs.calls[0].text,
                  QStringLiteral("Не удалось загрузить файл обновления...\nСервер перенаправил запрос больше 5 раз"));
        // Six requests: the first one plus five followed redirects; the sixth redirect is refused.
        EXPECT_EQ(m_server.requests.size(), 6);
        EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
        EXPECT_TRUE(m_opened.isEmpty());
        ASSERT_NE(FormUpgradeLoad, nullptr);
        FormUpgradeLoad->close();
    }
}

using kortest::TPeakMemory;

// A setup as large as one may be, sent chunked by a server that the user
// interface does not hold back, goes through in pieces of about a mebibyte,
// each straight into the file: the memory of the download stays bounded
// whatever the body's size, and every piece restarts the stall clock (2 s
// here, a loaded machine takes longer for the whole). A mebibyte more is
// refused as the bytes pass the bound, in bounded memory too. A server that
// compresses what the request allows must send the body as it is: Qt would
// inflate each read of a compressed body whole, tens of megabytes at once.
TEST_F(Upgrade, ALargeSetupStreamsToItsFileInBoundedMemory)
{
    using TEncoding = kortest::TStreamingHttpServer::TEncoding;
    constexpr qint64 kMiB = 1024 * 1024;
    struct TCase
    {
        const char *what;
        qint64 size;
        bool saved;
        TEncoding encoding;
    } cases[] = {
        {"as large as a setup may be", kMaxSetupBytes, true, TEncoding::Plain},
        {"a mebibyte over", kMaxSetupBytes + kMiB, false, TEncoding::Plain},
        {"from a server that compresses when asked to", kMaxSetupBytes, true, TEncoding::GzipWhenAccepted},
    };
    // Each case runs its own streaming server on a fresh port, written into the settings as update
    // host; memory is sampled at every progress signal and while waiting.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.calls.clear();
        m_opened.clear();
        ASSERT_TRUE(WriteAll(SetupFile(), "old setup"));
        kortest::TStreamingHttpServer server(c.size, c.encoding);
        ASSERT_TRUE(server.IsListening());
        SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("UpdateHost"), server.Host());

        TPeakMemory memory;
        TFormUpgradeLoad *load = StartDownload();
        // The fetch object whose Progress signal reports the bytes received so far.
        ASSERT_NE(load->IdHTTP1, nullptr);
        qint64 last = 0;
        qint64 largestPiece = 0;
        int pieces = 0;
        QObject watching;  // goes before what the watch writes to
        QObject::connect(load->IdHTTP1, &THttpFetch::Progress, &watching, [&](qint64 received, qint64) {
            memory.Sample();
            // A piece is the growth of the received count since the previous signal.
            largestPiece = std::max(largestPiece, received - last);
            last = received;
            ++pieces;
        });
        // Allows up to two minutes for a body of kMaxSetupBytes on a slow machine.
        ASSERT_TRUE(WaitUntil(
            [&] {
                memory.Sample();
                return !m_dialogs.calls.empty();
            },
            120s));
        const qint64 growth = memory.Growth();
        // Growth beyond 64 MiB would mean that the body, or large parts of it, was held in memory.
        EXPECT_LT(growth, 64 * kMiB) << growth / kMiB << " MiB";
        EXPECT_LE(largestPiece, 2 * kMiB);
        // With pieces of at most 2 MiB, a full body takes at least kMaxSetupBytes / 2 MiB signals.
        EXPECT_GE(pieces, int(kMaxSetupBytes / (2 * kMiB)));

        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        if (c.saved) {
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
            EXPECT_EQ(m_opened.size(), 1);
            QFile file(SetupFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.size(), c.size);
            // Compares the saved file with TGeneratedBody's bytes at the same offsets, one
            // mebibyte at a time, so the test never holds either one whole.
            const kortest::TGeneratedBody body(kMiB);
            for (qint64 at = 0; at < c.size;) {
                const QByteArray block = file.read(kMiB);
                ASSERT_FALSE(block.isEmpty()) << "the file ends at " << at;
                const QByteArrayView sent = body.At(at, block.size());
                // std::mismatch finds the first differing byte, and its offset goes into the
                // failure message.
                const qint64 same = std::mismatch(block.begin(), block.end(), sent.begin()).first - block.begin();
                ASSERT_EQ(same, block.size()) << "differs at " << at + same;
                at += block.size();
            }
        } else {
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
            EXPECT_EQ(m_dialogs.calls[0].text,
                      QStringLiteral("Не удалось загрузить файл обновления...\n"
                                     "Ответ больше допустимого размера (%1 байт)").arg(kMaxSetupBytes));
            EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
            EXPECT_TRUE(m_opened.isEmpty());
        }
        EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")}) << "no temporary file left";
        // Closes the window left open after an error or a question, then frees it before the next
        // case.
        if (FormUpgradeLoad)
            FormUpgradeLoad->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A setup over the bound is refused while it arrives: at once when its
// announced size is too large, else as soon as the bytes pass the bound.
// Both servers below then stand still, so a refusal that waited for the end
// would show the stall instead.
TEST_F(Upgrade, ASetupOverTheBoundIsRefusedAsItArrives)
{
    // A 64 KiB bound set on the window, small enough to be crossed quickly.
    constexpr qint64 kBound = 64 * 1024;
    const QString failed = QStringLiteral("Не удалось загрузить файл обновления...\n");
    const QString declared = failed + QStringLiteral("Сервер объявил размер %1 байт, больше допустимого (%2 байт)");
    struct TCase
    {
        const char *what;
        qint64 bound;
        TCannedAnswer answer;
        QString text;  // empty: saved and handed over
    } cases[] = {
        {"announced one byte over, nothing sent", kBound,
         {200, "OK", QByteArray(kBound + 1, 'a'), true, 0, 0, 0}, declared.arg(kBound + 1).arg(kBound)},
        {"announced beyond the program's own bound", kMaxSetupBytes,
         {200, "OK", QByteArray(1000, 'a'), true, 0, 0, 0, -1, false, {}, kMaxSetupBytes + 1},
         declared.arg(kMaxSetupBytes + 1).arg(kMaxSetupBytes)},
        {"no size announced, the bytes pass the bound", kBound,
         {200, "OK", QByteArray(4 * kBound, 'b'), false, 16 * 1024, 1, kBound + 20000},
         failed + QStringLiteral("Ответ больше допустимого размера (%1 байт)").arg(kBound)},
        {"announced exactly the bound", kBound, {200, "OK", QByteArray(kBound, 'c')}, {}},
        {"no size announced, exactly the bound", kBound,
         {200, "OK", QByteArray(kBound, 'd'), false, 16 * 1024, 1}, {}},
    };
    // A 10 s stall timeout, so a refusal that waited for a stall would come late and with another
    // message.
    SetHttpStallTimeout(10000);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.calls.clear();
        m_opened.clear();
        ASSERT_TRUE(WriteAll(SetupFile(), "old setup"));
        m_server.answers[kSetupPath] = c.answer;
        // The case's bound is set on the window before the download starts.
        StartDownload(c.bound);
        ASSERT_TRUE(WaitUntil([this] { return !m_dialogs.calls.empty(); }));
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        if (c.text.isEmpty()) {
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
            // A body of exactly the bound is saved and handed over, with or without an announced
            // size.
            EXPECT_EQ(ReadAll(SetupFile()), c.answer.body);
            EXPECT_EQ(m_opened.size(), 1);
        } else {
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
            EXPECT_EQ(m_dialogs.calls[0].text, c.text);
            EXPECT_EQ(ReadAll(SetupFile()), QByteArray("old setup"));
            EXPECT_TRUE(m_opened.isEmpty());
        }
        EXPECT_EQ(RootFiles(), QStringList{QStringLiteral("korplcstudiosetup.exe")}) << "no temporary file left";
        ASSERT_NE(FormUpgradeLoad, nullptr);
        FormUpgradeLoad->close();
    }
}

} // namespace
