#pragma once

#include "plc/Cscriptvars.h"
#include "shell/Ufdialog.h"

#include <cstdint>

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class TPlc;

// The modal dialog in which the user chooses the watched variables of a
// Z-Urirez controller: every variable of the controller's "main.map" as a
// line with a check box, those of the watch list marked (same name, letter
// case counts). OK makes the marked ones, in the file's order, the new watch
// list, marks the project modified, and the controller hands its new area to
// the map thread. UI thread only.
//
// The dialog keeps the controller's stable id and finds the controller again
// when OK is pressed (TCScriptVarsHooks::FindPlcById): a controller that left
// its map meanwhile is not touched.
class TFormSelectVars : public TDialogForm
{
    Q_OBJECT
public:
    // Filled at once (FillFromMapFile); a "main.map" without variables shows
    // its message box here, owned by the dialog.
    TFormSelectVars(QWidget *owner, TPlc *plc);

    // --- controls (objectName = member name) ------------------------------------
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QListWidget *CheckListBoxMapVars = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmUnmark = nullptr;
    QAction *pmMarkAll = nullptr;

    // --- fields ------------------------------------------------------------------
    // The controller's stable id (0 for none).
    std::uint64_t PlcId = 0;
    // What "main.map" holds; line i of the list is entry i.
    TCScriptVarList Catalogue;

    // Empties the catalogue and the list, then fills both from the
    // controller's "main.map". No file: an empty list, no message. A file
    // without variables: "Нет переменных в C-скрипт программе !".
    void FillFromMapFile();

    // Line i is marked.
    bool IsMarked(int line) const;
    void SetMarked(int line, bool marked);

    // --- handlers ----------------------------------------------------------------
    void ButtonOkClick();
    void pmUnmarkClick();
    void pmMarkAllClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The list's viewport changed its size: the columns follow.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormResize();
    // The list shows its lines in two columns of equal width.
    void LayOutColumns();
    TPlc *FindPlc() const;

    int m_itemHeight = 0;
};

// Set by the opener while the dialog runs; null otherwise.
extern TFormSelectVars *FormSelectVars;

// Runs the dialog for the controller with owner as its owner, modally, and
// frees it; true when it ended with OK.
bool ExecSelectVars(QWidget *owner, TPlc *plc);
