#pragma once

#include "plc/Modbus.h"
#include "plcwin/Fbdfilter.h"
#include "plcwin/Uffbdsettings.h"

#include <array>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;

// The window in which the user sees and changes the filtering and the
// resistance correction of the temperature inputs T1 .. T5 of an FBD
// controller, and keeps them in a filter file. The main window opens it with
// the record just read (closing one that is still open first); OK queues the
// write on the controller's map thread and closes the window, and the main
// window shows the write's result. UI thread only.
//
// The window edits its own copy of the record: the entries 5 .. 7 and the
// last two bytes, which it does not show, go back as the controller reported
// them. OK is enabled only while every coefficient is a number from 0 to 1
// and every correction a whole 32-bit number; LabelError says which field is
// wrong otherwise, also after an import.
class TFormFbdFilter : public TFbdSettingsForm
{
    Q_OBJECT
public:
    TFormFbdFilter(QWidget *owner, const TSensorFilter &filter, const TPlc &plc);
    ~TFormFbdFilter() override;

    // All ten fields are valid (OK is enabled).
    bool IsValid() const { return m_valid; }
    // The record OK would queue: the copy given with the values of the
    // fields; while a field is not valid, that entry keeps the value read.
    TSensorFilter Filter() const;
    TFilterTexts Texts() const;

    QMenuBar *MainMenu1;
    QMenu *mFile;
    QAction *mExport;
    QAction *mImport;
    QAction *mClose;
    QWidget *Panel1;
    QLabel *Label4;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label5;
    std::array<QLabel *, kFilterSensors> RowLabels{};   // Label1, Label6 .. Label9
    std::array<QLineEdit *, kFilterSensors> EditF{};    // EditF1 .. EditF5
    std::array<QLineEdit *, kFilterSensors> EditC{};    // EditC1 .. EditC5
    QLabel *LabelError;

    void ButtonOkClick();
    void ButtonCancelClick();
    void mCloseClick();
    void mExportClick();
    void mImportClick();

private:
    void FormClose();
    // Any field changed: every field is checked again.
    void EditChange();
    void SetTexts(const TFilterTexts &texts);

    TSensorFilter m_filter;
    bool m_valid = false;
};

// The open filter window, or none; there is at most one.
extern TFormFbdFilter *FormFbdFilter;
