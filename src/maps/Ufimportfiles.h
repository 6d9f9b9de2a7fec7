#pragma once

#include "plc/Plcstate.h"
#include "shell/Folderview.h"

#include <functional>

class QLabel;
class QPushButton;
class TPlc;

// "Импорт файлов в проект": the files of one controller's folder. The main
// source file comes in under its fixed name ("scheme.fbd" for an FBD
// controller, "main.c" for a Z-Urirez one), further files under their own
// names through an open dialog or by dropping them onto the window (a drop
// takes only the controller's file types unless "Импортировать файлы любых
// типов" is marked); files can be opened, shown, renamed and deleted. Modal,
// made by the map page for one controller (FormImportType while shown). UI
// thread only.
class TFormImportType : public TFolderForm
{
    Q_OBJECT
public:
    // plc is not owned; the dialog notices when it is destroyed meanwhile.
    TFormImportType(QWidget *owner, TPlc *plc);
    ~TFormImportType() override;

    QLabel *PanelTop = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonImportMain = nullptr;
    QPushButton *ButtonImport = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QAction *pmRename = nullptr;
    QAction *pmImportAll = nullptr;
    QAction *pmFill = nullptr;

    // The controller's folder (TPlc::GetFolderPath); empty when it has no
    // folder name or is gone.
    QString Folder() const override;
    // Lists the folder. A controller without a folder name is told so and
    // the dialog closes; a folder that does not exist yet is made by saving
    // the project after the question, and when that leaves no folder the
    // dialog says so and closes.
    void FillFileList() override;

    void ButtonImportMainClick();
    void ButtonImportClick();
    void ListView1DblClick();
    void PopupMenu1Popup();
    void pmRenameClick();
    void pmFillClick();

    // How the project is saved when the folder is missing: SaveCurrentProject
    // unless a test installs another.
    std::function<void()> SaveProject;

protected:
    bool AcceptsDroppedFile(const QString &path) const override;
    void FormClose() override;

private:
    // Ends the dialog with Cancel once control is back in its loop (it may
    // be still being shown).
    void CloseSoon();
    // The controller while it exists; none once it was destroyed.
    TPlc *LivePlc() const;

    TPlc *m_plc = nullptr;
    TPlcSharedStatePtr m_state;
    int m_type = 0;
};

// The dialog while the map page shows it; null otherwise.
extern TFormImportType *FormImportType;

// The extensions a drop brings into the folder of a controller of type
// (0 FBD, 1 Z-Urirez) while "Импортировать файлы любых типов" is not marked;
// any other type takes every file.
bool IsSourceFileTypeOf(int type, const QString &name);
