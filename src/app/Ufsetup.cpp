/*
 * The program's settings dialog, built as tabs for folders, password, external editors, picture
 * scale and look, network interface, and colour style with font sizes. The constructor builds
 * every control through CreatePages and fills the style list, while FormShow reloads the other
 * values from the "Setup" section of the settings file, and from the project, on each show.
 * ButtonOkClick first checks that every text survives code page 1251, then writes the settings,
 * applies the fonts, interface and picture look, and leaves a changed projects folder in
 * NewProjectsDir and ProjectsDirChanged. The folder buttons, the two scale buttons and the style
 * list act at once, whether or not OK follows. Updating keeps handlers quiet while the code itself
 * changes the radio buttons or the style list.
 */
#include "app/Ufsetup.h"

#include "maps/Devenv.h"
#include "maps/Mapslist.h"
#include "plc/Localaddr.h"
#include "plc/Ufplc.h"
#include "shell/Codepage.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Project.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "app/Ufmain.h"
#include "app/UfmainStyles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

TFormSetup *FormSetup = nullptr;

namespace {

// Section of the settings file that every key read or written here lives in.
const QString kSetup = QStringLiteral("Setup");
// Listed first in the interface combo; stored like any other address.
const QString kAnyInterface = QStringLiteral("0.0.0.0");
constexpr int kPanelBottomHeight = 61;
constexpr int kDefaultHintFontSize = 14;
constexpr int kDefaultMenuFontSize = 12;

// Without a settings file every read yields the default.
QString Setting(const QString &key, const QString &def)
{
    const TFastIni *ini = SettingsIni();
    return ini ? ini->ReadString(kSetup, key, def) : def;
}

int SettingInt(const QString &key, int def)
{
    const TFastIni *ini = SettingsIni();
    return ini ? ini->ReadInteger(kSetup, key, def) : def;
}

QPushButton *MakePush(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Not auto-default, so a focused tool button on a page never takes over Enter from OK.
    button->setAutoDefault(false);
    return button;
}

QToolButton *MakeDots(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QStringLiteral("..."));
    return button;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QGroupBox *MakeGroup(QWidget *parent, const QString &name, const QString &caption)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    return group;
}

QWidget *MakePage(QTabWidget *pages, const QString &name, const QString &caption)
{
    auto *page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

QSpinBox *MakeFontSize(QWidget *parent, const QString &name)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The spin boxes cannot leave the range that ClampFontSize enforces, so values from them need
    // no further clamping.
    spin->setRange(kMinFontSize, kMaxFontSize);
    return spin;
}

QPlainTextEdit *MakeSample(QWidget *parent, const QString &name, const QString &text)
{
    auto *memo = new QPlainTextEdit(text, parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    // The samples only show the chosen size; a fixed height keeps the group boxes from growing
    // with larger fonts.
    memo->setFixedHeight(80);
    return memo;
}

void SetPointSize(QWidget *widget, int size)
{
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
}

// The folder part of a file path, for a file dialog to start in.
QString FolderOf(const QString &path)
{
    // An empty path gives a null folder, so the file dialog opens in its own default place.
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

} // namespace

int ClampFontSize(int size)
{
    // Example: with a range of 8 to 20, both 3 and 40 come back as the nearest bound.
    return qBound(kMinFontSize, size, kMaxFontSize);
}

void ApplyHintFontSize(int size)
{
    QFont font = QToolTip::font();
    font.setPointSize(ClampFontSize(size));
    QToolTip::setFont(font);
}

void ApplyMenuFontSize(int size)
{
    // The font starts from the current QMenu class font, so only its point size changes.
    QFont font = QApplication::font("QMenu");
    font.setPointSize(ClampFontSize(size));
    QApplication::setFont(font, "QMenu");
    // QMenuBar is set as well as QMenu, so pop-up menus and the bar match.
    QApplication::setFont(font, "QMenuBar");
    // The window's own font reaches its menu bar before the class font does.
    if (FormKorPlcMain)
        FormKorPlcMain->menuBar()->setFont(font);
}

QString InterfaceShownText(const TIpAddress &address, const TIpAddress &mask)
{
    QStringList parts;
    for (size_t i = 0; i < address.b.size(); ++i)
        parts << (mask.b[i] != 0 ? QString::number(address.b[i]) : QStringLiteral("x"));
    return parts.join(QLatin1Char('.'));
}

// ---------------------------------------------------------------------------

TFormSetup::TFormSetup(QWidget *owner, TProjectInfo *project)
    : TDialogForm(owner, QStringLiteral("FormSetup"), true),
      m_project(project ? project : (FormKorPlcMain ? &FormKorPlcMain->ProjectInfo : nullptr))
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Настройки"));
    resize(623, 431);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    CreatePages();

    // The buttons are placed by FormResize, centred on the panel.
    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setFixedHeight(kPanelBottomHeight);
    ButtonOk = MakeButton(PanelBottom, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    ButtonCancel = MakeButton(PanelBottom, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    // Only OK reacts to Enter.
    ButtonCancel->setAutoDefault(false);
    for (QPushButton *button : {ButtonOk, ButtonCancel})
        button->resize(100, 30);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(PanelBottom);

    connect(ButtonOk, &QPushButton::clicked, this, &TFormSetup::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(ButtonOpenProjectsDirs, &QPushButton::clicked, this, &TFormSetup::ButtonOpenProjectsDirsClick);
    connect(ButtonDefaultProjectsDirs, &QPushButton::clicked, this, &TFormSetup::ButtonDefaultProjectsDirsClick);
    connect(SpeedButtonSelDir, &QToolButton::clicked, this, &TFormSetup::SpeedButtonSelDirClick);
    connect(ButtonOpenProjDir, &QPushButton::clicked, this, &TFormSetup::ButtonOpenProjDirClick);
    connect(ButtonOpenProjDoc, &QPushButton::clicked, this, &TFormSetup::ButtonOpenProjDocClick);
    connect(ButtonOpenProjPictures, &QPushButton::clicked, this, &TFormSetup::ButtonOpenProjPicturesClick);
    connect(ButtonOpenLogDir, &QPushButton::clicked, this, &TFormSetup::ButtonOpenLogDirClick);
    connect(SpeedButtonFbd, &QToolButton::clicked, this, &TFormSetup::SpeedButtonFbdClick);
    connect(SpeedButtonCScript, &QToolButton::clicked, this, &TFormSetup::SpeedButtonCScriptClick);
    connect(ButtonScaleToAll, &QPushButton::clicked, this, &TFormSetup::ButtonScaleToAllClick);
    connect(ButtonScaleToMap, &QPushButton::clicked, this, &TFormSetup::ButtonScaleToMapClick);
    // The three buttons connected here clear the others through RadioButtonPictClick;
    // RadioButtonPict0 relies on the shared group box.
    for (QRadioButton *button : {RadioButtonPict1, RadioButtonPict2, RadioButtonPict3})
        connect(button, &QRadioButton::clicked, this, [this, button] { RadioButtonPictClick(button); });
    connect(ListBoxStyles, &QListWidget::currentRowChanged, this, &TFormSetup::ListBoxStylesClick);
    // Only the sample memos follow the spin boxes; the program's fonts change on OK.
    connect(UpDownHintFontSize, &QSpinBox::valueChanged, this, &TFormSetup::UpDownHintFontSizeChange);
    connect(UpDownMenuFontSize, &QSpinBox::valueChanged, this, &TFormSetup::UpDownMenuFontSizeChange);

    // The dialog opens on the folders tab.
    PageControl1->setCurrentIndex(0);
    PrepareForm(this);

    // The style list: every style, the active one selected; no preview here.
    Updating = true;
    ChosenStyle = ActiveStyleName();
    ListBoxStyles->clear();
    ListBoxStyles->addItems(RegisteredStyleNames());
    const QList<QListWidgetItem *> active =
        ListBoxStyles->findItems(ChosenStyle, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An active name that is not in the list leaves no row selected, and OK then keeps ChosenStyle
    // as ActiveStyleName returned it.
    if (!active.isEmpty())
        ListBoxStyles->setCurrentItem(active.first());
    Updating = false;
}

TFormSetup::~TFormSetup() = default;

void TFormSetup::CreatePages()
{
    // "Каталоги "
    QWidget *dirs = MakePage(PageControl1, QStringLiteral("TabSheetDirs"), QStringLiteral("Каталоги "));
    GroupBoxProjectsDir =
        MakeGroup(dirs, QStringLiteral("GroupBoxProjectsDir"), QStringLiteral("Каталог всех проектов"));
    EditProjectsDir = MakeEdit(GroupBoxProjectsDir, QStringLiteral("EditProjectsDir"));
    SpeedButtonSelDir = MakeDots(GroupBoxProjectsDir, QStringLiteral("SpeedButtonSelDir"));
    ButtonOpenProjectsDirs = MakePush(GroupBoxProjectsDir, QStringLiteral("ButtonOpenProjectsDirs"),
                                      QStringLiteral("Открыть"));
    ButtonDefaultProjectsDirs = MakePush(GroupBoxProjectsDir, QStringLiteral("ButtonDefaultProjectsDirs"),
                                         QStringLiteral("По умолчанию"));
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(EditProjectsDir, 1);
    dirRow->addWidget(SpeedButtonSelDir);
    auto *dirButtons = new QHBoxLayout;
    dirButtons->addStretch(1);
    dirButtons->addWidget(ButtonOpenProjectsDirs);
    dirButtons->addWidget(ButtonDefaultProjectsDirs);
    auto *dirGroup = new QVBoxLayout(GroupBoxProjectsDir);
    dirGroup->addLayout(dirRow);
    dirGroup->addLayout(dirButtons);
    ButtonOpenProjDir = MakePush(dirs, QStringLiteral("ButtonOpenProjDir"), QStringLiteral("Открыть каталог проекта"));
    ButtonOpenProjDoc =
        MakePush(dirs, QStringLiteral("ButtonOpenProjDoc"), QStringLiteral("Открыть каталог документов проекта"));
    ButtonOpenProjPictures = MakePush(dirs, QStringLiteral("ButtonOpenProjPictures"),
                                      QStringLiteral("Открыть каталог картинок проекта"));
    ButtonOpenLogDir = MakePush(dirs, QStringLiteral("ButtonOpenLogDir"), QStringLiteral("Открыть каталог логов"));
    auto *dirsLayout = new QVBoxLayout(dirs);
    dirsLayout->addWidget(GroupBoxProjectsDir);
    dirsLayout->addSpacing(8);
    // Each button sits in its own row followed by a stretch, so buttons keep their natural width,
    // aligned left.
    for (QPushButton *button : {ButtonOpenProjDir, ButtonOpenProjDoc, ButtonOpenProjPictures, ButtonOpenLogDir}) {
        auto *row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch(1);
        dirsLayout->addLayout(row);
    }
    dirsLayout->addStretch(1);

    // "Пароль"
    QWidget *password = MakePage(PageControl1, QStringLiteral("TabSheetPassword"), QStringLiteral("Пароль"));
    GroupBoxPassword =
        MakeGroup(password, QStringLiteral("GroupBoxPassword"), QStringLiteral("Пароль на вход в программу"));
    // Shown as typed: the password is kept as plain text anyway.
    EditPassword = MakeEdit(GroupBoxPassword, QStringLiteral("EditPassword"));
    auto *passwordGroup = new QVBoxLayout(GroupBoxPassword);
    passwordGroup->addWidget(EditPassword);
    auto *passwordLayout = new QVBoxLayout(password);
    passwordLayout->addWidget(GroupBoxPassword);
    passwordLayout->addStretch(1);

    // " Программы "
    QWidget *programs = MakePage(PageControl1, QStringLiteral("TabSheetPrograms"), QStringLiteral(" Программы "));
    LabelFbd = new QLabel(QStringLiteral("Расположение программы редактора FBD  (schemedit.exe)"), programs);
    LabelFbd->setObjectName(QStringLiteral("LabelFbd"));
    EditFbd = MakeEdit(programs, QStringLiteral("EditFbd"));
    SpeedButtonFbd = MakeDots(programs, QStringLiteral("SpeedButtonFbd"));
    LabelCScript = new QLabel(QStringLiteral("Расположение программы редактора Z-Urirez  (KorScript.exe)"), programs);
    LabelCScript->setObjectName(QStringLiteral("LabelCScript"));
    EditCScript = MakeEdit(programs, QStringLiteral("EditCScript"));
    SpeedButtonCScript = MakeDots(programs, QStringLiteral("SpeedButtonCScript"));
    auto *programsLayout = new QGridLayout(programs);
    programsLayout->addWidget(LabelFbd, 0, 0, 1, 2);
    programsLayout->addWidget(EditFbd, 1, 0);
    programsLayout->addWidget(SpeedButtonFbd, 1, 1);
    programsLayout->setRowMinimumHeight(2, 12);
    programsLayout->addWidget(LabelCScript, 3, 0, 1, 2);
    programsLayout->addWidget(EditCScript, 4, 0);
    programsLayout->addWidget(SpeedButtonCScript, 4, 1);
    programsLayout->setRowStretch(5, 1);
    programsLayout->setColumnStretch(0, 1);

    // " Картинки "
    QWidget *pictures = MakePage(PageControl1, QStringLiteral("TabSheetPictures"), QStringLiteral(" Картинки "));
    // Four scale choices in four columns. ItemIndex is passed as is to the scale calls, from 0 for
    // "100 %" to 3 for "25%".
    RadioGroupScale = new TPlcRadioGroup(
        QStringLiteral("Масштаб"),
        {QStringLiteral("100 %"), QStringLiteral("75%"), QStringLiteral("50%"), QStringLiteral("25%")}, 4, pictures);
    RadioGroupScale->setObjectName(QStringLiteral("RadioGroupScale"));
    RadioGroupScale->SetItemIndex(0);
    ButtonScaleToAll = MakePush(pictures, QStringLiteral("ButtonScaleToAll"), QStringLiteral("Применить для всех PLC"));
    ButtonScaleToMap =
        MakePush(pictures, QStringLiteral("ButtonScaleToMap"), QStringLiteral("Применить для PLC карты"));
    auto *scaleButtons = new QVBoxLayout;
    scaleButtons->addWidget(ButtonScaleToAll);
    scaleButtons->addWidget(ButtonScaleToMap);
    auto *scaleRow = new QHBoxLayout;
    scaleRow->addWidget(RadioGroupScale, 1);
    scaleRow->addLayout(scaleButtons);

    // The four styles, each shown by our FBD controller's picture in it; the
    // buttons share one parent and so exclude each other.
    GroupBoxPict = MakeGroup(pictures, QStringLiteral("GroupBoxPict"), QStringLiteral("Вид"));
    const QString pictNames[4] = {QStringLiteral("Простой"), QStringLiteral("Картинка"), QStringLiteral("Фото"),
                                  QStringLiteral("Яркий")};
    QRadioButton *pictButtons[4] = {};
    auto *pictGrid = new QGridLayout(GroupBoxPict);
    for (int i = 0; i < 4; ++i) {
        ImagePict[i] = new QLabel(GroupBoxPict);
        ImagePict[i]->setObjectName(QStringLiteral("ImagePict%1").arg(i));
        ImagePict[i]->setFixedSize(128, 79);
        ImagePict[i]->setAlignment(Qt::AlignCenter);
        // A missing resource gives a null pixmap, and the label stays empty without an error.
        const QPixmap sample(QStringLiteral(":/icons/PNG_FBD_%1.png").arg(i));
        if (!sample.isNull())
            ImagePict[i]->setPixmap(sample.scaled(128, 79, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pictButtons[i] = new QRadioButton(pictNames[i], GroupBoxPict);
        pictButtons[i]->setObjectName(QStringLiteral("RadioButtonPict%1").arg(i));
        pictGrid->addWidget(ImagePict[i], 0, i, Qt::AlignHCenter);
        pictGrid->addWidget(pictButtons[i], 1, i, Qt::AlignHCenter);
    }
    RadioButtonPict0 = pictButtons[0];
    RadioButtonPict1 = pictButtons[1];
    RadioButtonPict2 = pictButtons[2];
    RadioButtonPict3 = pictButtons[3];
    // This is the choice before FormShow sets the project's own.
    RadioButtonPict0->setChecked(true);
    auto *picturesLayout = new QVBoxLayout(pictures);
    picturesLayout->addLayout(scaleRow);
    picturesLayout->addWidget(GroupBoxPict);
    picturesLayout->addStretch(1);

    // " Сеть "
    QWidget *net = MakePage(PageControl1, QStringLiteral("TabSheetNet"), QStringLiteral(" Сеть "));
    GroupBoxNet = MakeGroup(net, QStringLiteral("GroupBoxNet"), QStringLiteral("Выбор сетевого интерфейса"));
    ComboBox1 = new QComboBox(GroupBoxNet);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Only listed interfaces can be chosen; typed addresses are not possible.
    ComboBox1->setEditable(false);
    auto *netGroup = new QVBoxLayout(GroupBoxNet);
    netGroup->addWidget(ComboBox1);
    auto *netLayout = new QVBoxLayout(net);
    netLayout->addWidget(GroupBoxNet);
    netLayout->addStretch(1);

    // " Оформление "
    QWidget *look = MakePage(PageControl1, QStringLiteral("TabSheetStyle"), QStringLiteral(" Оформление "));
    LabelStyles = new QLabel(QStringLiteral("Цветовое оформление программы"), look);
    LabelStyles->setObjectName(QStringLiteral("LabelStyles"));
    ListBoxStyles = new QListWidget(look);
    ListBoxStyles->setObjectName(QStringLiteral("ListBoxStyles"));
    // Only one style can be current at a time; its text is the style name passed to TrySetStyle.
    ListBoxStyles->setSelectionMode(QAbstractItemView::SingleSelection);
    GroupBoxHintFont =
        MakeGroup(look, QStringLiteral("GroupBoxHintFont"), QStringLiteral("Размер шрифта подсказок"));
    UpDownHintFontSize = MakeFontSize(GroupBoxHintFont, QStringLiteral("UpDownHintFontSize"));
    MemoHint = MakeSample(GroupBoxHintFont, QStringLiteral("MemoHint"), QStringLiteral("Пример\nподсказки"));
    auto *hintLayout = new QHBoxLayout(GroupBoxHintFont);
    hintLayout->addWidget(UpDownHintFontSize, 0, Qt::AlignTop);
    hintLayout->addWidget(MemoHint, 1);
    GroupBoxMenuFont = MakeGroup(look, QStringLiteral("GroupBoxMenuFont"), QStringLiteral("Размер шрифта меню"));
    UpDownMenuFontSize = MakeFontSize(GroupBoxMenuFont, QStringLiteral("UpDownMenuFontSize"));
    MemoMenu = MakeSample(GroupBoxMenuFont, QStringLiteral("MemoMenu"), QStringLiteral("Пример\nшрифта меню"));
    auto *menuLayout = new QHBoxLayout(GroupBoxMenuFont);
    menuLayout->addWidget(UpDownMenuFontSize, 0, Qt::AlignTop);
    menuLayout->addWidget(MemoMenu, 1);
    auto *styles = new QVBoxLayout;
    styles->addWidget(LabelStyles);
    styles->addWidget(ListBoxStyles, 1);
    auto *fonts = new QVBoxLayout;
    fonts->addWidget(GroupBoxHintFont);
    fonts->addWidget(GroupBoxMenuFont);
    fonts->addStretch(1);
    auto *lookLayout = new QHBoxLayout(look);
    lookLayout->addLayout(styles, 1);
    lookLayout->addLayout(fonts, 1);
}

void TFormSetup::showEvent(QShowEvent *event)
{
    TDialogForm::showEvent(event);
    // Called for shows the program makes, such as exec; shows reported by the window system, such
    // as restoring a minimised window, keep the user's unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TFormSetup::FormShow()
{
    QString projectsDir = Setting(QStringLiteral("ProjectsDir"), QString());
    // An empty stored folder means the default folder, which is shown by its full path.
    if (projectsDir.isEmpty())
        projectsDir = GetDefaultProjectsDir();
    EditProjectsDir->setText(projectsDir);
    // Each show starts with no folder change recorded.
    ProjectsDirChanged = false;
    EditPassword->setText(Setting(QStringLiteral("Pass"), QString()));
    // The stored texts, not what the look-ups find.
    EditFbd->setText(Setting(QStringLiteral("Schemedit"), DefaultFbdEditorPath()));
    EditCScript->setText(Setting(QStringLiteral("CScript"), DefaultCScriptEditorPath()));
    FillInterfaces();

    // Any Pict value outside 1 to 3, or no project, selects the first look.
    switch (m_project ? m_project->Pict : 0) {
    case 3: RadioButtonPict3->setChecked(true); break;
    case 2: RadioButtonPict2->setChecked(true); break;
    case 1: RadioButtonPict1->setChecked(true); break;
    default: RadioButtonPict0->setChecked(true); break;
    }

    // A size outside the range (a hand-edited file) is shown within it.
    UpDownHintFontSize->setValue(ClampFontSize(SettingInt(QStringLiteral("HintFontSize"), kDefaultHintFontSize)));
    // The sample is sized once here; later the valueChanged handlers keep it in step.
    SetPointSize(MemoHint, UpDownHintFontSize->value());
    UpDownMenuFontSize->setValue(ClampFontSize(SettingInt(QStringLiteral("MenuFontSize"), kDefaultMenuFontSize)));
    SetPointSize(MemoMenu, UpDownMenuFontSize->value());
}

void TFormSetup::FillInterfaces()
{
    // Signals stay blocked while the list is rebuilt, so clearing and adding items emits no index
    // changes.
    ComboBox1->blockSignals(true);
    ComboBox1->clear();
    // InterfaceAddresses runs parallel to the combo: entry i is the full dotted address of item i,
    // while the item may show "x" parts.
    InterfaceAddresses.clear();
    int selected = -1;
    ComboBox1->addItem(kAnyInterface);
    InterfaceAddresses.append(kAnyInterface);
    // The current address, matched exactly against the listed texts, decides the initial
    // selection.
    if (LocalInterfaceAddress == kAnyInterface)
        selected = 0;

    TSnmpLocalAddresses snmp;
    snmp.Init();
    std::vector<TIpAddress> addresses;
    std::vector<TIpAddress> masks;
    // Masks are asked for only after the addresses are read; on failure both lists stay empty and
    // only the any-interface entry remains.
    if (snmp.GetAddresses(addresses, TSnmpLocalAddresses::kMaxAddresses))
        snmp.GetMasks(masks, TSnmpLocalAddresses::kMaxAddresses);
    const TIpAddress none{};
    const TIpAddress loopback{{127, 0, 0, 1}};
    for (size_t i = 0; i < addresses.size(); ++i) {
        const TIpAddress &address = addresses[i];
        // All-zero and loopback entries are skipped; they are not added to the combo or to
        // InterfaceAddresses.
        if (address == none || address == loopback)
            continue;
        const QString full = IpToDottedText(address);
        InterfaceAddresses.append(full);
        // When fewer masks than addresses come back, the value-initialised mask shows this address
        // as all "x" parts.
        ComboBox1->addItem(InterfaceShownText(address, i < masks.size() ? masks[i] : none));
        if (full == LocalInterfaceAddress)
            selected = ComboBox1->count() - 1;
    }
    // An address that is no longer there selects nothing.
    ComboBox1->setCurrentIndex(selected);
    ComboBox1->blockSignals(false);
}

bool TFormSetup::CheckStorable(const QString &text, QWidget *control, const QString &what)
{
    // A text is storable when encoding it to code page 1251 and back gives the same text; an empty
    // text always passes.
    if (AnsiToString(StringToAnsi(text)) == text)
        return true;
    ShowMessageError(this,
                     what + QStringLiteral(" содержит знаки, которые нельзя сохранить в файле настроек "
                                           "(кодировка Windows-1251):\n")
                         + text,
                     QStringLiteral("Ошибка"));
    // Walks up from the control until an ancestor is one of PageControl1's pages, since indexOf
    // gives -1 for any other widget, and then shows that tab so the focus lands on a visible
    // control.
    for (QWidget *page = control; page; page = page->parentWidget()) {
        const int index = PageControl1->indexOf(page);
        if (index >= 0) {
            PageControl1->setCurrentIndex(index);
            break;
        }
    }
    control->setFocus();
    return false;
}

int TFormSetup::CheckedPict() const
{
    if (RadioButtonPict1->isChecked())
        return 1;
    if (RadioButtonPict2->isChecked())
        return 2;
    if (RadioButtonPict3->isChecked())
        return 3;
    return 0;
}

void TFormSetup::ButtonOkClick()
{
    // What the settings file cannot hold would come back as other text: a
    // folder or program that is not there, a password nobody can type.
    // The default folder itself is stored as nothing, whatever its name.
    const QString typedDir = EditProjectsDir->text();
    // The default folder is stored as an empty text, so later changes to the default are followed
    // automatically.
    const QString projectsDir = typedDir == GetDefaultProjectsDir() ? QString() : typedDir;
    // Checks stop at the first failure; nothing has been written or applied yet, and the dialog
    // stays open with that control focused.
    if (!CheckStorable(projectsDir, EditProjectsDir, QStringLiteral("Каталог проектов"))
        || !CheckStorable(EditPassword->text(), EditPassword, QStringLiteral("Пароль"))
        || !CheckStorable(EditFbd->text(), EditFbd, QStringLiteral("Путь к редактору FBD"))
        || !CheckStorable(EditCScript->text(), EditCScript, QStringLiteral("Путь к редактору Z-Urirez")))
        return;

    TFastIni *settings = SettingsIni();
    // Compared exactly: the default folder typed without its trailing "/" is
    // a custom one.
    if (projectsDir.isEmpty())
        EditProjectsDir->clear();
    // The ProjectsDir key is only compared here, not written. Example: stored "" and the default
    // folder typed: the edit was just cleared, "" equals "", and nothing is recorded. Any other
    // text sets NewProjectsDir and ProjectsDirChanged.
    if (Setting(QStringLiteral("ProjectsDir"), QString()) != EditProjectsDir->text()) {
        NewProjectsDir = EditProjectsDir->text();
        ProjectsDirChanged = true;
    }

    if (settings) {
        // Without a settings file these three texts are dropped; everything below still applies to
        // the running program.
        settings->WriteString(kSetup, QStringLiteral("Pass"), EditPassword->text());
        settings->WriteString(kSetup, QStringLiteral("Schemedit"), EditFbd->text());
        settings->WriteString(kSetup, QStringLiteral("CScript"), EditCScript->text());
    }

    const int interface = ComboBox1->currentIndex();
    // With no interface selected, -1 here, the current interface and its stored key stay as they
    // were.
    if (interface >= 0 && interface < InterfaceAddresses.size()) {
        ApplyLocalInterfaceAddress(InterfaceAddresses[interface]);
        if (settings)
            settings->WriteString(kSetup, QStringLiteral("LocalNetInterface"), InterfaceAddresses[interface]);
    }

    const int pict = CheckedPict();
    // Only a change against the project's look is written. Without a project the setting is
    // written, but no icons are refreshed.
    if (pict != (m_project ? m_project->Pict : 0)) {
        if (settings)
            settings->WriteInteger(kSetup, QStringLiteral("Pict"), pict);
        if (m_project) {
            m_project->Pict = pict;
            MapsList.UpdatePlcIcons();
            // project.ini keeps the style too.
            TMapsList::SetModified(true);
        }
    }

    // The style is not applied here; the list preview already did that. Only the chosen name is
    // recorded for the caller.
    if (QListWidgetItem *style = ListBoxStyles->currentItem())
        ChosenStyle = style->text();

    if (settings)
        settings->WriteInteger(kSetup, QStringLiteral("HintFontSize"), UpDownHintFontSize->value());
    // Font sizes are written and applied on every OK, changed or not.
    ApplyHintFontSize(UpDownHintFontSize->value());
    if (settings)
        settings->WriteInteger(kSetup, QStringLiteral("MenuFontSize"), UpDownMenuFontSize->value());
    ApplyMenuFontSize(UpDownMenuFontSize->value());

    done(mrOk);
}

// --- immediate actions ------------------------------------------------------

void TFormSetup::ButtonOpenProjectsDirsClick()
{
    const QString folder = EditProjectsDir->text();
    // An empty edit opens the default folder, matching what an empty stored folder means.
    ShellOpen(folder.isEmpty() ? GetDefaultProjectsDir() : folder);
}

void TFormSetup::ButtonDefaultProjectsDirsClick()
{
    EditProjectsDir->setText(GetDefaultProjectsDir());
}

void TFormSetup::SpeedButtonSelDirClick()
{
    const QString start = EditProjectsDir->text().isEmpty() ? GetDefaultProjectsDir() : EditProjectsDir->text();
    QString chosen = SelectFolder(this, QStringLiteral("Каталог всех проектов"), start);
    if (chosen.isEmpty())
        return;
    // A picked folder always ends in "/"; OK compares it exactly with GetDefaultProjectsDir.
    if (!chosen.endsWith(QLatin1Char('/')))
        chosen += QLatin1Char('/');
    EditProjectsDir->setText(chosen);
}

void TFormSetup::ButtonOpenProjDirClick()
{
    ShellOpen(GetProjectDir());
}

void TFormSetup::ButtonOpenProjDocClick()
{
    const QString folder = GetProjectSubDir(QStringLiteral("Documents"));
    // The folder and any missing parents are created first, so the shell is always given an
    // existing folder.
    QDir().mkpath(folder);
    ShellOpen(folder);
}

void TFormSetup::ButtonOpenProjPicturesClick()
{
    const QString folder = GetProjectSubDir(QStringLiteral("Pictures"));
    QDir().mkpath(folder);
    ShellOpen(folder);
}

void TFormSetup::ButtonOpenLogDirClick()
{
    ShellOpen(GetLogDir());
}

void TFormSetup::SpeedButtonFbdClick()
{
    const QString file = SelectOpenFile(this, QStringLiteral("Редактор schemedit"), FolderOf(EditFbd->text()),
                                        QStringLiteral("Редактор schemedit (schemedit)"));
    if (!file.isEmpty())
        EditFbd->setText(file);
}

void TFormSetup::SpeedButtonCScriptClick()
{
    const QString file = SelectOpenFile(this, QStringLiteral("Редактор Z-Urirez"), FolderOf(EditCScript->text()),
                                        QStringLiteral("Редактор Z-Urirez (KorScript)"));
    if (!file.isEmpty())
        EditCScript->setText(file);
}

void TFormSetup::ButtonScaleToAllClick()
{
    // At once, and Cancel does not take it back.
    MapsList.SetPlcScale(RadioGroupScale->ItemIndex());
    TMapsList::SetModified(true);
}

void TFormSetup::ButtonScaleToMapClick()
{
    TMapItem *map = FormKorPlcMain ? FormKorPlcMain->GetCurrentMap() : nullptr;
    // With no main window or no current map, nothing changes and the project is not marked
    // modified.
    if (!map)
        return;
    map->SetPlcScale(RadioGroupScale->ItemIndex());
    TMapsList::SetModified(true);
}

void TFormSetup::RadioButtonPictClick(QRadioButton *clicked)
{
    // The guard stops the setChecked calls below from re-entering through clicked handlers.
    if (Updating)
        return;
    Updating = true;
    for (QRadioButton *button : {RadioButtonPict0, RadioButtonPict1, RadioButtonPict2, RadioButtonPict3})
        button->setChecked(button == clicked);
    Updating = false;
}

void TFormSetup::ListBoxStylesClick()
{
    // Set during the constructor's fill, so only user selections preview a style.
    if (Updating)
        return;
    // A preview: OK keeps it, Cancel takes it back (the main window).
    if (QListWidgetItem *item = ListBoxStyles->currentItem())
        TrySetStyle(item->text(), this);
}

void TFormSetup::UpDownHintFontSizeChange()
{
    SetPointSize(MemoHint, UpDownHintFontSize->value());
}

void TFormSetup::UpDownMenuFontSizeChange()
{
    SetPointSize(MemoMenu, UpDownMenuFontSize->value());
}

void TFormSetup::resizeEvent(QResizeEvent *event)
{
    // Layouts update first, so PanelBottom already has its new width when FormResize reads it.
    TDialogForm::resizeEvent(event);
    FormResize();
}

void TFormSetup::FormResize()
{
    // Example: a 623-pixel panel gives half 311, so OK is at 311 - 100 - 16 = 195 and Cancel at
    // 327, both at top (61 - 30) / 2 = 15.
    const int half = PanelBottom->width() / 2;
    const int top = (PanelBottom->height() - ButtonOk->height()) / 2;
    ButtonOk->move(half - ButtonOk->width() - 16, top);
    ButtonCancel->move(half + 16, top);
}
