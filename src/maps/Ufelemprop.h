#pragma once

// What the property dialogs of map buttons ("Свойства кнопки") and map
// captions ("Свойства текста") share: the four spin boxes of the element's
// place, which set its control at once, and the OK strip at the bottom.
//
// The edit-and-arrows pairs of the layout (EditLeft with UpDownLeft, ...) are
// one spin box each here, named after the up-down; it clamps to its range.
// Every change marks the maps modified; there is no cancel and no undo step.
// The element must live while the dialog is open. User-interface thread only.

#include "shell/Ufdialog.h"

#include <array>

class QBoxLayout;
class QGroupBox;
class QPushButton;
class QSpinBox;
class TMapElement;

class TFormElementProp : public TDialogForm
{
    Q_OBJECT

public:
    // True while the dialog sets its own controls: the change handlers do
    // nothing then.
    bool Filling = false;

    QSpinBox *UpDownLeft = nullptr;
    QSpinBox *UpDownTop = nullptr;
    QSpinBox *UpDownWidth = nullptr;
    QSpinBox *UpDownHeight = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *ButtonOk = nullptr;

    void EditLeftChange();
    void EditTopChange();
    void EditWidthChange();
    void EditHeightChange();

protected:
    TFormElementProp(QWidget *owner, const QString &name, TMapElement &element);

    // The four spin boxes made on place (left and top 0 to 2000 by 2, width
    // and height 32 to 512 by 4), then each put in its titled frame; the
    // frames in that order, for the dialog to lay out.
    std::array<QGroupBox *, 4> MakeBoundsEdits(QWidget *place);
    // The four spin boxes from the element's bounds, Filling set meanwhile.
    void ShowBounds();
    // The OK strip at the bottom of layout; OK closes with mrOk.
    void AddOkPanel(QBoxLayout *layout);
    static void Modified();

private:
    // which: 0 left, 1 top, 2 width, 3 height, from its spin box.
    void SetBounds(int which);

    TMapElement &m_element;
};
