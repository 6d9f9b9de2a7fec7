#pragma once

// "Свойства текста": the modal dialog that edits one map caption live.
//
// API in brief (user-interface thread):
//   ShowCaptionProperties(owner, caption, refreshFrame)   the dialog, modal,
//       in FormCaptionProp while it is shown; refreshFrame (the page's
//       RefreshCaptionFrame) runs after "Авторазмер" changed the size
// Every change reaches the caption at once and marks the maps modified; there
// is no cancel and no undo step. The caption must live while the dialog is
// open. The place's spin boxes and the OK strip come from TFormElementProp.

#include "maps/Ufelemprop.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class TColorShape;
class TMapCaption;

class TFormCaptionProp : public TFormElementProp
{
    Q_OBJECT

public:
    // Fills the controls from the caption.
    TFormCaptionProp(QWidget *owner, TMapCaption &caption);

    TMapCaption &Caption;
    // Runs after "Авторазмер" changed the caption's size, so the page's
    // selection frame can follow it; the page that opens the dialog sets it.
    std::function<void(TMapCaption *caption)> RefreshFrame;

    // --- controls (objectName = member name) ------------------------------------
    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *CheckBoxAutoSize = nullptr;
    QGroupBox *RadioGroupTextAlign = nullptr;
    QButtonGroup *TextAlignItems = nullptr;   // ids 0 left, 1 right, 2 centre
    QPushButton *ButtonFont = nullptr;
    TColorShape *ShapeColor = nullptr;
    QCheckBox *CheckBoxTransparent = nullptr;

    // --- handlers -----------------------------------------------------------------
    void FormCreate();
    void Memo1Change();
    void RadioGroupTextAlignClick();
    void ButtonFontClick();
    void CheckBoxTransparentClick();
    void ShapeColorMouseDown();
    void CheckBoxAutoSizeClick();
};

// Set while the page shows the dialog; null otherwise.
extern TFormCaptionProp *FormCaptionProp;

// The dialog on caption, modal, owned by owner, held in FormCaptionProp while
// it is shown, with refreshFrame as its RefreshFrame; nothing for no caption.
void ShowCaptionProperties(QWidget *owner, TMapCaption *caption,
                           std::function<void(TMapCaption *caption)> refreshFrame = {});
