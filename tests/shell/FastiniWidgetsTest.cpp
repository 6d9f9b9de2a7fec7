/*
 * Tests helpers that store a form's position and the column widths of grids and list views in a
 * TFastIni and restore them. The section is the object name of the form owning the control, and
 * each width key is the first letter of the control's object name, "_col", and the column number
 * counted from 1. TForm builds a named form with one grid and two list views, every column 50
 * wide. The fixture uses a no-load TFastIni, so each value read comes from writes in the same
 * test.
 */
#include <gtest/gtest.h>

#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A form with a grid and two list views, as windows keep them.
struct TForm
{
    TForm()
    {
        form.setObjectName("FormTest");
        auto *layout = new QVBoxLayout(&form);
        grid = new QTableWidget(2, 3, &form);
        grid->setObjectName("Grid1");
        listA = new QTreeWidget(&form);
        listA->setObjectName("ListA");
        listA->setColumnCount(3);
        listB = new QTreeWidget(&form);
        listB->setObjectName("ListB");
        listB->setColumnCount(3);
        // Fixed widths: a stretched last column would take what the layout gives.
        listA->header()->setStretchLastSection(false);
        listB->header()->setStretchLastSection(false);
        layout->addWidget(grid);
        layout->addWidget(listA);
        layout->addWidget(listB);
        for (int i = 0; i < 3; ++i) {
            grid->setColumnWidth(i, 50);
            listA->setColumnWidth(i, 50);
            listB->setColumnWidth(i, 50);
        }
    }
    QWidget form;
    QTableWidget *grid;
    QTreeWidget *listA;
    QTreeWidget *listB;
};

class FastIniWidgets : public ::testing::Test
{
protected:
    QTemporaryDir m_dir;
    // Declared after m_dir, so the folder exists before its path is used; true skips loading.
    TFastIni m_ini{m_dir.filePath("params.ini"), true};
};

TEST_F(FastIniWidgets, FormPositionNeedsLeft)
{
    QWidget form;
    form.setObjectName("FormPlc");
    form.setGeometry(10, 20, 300, 200);
    // Writes Left, Top, Width and Height under the form's object name.
    WriteFormPosByName(m_ini, &form);
    EXPECT_EQ(m_ini.ReadInteger("FormPlc", "Left", -1), 10);
    EXPECT_EQ(m_ini.ReadInteger("FormPlc", "Height", -1), 200);

    QWidget other;
    other.setGeometry(1, 2, 100, 100);
    ReadFormPos(m_ini, "FormPlc", &other);
    EXPECT_EQ(other.geometry(), QRect(10, 20, 300, 200));

    // A section without "Left" leaves the form alone.
    m_ini.WriteInteger("NoLeft", "Top", 70);
    m_ini.WriteInteger("NoLeft", "Width", 400);
    m_ini.WriteInteger("NoLeft", "Height", 300);
    // Without Left, ReadFormPos leaves the form alone even though Top, Width and Height are
    // present.
    ReadFormPos(m_ini, "NoLeft", &other);
    EXPECT_EQ(other.geometry(), QRect(10, 20, 300, 200));

    // Keys that are missing keep the current value.
    m_ini.WriteInteger("OnlyLeft", "Left", 5);
    // With only Left present, x becomes 5 and the rest of the geometry stays.
    ReadFormPos(m_ini, "OnlyLeft", &other);
    EXPECT_EQ(other.geometry(), QRect(5, 20, 300, 200));
}

TEST_F(FastIniWidgets, ListColumnZeroKeepsWidthGridColumnZeroApplies)
{
    TForm f;
    m_ini.WriteInteger("S", "L_col1", 0);
    m_ini.WriteInteger("S", "L_col2", 120);
    m_ini.WriteInteger("S", "L_col3", -5);
    // For list views 0 and negative widths are ignored, so columns 1 and 3 keep 50.
    ReadListColumns(m_ini, "S", f.listA);
    EXPECT_EQ(f.listA->columnWidth(0), 50);
    EXPECT_EQ(f.listA->columnWidth(1), 120);
    EXPECT_EQ(f.listA->columnWidth(2), 50);

    m_ini.WriteInteger("S", "G_col1", 0);
    m_ini.WriteInteger("S", "G_col2", 77);
    // For grids 0 is applied, and column 1 becomes 0 wide.
    ReadGridColumns(m_ini, "S", f.grid);
    EXPECT_EQ(f.grid->columnWidth(0), 0);
    EXPECT_EQ(f.grid->columnWidth(1), 77);
    EXPECT_EQ(f.grid->columnWidth(2), 50) << "missing key keeps the width";

    // A missing section changes nothing.
    ReadGridColumns(m_ini, "Missing", f.grid);
    EXPECT_EQ(f.grid->columnWidth(1), 77);
}

TEST_F(FastIniWidgets, ListViewsWithOneInitialShareKeys)
{
    TForm f;
    f.listA->setColumnWidth(0, 31);
    f.listA->setColumnWidth(1, 32);
    f.listA->setColumnWidth(2, 33);
    WriteListColumns(m_ini, "S", f.listA);
    EXPECT_EQ(m_ini.ReadInteger("S", "L_col1", -1), 31);
    EXPECT_EQ(m_ini.ReadInteger("S", "L_col3", -1), 33);
    // ListB reads ListA's keys because both names start with 'L'.
    ReadListColumns(m_ini, "S", f.listB);
    EXPECT_EQ(f.listB->columnWidth(0), 31);
    EXPECT_EQ(f.listB->columnWidth(2), 33);

    QTreeWidget unnamed;
    // With no object name the prefix is empty.
    EXPECT_EQ(ColumnKey(&unnamed, 0), "_col1");
}

TEST_F(FastIniWidgets, ByOwnerUsesTheFormName)
{
    TForm f;
    f.grid->setColumnWidth(1, 88);
    // The section comes from the owning form, FormTest, not from the grid's name.
    WriteGridColumnsByOwner(m_ini, f.grid);
    EXPECT_EQ(m_ini.ReadInteger("FormTest", "G_col2", -1), 88);

    TForm g;
    ReadGridColumnsByOwner(m_ini, g.grid);
    EXPECT_EQ(g.grid->columnWidth(1), 88);

    f.listA->setColumnWidth(2, 99);
    WriteListColumnsByOwner(m_ini, f.listA);
    ReadListColumnsByOwner(m_ini, g.listB);
    EXPECT_EQ(g.listB->columnWidth(2), 99);

    // A control in no window has no owner: nothing is written.
    QTableWidget loose(1, 1);
    loose.setObjectName("Loose");
    // The grid is in no window, so nothing is written, neither under its own name nor under an
    // empty section.
    WriteGridColumnsByOwner(m_ini, &loose);
    EXPECT_FALSE(m_ini.SectionExists("Loose"));
    EXPECT_FALSE(m_ini.SectionExists(""));
}

} // namespace
