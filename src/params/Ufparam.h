#pragma once

// "Параметр": the non-modal properties dialog of one parameter box of a map.
//
// API in brief (user-interface thread):
//   OpenParamProperties(owner, box, params)   a new dialog on box (params is
//       the box's map list), shown non-modal and on top; several may be open,
//       also on one box. The map page installs it as its properties opener.
// Every control but the colour alarms writes into the box at once (and into
// every selected box of the map while the edited box is selected; the hint
// only into the edited one) and marks the maps modified. The colour alarms
// are edited in a working copy that always ends in one "Нет" row and reach
// the box (and the selection) only by OK, and only when they differ. Esc or
// the frame close the dialog and drop only the alarm edits.
//
// The dialog closes as soon as its box leaves its map (deleted, deleted into
// the undo stack, or the map closed): it never touches a box or a list that
// is no longer the one it was opened on.

#include "params/Coloralarm.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TColorShape;
class TFormParam;
class TParameter;
class TParameterList;

// What a row tells its dialog; the numbers of the row messages.
constexpr int WM_COLORALARM_DELETE = 2124;
constexpr int WM_COLORALARM_OPERATION = 2125;
constexpr int WM_COLORALARM_VALUE = 2126;
constexpr int WM_COLORALARM_COLOR = 2127;
constexpr int WM_COLORALARM_UP = 2128;
constexpr int WM_COLORALARM_DOWN = 2129;

// One row of the colour-alarm list: operation, value, colour and a delete
// button; its menu moves it up or down. It tells its dialog of every user
// action by a queued message, so the dialog rebuilds its rows only after the
// row's own handler has returned.
class TFrameColorAlarm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 296;
    static constexpr int kHeight = 40;

    explicit TFrameColorAlarm(QWidget *parent);

    // Shows one condition (the value as "0.###").
    void SetCondition(const TColorAlarm &alarm);
    // Queues message to the owning form when that is a TFormParam.
    void Notify(int message);

    double Value = 0.0;
    int Operation = coNone;
    TColor Color = clWhite;
    bool Filling = false;
    // The row's position in the dialog's working copy.
    int Index = 0;

    QFrame *Panel1 = nullptr;
    QComboBox *ComboBoxOperation = nullptr;
    QLineEdit *EditValue = nullptr;
    TColorShape *ShapeColor = nullptr;
    QToolButton *ButtonDel = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmUp = nullptr;
    QAction *pmDown = nullptr;

    void ComboBoxOperationChange();
    void EditValueChange();
    // The mouse left EditValue: the text becomes Value as "0.###".
    void EditValueMouseLeave();
    void ShapeColorMouseDown();
    void ButtonDelClick();
    void pmUpClick();
    void pmDownClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // EditValue and ShapeColor show for an operation; ButtonDel also needs a
    // row other than the first.
    void ShowParts();
};

// Eight check boxes for one byte of the AND mask, bit 7 on the left.
class TFrameBitByte : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 172;
    static constexpr int kHeight = 51;

    // high, low: the bit numbers the labels show.
    TFrameBitByte(QWidget *parent, int high, int low);

    // Sets Value and the boxes; OnChange is not called.
    void SetValue(quint8 value);

    quint8 Value = 0;
    bool Filling = false;
    // Called with the new byte after a click; none: nobody is told.
    std::function<void(quint8)> OnChange;

    QFrame *Bevel1 = nullptr;
    QLabel *LabelH = nullptr;
    QLabel *LabelL = nullptr;
    // CheckBox[k] is CheckBox<k>, bit k.
    QCheckBox *CheckBox[8] = {};

    void CheckBox0Click();
};

class TFormParam : public QDialog
{
    Q_OBJECT

public:
    // A dialog on box of the map whose list is params; the caller shows it.
    TFormParam(QWidget *owner, TParameter *box, TParameterList *params);
    ~TFormParam() override;

    // The box edited, none once it left its map.
    TParameter *Parameter() const { return m_parameter; }
    TParameterList *Parameters() const { return m_parameters; }
    // The working copy of the colour alarms.
    const TColorAlarmList &Alarms() const { return m_alarms; }
    const std::vector<TFrameColorAlarm *> &Frames() const { return m_frames; }

    // The rows made anew from the working copy.
    void RebuildAlarmFrames();
    // A row's message, delivered queued; one of a row that is no longer
    // shown (a rebuild replaced it) changes nothing.
    void RowMessage(TFrameColorAlarm *frame, int message);
    void AlarmOperationChanged(int index, int operation);

    bool Filling = false;
    int FrameCounter = 0;

    // --- controls (objectName = member name) --------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetMain = nullptr;
    QCheckBox *CheckBoxActive = nullptr;
    QLineEdit *EditHdr = nullptr;
    QPlainTextEdit *MemoDescription = nullptr;
    QGroupBox *GroupBox6 = nullptr;
    QLineEdit *EditValueFormat = nullptr;
    QWidget *TabSheetApp = nullptr;
    QCheckBox *CheckBoxAutoWidth = nullptr;
    QSpinBox *UpDownWidth = nullptr;   // EditWidth with its up-down
    QSpinBox *UpDownHeight = nullptr;  // EditHeight with its up-down
    QGroupBox *GroupBox1 = nullptr;
    TColorShape *Shape1 = nullptr;
    QCheckBox *CheckBoxItalicFont = nullptr;
    QCheckBox *CheckBoxBoldFont = nullptr;
    QWidget *TabSheetColors = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QWidget *ScrollBoxContents = nullptr;
    QPushButton *ButtonCopy = nullptr;
    QPushButton *ButtonPaste = nullptr;
    QWidget *TabSheet1 = nullptr;
    QCheckBox *CheckBoxUseAndMask = nullptr;
    TFrameBitByte *FrameBitByte3 = nullptr;
    TFrameBitByte *FrameBitByte2 = nullptr;
    TFrameBitByte *FrameBitByte1 = nullptr;
    TFrameBitByte *FrameBitByte0 = nullptr;
    QToolButton *SpeedButtonClearBits = nullptr;
    QToolButton *SpeedButtonSetBits = nullptr;
    QCheckBox *CheckUseBoxAddValue = nullptr;
    QLineEdit *EditAddValue = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *ButtonOk = nullptr;

    // --- handlers -----------------------------------------------------------
    void FormCreate();
    void EditHdrChange();
    void MemoDescriptionChange();
    void EditValueFormatChange();
    void CheckBoxActiveClick();
    void CheckBoxItalicFontClick();
    void CheckBoxBoldFontClick();
    void CheckBoxAutoWidthClick();
    void EditWidthChange();
    void EditHeightChange();
    void Shape1MouseDown();
    void CheckBoxUseAndMaskClick();
    void SpeedButtonClearBitsClick();
    void SpeedButtonSetBitsClick();
    void CheckUseBoxAddValueClick();
    void ButtonCopyClick();
    void ButtonPasteClick();
    void ButtonOkClick();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The edited box and, while it is selected, every selected box of its
    // map (the edited one among them); nothing once the box left its map.
    std::vector<TParameter *> Targets() const;
    // The box left its map: forget it and the list, and close.
    void Detach();
    // The box is being destroyed: only its QObject part is left.
    void BoxDestroyed();
    static void Modified();

    // Cleared as soon as the box leaves its map or starts being destroyed.
    TParameter *m_parameter = nullptr;
    // The same box as the object whose events and end the dialog watches
    // (compared only, never followed).
    const QObject *m_boxObject = nullptr;
    TParameterList *m_parameters = nullptr;
    TColorAlarmList m_alarms;
    std::vector<TFrameColorAlarm *> m_frames;
};

// A new properties dialog on box, owned by owner, shown non-modal; none for
// no box. The map page's properties opener.
QWidget *OpenParamProperties(QWidget *owner, TParameter *box, TParameterList *params);
