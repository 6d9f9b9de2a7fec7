#pragma once

#include "shell/Ufdialog.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QWidget;

// "Выбор проекта": the user picks the project to open from the projects
// folder (sub-folders holding "project.ini", in the file system's order). The
// open project is marked; any other project can be deleted or renamed here as
// in the name dialog. OK always comes with a selected project. UI thread only.
class TFormSelProj : public TDialogForm
{
    Q_OBJECT
public:
    explicit TFormSelProj(QWidget *owner = nullptr);
    ~TFormSelProj() override;

    // The caption of the selected item; empty when none is selected.
    QString GetSelectedProjectName() const;
    void FillProjectList();

    QListWidget *ListView1;
    QWidget *PanelBot;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    QMenu *PopupMenu1;
    QAction *pmDelete;
    QAction *pmRename;

    void ListView1Click();
    // Ends the dialog: OK when an item is selected, otherwise Cancel.
    void ListView1DblClick();
    void PopupMenu1Popup();
    void pmDeleteClick();
    void pmRenameClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the key was Enter or Delete and was handled here.
    bool FormKeyDown(int key);
    void ShowPopup(const QPoint &pos);
};

// Set while the main window shows the chooser; null otherwise.
extern TFormSelProj *FormSelProj;
