/*
 * Dialog that edits one controller's NTP settings. The constructor builds the check box, server
 * field and zone list on a TFbdSettingsForm and loads them from a copy of the given record.
 * Settings merges the controls back into that copy, keeping the zone read unless another item was
 * picked. ButtonOkClick checks the server name against code page 1251 before queueing the write
 * through QueueWrite and accepting. FormFbdNtp is cleared when any such dialog finishes, and on
 * destruction if it still points at the dialog.
 */
#include "plcwin/Uffbdntp.h"

#include "plc/Plc.h"
#include "plc/Utask.h"
#include "shell/Codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

TFormFbdNtp *FormFbdNtp = nullptr;

namespace {

constexpr int kClientWidth = 456;
constexpr int kClientHeight = 358;
constexpr int kButtonPanelHeight = 61;
constexpr int kZoneItems = 13;  // "0", "+1" .. "+12"
constexpr int kSecondsPerHour = 3600;

// The item of a zone: its whole hours, cut toward zero; -1 (none) for a zone
// the list does not hold.
int ZoneIndex(qint32 seconds)
{
    // Integer division cuts toward zero. 5400 gives hour 1, item "+1", and −1800 gives 0, item
    // "0". −3600 and 46800 (13 hours) fall outside 0..12 and give −1.
    const qint32 hours = seconds / kSecondsPerHour;
    return hours >= 0 && hours < kZoneItems ? int(hours) : -1;
}

} // namespace

TFormFbdNtp::TFormFbdNtp(QWidget *owner, const TNtpSettings &settings, const TPlc &plc)
    : TFbdSettingsForm(owner, QStringLiteral("FormFbdNtp"), plc, kClientWidth, kClientHeight), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Настройка NTP сервера FBD: ") + PlcIp());

    CheckBoxOn = new QCheckBox(QStringLiteral("Получать время от NTP сервера"), this);
    CheckBoxOn->setObjectName(QStringLiteral("CheckBoxOn"));
    CheckBoxOn->setGeometry(32, 36, 392, 24);

    GroupBox1 = new QGroupBox(QStringLiteral("Адрес NTP сервера"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(24, 84, 408, 80);
    EditName = new QLineEdit(GroupBox1);
    EditName->setObjectName(QStringLiteral("EditName"));
    // The field accepts one character fewer than kServerField.
    EditName->setMaxLength(TNtpSettings::kServerField - 1);
    EditName->setGeometry(16, 32, 376, 28);

    GroupBox2 = new QGroupBox(QStringLiteral("Временная зона"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(24, 188, 408, 80);
    ComboBoxTimeZone = new QComboBox(GroupBox2);
    ComboBoxTimeZone->setObjectName(QStringLiteral("ComboBoxTimeZone"));
    ComboBoxTimeZone->setEditable(false);
    ComboBoxTimeZone->addItem(QStringLiteral("0"));
    // Each item's index equals its hour offset, which ZoneIndex and Settings rely on.
    for (int hours = 1; hours < kZoneItems; ++hours)
        ComboBoxTimeZone->addItem(QStringLiteral("+%1").arg(hours));
    ComboBoxTimeZone->setGeometry(16, 32, 120, 28);

    MakeButtonPanel(QStringLiteral("PanelBot"), kButtonPanelHeight, false);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormFbdNtp::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormFbdNtp::ButtonCancelClick);
    connect(this, &QDialog::finished, this, &TFormFbdNtp::FormClose);

    CheckBoxOn->setChecked(m_settings.Enabled);
    EditName->setText(m_settings.Server);
    m_readZoneIndex = ZoneIndex(m_settings.TimeZoneSeconds);
    // Index −1 leaves the list with no item selected.
    ComboBoxTimeZone->setCurrentIndex(m_readZoneIndex);
}

TFormFbdNtp::~TFormFbdNtp()
{
    // The global is cleared only if it still points at this dialog, so a newer one stays
    // registered.
    if (FormFbdNtp == this)
        FormFbdNtp = nullptr;
}

TNtpSettings TFormFbdNtp::Settings() const
{
    TNtpSettings settings = m_settings;
    settings.Enabled = CheckBoxOn->isChecked();
    settings.Server = EditName->text();
    const int zone = ComboBoxTimeZone->currentIndex();
    // For example, a read zone of 5400 shows as "+1"; left there, 5400 goes back, while picking
    // "+3" writes 10800. An index of −1 (nothing selected) after a change counts as zone 0.
    if (zone != m_readZoneIndex)
        settings.TimeZoneSeconds = qint32(zone < 0 ? 0 : zone * kSecondsPerHour);
    return settings;
}

void TFormFbdNtp::ButtonOkClick()
{
    const TNtpSettings settings = Settings();
    // The controller keeps the name in code page 1251: what that cannot hold
    // would arrive as other characters.
    if (AnsiToString(StringToAnsi(settings.Server)) != settings.Server) {
        // The focus moves to the field only when ShowError returns true; the dialog stays open
        // either way.
        if (ShowError(QStringLiteral("Адрес NTP сервера содержит знаки, которые нельзя передать в контроллер "
                                     "(кодировка Windows-1251):\n")
                      + settings.Server))
            EditName->setFocus();
        return;
    }
    // If queueing fails the dialog stays open with the user's input.
    if (!QueueWrite([&settings](TMapTaskQueue &tasks, const TPlcSharedStatePtr &plc) {
            return tasks.AddWriteNtp(plc, settings);
        }))
        return;
    accept();
}

void TFormFbdNtp::ButtonCancelClick()
{
    reject();
}

void TFormFbdNtp::FormClose()
{
    // This clears the global whichever NTP dialog finished.
    FormFbdNtp = nullptr;
}
