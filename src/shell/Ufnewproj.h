#pragma once

#include "shell/Ufdialog.h"

#include <QIcon>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QWidget;

// "Имя нового проекта": the user names a project that is about to be created
// or saved under a new name. Lists the existing projects so that taken names
// show, and lets the user delete or rename any project folder except the open
// project's. Gives back a folder name (trimmed, made safe) for which no
// folder existed when the dialog closed. UI thread only.
class TFormNewProj : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormNewProj(QWidget *owner = nullptr);
    ~TFormNewProj() override;

    // SanitizeFileName of the name box without blanks and control characters
    // at its ends; empty when nothing else is there.
    QString GetProjectName() const;
    void FillProjectList();

    QWidget *Panel1;
    QLabel *Panel1Caption;
    QListWidget *ListView1;
    QWidget *PanelBot;
    QLabel *Label1;
    QLineEdit *EditName;
    QPushButton *ButtonCreate;
    QPushButton *ButtonCancel;
    QMenu *PopupMenu1;
    QAction *pmDelete;
    QAction *pmRename;

    void EditNameChange();
    void ListView1Click();
    void PopupMenu1Popup();
    void pmDeleteClick();
    void pmRenameClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormKeyDown(int key);
    void ShowPopup(const QPoint &pos);
};

// Set while AskProjectName shows the dialog; null otherwise.
extern TFormNewProj *FormNewProj;

// What the name dialog and the project chooser share. Both are given the list
// widget that shows the projects.
namespace projlist {

// The two 32 x 32 pictures of a project list: index 0 a project, 1 the open
// project (the same scroll with a check mark). written: the scroll carries
// lines of text (the chooser's grey paper) or is blank (the name dialog's
// pale-blue paper).
QIcon ProjectPicture(bool written, bool open);

// The project list (32 x 32 pictures in a grid, one selection, no editing,
// its menu asked for by a right click) and its pop-up menu "Удалить",
// "Переименовать ...", both owned by owner and named as the dialogs' fields
// ("ListView1", "PopupMenu1", "pmDelete", "pmRename").
void CreateListAndMenu(QWidget *owner, QListWidget *&list, QMenu *&menu, QAction *&deleteAction,
                       QAction *&renameAction);
// Refills list with ListProjects in the file system's order; the open
// project's item gets picture 1, the others picture 0.
void Fill(QListWidget *list, bool written);
// The caption of the selected item; empty when none is selected.
QString SelectedName(const QListWidget *list);
// True when an item is selected and it is not the open project.
bool CanChangeSelected(const QListWidget *list);
// The two questions, then the folder with all it holds is deleted. True when
// the user confirmed both (the list must be refilled then).
bool DeleteProject(QWidget *owner, const QString &name);
// Asks for the new name; an existing target is reported, a refused rename is
// not. True when the list must be refilled.
bool RenameProject(QWidget *owner, const QString &name);

} // namespace projlist
