#pragma once

// "Свойства кнопки": the modal dialog that edits one map button live.
//
// API in brief (user-interface thread):
//   ShowButtonProperties(owner, button)     the dialog, modal, in FormButtonProp
//                                           while it is shown
// Every change reaches the button at once and marks the maps modified; there
// is no cancel (OK and Esc only close) and no undo step. The button must live
// while the dialog is open.
//
// Tabs: " Основные " (caption, position, size, font), " Действия " (the
// action list with add, delete, edit, up, down through TFormBtnAction),
// " Картинка " (ImageList24; picture 0 stands for no picture).
// The place's spin boxes and the OK strip come from TFormElementProp.

#include "maps/Ufelemprop.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TMapButton;

// The picture grid of the dialog's third tab.
class TButtonImageBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCell = 30;
    static constexpr int kStart = 8;

    explicit TButtonImageBox(QWidget *parent);

    // Top left corners of the first count cells for a box width wide: from
    // (8, 8), 30 px apart; a row ends where the next cell would pass the
    // width less 24.
    static std::vector<QPoint> Cells(int count, int width);
    // The picture whose cell holds pos; -1 for none.
    int ImageAt(QPoint pos) const;

    // The framed picture.
    int Current = 0;
    // Runs on a press of any mouse button on a picture.
    std::function<void(int image)> OnChoose;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

class TFormButtonProp : public TFormElementProp
{
    Q_OBJECT

public:
    // Fills the controls from the button; the first tab is shown.
    TFormButtonProp(QWidget *owner, TMapButton &button);

    TMapButton &Button;

    // --- controls (objectName = member name) ------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QLineEdit *EditCaption = nullptr;
    QSpinBox *UpDownFontSize = nullptr;
    QCheckBox *CheckBoxItalicFont = nullptr;
    QCheckBox *CheckBoxBoldFont = nullptr;
    QListWidget *ListBoxActions = nullptr;
    QPushButton *ButtonAddAction = nullptr;
    QPushButton *ButtonDelAction = nullptr;
    QPushButton *ButtonEditAction = nullptr;
    QToolButton *ButtonUp = nullptr;
    QToolButton *ButtonDown = nullptr;
    TButtonImageBox *PaintBox1 = nullptr;

    // --- handlers -----------------------------------------------------------------
    void FormCreate();
    void EditCaptionChange();
    void EditFontSizeChange();
    void CheckBoxItalicFontClick();
    void CheckBoxBoldFontClick();
    // Refills the action lines, keeps the selected line, sets the buttons.
    void RefreshActions();
    // "Удалить" and "Изменить" for a selected line, up below the first,
    // down above the last.
    void SetActionButtons();
    void ButtonAddActionClick();
    void ButtonDelActionClick();
    void ButtonEditActionClick();
    void ButtonUpClick();
    void ButtonDownClick();
    void PaintBox1Choose(int image);
};

// Set while the page shows the dialog; null otherwise.
extern TFormButtonProp *FormButtonProp;

// The dialog on button, modal, owned by owner, held in FormButtonProp while
// it is shown; nothing for no button. Fits the page's properties opener.
void ShowButtonProperties(QWidget *owner, TMapButton *button);
