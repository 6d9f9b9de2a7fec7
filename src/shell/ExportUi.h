#pragma once

#include "shell/Export.h"

#include <QString>

#include <functional>

class QAbstractItemModel;
class QTableWidget;
class QTreeWidget;
class QWidget;

// The export commands that windows offer on their list views and grids: a
// save dialog names the file, the table is written whole (temporary file
// renamed over the old one), and the user is asked whether to open it. UI
// thread only.
//
// Each returns true only when the file was written and the user chose to
// open it; false when the dialog was cancelled, the write failed (an error
// box says why; an old file of that name is left as it was) or the user
// declined. Callers need not look at the result.

// A list view: the header line, then one line per row in the model's order
// (its sorting included), every column of the row.
bool ExportListView(QWidget *owner, const QString &header, QTreeWidget *list, bool csv);
bool ExportListView(QWidget *owner, const QString &header, QTableWidget *list, bool csv);
// Top-level rows of any model (a view's model() or its sorting proxy).
bool ExportListView(QWidget *owner, const QString &header, const QAbstractItemModel *model, bool csv);

// A string grid: every row and column of its cells. A grid that shows its
// fixed row or fixed column as header labels (header items set, header not
// hidden) has those labels exported as the first row or column, so that the
// fixed cells are part of the file as they are on screen.
bool ExportStringGrid(QWidget *owner, QTableWidget *grid, bool csv);

// The cells the two commands export.
TExportTable ListViewCells(const QAbstractItemModel *model);
TExportTable StringGridCells(const QTableWidget *grid);

// The save dialog: what it shows, and where it starts.
struct TSaveDialogRequest
{
    QString title;
    QString filter;           // Qt's form: "name (*.ext)"
    QString defaultExtension; // appended when the typed name has none
    QString folder;
};
// Gives the chosen path, or an empty text for a cancelled dialog. Tests
// install one that answers without a display; an empty chooser restores the
// file dialog.
using TExportPathChooser = std::function<QString(QWidget *owner, const TSaveDialogRequest &request)>;
void SetExportPathChooser(TExportPathChooser chooser);
