/*
 * Saves and restores a form's position and size, and the column widths of table and tree views, in
 * a TFastIni. Form rectangles pass through StoredFormRect and SetStoredFormGeometry. Column widths
 * pass through each view's header under keys that ColumnKey builds from the control's objectName
 * and the column index. The ByOwner variants take the section from the objectName of the window
 * that holds the control. Reads leave the ini unmodified, while every write call marks it
 * modified.
 */
#include "shell/FastiniWidgets.h"

#include "shell/Fastini.h"
#include "shell/Funcpos.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <QWidget>


namespace {

const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

// The form whose name is the section of a control's state: the window it sits
// in. Null for a control without a parent, which belongs to no form.
const QWidget *OwnerForm(const QWidget *control)
{
    // A parentless widget is its own window(), so without this check a top-level view would use
    // its own name as the section.
    if (!control || !control->parentWidget())
        return nullptr;
    return control->window();
}

// Column widths go through the header, the same for a tree and a table.
void ReadColumns(const TFastIni &ini, const QString &section, const QWidget *control,
                 QHeaderView *header, bool applyNonPositive)
{
    // Each missing key defaults to the column's current width, so the loop could only repeat sizes
    // already set; the check skips it entirely.
    if (!ini.SectionExists(section))
        return;
    for (int i = 0; i < header->count(); ++i) {
        const int width = ini.ReadInteger(section, ColumnKey(control, i), header->sectionSize(i));
        // A stored 120 resizes the column to 120; a stored 0 or -5 hides the column in a grid but
        // leaves a list view's column at its current width.
        if (width > 0)
            header->resizeSection(i, width);
        else if (applyNonPositive)
            header->resizeSection(i, 0); // a grid hides the column
    }
}

void WriteColumns(TFastIni &ini, const QString &section, const QWidget *control, const QHeaderView *header)
{
    // Every column is written, including hidden ones, so a grid column stored as 0 stays hidden on
    // the next read.
    for (int i = 0; i < header->count(); ++i)
        ini.WriteInteger(section, ColumnKey(control, i), header->sectionSize(i));
}

} // namespace

QString ColumnKey(const QWidget *control, int index)
{
    const QString name = control ? control->objectName() : QString();
    // The index is 0-based but the key number is 1-based: index 0 of "Grid" gives "G_col1".
    return name.left(1) + QStringLiteral("_col") + QString::number(index + 1);
}

void ReadFormPos(const TFastIni &ini, const QString &section, QWidget *form)
{
    // Only "Left" is tested; if "Left" is present but "Top" is missing, the form keeps its current
    // y.
    if (!form || !ini.ValueExists(section, kLeft))
        return;
    const QRect g = StoredFormRect(form);
    const int left = ini.ReadInteger(section, kLeft, g.x());
    const int top = ini.ReadInteger(section, kTop, g.y());
    const int width = ini.ReadInteger(section, kWidth, g.width());
    const int height = ini.ReadInteger(section, kHeight, g.height());
    SetStoredFormGeometry(form, left, top, width, height);
}

void WriteFormPos(TFastIni &ini, const QString &section, QWidget *form)
{
    if (!form)
        return;
    const QRect g = StoredFormRect(form);
    // All four keys are written even when unchanged, so a call always marks the ini modified.
    ini.WriteInteger(section, kLeft, g.x());
    ini.WriteInteger(section, kTop, g.y());
    ini.WriteInteger(section, kWidth, g.width());
    ini.WriteInteger(section, kHeight, g.height());
}

void WriteFormPosByName(TFastIni &ini, QWidget *form)
{
    // An unnamed form writes under the empty section name, which the ini stores as "NONAMED".
    if (form)
        WriteFormPos(ini, form->objectName(), form);
}

void ReadGridColumns(const TFastIni &ini, const QString &section, QTableView *grid)
{
    if (grid)
        ReadColumns(ini, section, grid, grid->horizontalHeader(), true);
}

void WriteGridColumns(TFastIni &ini, const QString &section, QTableView *grid)
{
    if (grid)
        WriteColumns(ini, section, grid, grid->horizontalHeader());
}

void ReadListColumns(const TFastIni &ini, const QString &section, QTreeView *listView)
{
    if (listView)
        ReadColumns(ini, section, listView, listView->header(), false);
}

void ReadListColumns(const TFastIni &ini, const QString &section, QTableView *listView)
{
    if (listView)
        ReadColumns(ini, section, listView, listView->horizontalHeader(), false);
}

void WriteListColumns(TFastIni &ini, const QString &section, QTreeView *listView)
{
    if (listView)
        WriteColumns(ini, section, listView, listView->header());
}

void WriteListColumns(TFastIni &ini, const QString &section, QTableView *listView)
{
    if (listView)
        WriteColumns(ini, section, listView, listView->horizontalHeader());
}

void ReadGridColumnsByOwner(const TFastIni &ini, QTableView *grid)
{
    if (const QWidget *owner = OwnerForm(grid))
        ReadGridColumns(ini, owner->objectName(), grid);
}

void WriteGridColumnsByOwner(TFastIni &ini, QTableView *grid)
{
    if (const QWidget *owner = OwnerForm(grid))
        WriteGridColumns(ini, owner->objectName(), grid);
}

void ReadListColumnsByOwner(const TFastIni &ini, QTreeView *listView)
{
    if (const QWidget *owner = OwnerForm(listView))
        ReadListColumns(ini, owner->objectName(), listView);
}

void ReadListColumnsByOwner(const TFastIni &ini, QTableView *listView)
{
    if (const QWidget *owner = OwnerForm(listView))
        ReadListColumns(ini, owner->objectName(), listView);
}

void WriteListColumnsByOwner(TFastIni &ini, QTreeView *listView)
{
    if (const QWidget *owner = OwnerForm(listView))
        WriteListColumns(ini, owner->objectName(), listView);
}

void WriteListColumnsByOwner(TFastIni &ini, QTableView *listView)
{
    if (const QWidget *owner = OwnerForm(listView))
        WriteListColumns(ini, owner->objectName(), listView);
}
