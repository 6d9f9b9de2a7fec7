/*
 * Shows and fills the folder of one controller, and brings source files into it. The constructor
 * builds the caption, the inherited folder list, the bottom buttons and the context menu, and it
 * reads the "import any type" mark from the params ini; FormClose writes the mark back. Every
 * action ends in FillFileList, which first checks through the shared state that the controller
 * still exists and that it has a folder name, and which may save the project so that the folder
 * gets made. Main-file import copies one chosen file under the fixed name, rename keeps the new
 * name inside the folder, and drops are filtered by IsSourceFileTypeOf unless the mark is set.
 */
#include "maps/Ufimportfiles.h"

#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"
#include "maps/Mapshost.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// The destructor clears this pointer only when it still points at the instance being destroyed, so
// a newer dialog stored here is left alone.
TFormImportType *FormImportType = nullptr;

namespace {

const QString kError = QStringLiteral("Ошибка");
// The ini key for the "import any type" mark, in the section named after the form's object name.
const QString kImportAll = QStringLiteral("ImportAll");

// Blanks and control characters off both ends.
QString TrimControls(const QString &text)
{
    // Any code unit up to 0x20 counts as blank, which covers space, tab, newlines and the other
    // control characters. Example: " a.c\t" gives first 1 and last 4, so the result is "a.c". An
    // all-blank text ends with first equal to last and returns an empty string.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

// A new name must stay a file of the same folder.
bool IsOneComponent(const QString &name)
{
    // A name of "." or "..", or one with a slash, a backslash or a NUL, could point outside the
    // folder or at the folder itself, so folder + name would no longer be a single file in it.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(u'\0'));
}

} // namespace

// The extension is compared lowercased, so "Pic.PNG" matches ".png". A name whose extension is not
// in its type's list is refused for the FBD and C-script types. Any other type returns true for
// every name.
bool IsSourceFileTypeOf(int type, const QString &name)
{
    static const QStringList kFbd = {QStringLiteral(".fbd"), QStringLiteral(".png"), QStringLiteral(".bmp"),
                                     QStringLiteral(".gif"), QStringLiteral(".ico"), QStringLiteral(".jpg")};
    static const QStringList kCScript = {QStringLiteral(".c"),   QStringLiteral(".h"),   QStringLiteral(".bmp"),
                                         QStringLiteral(".gif"), QStringLiteral(".png"), QStringLiteral(".jpg"),
                                         QStringLiteral(".ico")};
    if (type == ptFbd)
        return kFbd.contains(LowerExtension(name));
    if (type == ptCScript)
        return kCScript.contains(LowerExtension(name));
    return true;
}

// The state and type are read only for a non-null plc. With a null plc, m_state stays empty,
// LivePlc returns null, and the first FillFileList closes the dialog.
TFormImportType::TFormImportType(QWidget *owner, TPlc *plc)
    : TFolderForm(owner, QStringLiteral("FormImportType"), {240, 90, 130, 140}, fvsLargeIcons), m_plc(plc)
{
    if (plc) {
        m_state = plc->State();
        m_type = plc->Type();
    }
    // This is the default saver. FillFileList calls it only when the folder is missing and the
    // user agreed to save.
    SaveProject = [] { SaveCurrentProject(); };

    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Импорт файлов в проект"));
    resize(801, 423);

    PanelTop = new QLabel(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    PanelTop->setText(QStringLiteral("    Файлы исходных данных, задействованные в проекте для контроллера: ")
                      + (plc ? plc->Name() : QString()));
    PanelTop->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    PanelTop->setMinimumHeight(32);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    ButtonImportMain = MakeButton(PanelBot, QStringLiteral("ButtonImportMain"),
                                  m_type == ptFbd ? QStringLiteral("Импорт scheme.fbd")
                                                  : QStringLiteral("Импорт main.c"));
    ButtonImport = MakeButton(PanelBot, QStringLiteral("ButtonImport"), QStringLiteral("Импорт файлов"));
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Закрыть"));
    // With autoDefault off, Enter in the list does not press one of these buttons.
    for (QPushButton *button : {ButtonImportMain, ButtonImport, ButtonCancel}) {
        button->setMinimumWidth(130);
        button->setAutoDefault(false);
    }
    // A KOR controller has no main source file: the button could do nothing.
    ButtonImportMain->setEnabled(m_type == ptFbd || m_type == ptCScript);
    auto *bottom = new QHBoxLayout(PanelBot);
    bottom->setContentsMargins(12, 10, 12, 10);
    bottom->addWidget(ButtonImportMain);
    bottom->addSpacing(12);
    bottom->addWidget(ButtonImport);
    bottom->addStretch();
    bottom->addWidget(ButtonCancel);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(PanelTop);
    // ListView1 comes from TFolderForm. Its stretch of 1 gives it all the spare height between the
    // two panels.
    form->addWidget(ListView1, 1);
    form->addWidget(PanelBot);

    // The actions are children of PopupMenu1, so they are deleted with the menu. pmShowFile,
    // pmFolder and pmDelFile are the base class's own actions.
    pmRename = new QAction(QStringLiteral("Переименовать ..."), PopupMenu1);
    pmRename->setObjectName(QStringLiteral("pmRename"));
    pmImportAll = new QAction(QStringLiteral("Импортировать файлы любых типов"), PopupMenu1);
    pmImportAll->setObjectName(QStringLiteral("pmImportAll"));
    pmImportAll->setCheckable(true);
    pmFill = new QAction(QStringLiteral("Обновить"), PopupMenu1);
    pmFill->setObjectName(QStringLiteral("pmFill"));
    PopupMenu1->addAction(pmShowFile);
    PopupMenu1->addAction(pmFolder);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addAction(pmRename);
    PopupMenu1->addAction(pmDelFile);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    PopupMenu1->addAction(pmImportAll);
    PopupMenu1->addAction(pmFill);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N3"));
    AddViewItems();

    const TFastIni *ini = ParamsIni();
    // The mark defaults to checked when there is no ini or no stored value.
    pmImportAll->setChecked(ini ? ini->ReadBool(objectName(), kImportAll, true) : true);

    connect(ButtonImportMain, &QPushButton::clicked, this, &TFormImportType::ButtonImportMainClick);
    connect(ButtonImport, &QPushButton::clicked, this, &TFormImportType::ButtonImportClick);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(ListView1, &TFolderListView::DoubleClicked, this, &TFormImportType::ListView1DblClick);
    // The enabled states are worked out again each time, just before the menu opens, from the
    // selection at that moment.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormImportType::PopupMenu1Popup);
    // pmImportAll is a check item: choosing it turns its own mark over.
    connect(pmRename, &QAction::triggered, this, &TFormImportType::pmRenameClick);
    connect(pmFill, &QAction::triggered, this, &TFormImportType::pmFillClick);

    // PrepareForm runs last, after every child control and connection exists.
    PrepareForm(this);
}

TFormImportType::~TFormImportType()
{
    if (FormImportType == this)
        FormImportType = nullptr;
}

TPlc *TFormImportType::LivePlc() const
{
    // The raw pointer alone cannot tell whether the controller is gone. The shared state outlives
    // it, so the plc is returned only while that state is present and not marked Removed.
    return m_plc && m_state && !m_state->Removed ? m_plc : nullptr;
}

QString TFormImportType::Folder() const
{
    const TPlc *plc = LivePlc();
    return plc ? plc->GetFolderPath() : QString();
}

void TFormImportType::CloseSoon()
{
    // The done call is posted and runs from the event loop after the current handler returns, so
    // the callers of FillFileList finish first.
    QMetaObject::invokeMethod(this, [this] { done(mrCancel); }, Qt::QueuedConnection);
}

void TFormImportType::FillFileList()
{
    // The list is cleared before any check, so every early return leaves it empty.
    ListView1->Clear();
    if (!LivePlc()) {
        CloseSoon();
        return;
    }
    QString folder = Folder();
    // Without a folder name the controller has no files of its own: listing
    // or filling the map's folder instead would mix controllers.
    if (folder.isEmpty()) {
        ShowMessageError(this, QStringLiteral("Не задано имя каталога контроллера! Задайте имя каталога ..."), kError);
        CloseSoon();
        return;
    }
    // A folder name is set but no directory exists yet; saving the project is the way to create
    // it.
    if (!QFileInfo(folder).isDir()) {
        if (!AskYesNo(this, QStringLiteral("Для продолжения необходимо сохранить проект!\nПродолжить ?"),
                      QStringLiteral("Внимание"))) {
            CloseSoon();
            return;
        }
        // SaveProject may be empty, because a test can install another or none, so it is called
        // only when set.
        if (SaveProject)
            SaveProject();
        // The question and the save run event loops: the controller may
        // have gone, and the save may have failed (it said why).
        if (!LivePlc()) {
            CloseSoon();
            return;
        }
        // The folder is read again after the save, because the controller's state can differ once
        // the save has run.
        folder = Folder();
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            ShowMessageError(this, QStringLiteral("Не удаётся создать каталог контроллера:\n") + folder, kError);
            CloseSoon();
            return;
        }
    }
    ListView1->Fill(folder);
}

void TFormImportType::ButtonImportMainClick()
{
    // This guard repeats the button's disabled state, so a direct call for a type without a main
    // file also does nothing.
    if (m_type != ptFbd && m_type != ptCScript)
        return;
    const bool fbd = m_type == ptFbd;
    TOpenDialogRequest request;
    if (fbd) {
        request.filters = OpenDialogFilters(QStringLiteral("Схемы FBD(*.fbd)|*.fbd"));
    } else {
        request.title = QStringLiteral("Импорт основного файла \"main.c\"");
        request.filters = OpenDialogFilters(QStringLiteral("Файлы С-скрипт (*.c,*.h)|*.c;*.h"));
    }
    // Only the first chosen file is used as the main file.
    const QStringList files = ChooseFilesToOpen(this, request);
    if (files.isEmpty())
        return;
    const QString path = files.first();
    const QString chosen = QFileInfo(path).fileName();
    const QString mainName = fbd ? QStringLiteral("scheme.fbd") : QStringLiteral("main.c");
    const QString caption = fbd ? QStringLiteral("Замена схемы \"scheme.fbd\"")
                                : QStringLiteral("Замена программы \"main.c\"");
    const QString question =
        fbd ? QStringLiteral("Выбранный файл схемы будет скопирован в каталог контроллера и переименован в "
                             "\"scheme.fbd\"...\nЭтот файл будет основной схемой контроллера:\n")
            : QStringLiteral("Выбранный C-файл будет скопирован в каталог контроллера и переименован в "
                             "\"main.c\"...\nЭтот файл будет основной программой контроллера:\n");
    if (!AskYesNo(this, question + chosen + QStringLiteral("\nПродолжить ?"), caption))
        return;
    const QString folder = Folder();
    if (folder.isEmpty())
        return;
    const QString target = folder + mainName;
    bool replace = false;
    const QFileInfo existing(target);
    // A dangling symbolic link makes exists() false but still takes up the name. It is therefore
    // treated as an existing file and goes through the replace question.
    if (existing.exists() || existing.isSymLink()) {
        // The main file itself chosen again: nothing to copy, and a
        // replacement would destroy it.
        if (IsSameFile(path, target)) {
            FillFileList();
            return;
        }
        if (!AskYesNo(this,
                      QStringLiteral("Файл \"") + mainName
                          + QStringLiteral("\" уже имеется в проекте ...\nДействительно заменить его файлом:\n") + path
                          + QStringLiteral(" ?"),
                      caption))
            return;
        replace = true;
    }
    QString why;
    // replace is true only after the user confirmed. The failure reason goes into the message, and
    // the list is refilled whether or not the copy worked.
    if (!CopyFileSafe(path, target, replace, &why))
        ShowMessageError(this, CopyFailureLine(chosen, why), kError);
    FillFileList();
}

void TFormImportType::ButtonImportClick()
{
    TOpenDialogRequest request;
    if (m_type == ptFbd) {
        request.filters = OpenDialogFilters(
            QStringLiteral("Файлы FBD схем(*.fbd,*.png,*.bmp,*.gif,*.ico,*.jpg)|*.fbd;*.png;*.bmp;*.gif;*.ico;*.jpg|"
                           "FBD схемы (*.fbd)|*.fbd|"
                           "Файлы картинок (*.png,*.bmp,*.gif,*.ico,*.jpg)|*.png;*.bmp;*.gif;*.ico;*.jpg|"
                           "Все файлы (*.*)|*.*"));
    } else {
        request.title = QStringLiteral("Импорт файлов в проект");
        request.filters = OpenDialogFilters(
            QStringLiteral("Файлы С-script(*.c,*.h,*.png,*.bmp,*.gif,*.ico,*.jpg)|*.c;*.h;*.png;*.bmp;*.gif;*.ico;*.jpg|"
                           "С-файлы (*.c,*.h)|*.c;*.h|"
                           "Файлы картинок (*.png,*.bmp,*.gif,*.ico,*.jpg)|*.png;*.bmp;*.gif;*.ico;*.jpg|"
                           "Все файлы (*.*)|*.*"));
    }
    // "Все файлы (*.*)" first while every type is welcome.
    request.filterIndex = pmImportAll->isChecked() ? 3 : 0;
    request.multiple = true;
    const QStringList files = ChooseFilesToOpen(this, request);
    if (files.isEmpty())
        return;
    if (!AskYesNo(this,
                  QStringLiteral("Выбранные файлы будут скопированы в каталог контроллера с оригинальными именами "
                                 "...\nПродолжить ?"),
                  QStringLiteral("Импорт файлов в проект для контроллера")))
        return;
    // ImportChosenFiles is inherited. It gets the full list only after the single confirmation
    // above.
    ImportChosenFiles(files);
}

void TFormImportType::ListView1DblClick()
{
    OpenSelectedFile();
}

void TFormImportType::PopupMenu1Popup()
{
    // SelectedRow is negative when nothing is selected, which disables the file-specific items.
    const bool selected = ListView1->SelectedRow() >= 0;
    pmShowFile->setEnabled(selected);
    pmDelFile->setEnabled(selected);
}

void TFormImportType::pmRenameClick()
{
    const QString path = SelectedFilePath();
    if (path.isEmpty())
        return;
    const QString oldName = ListView1->SelectedName();
    QString text = oldName;
    if (!InputText(this, text, QStringLiteral("Введите новое имя файла ...")))
        return;
    // The text is trimmed before any check, so a name of blanks only ends the rename without a
    // message.
    text = TrimControls(text);
    if (text.isEmpty())
        return;
    // The compare ignores case, so turning "Main.c" into "main.c" is treated as no change and
    // nothing is renamed.
    if (text.compare(oldName, Qt::CaseInsensitive) == 0)
        return;
    // One name in the same folder, never over another file.
    const QString folder = Folder();
    // The checks short-circuit, so RenameNoReplace runs only for a single-component name and a
    // known folder. Every failure shows the same message with the old name.
    if (!IsOneComponent(text) || folder.isEmpty() || !RenameNoReplace(path, folder + text)) {
        ShowMessageError(this, QStringLiteral("Не удаётся переименовать файл: ") + oldName, kError);
        return;
    }
    FillFileList();
}

void TFormImportType::pmFillClick()
{
    FillFileList();
}

bool TFormImportType::AcceptsDroppedFile(const QString &path) const
{
    // The mark overrides the type filter, so every dropped file is taken.
    if (pmImportAll->isChecked())
        return true;
    // Only the file name is passed on, so a dot in a folder of the path cannot be mistaken for the
    // extension.
    return IsSourceFileTypeOf(m_type, QFileInfo(path).fileName());
}

void TFormImportType::FormClose()
{
    // The mark is stored only when the params ini is available; otherwise the next dialog falls
    // back to checked.
    if (TFastIni *ini = ParamsIni())
        ini->WriteBool(objectName(), kImportAll, pmImportAll->isChecked());
}
