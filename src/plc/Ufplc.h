#pragma once

#include "shell/Ufdialog.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TPlc;
class TPlcList;

// Radio buttons laid out in columns under a caption, with one item index
// (-1: none checked), as the dialog's "Тип" and "Масштаб" choices.
class TPlcRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TPlcRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent);

    int ItemIndex() const;
    // An index outside the items leaves none checked.
    void SetItemIndex(int index);
    int Count() const { return int(m_buttons.size()); }
    QRadioButton *Button(int index) const;

private:
    QButtonGroup *m_group;
    std::vector<QRadioButton *> m_buttons;
};

// Every controller of every map of the open project, in map order. The maps
// list supplies it. The dialog asks again at every check and keeps no
// controller pointer between checks, so a controller deleted while the dialog
// is open is simply no longer there.
using TAllPlcsSource = std::function<std::vector<TPlc *>()>;

// "Новый контроллер Korvel-PLC" / "Свойства контроллера Korvel-PLC": the modal
// dialog in which the user enters a new controller of a map or edits an
// existing one. While the user types it checks that the name, the folder and
// the address are valid and used by no other controller on any map, and
// keeps OK disabled until they are; it proposes the next free address of the
// map and remembers the last entries of the project ("FormPlc" of ParamsIni).
//
// The dialog edits its own copy: SetPlc copies the controller's values into
// the controls and remembers only its identity; nothing reaches the
// controller before ApplyToPlc. UI thread only.
class TFormPlc : public TDialogForm
{
    Q_OBJECT
public:
    // plcList: the map's controllers (for the address proposal); none
    // switches off the proposal and the uniqueness checks. allPlcs: the
    // controllers of all maps for the uniqueness checks; empty: those of
    // plcList only.
    TFormPlc(QWidget *owner, TPlcList *plcList, TAllPlcsSource allPlcs = {});
    ~TFormPlc() override;

    // The next address after text (trimmed; empty means "192.168.1.236")
    // whose last byte is neither 0 nor 255 and that no controller of PlcList
    // has; the trimmed text when there is none. text itself is never
    // proposed. Without PlcList, text unchanged.
    QString SuggestIp(const QString &text) const;

    // Switches to editing the controller: its values fill the controls, the
    // created date shows and the log commands become available.
    void SetPlc(TPlc *plc);
    // The edited controller, found again among all controllers by its
    // identity; none for a new controller or when it was deleted meanwhile.
    TPlc *FindPlc() const;
    bool IsNewPlc() const { return !m_plcId.has_value(); }

    // Writes the entries into plc (pass FindPlc(); none does nothing and
    // returns false) and sets the change flags below. True when any of name,
    // type, folder, address, active flag, author, description or scale
    // changed; the log switch sets only LogChanged. Entries that are not valid
    // (empty name or folder, malformed address) are not applied.
    bool ApplyToPlc(TPlc *plc);

    // Shows the warning image of each entry that is invalid or used by
    // another controller and enables OK only when none shows.
    void CheckUnique();

    // The edited controller's folder followed by "plc.log"; empty for a new
    // controller, a deleted one or one without a folder.
    QString GetLogFileName() const;

    // The entries as a new controller takes them: trimmed name; sanitized
    // folder name; the address in its plain dotted form, empty when it is
    // not a valid address.
    QString EnteredName() const;
    QString EnteredFolder() const;
    QString EnteredIp() const;

    bool Filling = false;
    TPlcList *PlcList = nullptr;

    bool IpChanged = false;
    bool FolderChanged = false;
    bool ActiveChanged = false;
    bool ScaleChanged = false;
    bool LogChanged = false;

    QWidget *Panel1;
    QLabel *LabelLoc;
    QLineEdit *EditName;
    QLabel *ImageName;
    QLabel *LabelDir;
    QLineEdit *EditDir;
    QLabel *ImageDir;
    QLabel *LabelIp;
    QLineEdit *EditIp;
    QLabel *ImageIp;
    TPlcRadioGroup *RadioGroupType;
    QCheckBox *CheckBoxActive;
    QLabel *LabelUser;
    QLineEdit *EditUser;
    QLabel *LabelDescription;
    QPlainTextEdit *MemoDescription;
    QLabel *LabelCreatedHdr;
    QLabel *LabelCreated;
    QLabel *Label1;
    TPlcRadioGroup *RadioGroupScale;
    QWidget *PanelLog;
    QCheckBox *CheckBoxUseLog;
    QToolButton *SpeedButtonLogMenu;
    QWidget *PanelBot;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    QMenu *PopupMenuLog;
    QAction *pmOpenLogFile;
    QAction *pmOpenLogDir;
    QAction *pmClearLog;

    void EditNameChange();
    void EditDirChange();
    void PanelLogClick();
    void SpeedButtonLogMenuClick();
    void pmOpenLogFileClick();
    void pmOpenLogDirClick();
    void pmClearLogClick();

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormClose();
    void FormResize();
    void MemoDescriptionChange();
    std::vector<TPlc *> AllPlcs() const;
    void EnableLogCommands(bool on);

    TAllPlcsSource m_allPlcs;
    std::optional<std::uint64_t> m_plcId;
};

// Set while the map page shows the dialog; none otherwise.
extern TFormPlc *FormPlc;
