/*
 * Tests the FBD network variables window TFormFbdNetVars. The fixture writes a scheme.fbdtxt into
 * a temporary map folder for one controller, builds the window, and checks its title, its status
 * line and the rows of its table; Rows flattens the table into strings so a whole table compares
 * in one assertion. Further tests cover the error box for a missing scheme, a controller without a
 * folder, and windows from OpenFbdNetVars: they outlive the controller, close on Escape or OK, and
 * go with their owner. TearDown flushes deferred deletes so a window closed in one test is gone
 * before the next.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "plc/Plc.h"
#include "plcwin/Uffbdnetvars.h"
#include "plcwin/Ufreportview.h"
#include "shell/Codepage.h"
#include "shell/ExportUi.h"

using kortest::TFakeDialogs;

namespace {

// Host stub: no icon view is made, the map folder is whatever the fixture stores in mapFolder, and
// set-variable areas are ignored.
class FakePlcHost : public TPlcHost
{
public:
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return mapFolder; }
    int PlcIconStyle() const override { return 0; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}
    QString mapFolder;
};

// Delivers pending DeferredDelete events at once, so objects scheduled with deleteLater are
// destroyed and QPointers to them read null before the test checks them.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One controller at 127.0.0.5 whose folder is "plc1" in a temporary map
// folder.
class FormFbdNetVars_ : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Ends in a slash; the scheme is later written under m_dir/plc1, which is where the window
        // is expected to find it for this controller.
        m_host.mapFolder = m_dir.path() + QLatin1Char('/');
        m_plc = std::make_unique<TPlc>(&m_host);
        m_plc->SetIp(QStringLiteral("127.0.0.5"));
        m_plc->SetFolder(QStringLiteral("plc1"));
        // The controller folder must exist before WriteScheme can create the file inside it.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("plc1"))));
    }
    void TearDown() override { FlushDeletes(); }

    void WriteScheme(const QString &text)
    {
        // The text goes through StringToAnsi, so the Cyrillic element names reach the file in the
        // code page the window reads them back with.
        ASSERT_TRUE(kortest::WriteAll(m_dir.filePath(QStringLiteral("plc1/scheme.fbdtxt")), StringToAnsi(text)));
    }

    // "picture|n|element|type|variable" per row.
    static QStringList Rows(const TFormFbdNetVars &form)
    {
        QStringList rows;
        const QTableWidget *list = form.ListView;
        for (int r = 0; r < list->rowCount(); ++r) {
            QStringList cells{QString::number(ReportPicture(list, r))};
            for (int c = 1; c < list->columnCount(); ++c)
                cells << (list->item(r, c) ? list->item(r, c)->text() : QStringLiteral("<none>"));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    QTemporaryDir m_dir;
    FakePlcHost m_host;
    std::unique_ptr<TPlc> m_plc;
};

} // namespace

TEST_F(FormFbdNetVars_, StatusLineAndRowsFromTheScheme)
{
    const struct {
        const char *name;
        const char16_t *project;
        const char *status;
        QStringList rows;
    } kCases[] = {
        {"exchange on without a port", u"NVUSE=1\nNVGROUP=3\n",
         "Работа с сетевыми переменными включена. Порт: 0",
         {"0|1|Тпод|ВЫХОД|3.17", "3|2|Вход1|Вход|3.21", "0|3|Пусто|ВЫХОД|3."}},
        {"group 0 still prefixes", u"NVUSE=1\nNVPORT=1500\nNVGROUP=0\n",
         "Работа с сетевыми переменными включена. Порт: 1500",
         {"0|1|Тпод|ВЫХОД|0.17", "3|2|Вход1|Вход|0.21", "0|3|Пусто|ВЫХОД|0."}},
        {"no group, exchange off", u"NVUSE=0\nNVPORT=1500\n", "Работа с сетевыми переменными ВЫКЛЮЧЕНА!",
         {"0|1|Тпод|ВЫХОД|17", "3|2|Вход1|Вход|21", "0|3|Пусто|ВЫХОД|"}},
    };
    // Two inputs, one without VAR: it is passed over and not counted.
    const QString elements = QStringLiteral("[ELEM1]\nTYPE=14\nNAME=Тпод\nVAR=17\n[ELEM2]\nTYPE=16\nNAME=Без\n"
                                            "[ELEM3]\nTYPE=37\nNAME=Событие\n[ELEM4]\nTYPE=16\nNAME=Вход1\nVAR=21\n"
                                            "[ELEM5]\nTYPE=14\nNAME=Пусто\nVAR=\n");
    // From the shared elements, TYPE 14 rows get picture 0 and TYPE 16 rows picture 3, numbered 1,
    // 2, 3 in listing order; ELEM2 (no VAR) and ELEM3 (TYPE 37) give no row. With NVGROUP=3,
    // VAR=17 shows as 3.17 and the empty VAR of ELEM5 as "3."; with no NVGROUP the variable is
    // shown as it stands.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteScheme(QStringLiteral("[PROJECT]\n") + QString::fromUtf16(c.project) + elements);
        TFakeDialogs dialogs;
        TFormFbdNetVars form(nullptr, m_plc.get());
        EXPECT_TRUE(dialogs.calls.empty());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Сетевые переменные FBD: 127.0.0.5"));
        // The status line follows NVUSE; the port comes from NVPORT and reads 0 when that key is
        // absent.
        EXPECT_EQ(form.Panel1->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(Rows(form), c.rows);
        EXPECT_FALSE(form.Picture(0).isNull());
        EXPECT_FALSE(form.Picture(3).isNull());
    }

    // The input without VAR is skipped before numbering, so in2 is row 1; with no NVGROUP its
    // variable has no prefix.
    WriteScheme(QStringLiteral("[PROJECT]\nNVUSE=1\n[ELEM1]\nTYPE=16\nNAME=in\n[ELEM2]\nTYPE=16\nNAME=in2\nVAR=17\n"));
    TFormFbdNetVars one(nullptr, m_plc.get());
    EXPECT_EQ(Rows(one), QStringList{"3|1|in2|Вход|17"});

    // Only a TYPE 37 element: the table is empty, yet the status line is still built from
    // [PROJECT].
    WriteScheme(QStringLiteral("[PROJECT]\nNVUSE=1\n[ELEM1]\nTYPE=37\n"));
    TFormFbdNetVars none(nullptr, m_plc.get());
    EXPECT_EQ(none.ListView->rowCount(), 0);
    EXPECT_EQ(none.Panel1->text(), QStringLiteral("Работа с сетевыми переменными включена. Порт: 0"));
}

TEST_F(FormFbdNetVars_, MissingSchemeGivesTheErrorBoxAndAnEmptyWindow)
{
    QWidget owner;
    TFakeDialogs dialogs;
    {
        // No scheme file: the window still opens, with no rows and a blank status line.
        TFormFbdNetVars form(&owner, m_plc.get());
        EXPECT_EQ(form.ListView->rowCount(), 0);
        EXPECT_TRUE(form.Panel1->text().isEmpty());
    }
    // A controller without a folder never looks into the working folder.
    const QString oldCurrent = QDir::currentPath();
    // A scheme.fbdtxt is placed in the working folder; once the controller's folder is cleared,
    // the window must still report the file missing rather than read this one.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    ASSERT_TRUE(kortest::WriteAll(QStringLiteral("scheme.fbdtxt"), "[PROJECT]\nNVUSE=1\n"));
    m_plc->SetFolder(QString());
    {
        TFormFbdNetVars form(&owner, m_plc.get());
        EXPECT_TRUE(form.Panel1->text().isEmpty());
    }
    // Restores the working folder so relative paths in later tests are unaffected.
    QDir::setCurrent(oldCurrent);

    const auto errors = dialogs.CallsOf(TFakeDialogs::TKind::MessageError);
    // One error box per window, both with the same text and caption.
    ASSERT_EQ(errors.size(), 2u);
    for (const auto &error : errors) {
        EXPECT_EQ(error.text, QStringLiteral("Не найден файл \"scheme.fbdtxt\" !\nВыполните компиляцию схемы !"));
        EXPECT_EQ(error.caption, QStringLiteral("Ошибка"));
    }
}

TEST_F(FormFbdNetVars_, IndependentOfTheControllerAndClosedByEscOkOrItsOwner)
{
    WriteScheme(QStringLiteral("[PROJECT]\nNVUSE=1\nNVGROUP=2\n[ELEM1]\nTYPE=16\nNAME=a\nVAR=5\n"));
    auto owner = std::make_unique<QWidget>();
    // Each call returns a separate visible window, even for the same controller.
    QPointer<TFormFbdNetVars> first = OpenFbdNetVars(owner.get(), m_plc.get());
    QPointer<TFormFbdNetVars> second = OpenFbdNetVars(owner.get(), m_plc.get());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first->isVisible());

    // The controller goes; the windows keep what they read and still export.
    m_plc.reset();
    const QString csv = m_dir.filePath(QStringLiteral("vars.csv"));
    // The export path chooser is replaced so no save dialog appears; it is reset with {}
    // afterwards so later tests get the default.
    SetExportPathChooser([&](QWidget *, const TSaveDialogRequest &) { return csv; });
    {
        TFakeDialogs dialogs;
        first->pmExportCsv->trigger();
    }
    SetExportPathChooser({});
    // The export holds 2.5: variable 5 with the NVGROUP=2 prefix, read before the controller was
    // deleted.
    EXPECT_TRUE(AnsiToString(kortest::ReadAll(csv)).contains(QStringLiteral("2.5")));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape sent to the table closes the window; it is destroyed only when deferred deletes run.
    QApplication::sendEvent(first->ListView, &escape);
    FlushDeletes();
    EXPECT_TRUE(first.isNull());

    TFakeDialogs dialogs;
    // With no controller an error box is shown, yet a window is still returned; it is destroyed
    // along with owner, with no deferred delete needed.
    QPointer<TFormFbdNetVars> third = OpenFbdNetVars(owner.get(), nullptr);
    EXPECT_EQ(dialogs.CallsOf(TFakeDialogs::TKind::MessageError).size(), 1u);
    second->ButtonOk->click();
    FlushDeletes();
    EXPECT_TRUE(second.isNull());
    ASSERT_FALSE(third.isNull());
    owner.reset();
    EXPECT_TRUE(third.isNull());
}
