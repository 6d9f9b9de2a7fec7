#pragma once

// "Свойства текста": the modal dialog that edits one map caption live.
//
// API in brief (user-interface thread):
//   ShowCaptionProperties(owner, caption, refreshFrame)   the dialog, modal,
//       in FormCaptionProp while it is shown; refreshFrame (the page's
//       RefreshCaptionFrame) runs after "Авторазмер" changed the size
// Every change reaches the caption at once and marks the maps modified; there
// is no cancel and no undo step. The caption must live while the dialog is
// open.
//
// The edit-and-arrows pairs of the layout (EditLeft with UpDownLeft, ...) are
// one spin box each here, named after the up-down.

#include "shell/Ufdialog.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TColorShape;
class TMapCaption;

class TFormCaptionProp : public TDialogForm
{
    Q_OBJECT

public:
    // Fills the controls from the caption.
    TFormCaptionProp(QWidget *owner, TMapCaption &caption);

    TMapCaption &Caption;
    // True while the dialog sets its own controls: the change handlers do
    // nothing then.
    bool Filling = false;
    // Runs after "Авторазмер" changed the caption's size, so the page's
    // selection frame can follow it; the page that opens the dialog sets it.
    std::function<void(TMapCaption *caption)> RefreshFrame;

    // --- controls (objectName = member name) ------------------------------------
    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *CheckBoxAutoSize = nullptr;
    QSpinBox *UpDownLeft = nullptr;
    QSpinBox *UpDownTop = nullptr;
    QSpinBox *UpDownWidth = nullptr;
    QSpinBox *UpDownHeight = nullptr;
    QGroupBox *RadioGroupTextAlign = nullptr;
    QButtonGroup *TextAlignItems = nullptr;   // ids 0 left, 1 right, 2 centre
    QPushButton *ButtonFont = nullptr;
    TColorShape *ShapeColor = nullptr;
    QCheckBox *CheckBoxTransparent = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *ButtonOk = nullptr;

    // --- handlers -----------------------------------------------------------------
    void FormCreate();
    void Memo1Change();
    void EditLeftChange();
    void EditTopChange();
    void EditWidthChange();
    void EditHeightChange();
    void RadioGroupTextAlignClick();
    void ButtonFontClick();
    void CheckBoxTransparentClick();
    void ShapeColorMouseDown();
    void CheckBoxAutoSizeClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // which: 0 left, 1 top, 2 width, 3 height, from its spin box.
    void SetBounds(int which);
    // The four spin boxes from the caption's bounds, Filling set meanwhile.
    void ShowBounds();
};

// Set while the page shows the dialog; null otherwise.
extern TFormCaptionProp *FormCaptionProp;

// The dialog on caption, modal, owned by owner, held in FormCaptionProp while
// it is shown, with refreshFrame as its RefreshFrame; nothing for no caption.
void ShowCaptionProperties(QWidget *owner, TMapCaption *caption,
                           std::function<void(TMapCaption *caption)> refreshFrame = {});
