#pragma once

#include "shell/Ufdialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
struct TProjectInfo;

// "Свойства проекта": the user reads and edits the open project's display
// name, author, version and description and sees when it was created. The
// dialog works on the project record it is given (the main window's): OK
// writes the changed fields back and marks the project modified; nothing is
// written to disk here, the next save of the project does that. Cancel, Esc
// and the window frame leave the record untouched. UI thread only.
class TFormProjProp : public TDialogForm
{
    Q_OBJECT
public:
    static constexpr int kDescriptionMax = 1000;

    // Fills the controls from info, which must outlive the dialog.
    TFormProjProp(QWidget *owner, TProjectInfo &info);
    ~TFormProjProp() override;

    QLabel *LabelLoc;
    QLineEdit *EditLoc;
    QLabel *LabelUser;
    QLineEdit *EditUser;
    QLabel *LabelVersion;
    QLineEdit *EditVersion;
    QLabel *LabelDescription;
    QPlainTextEdit *MemoDescription;
    QLabel *LabelCreatedCaption;
    QLabel *LabelCreated;
    QWidget *PanelBot;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

    void FormCreate();
    void ButtonOkClick();
    void MemoDescriptionChange();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormResize();

    TProjectInfo &m_info;
};

// Set while the main window shows the dialog; null otherwise.
extern TFormProjProp *FormProjProp;
