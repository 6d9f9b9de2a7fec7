// The project properties dialog on a project record of its own.

#include <gtest/gtest.h>

#include "maps/Mapslist.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Project.h"
#include "app/Ufprojprop.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

// Each test gets a fresh record in m_info and a named current project. The process-wide modified
// flag of the maps list is cleared on both ends, so an OK in one test cannot leave the project
// marked for the next.
class ProjProp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window title quotes this name.
        SetCurrentProjectName(QStringLiteral("plant_2"));
        m_info.DisplayName = QStringLiteral("Котельная");
        m_info.User = QStringLiteral("Иванов");
        m_info.Created = QStringLiteral("10:00:00  01.02.2024");
        m_info.Version = QStringLiteral("1.0");
        // The record keeps description lines joined by "$"; the dialog shows this value as two
        // lines.
        m_info.Description = QStringLiteral("first$second");
        TMapsList::SetModified(false);
    }
    void TearDown() override
    {
        SetCurrentProjectName(QString());
        TMapsList::SetModified(false);
    }

    // Every call builds a new dialog on the same m_info. The checks below read the edited values
    // back from m_info after OK, so a dialog opened later sees what an earlier OK wrote.
    std::unique_ptr<TFormProjProp> Open() { return std::make_unique<TFormProjProp>(nullptr, m_info); }

    TProjectInfo m_info;
};

TEST_F(ProjProp, ShowsTheRecordAndNamesTheFolder)
{
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Свойства проекта \"plant_2\""));
    EXPECT_EQ(form->EditLoc->text(), QStringLiteral("Котельная"));
    EXPECT_EQ(form->EditUser->text(), QStringLiteral("Иванов"));
    EXPECT_EQ(form->EditVersion->text(), QStringLiteral("1.0"));
    EXPECT_EQ(form->LabelCreated->text(), QStringLiteral("10:00:00  01.02.2024"));
    EXPECT_EQ(form->MemoDescription->toPlainText(), QStringLiteral("first\nsecond"));
}

TEST_F(ProjProp, OkMarksTheProjectOnlyForARealChange)
{
    struct TCase
    {
        const char *name;
        std::function<void(TFormProjProp &)> edit;
        bool modified;
        std::function<void(const TProjectInfo &)> check;
    };
    // Each case gives an edit, whether OK must mark the project modified, and a check on the
    // record. The letter-case and blank cases show the comparison is exact, with no trimming or
    // case folding. An emptied name still counts as a change.
    const TCase cases[] = {
        {"nothing changed", {}, false, {}},
        {"version", [](TFormProjProp &f) { f.EditVersion->setText(QStringLiteral("1.1")); }, true,
         [](const TProjectInfo &i) { EXPECT_EQ(i.Version, QStringLiteral("1.1")); }},
        {"letter case of the author", [](TFormProjProp &f) { f.EditUser->setText(QStringLiteral("ИВАНОВ")); }, true,
         [](const TProjectInfo &i) { EXPECT_EQ(i.User, QStringLiteral("ИВАНОВ")); }},
        {"blanks are kept", [](TFormProjProp &f) { f.EditLoc->setText(QStringLiteral(" Котельная ")); }, true,
         [](const TProjectInfo &i) { EXPECT_EQ(i.DisplayName, QStringLiteral(" Котельная ")); }},
        {"emptied name", [](TFormProjProp &f) { f.EditLoc->clear(); }, true,
         [](const TProjectInfo &i) { EXPECT_EQ(i.DisplayName, QString()); }},
        {"three lines", [](TFormProjProp &f) { f.MemoDescription->setPlainText(QStringLiteral("a\nb\nc")); }, true,
         [](const TProjectInfo &i) { EXPECT_EQ(i.Description, QStringLiteral("a$b$c")); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again by hand so each case starts from the unedited record and a cleared
        // flag. Without it, "nothing changed" would run on the values the previous case wrote.
        SetUp();
        auto form = Open();
        if (c.edit)
            c.edit(*form);
        form->ButtonOk->click();
        EXPECT_EQ(form->result(), mrOk);
        EXPECT_EQ(TMapsList::GetModified(), c.modified);
        // The creation time is shown only in a label, so OK has nothing to write back into it.
        EXPECT_EQ(m_info.Created, QStringLiteral("10:00:00  01.02.2024")) << "never changed here";
        if (c.check)
            c.check(m_info);
    }
    // A project already modified stays so.
    SetUp();
    // The flag is set before the dialog opens. OK with no edits must leave it set, not clear it.
    TMapsList::SetModified(true);
    Open()->ButtonOk->click();
    EXPECT_TRUE(TMapsList::GetModified());
}

TEST_F(ProjProp, CancelLeavesTheRecordUntouched)
{
    auto form = Open();
    form->EditVersion->setText(QStringLiteral("9"));
    form->MemoDescription->setPlainText(QStringLiteral("x"));
    form->ButtonCancel->click();
    EXPECT_EQ(form->result(), mrCancel);
    // The edits made before Cancel do not reach the record.
    EXPECT_EQ(m_info.Version, QStringLiteral("1.0"));
    EXPECT_EQ(m_info.Description, QStringLiteral("first$second"));
    EXPECT_FALSE(TMapsList::GetModified());
}

TEST_F(ProjProp, DescriptionLinesTravelAsDollarsAndComeBack)
{
    auto form = Open();
    form->MemoDescription->setPlainText(QStringLiteral("Линия 1\nЛиния 2\nЛиния 3"));
    form->ButtonOk->click();
    EXPECT_EQ(m_info.Description, QStringLiteral("Линия 1$Линия 2$Линия 3"));
    // A new dialog on the same record turns each "$" back into a line break.
    EXPECT_EQ(Open()->MemoDescription->toPlainText(), QStringLiteral("Линия 1\nЛиния 2\nЛиния 3"));

    // A "$" typed by the user has no escape: it comes back as a line break.
    form = Open();
    form->MemoDescription->setPlainText(QStringLiteral("цена 5$ за шт"));
    form->ButtonOk->click();
    // The text has no line break, so it is stored unchanged; the loss happens only when it is read
    // back.
    EXPECT_EQ(m_info.Description, QStringLiteral("цена 5$ за шт"));
    EXPECT_EQ(Open()->MemoDescription->toPlainText(), QStringLiteral("цена 5\n за шт"));
}

TEST_F(ProjProp, DescriptionIsCutAtItsLimit)
{
    auto form = Open();
    // The text is 20 characters over the limit. The memo itself holds at most kDescriptionMax, so
    // the cut happens on input, before OK.
    form->MemoDescription->setPlainText(QString(TFormProjProp::kDescriptionMax + 20, QLatin1Char('z')));
    EXPECT_EQ(form->MemoDescription->toPlainText().size(), TFormProjProp::kDescriptionMax);
}

} // namespace
