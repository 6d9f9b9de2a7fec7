#pragma once

#include "shell/Ufdialog.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QShowEvent;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TPlcRadioGroup;
struct TIpAddress;
struct TProjectInfo;

// The range of the hint and menu font sizes the settings dialog offers; a
// size read from the settings file is brought into it before it is used.
constexpr int kMinFontSize = 8;
constexpr int kMaxFontSize = 72;
int ClampFontSize(int size);
// The screen's hint font, resp. the menus' font (the main window's menu bar
// included), take the size at once.
void ApplyHintFontSize(int size);
void ApplyMenuFontSize(int size);

// The text the interface list shows for an address: its four numbers, each
// one whose mask byte is 0 written "x" (192.168.1.10 / 255.255.255.0 ->
// "192.168.1.x").
QString InterfaceShownText(const TIpAddress &address, const TIpAddress &mask);

// "Настройки": the program settings of section "Setup" of the settings file
// (projects folder, start-up password, the editors' paths, the local network
// interface, the controller icon style, the hint and menu font sizes) and the
// visual style, with shortcuts that open the project's folders and two
// buttons that rescale the controller icons at once.
//
// OK writes the settings into SettingsIni() (in memory; the caller saves the
// file) and leaves NewProjectsDir, ProjectsDirChanged and ChosenStyle for the
// main window, which applies the style and the projects folder. A folder,
// editor path or password that the settings file (code page 1251) cannot hold
// is refused with a message, and the dialog stays open. UI thread only.
class TFormSetup : public TDialogForm
{
    Q_OBJECT
public:
    // project: the record whose icon style the dialog shows and sets; null:
    // the main window's (without a main window the style counts as 0 and a
    // new one goes to the settings only).
    explicit TFormSetup(QWidget *owner, TProjectInfo *project = nullptr);
    ~TFormSetup() override;

    // --- fields -----------------------------------------------------------------
    // Entry i: the full address of entry i of ComboBox1 ("0.0.0.0" first).
    QStringList InterfaceAddresses;
    // True while the dialog sets controls itself: the click handlers do
    // nothing then.
    bool Updating = false;
    // The projects folder chosen (empty: the default one); meaningful only
    // when ProjectsDirChanged.
    QString NewProjectsDir;
    bool ProjectsDirChanged = false;
    // The active visual style when made; after OK the one selected.
    QString ChosenStyle;

    // --- controls ---------------------------------------------------------------
    QTabWidget *PageControl1;
    QWidget *PanelBottom;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    // "Каталоги "
    QGroupBox *GroupBoxProjectsDir;
    QLineEdit *EditProjectsDir;
    QToolButton *SpeedButtonSelDir;
    QPushButton *ButtonOpenProjectsDirs;
    QPushButton *ButtonDefaultProjectsDirs;
    QPushButton *ButtonOpenProjDir;
    QPushButton *ButtonOpenProjDoc;
    QPushButton *ButtonOpenProjPictures;
    QPushButton *ButtonOpenLogDir;
    // "Пароль"
    QGroupBox *GroupBoxPassword;
    QLineEdit *EditPassword;
    // " Программы "
    QLabel *LabelFbd;
    QLineEdit *EditFbd;
    QToolButton *SpeedButtonFbd;
    QLabel *LabelCScript;
    QLineEdit *EditCScript;
    QToolButton *SpeedButtonCScript;
    // " Картинки "
    TPlcRadioGroup *RadioGroupScale;
    QPushButton *ButtonScaleToAll;
    QPushButton *ButtonScaleToMap;
    QGroupBox *GroupBoxPict;
    QLabel *ImagePict[4];
    QRadioButton *RadioButtonPict0;
    QRadioButton *RadioButtonPict1;
    QRadioButton *RadioButtonPict2;
    QRadioButton *RadioButtonPict3;
    // " Сеть "
    QGroupBox *GroupBoxNet;
    QComboBox *ComboBox1;
    // " Оформление "
    QLabel *LabelStyles;
    QListWidget *ListBoxStyles;
    QGroupBox *GroupBoxHintFont;
    // The number field with its arrows (the edit and the up-down in one).
    QSpinBox *UpDownHintFontSize;
    QPlainTextEdit *MemoHint;
    QGroupBox *GroupBoxMenuFont;
    QSpinBox *UpDownMenuFontSize;
    QPlainTextEdit *MemoMenu;

    // --- handlers ---------------------------------------------------------------
    // Fills the controls from the settings (each time the dialog is shown).
    void FormShow();
    void ButtonOkClick();
    void ButtonOpenProjectsDirsClick();
    void ButtonDefaultProjectsDirsClick();
    void SpeedButtonSelDirClick();
    void ButtonOpenProjDirClick();
    void ButtonOpenProjDocClick();
    void ButtonOpenProjPicturesClick();
    void ButtonOpenLogDirClick();
    void SpeedButtonFbdClick();
    void SpeedButtonCScriptClick();
    void ButtonScaleToAllClick();
    void ButtonScaleToMapClick();
    void RadioButtonPictClick(QRadioButton *clicked);
    void ListBoxStylesClick();
    void UpDownHintFontSizeChange();
    void UpDownMenuFontSizeChange();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreatePages();
    void FillInterfaces();
    void FormResize();
    // The style of the icons the radio buttons show: 0..3.
    int CheckedPict() const;
    // Whether the settings file can hold text; else a message names what,
    // and the control on its page gets the focus.
    bool CheckStorable(const QString &text, QWidget *control, const QString &what);

    TProjectInfo *m_project;
};

// Set while the main window shows the dialog; null otherwise.
extern TFormSetup *FormSetup;
