#pragma once

#include "shell/Folderview.h"

class QLabel;
class QPushButton;

// "Документы проекта": what the open project's "Documents" folder holds.
// Files come in through "Импорт" (an open dialog for several files) or by
// dropping them onto the window; a double click opens a file with its
// program. A non-modal window, at most one (FormDocuments); it frees itself
// when closed and closes with the project, storing its view ("LV") and place
// in that project's window-state file. UI thread only.
class TFormDocuments : public TFolderForm
{
    Q_OBJECT
public:
    explicit TFormDocuments(QWidget *owner = nullptr);
    ~TFormDocuments() override;

    QWidget *Panel1 = nullptr;
    QPushButton *ButtonImport = nullptr;
    QLabel *Label1 = nullptr;

    // GetProjectSubDir("Documents"), anew at every call.
    QString Folder() const override;
    // Lists the folder, made first when missing (one level).
    void FillFileList() override;

    void ButtonImportClick();
    void ListView1DblClick();

protected:
    void FormClose() override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The window while it exists; null otherwise.
extern TFormDocuments *FormDocuments;

// The main window's "Документы проекта ...": makes the window when there is
// none (owned by owner), shows it and brings it to the front; an open
// window is not filled again.
void ShowFormDocuments(QWidget *owner);
// Closes the window when it is open, storing its view and place in the
// window-state file that is open now. The main window calls it before a
// project closes.
void CloseFormDocuments();
// Lists the folder again when the window is open (the project was saved
// under another name).
void RefillFormDocuments();
