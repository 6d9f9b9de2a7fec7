/*
 * Checks table export in two layers: the formatters that turn rows of cell texts into file bytes,
 * and the ExportListView and ExportStringGrid commands that ask for a path, write the file and
 * offer to open it. Expected bytes are built with StringToAnsi, the same conversion the exporter
 * must use. The fixture installs a path chooser and a URL opener through SetExportPathChooser and
 * SetUrlOpener, so no real dialog or program runs. TFakeDialogs answers the yes/no question and
 * records every message shown.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Codepage.h"
#include "shell/Export.h"
#include "shell/ExportUi.h"
#include "shell/SettingsUi.h"

#include <QDir>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>


namespace {

using kortest::ReadAll;
using kortest::TFakeDialogs;
using kortest::WriteAll;

// Builds expected file bytes with the exporter's own conversion rather than from UTF-8 literals.
QByteArray Ansi(const QString &text)
{
    return StringToAnsi(text);
}

TEST(ExportFormat, ListViewRowsEndWithTheSeparator)
{
    const TExportTable rows{{"a", "b", "c"}, {"d", "e", "f"}};
    // Every cell, the last one included, is followed by the separator, and every line, the header
    // included, ends with CR LF. True selects ';' and false a tab.
    EXPECT_EQ(FormatListViewExport("H", rows, true), "H\r\na;b;c;\r\nd;e;f;\r\n");
    EXPECT_EQ(FormatListViewExport("H", rows, false), "H\r\na\tb\tc\t\r\nd\te\tf\t\r\n");
    // An empty header still gives its (empty) first line.
    EXPECT_EQ(FormatListViewExport("", rows, true), "\r\na;b;c;\r\nd;e;f;\r\n");
    // With no rows only the header line remains, here just CR LF.
    EXPECT_EQ(FormatListViewExport("", {}, true), "\r\n");
    // No decimal comma here: the list view writes cells as they are.
    EXPECT_EQ(FormatListViewExport("H", {{"1.5"}}, true), "H\r\n1.5;\r\n");
}

TEST(ExportFormat, StringGridSeparatesCellsAndMakesDecimalCommas)
{
    const TExportTable rows{{"1.5", "x", "2.25.3"}, {"", "", ""}};
    // Unlike the list view, the grid puts separators only between cells and turns the first '.' of
    // each cell into ','. So "2.25.3" becomes "2,25.3", and an all-empty row of three cells still
    // gives two tabs.
    EXPECT_EQ(FormatStringGridExport(rows, false), "1,5\tx\t2,25.3\r\n\t\t\r\n");
    EXPECT_EQ(FormatStringGridExport(rows, true), "1,5;x;2,25.3\r\n;;\r\n");
    // An empty grid gives no bytes at all, not even a line break.
    EXPECT_EQ(FormatStringGridExport({}, true), "");
}

TEST(ExportFormat, WritesCodePage1251)
{
    const QString header = QStringLiteral("Контроллер ПЛК-1");
    const QByteArray csv = FormatListViewExport(header, {{QStringLiteral("Вход"), QStringLiteral("ёЁ")}}, true);
    EXPECT_EQ(csv, Ansi(header) + "\r\n" + Ansi(QStringLiteral("Вход")) + ";" + Ansi(QStringLiteral("ёЁ")) + ";\r\n");
    // Byte-exact: "Вход" is C2 F5 EE E4, "ё" B8, "Ё" A8.
    EXPECT_TRUE(csv.contains(QByteArray::fromHex("c2f5eee43bb8a83b0d0a")));
    // The grid's output is compared byte for byte, its decimal comma included.
    EXPECT_EQ(FormatStringGridExport({{QStringLiteral("Т.1")}}, false), QByteArray::fromHex("d22c310d0a"));
}

TEST(ExportFormat, CellsKeepTheTableShape)
{
    // In CSV a cell holding ';', a quote or a line break is wrapped in quotes with inner quotes
    // doubled, while a tab or a comma is left bare. In text form nothing is quoted, and each CR LF
    // pair, lone CR, lone LF or tab becomes one blank.
    const struct { const char *name; QString in, csv, text; } kCases[] = {
        {"plain", "abc", "abc", "abc"},
        {"empty", "", "", ""},
        {"separator", "a;b", "\"a;b\"", "a;b"},
        {"quote", "say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"lone quote", "\"", "\"\"\"\"", "\""},
        {"CR LF", "l1\r\nl2", "\"l1\r\nl2\"", "l1 l2"},
        {"LF and CR", "x\ny\rz", "\"x\ny\rz\"", "x y z"},
        {"tab", "a\tb", "a\tb", "a b"},
        {"comma", "1,5", "1,5", "1,5"},
    };
    for (const auto &c : kCases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportCell(c.in, true), c.csv);
        EXPECT_EQ(ExportCell(c.in, false), c.text);
    }
    // Within whole lines: one line per row, whatever the cells hold.
    const TExportTable rows{{"a;1", "b\r\nc"}, {"d\te", "q\""}};
    // A line break survives only inside quotes in CSV. In text mode it and the tab become blanks,
    // so a tab-separated reader sees exactly two data rows.
    EXPECT_EQ(FormatListViewExport("H", rows, true), "H\r\n\"a;1\";\"b\r\nc\";\r\nd\te;\"q\"\"\";\r\n");
    EXPECT_EQ(FormatListViewExport("H", rows, false), "H\r\na;1\tb c\t\r\nd e\tq\"\t\r\n");
    // The grid's decimal comma comes first, then the quoting.
    EXPECT_EQ(FormatStringGridExport({{"1.5;2", "x"}}, true), "\"1,5;2\";x\r\n");
}

TEST(ExportFormat, DialogFilterInQtForm)
{
    // SaveDialogFilter keeps the description of each pipe-separated pair and joins the
    // descriptions with ";;", Qt's filter form, since Qt takes the patterns from the parentheses.
    EXPECT_EQ(SaveDialogFilter(ExportTexts(true).filter), QStringLiteral("Файл экспорта (*.csv)"));
    EXPECT_EQ(SaveDialogFilter(ExportTexts(false).filter), QStringLiteral("Текстовый файл (*.txt)"));
    EXPECT_EQ(SaveDialogFilter("A (*.a)|*.a|B (*.b)|*.b"), "A (*.a);;B (*.b)");
}

using kortest::TFileSizeLimit;

// The commands with the dialogs answered: the chooser gives m_answerPath and
// records what it was asked; the opener records what it was given.
class ExportCommand : public ::testing::Test
{
protected:
    // The chooser returns m_answerPath as it stands at call time, so tests change it before a
    // call, and an empty path stands for a cancelled dialog.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A non-ASCII file name checks that the path reaches the file and the messages unchanged.
        m_answerPath = m_dir.filePath(QStringLiteral("таблица.csv"));
        SetExportPathChooser([this](QWidget *owner, const TSaveDialogRequest &request) {
            m_chooserOwner = owner;
            m_requests.push_back(request);
            return m_answerPath;
        });
        SetUrlOpener([this](const QUrl &url) {
            m_opened.push_back(url);
            return true;
        });
    }
    // Both lambdas capture this, so the hooks are cleared before the fixture is destroyed.
    void TearDown() override
    {
        SetExportPathChooser({});
        SetUrlOpener({});
    }

    // The captions let the tests check that column captions never reach the file.
    static void Fill(QTreeWidget &list)
    {
        list.setColumnCount(3);
        list.setHeaderLabels({"Имя", "Значение", "Ед."});
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{"a", "b", "c"}));
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{"d", "e", "f"}));
    }

    QTemporaryDir m_dir;
    QString m_answerPath;
    QWidget *m_chooserOwner = nullptr;
    std::vector<TSaveDialogRequest> m_requests;
    std::vector<QUrl> m_opened;
    TFakeDialogs m_dialogs;
};

TEST_F(ExportCommand, ListViewToCsvAndOpen)
{
    // The list has a parent so the test can check that the chooser gets the owner widget passed
    // in.
    QWidget owner;
    QTreeWidget list(&owner);
    Fill(list);
    m_dialogs.yesNoAnswers = {true};

    // The result is true here because the file was written and the yes answer led to opening it.
    // The tests below get false after a declined question, a cancel and a failed write.
    EXPECT_TRUE(ExportListView(&owner, QStringLiteral("Окно"), &list, true));

    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_chooserOwner, &owner);
    EXPECT_EQ(m_requests[0].title, QStringLiteral("Экспорт данных в CSV файл"));
    EXPECT_EQ(m_requests[0].filter, QStringLiteral("Файл экспорта (*.csv)"));
    EXPECT_EQ(m_requests[0].defaultExtension, "csv");
    // The dialog starts in the process's current directory.
    EXPECT_EQ(QDir(m_requests[0].folder), QDir::current());

    // Column captions are not written; the header line is the caller's.
    EXPECT_EQ(ReadAll(m_answerPath), Ansi(QStringLiteral("Окно")) + "\r\na;b;c;\r\nd;e;f;\r\n");
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::YesNo);
    EXPECT_EQ(m_dialogs.calls[0].text,
              QStringLiteral("Таблица сохранена в виде файла \nдля Microsoft Excel или OpenOffice...\n"
                             "Открыть сохраненный файл ?"));
    // The question's caption is the saved path.
    EXPECT_EQ(m_dialogs.calls[0].caption, m_answerPath);
    ASSERT_EQ(m_opened.size(), 1u);
    // The file is opened through a file URL built from its local path.
    EXPECT_EQ(m_opened[0], QUrl::fromLocalFile(m_answerPath));
}

TEST_F(ExportCommand, TextExportDeclinedOrCancelled)
{
    QTreeWidget list;
    Fill(list);
    m_answerPath = m_dir.filePath("t.txt");
    // Longer old content shows that the new file replaces it whole, with no old tail left behind.
    ASSERT_TRUE(WriteAll(m_answerPath, "a much longer old content that must be replaced whole\r\n"));

    // Declined: written all the same, nothing opened, false.
    m_dialogs.yesNoAnswers = {false};
    EXPECT_FALSE(ExportListView(nullptr, QString(), &list, false));
    EXPECT_EQ(m_requests.back().title, QStringLiteral("Экспорт данных в текстовый файл"));
    EXPECT_EQ(m_requests.back().filter, QStringLiteral("Текстовый файл (*.txt)"));
    EXPECT_EQ(m_requests.back().defaultExtension, "txt");
    EXPECT_EQ(ReadAll(m_answerPath), "\r\na\tb\tc\t\r\nd\te\tf\t\r\n");
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].text,
              QStringLiteral("Таблица сохранена в виде текстового файла...\nОткрыть сохраненный файл ?"));
    EXPECT_TRUE(m_opened.empty());

    // Cancelled: nothing written, nothing asked.
    m_answerPath.clear();
    // An empty path counts as a cancel: no file is written and no question is asked.
    EXPECT_FALSE(ExportListView(nullptr, "H", &list, true));
    EXPECT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"t.txt"});
}

TEST_F(ExportCommand, FailedWriteIsReportedAndKeepsTheOldFile)
{
    QTreeWidget list;
    Fill(list);
    // Twenty more rows of about twenty bytes each push the output well past the 100-byte limit set
    // below, so the write fails.
    for (int i = 0; i < 20; ++i)
        list.addTopLevelItem(new QTreeWidgetItem(QStringList{"строка", QString::number(i), "ещё текст"}));
    m_answerPath = m_dir.filePath("old.csv");
    ASSERT_TRUE(WriteAll(m_answerPath, "old"));
    m_dialogs.yesNoAnswers = {true};

    bool result = true;
    {
        // The limit holds only inside this block, so the checks after it run without one.
        const TFileSizeLimit limit(100);
        result = ExportListView(nullptr, "H", &list, true);
    }
    EXPECT_FALSE(result);
    // Only the old file remains, still holding its old content.
    EXPECT_EQ(ReadAll(m_answerPath), "old");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"old.csv"});
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(m_answerPath)) << m_dialogs.calls[0].text.toStdString();
    // The error names the path, lacks the "saved" wording, and is followed by no open.
    EXPECT_FALSE(m_dialogs.calls[0].text.contains(QStringLiteral("сохранена")));
    EXPECT_TRUE(m_opened.empty());

    // A folder that does not exist: reported the same way.
    m_dialogs.calls.clear();
    // A missing subfolder makes the write fail at once.
    m_answerPath = m_dir.filePath("none/x.csv");
    EXPECT_FALSE(ExportListView(nullptr, "H", &list, true));
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
}

TEST_F(ExportCommand, ListViewRowsInTheModelsOrder)
{
    // A table used as a list view, shown sorted through a proxy.
    QTableWidget table(3, 2);
    const char *cells[3][2] = {{"b", "2"}, {"c", "3"}, {"a", "1"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            table.setItem(r, c, new QTableWidgetItem(QString::fromLatin1(cells[r][c])));
    table.setHorizontalHeaderLabels({"X", "Y"});
    m_answerPath = m_dir.filePath("a.csv");

    // With no yes answer queued the call returns false, yet the file is written, in the model's
    // row order b, c, a.
    EXPECT_FALSE(ExportListView(nullptr, "T", &table, true));
    EXPECT_EQ(ReadAll(m_answerPath), "T\r\nb;2;\r\nc;3;\r\na;1;\r\n");

    QSortFilterProxyModel sorted;
    sorted.setSourceModel(table.model());
    sorted.sort(0);
    // Given the proxy instead of the widget, the export follows the sorted order, so a;1 comes
    // first.
    EXPECT_FALSE(ExportListView(nullptr, "T", &sorted, true));
    EXPECT_EQ(ReadAll(m_answerPath), "T\r\na;1;\r\nb;2;\r\nc;3;\r\n");

    // An item with fewer texts than columns still fills its row.
    QTreeWidget list;
    list.setColumnCount(3);
    // Two of the three columns have no text. Each missing text becomes an empty cell that is still
    // followed by the separator.
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"only"}));
    EXPECT_FALSE(ExportListView(nullptr, "T", &list, true));
    EXPECT_EQ(ReadAll(m_answerPath), "T\r\nonly;;;\r\n");
}

TEST_F(ExportCommand, StringGridWithItsFixedCells)
{
    // Fixed row and column kept among the cells.
    QTableWidget grid(2, 3);
    // The null entry leaves cell (1,1) without an item, and it is written as an empty cell between
    // separators.
    const char *cells[2][3] = {{"1.5", "x", "2.25.3"}, {"Т", nullptr, "4"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            if (cells[r][c])
                grid.setItem(r, c, new QTableWidgetItem(QString::fromUtf8(cells[r][c])));
    m_answerPath = m_dir.filePath("g.txt");
    EXPECT_FALSE(ExportStringGrid(nullptr, &grid, false));
    // No header labels are set, so no header line or column is written, although the view shows
    // its default numbers.
    EXPECT_EQ(ReadAll(m_answerPath), "1,5\tx\t2,25.3\r\n" + Ansi(QStringLiteral("Т")) + "\t\t4\r\n");

    // Fixed row and column shown as header labels: exported in front.
    grid.setHorizontalHeaderLabels({"A", "B.1", "C"});
    grid.setVerticalHeaderLabels({"r1", "r2"});
    EXPECT_FALSE(ExportStringGrid(nullptr, &grid, true));
    // Header texts get the same decimal comma, so "B.1" becomes "B,1". The corner cell is empty,
    // so the caption line starts with a separator and each data line with its row label.
    EXPECT_EQ(ReadAll(m_answerPath), ";A;B,1;C\r\nr1;1,5;x;2,25.3\r\nr2;" + Ansi(QStringLiteral("Т")) + ";;4\r\n");

    // A hidden header is not on screen, so not in the file.
    grid.verticalHeader()->hide();
    EXPECT_FALSE(ExportStringGrid(nullptr, &grid, true));
    // Only the horizontal header is left, so the leading corner cell goes away too.
    EXPECT_EQ(ReadAll(m_answerPath), "A;B,1;C\r\n1,5;x;2,25.3\r\n" + Ansi(QStringLiteral("Т")) + ";;4\r\n");
}

} // namespace
