#pragma once

// The new-map dialog (and, by SetRenameMode, the rename dialog) of the main
// window's map commands.
//
// API in brief (user-interface thread):
//   TFormNewMap dialog(owner);               [dialog.SetRenameMode(map);]
//   if (dialog.exec() == QDialog::Accepted)
//       use dialog.GetMapName(), dialog.GetMapFolder()
// "Создать" ("Переименовать") is enabled only for a name and a folder name
// that no map of MapsList has (exact compare); the folder name is a valid
// single folder name (SanitizeFileName).

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TMapItem;

class TFormNewMap : public QDialog
{
    Q_OBJECT

public:
    explicit TFormNewMap(QWidget *owner = nullptr);

    // --- controls (objectName = member name) ------------------------------------
    QLabel *Panel1 = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QWidget *PanelBot = nullptr;
    QLabel *LabelMapName = nullptr;
    QLineEdit *EditName = nullptr;
    QLabel *LabelMapDir = nullptr;
    QLineEdit *EditDir = nullptr;
    QPushButton *ButtonCreate = nullptr;
    QPushButton *ButtonCancel = nullptr;

    // True while the edits are filled from the list.
    bool Filling = false;

    // Turns the dialog into the rename dialog of that map: caption, the
    // edits preset with its name and folder, "Переименовать".
    void SetRenameMode(const TMapItem *map);
    // EditName, trimmed.
    QString GetMapName() const;
    // EditDir, trimmed and made a valid folder name.
    QString GetMapFolder() const;

    // --- handlers -----------------------------------------------------------------
    // Restores the window's place, then lists the maps.
    void FormShow();
    // Keeps the window's place.
    void FormClose();
    void ListView1Click();
    void EditNameChange();
    void EditDirChange();
    // Enter closes with OK while "Создать" is enabled; true when handled.
    bool EditNameKeyDown(int key);
    // Enables "Создать" for an unused non-empty name and folder name.
    void CheckCreateEnabled();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
