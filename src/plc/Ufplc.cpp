/*
 * Builds the modal dialog for entering a new map controller or editing an existing one, plus the
 * small radio-button group it uses for the type and scale choices. The constructor lays out the
 * controls, fills them from the project's last entries (ParamsIni, section "FormPlc"), proposes a
 * free address with SuggestIp and runs CheckUnique. Every edit of name, folder or address runs
 * CheckUnique again, which shows a warning image per bad or already used entry and enables OK only
 * when none shows. To edit, the caller calls SetPlc first; after OK it passes FindPlc() to
 * ApplyToPlc and reads the change flags it sets. Closing by OK or cancel writes the entries back
 * to ParamsIni through done and FormClose.
 */
#include "plc/Ufplc.h"

#include "plc/Plc.h"
#include "shell/Codepage.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Ufviewtext.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

TFormPlc *FormPlc = nullptr;

namespace {

// Used both as the ParamsIni section of the last entries and as the key handed to TDialogForm.
const QString kSection = QStringLiteral("FormPlc");
const QString kDefaultName = QStringLiteral("My location");
// Stands in when no last address is stored, and when SuggestIp gets empty or blank text.
const QString kDefaultIp = QStringLiteral("192.168.1.236");

const QString kHintNameUsed = QStringLiteral("Такое расположение уже используется ...");
const QString kHintDirUsed = QStringLiteral("Такой каталог уже используется ...");
const QString kHintIpUsed = QStringLiteral("Такой IP адрес уже используется ...");
const QString kHintNameEmpty = QStringLiteral("Название не задано ...");
const QString kHintDirBad = QStringLiteral("Недопустимое имя каталога ...");
const QString kHintIpBad = QStringLiteral("Неверный IP адрес ...");

// Counted in characters of the plain text; MemoDescriptionChange cuts anything beyond it.
constexpr int kDescriptionMax = 1000;
// Fixed heights in pixels of PanelLog closed and open; PanelLogClick tells the state by comparing
// the height with the open one.
constexpr int kPanelLogClosed = 4;
constexpr int kPanelLogOpen = 32;

// Compared as the controller lists do: lower case of code page 1251.
bool SameAnsiText(const QString &a, const QString &b)
{
    // Case-insensitive, so "Plc" and "PLC" count as one name or folder in CheckUnique.
    return AnsiLowerCase(StringToAnsi(a)) == AnsiLowerCase(StringToAnsi(b));
}

// Unlike SameAnsiText, case matters, so ApplyToPlc still writes a change that is only in case;
// texts are compared after the code-page conversion.
bool DiffersAnsi(const QString &a, const QString &b)
{
    return StringToAnsi(a) != StringToAnsi(b);
}

bool ParseAddress(const QString &text, TIpAddress &ip)
{
    // CheckUnique and EnteredIp accept an address only when this strict parse does.
    return ParseIpStrict(ip, StringToAnsi(text));
}

// One address written two ways ("10.0.0.1", "010.000.000.001") is still one
// address; a stored text that is no address compares as text.
bool SameAddress(const QString &stored, const TIpAddress &typed, const QString &typedText)
{
    // A controller with no stored address never conflicts with the typed one.
    if (stored.isEmpty())
        return false;
    TIpAddress ip;
    if (ParseAddress(TrimControl(stored), ip))
        return ip == typed;
    return SameAnsiText(stored, typedText);
}

// The small warning picture beside an entry: a yellow triangle with "!".
QPixmap DrawWarning()
{
    // Same 16 by 16 size as the label that shows it, on a transparent ground.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(8, 1.5);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(0x9a, 0x6a, 0x00), 1));
    p.setBrush(QColor(0xff, 0xcc, 0x20));
    p.drawPath(triangle);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.5));
    return pixmap;
}

QLabel *MakeWarning(QWidget *parent, const QString &name, const QString &hint)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(16, 16);
    label->setPixmap(DrawWarning());
    label->setToolTip(hint);
    // Hidden until CheckUnique finds a problem with its entry.
    label->hide();
    return label;
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

void ShowWarning(QLabel *image, const QString &hint)
{
    // The tooltip is set anew each time, since one image serves both the "bad" and the "used" hint
    // of its entry.
    image->setToolTip(hint);
    image->show();
}

} // namespace

// ---------------------------------------------------------------------------

TPlcRadioGroup::TPlcRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    // At least one column, so the division below never divides by zero; with 3 columns item 4 goes
    // to row 1, column 1.
    columns = qMax(1, columns);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        // The button id is the item index, so checkedId() in ItemIndex gives the index, or -1 when
        // none is checked.
        m_group->addButton(button, i);
        m_buttons.push_back(button);
        grid->addWidget(button, i / columns, i % columns);
    }
}

int TPlcRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void TPlcRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count()) {
        m_buttons[size_t(index)]->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last button by itself.
    m_group->setExclusive(false);
    for (QRadioButton *button : m_buttons)
        button->setChecked(false);
    m_group->setExclusive(true);
}

QRadioButton *TPlcRadioGroup::Button(int index) const
{
    // nullptr for any index outside the items.
    return index >= 0 && index < Count() ? m_buttons[size_t(index)] : nullptr;
}

// ---------------------------------------------------------------------------

TFormPlc::TFormPlc(QWidget *owner, TPlcList *plcList, TAllPlcsSource allPlcs)
    : TDialogForm(owner, kSection, true), PlcList(plcList), m_allPlcs(std::move(allPlcs))
{
    // The flags give a title bar, system menu and close button only, without minimize or maximize
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Новый контроллер Korvel-PLC"));
    resize(511, 447);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    LabelLoc = MakeLabel(Panel1, QStringLiteral("LabelLoc"), QStringLiteral("Название"));
    EditName = MakeEdit(Panel1, QStringLiteral("EditName"));
    ImageName = MakeWarning(Panel1, QStringLiteral("ImageName"), kHintNameUsed);
    LabelDir = MakeLabel(Panel1, QStringLiteral("LabelDir"), QStringLiteral("Каталог"));
    EditDir = MakeEdit(Panel1, QStringLiteral("EditDir"));
    ImageDir = MakeWarning(Panel1, QStringLiteral("ImageDir"), kHintDirUsed);
    LabelIp = MakeLabel(Panel1, QStringLiteral("LabelIp"), QStringLiteral("IP адрес"));
    EditIp = MakeEdit(Panel1, QStringLiteral("EditIp"));
    ImageIp = MakeWarning(Panel1, QStringLiteral("ImageIp"), kHintIpUsed);
    RadioGroupType = new TPlcRadioGroup(QStringLiteral("Тип"),
                                        {QStringLiteral("FBD"), QStringLiteral("Z-Urirez"), QStringLiteral("KOR")},
                                        3, Panel1);
    RadioGroupType->setObjectName(QStringLiteral("RadioGroupType"));
    // Only a preset; the constructor later sets the stored last type, SetPlc the controller's own.
    RadioGroupType->SetItemIndex(0);
    CheckBoxActive = new QCheckBox(QStringLiteral("Включён"), Panel1);
    CheckBoxActive->setObjectName(QStringLiteral("CheckBoxActive"));
    CheckBoxActive->setChecked(true);
    LabelUser = MakeLabel(Panel1, QStringLiteral("LabelUser"), QStringLiteral("Создатель"));
    EditUser = MakeEdit(Panel1, QStringLiteral("EditUser"));
    LabelDescription = MakeLabel(Panel1, QStringLiteral("LabelDescription"), QStringLiteral("Описание"));
    MemoDescription = new QPlainTextEdit(Panel1);
    MemoDescription->setObjectName(QStringLiteral("MemoDescription"));
    MemoDescription->setTabChangesFocus(true);
    LabelCreatedHdr = MakeLabel(Panel1, QStringLiteral("LabelCreatedHdr"), QStringLiteral("Создан"));
    LabelCreated = MakeLabel(Panel1, QStringLiteral("LabelCreated"), QStringLiteral("----"));
    // A new controller has no creation date; SetPlc shows this row.
    LabelCreatedHdr->hide();
    LabelCreated->hide();
    Label1 = MakeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Масштаб"));
    RadioGroupScale = new TPlcRadioGroup(QString(),
                                         {QStringLiteral("100 %"), QStringLiteral("75%"), QStringLiteral("50%"),
                                          QStringLiteral("25%")},
                                         4, Panel1);
    RadioGroupScale->setObjectName(QStringLiteral("RadioGroupScale"));
    RadioGroupScale->SetItemIndex(0);

    auto *grid = new QGridLayout(Panel1);
    grid->setContentsMargins(16, 12, 16, 8);
    grid->setHorizontalSpacing(8);
    int row = 0;
    // Puts label, edit and optional warning image into columns 0 to 2 of the current row, then
    // moves to the next row.
    const auto addEntry = [&](QLabel *label, QWidget *edit, QLabel *image) {
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        if (image)
            grid->addWidget(image, row, 2);
        ++row;
    };
    addEntry(LabelLoc, EditName, ImageName);
    addEntry(LabelDir, EditDir, ImageDir);
    addEntry(LabelIp, EditIp, ImageIp);
    // These two take column 1 only, with no label in column 0.
    grid->addWidget(RadioGroupType, row++, 1);
    grid->addWidget(CheckBoxActive, row++, 1);
    addEntry(LabelUser, EditUser, nullptr);
    grid->addWidget(LabelDescription, row, 0, Qt::AlignTop);
    grid->addWidget(MemoDescription, row++, 1);
    addEntry(LabelCreatedHdr, LabelCreated, nullptr);
    addEntry(Label1, RadioGroupScale, nullptr);
    // Column 2 keeps 16 pixels even while every warning image is hidden, so the edits do not
    // change width when one shows.
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 16);

    PanelLog = new QWidget(this);
    PanelLog->setObjectName(QStringLiteral("PanelLog"));
    // The panel starts closed; a left click on it opens it (eventFilter, PanelLogClick).
    PanelLog->setFixedHeight(kPanelLogClosed);
    CheckBoxUseLog = new QCheckBox(QStringLiteral("Лог"), PanelLog);
    CheckBoxUseLog->setObjectName(QStringLiteral("CheckBoxUseLog"));
    SpeedButtonLogMenu = new QToolButton(PanelLog);
    SpeedButtonLogMenu->setObjectName(QStringLiteral("SpeedButtonLogMenu"));
    SpeedButtonLogMenu->setText(QStringLiteral("..."));
    SpeedButtonLogMenu->setAutoRaise(true);
    auto *logRow = new QHBoxLayout(PanelLog);
    logRow->setContentsMargins(16, 2, 16, 2);
    logRow->addWidget(CheckBoxUseLog);
    logRow->addWidget(SpeedButtonLogMenu);
    logRow->addStretch(1);
    // Closed, the panel is a thin strip that only takes the click opening it.
    CheckBoxUseLog->hide();
    SpeedButtonLogMenu->hide();

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    // The OK and Cancel buttons are not in a layout; FormResize places them whenever this panel is
    // resized.
    PanelBot->setFixedHeight(61);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonOk->resize(121, 33);
    ButtonCancel->resize(121, 33);
    ButtonOk->setDefault(true);

    PopupMenuLog = new QMenu(this);
    PopupMenuLog->setObjectName(QStringLiteral("PopupMenuLog"));
    pmOpenLogFile = PopupMenuLog->addAction(QStringLiteral("Открыть файл лога ..."));
    pmOpenLogFile->setObjectName(QStringLiteral("pmOpenLogFile"));
    pmOpenLogDir = PopupMenuLog->addAction(QStringLiteral("Открыть каталог лога ..."));
    pmOpenLogDir->setObjectName(QStringLiteral("pmOpenLogDir"));
    pmClearLog = PopupMenuLog->addAction(QStringLiteral("Очистить лог"));
    pmClearLog->setObjectName(QStringLiteral("pmClearLog"));
    // A new controller has no folder and so no log yet.
    EnableLogCommands(false);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(Panel1, 1);
    form->addWidget(PanelLog);
    form->addWidget(PanelBot);

    connect(EditName, &QLineEdit::textChanged, this, &TFormPlc::EditNameChange);
    connect(EditDir, &QLineEdit::textChanged, this, &TFormPlc::EditDirChange);
    // The address shares the folder's handler, since both only re-check; the name has its own
    // because it also rewrites the folder.
    connect(EditIp, &QLineEdit::textChanged, this, &TFormPlc::EditDirChange);
    connect(MemoDescription, &QPlainTextEdit::textChanged, this, &TFormPlc::MemoDescriptionChange);
    connect(SpeedButtonLogMenu, &QToolButton::clicked, this, &TFormPlc::SpeedButtonLogMenuClick);
    connect(pmOpenLogFile, &QAction::triggered, this, &TFormPlc::pmOpenLogFileClick);
    connect(pmOpenLogDir, &QAction::triggered, this, &TFormPlc::pmOpenLogDirClick);
    connect(pmClearLog, &QAction::triggered, this, &TFormPlc::pmClearLogClick);
    // The dialog closes with OK only while CheckUnique has left the button enabled.
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        if (ButtonOk->isEnabled())
            done(mrOk);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // PanelLog clicks toggle the log panel; PanelBot resizes place the buttons (both in
    // eventFilter).
    PanelLog->installEventFilter(this);
    PanelBot->installEventFilter(this);

    PrepareForm(this);

    // The last entries of this project: the name (whose change event copies
    // it into the folder), the next free address after the last one, the
    // last folder and type.
    const TFastIni *ini = ParamsIni();
    // Without ParamsIni every entry takes its default.
    const auto read = [ini](const QString &key, const QString &def) {
        return ini ? ini->ReadString(kSection, key, def) : def;
    };
    EditName->setText(read(QStringLiteral("Name"), kDefaultName));
    // The proposal is the next free address after the last one entered, not the stored text
    // itself.
    EditIp->setText(SuggestIp(read(QStringLiteral("Ip"), kDefaultIp)));
    // Set after the name, whose change event has just overwritten the folder with the sanitized
    // name, so the stored folder wins.
    EditDir->setText(read(QStringLiteral("Dir"), kDefaultName));
    const int type = ini ? ini->ReadInteger(kSection, QStringLiteral("Type"), 0) : 0;
    // A stored type outside the three items falls back to the first.
    RadioGroupType->SetItemIndex(type >= 0 && type < RadioGroupType->Count() ? type : 0);
    // Re-checks once all entries and the type are in place.
    CheckUnique();
}

TFormPlc::~TFormPlc() = default;

QString TFormPlc::SuggestIp(const QString &text) const
{
    if (!PlcList)
        return text;
    QString trimmed = TrimControl(text);
    if (trimmed.isEmpty())
        trimmed = kDefaultIp;
    TIpAddress ip;
    ParseIpLooseAnsi(ip, StringToAnsi(trimmed));
    // At most 256 steps try every value of the last byte once.
    for (int i = 0; i < 256; ++i) {
        // quint8 wraps, so from 254 the steps are 255 and 0, both skipped, then 1.
        ip.b[3] = quint8(ip.b[3] + 1);
        if (ip.b[3] == 255 || ip.b[3] == 0)
            continue;
        const QString candidate = IpToStr(ip);
        // IndexOfIp is given the text in IpToStr form.
        if (PlcList->IndexOfIp(candidate) < 0)
            return candidate;
    }
    return trimmed;
}

void TFormPlc::SetPlc(TPlc *plc)
{
    if (!plc)
        return;
    // While set, EditNameChange leaves the folder alone, so filling the name does not overwrite
    // the controller's own folder.
    Filling = true;
    // Only the identity is kept; FindPlc looks the controller up again by it.
    m_plcId = plc->State()->Id();
    setWindowTitle(QStringLiteral("Свойства контроллера Korvel-PLC"));
    EditName->setText(plc->Name());
    RadioGroupType->SetItemIndex(plc->Type());
    EditDir->setText(plc->Folder());
    EditIp->setText(plc->Ip());
    CheckBoxActive->setChecked(plc->Active());
    EditUser->setText(plc->User());
    MemoDescription->setPlainText(IniTextToLines(plc->Description()));
    LabelCreatedHdr->show();
    LabelCreated->show();
    LabelCreated->setText(plc->Created());
    RadioGroupScale->SetItemIndex(plc->Scale());
    CheckBoxUseLog->setChecked(plc->UseLog());
    // An existing controller has a folder and so a log the menu commands can reach.
    EnableLogCommands(true);
    Filling = false;
    CheckUnique();
}

std::vector<TPlc *> TFormPlc::AllPlcs() const
{
    // With a source, the controllers of all maps; without one, those of PlcList only.
    if (m_allPlcs)
        return m_allPlcs();
    std::vector<TPlc *> plcs;
    if (PlcList)
        for (int i = 0; i < PlcList->Count(); ++i)
            plcs.push_back(PlcList->Get(i));
    return plcs;
}

TPlc *TFormPlc::FindPlc() const
{
    if (!m_plcId)
        return nullptr;
    // Looked up afresh on each call, so a controller deleted meanwhile gives nullptr.
    for (TPlc *plc : AllPlcs())
        if (plc && plc->State()->Id() == *m_plcId)
            return plc;
    return nullptr;
}

QString TFormPlc::EnteredName() const
{
    return TrimControl(EditName->text());
}

QString TFormPlc::EnteredFolder() const
{
    // The same sanitizing EditNameChange applies when it copies the name into the folder.
    return SanitizeFileName(TrimControl(EditDir->text()));
}

QString TFormPlc::EnteredIp() const
{
    TIpAddress ip;
    // Returned in IpToStr form, so ApplyToPlc compares it with the stored address written the same
    // way.
    if (!ParseAddress(TrimControl(EditIp->text()), ip))
        return {};
    return IpToStr(ip);
}

void TFormPlc::CheckUnique()
{
    // All hidden first; the checks below then show at most one hint per image, format hints before
    // "used" hints.
    ImageName->hide();
    ImageDir->hide();
    ImageIp->hide();

    // Text that is not a usable entry is refused with or without a list:
    // a controller must never be given an empty folder or a junk address.
    const QString name = EnteredName();
    const QString folder = EnteredFolder();
    // The raw trimmed text is kept for SameAddress, which compares as text when a stored address
    // does not parse.
    const QString ipText = TrimControl(EditIp->text());
    TIpAddress ip;
    const bool ipValid = ParseAddress(ipText, ip);
    if (name.isEmpty())
        ShowWarning(ImageName, kHintNameEmpty);
    if (folder.isEmpty())
        ShowWarning(ImageDir, kHintDirBad);
    if (!ipValid)
        ShowWarning(ImageIp, kHintIpBad);

    if (PlcList) {
        // The edited controller itself is excepted: its own unchanged values
        // never count as used.
        for (const TPlc *plc : AllPlcs()) {
            if (!plc || (m_plcId && plc->State()->Id() == *m_plcId))
                continue;
            // Each "used" check runs only while its image is still hidden, so an invalid entry
            // keeps its "bad" hint and the first conflict found keeps its hint.
            if (ImageDir->isHidden() && SameAnsiText(plc->Folder(), folder))
                ShowWarning(ImageDir, kHintDirUsed);
            // Never reached with an invalid address: ImageIp is then already shown and ip holds no
            // parsed value.
            if (ImageIp->isHidden() && SameAddress(plc->Ip(), ip, ipText))
                ShowWarning(ImageIp, kHintIpUsed);
            if (ImageName->isHidden() && SameAnsiText(plc->Name(), name))
                ShowWarning(ImageName, kHintNameUsed);
        }
    }
    // OK is enabled only when all three entries are valid and unused.
    ButtonOk->setEnabled(ImageName->isHidden() && ImageDir->isHidden() && ImageIp->isHidden());
}

bool TFormPlc::ApplyToPlc(TPlc *plc)
{
    // Reset before the null check, so no flag from an earlier call is ever left standing.
    IpChanged = false;
    FolderChanged = false;
    ActiveChanged = false;
    ScaleChanged = false;
    LogChanged = false;
    if (!plc)
        return false;
    bool changed = false;

    const QString name = EnteredName();
    // An empty name is not applied and leaves the stored one untouched.
    if (!name.isEmpty() && DiffersAnsi(name, plc->Name())) {
        plc->SetName(name);
        changed = true;
    }
    const int type = RadioGroupType->ItemIndex();
    // -1 (no type checked) leaves the type unchanged.
    if (type >= 0 && type != plc->Type()) {
        plc->SetType(type);
        changed = true;
    }
    const QString folder = EnteredFolder();
    if (!folder.isEmpty() && DiffersAnsi(folder, plc->Folder())) {
        // The folder follows its new name at once when it is there; a rename
        // that fails (or would replace another folder) is left to the
        // caller's move, which finds the old folder still in place.
        const QString mapPath = plc->Host() ? plc->Host()->MapFolderPath() : QString();
        // GetFolderPath ends with a separator (GetLogFileName appends the file name directly), so
        // chopped(1) gives the folder itself for the rename.
        const QString oldPath = plc->GetFolderPath();
        if (!mapPath.isEmpty() && !oldPath.isEmpty() && QFileInfo(oldPath).isDir())
            RenameNoReplace(oldPath.chopped(1), mapPath + folder);
        // Set whatever the rename did; FolderChanged tells the caller to move the folder itself.
        plc->SetFolder(folder);
        FolderChanged = true;
        changed = true;
    }
    const QString ip = EnteredIp();
    if (!ip.isEmpty() && DiffersAnsi(ip, plc->Ip())) {
        plc->SetIp(ip);
        IpChanged = true;
        changed = true;
    }
    if (CheckBoxActive->isChecked() != plc->Active()) {
        plc->SetActive(CheckBoxActive->isChecked());
        ActiveChanged = true;
        changed = true;
    }
    // Unlike the name, an empty author is applied.
    const QString user = TrimControl(EditUser->text());
    if (DiffersAnsi(user, plc->User())) {
        plc->SetUser(user);
        changed = true;
    }
    // Compared in the stored ini form; SetPlc turns it back into lines with IniTextToLines.
    const QString description = LinesToIniText(MemoDescription->toPlainText());
    if (DiffersAnsi(description, plc->Description())) {
        plc->SetDescription(description);
        changed = true;
    }
    const int scale = RadioGroupScale->ItemIndex();
    if (scale >= 0 && scale != plc->Scale()) {
        plc->SetScale(scale);
        ScaleChanged = true;
        changed = true;
    }
    // The log switch goes to the map thread only; the map is not changed.
    if (CheckBoxUseLog->isChecked() != plc->UseLog()) {
        plc->SetUseLog(CheckBoxUseLog->isChecked());
        // Deliberately not counted in changed, so a log switch alone makes ApplyToPlc return
        // false.
        LogChanged = true;
    }
    return changed;
}

QString TFormPlc::GetLogFileName() const
{
    const TPlc *plc = FindPlc();
    if (!plc)
        return {};
    const QString folder = plc->GetFolderPath();
    // A controller without a folder path has no log file name.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("plc.log");
}

void TFormPlc::EditNameChange()
{
    CheckUnique();
    // Each name edit outside SetPlc replaces the folder, so a folder typed by hand is lost at the
    // next name edit.
    if (!Filling)
        EditDir->setText(SanitizeFileName(EditName->text()));
}

void TFormPlc::EditDirChange()
{
    CheckUnique();
}

void TFormPlc::MemoDescriptionChange()
{
    const QString text = MemoDescription->toPlainText();
    // Measured in QString characters, as kDescriptionMax counts them.
    if (text.size() <= kDescriptionMax)
        return;
    // Typing or pasting beyond the limit: the excess is cut off (this runs
    // the change once more, then stays within the limit).
    MemoDescription->setPlainText(text.left(kDescriptionMax));
    // setPlainText puts the cursor at the start; it goes back to the end so typing continues
    // there.
    MemoDescription->moveCursor(QTextCursor::End);
}

void TFormPlc::PanelLogClick()
{
    // Any height below the open one counts as closed, so each click toggles between the two
    // heights.
    const bool open = PanelLog->height() < kPanelLogOpen;
    PanelLog->setFixedHeight(open ? kPanelLogOpen : kPanelLogClosed);
    CheckBoxUseLog->setVisible(open);
    SpeedButtonLogMenu->setVisible(open);
}

void TFormPlc::SpeedButtonLogMenuClick()
{
    // Pops the menu up 128 pixels left of and 16 below the button's top-left corner, in screen
    // coordinates.
    PopupMenuLog->popup(SpeedButtonLogMenu->mapToGlobal(QPoint(-128, 16)));
}

void TFormPlc::EnableLogCommands(bool on)
{
    pmOpenLogFile->setEnabled(on);
    pmOpenLogDir->setEnabled(on);
    pmClearLog->setEnabled(on);
}

void TFormPlc::pmOpenLogFileClick()
{
    // A new controller has no log; its menu commands are disabled as well.
    if (IsNewPlc())
        return;
    const QString path = GetLogFileName();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ShowMessageOk(this, QStringLiteral("Файл лога \"plc.log\" не найден ..."), QStringLiteral("Промотр лога"));
        return;
    }
    // The viewer's parent is the owner's top-level window, not this dialog.
    QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    auto *viewer = new TFormViewText(main, path, QStringLiteral("Лог работы PLC ..."), false);
    viewer->ShowFrom(this);
}

void TFormPlc::pmOpenLogDirClick()
{
    const TPlc *plc = FindPlc();
    if (!plc)
        return;
    const QString folder = plc->GetFolderPath();
    // Opened only when the folder exists on disk.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        ShellOpen(folder);
}

void TFormPlc::pmClearLogClick()
{
    // Only the file goes; the controller's session opens the log by its path
    // for every record, so logging goes on in a new file.
    const QString path = GetLogFileName();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}

void TFormPlc::FormClose()
{
    // Without ParamsIni nothing is remembered for the next dialog.
    TFastIni *ini = ParamsIni();
    if (!ini)
        return;
    // The raw texts are stored untrimmed; the constructor reads them back as they are.
    ini->WriteString(kSection, QStringLiteral("Name"), EditName->text());
    ini->WriteString(kSection, QStringLiteral("Ip"), EditIp->text());
    ini->WriteString(kSection, QStringLiteral("Dir"), EditDir->text());
    // -1 can be stored when no type is checked; the constructor's range check turns it into the
    // first type.
    ini->WriteInteger(kSection, QStringLiteral("Type"), RadioGroupType->ItemIndex());
}

void TFormPlc::done(int result)
{
    // OK and cancel alike keep the entries for the next new controller; the
    // base class stores the position.
    FormClose();
    TDialogForm::done(result);
}

void TFormPlc::FormResize()
{
    // Both buttons sit 8 pixels from the middle, centered vertically: with a width of 511 the
    // middle is 255, OK goes to x 126, Cancel to x 263, both at y 14.
    const int half = PanelBot->width() / 2;
    const int top = (PanelBot->height() - ButtonOk->height()) / 2;
    ButtonOk->move(half - ButtonOk->width() - 8, top);
    ButtonCancel->move(half + 8, top);
}

bool TFormPlc::eventFilter(QObject *watched, QEvent *event)
{
    // The click is consumed, so the panel itself sees no press.
    if (watched == PanelLog && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        PanelLogClick();
        return true;
    }
    // The buttons sit left and right of the bottom panel's middle.
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    // Every other event goes on to the base class, the resize included.
    return TDialogForm::eventFilter(watched, event);
}
