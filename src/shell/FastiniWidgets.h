#pragma once

#include <QString>

class QTableView;
class QTreeView;
class QWidget;
class TFastIni;

// Window and column state kept in a TFastIni (the window-state file). The key
// texts are fixed; existing state files hold exactly these keys.
//
// A form's section holds "Left", "Top", "Width" and "Height": its frame's
// corner and its client area's size (StoredFormRect).
// A column's key is the first character of the control's objectName, "_col"
// and the column number from 1: a list view "ListView1" stores "L_col1",
// "L_col2", ...; two list views whose names start alike share their keys, and
// a control without a name uses "_col1", ...
//
// UI thread only. A null widget does nothing.

// Applied only when the section holds "Left"; each value defaults to the
// form's current one. The rectangle is held to the screens
// (SetStoredFormGeometry).
void ReadFormPos(const TFastIni &ini, const QString &section, QWidget *form);
void WriteFormPos(TFastIni &ini, const QString &section, QWidget *form);
// WriteFormPos with the form's objectName as the section.
void WriteFormPosByName(TFastIni &ini, QWidget *form);

// Grid: every width read is applied, also 0 (a negative one counts as 0).
void ReadGridColumns(const TFastIni &ini, const QString &section, QTableView *grid);
void WriteGridColumns(TFastIni &ini, const QString &section, QTableView *grid);

// List view: a width read is applied only when it is above 0.
void ReadListColumns(const TFastIni &ini, const QString &section, QTreeView *listView);
void ReadListColumns(const TFastIni &ini, const QString &section, QTableView *listView);
void WriteListColumns(TFastIni &ini, const QString &section, QTreeView *listView);
void WriteListColumns(TFastIni &ini, const QString &section, QTableView *listView);

// The same with the objectName of the window that holds the control as the
// section. A control that sits in no window (it has no parent) does nothing.
void ReadGridColumnsByOwner(const TFastIni &ini, QTableView *grid);
void WriteGridColumnsByOwner(TFastIni &ini, QTableView *grid);
void ReadListColumnsByOwner(const TFastIni &ini, QTreeView *listView);
void ReadListColumnsByOwner(const TFastIni &ini, QTableView *listView);
void WriteListColumnsByOwner(TFastIni &ini, QTreeView *listView);
void WriteListColumnsByOwner(TFastIni &ini, QTableView *listView);

// "<first character of the name>_col<index + 1>".
QString ColumnKey(const QWidget *control, int index);
