/*
 * Shows the project documents window through the global FormDocuments pointer. ShowFormDocuments
 * creates the window on first use, and the window deletes itself when closed. The pointer is
 * cleared by CloseFormDocuments, FormClose and the destructor; the destructor and FormClose clear
 * it only while it still points at them. The list shows the project's Documents subfolder, created
 * when missing. Chosen files are imported only after a yes/no question.
 */
#include "shell/Ufdocuments.h"

#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Funcpos.h"
#include "shell/Windowshow.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TFormDocuments *FormDocuments = nullptr;

TFormDocuments::TFormDocuments(QWidget *owner)
    : TFolderForm(owner, QStringLiteral("FormDocuments"), {350, 90, 130, 140}, fvsReport)
{
    setModal(false);
    // Deleted on close, so FormDocuments must not outlive the window; the destructor clears it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Документы проекта"));
    resize(956, 517);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    ButtonImport = MakeButton(Panel1, QStringLiteral("ButtonImport"), QStringLiteral("Импорт"));
    ButtonImport->setMinimumWidth(100);
    ButtonImport->setAutoDefault(false);
    Label1 = new QLabel(QStringLiteral("Для добавления файлов используйте кнопку \"Импорт\" или перетащите файлы в "
                                       "это окно ..."),
                        Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(8, 6, 8, 6);
    row->addWidget(ButtonImport);
    row->addSpacing(12);
    row->addWidget(Label1, 1);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(Panel1);
    form->addWidget(ListView1, 1);

    // No popup handler: every command is always enabled.
    PopupMenu1->addAction(pmFolder);
    PopupMenu1->addAction(pmShowFile);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addAction(pmDelFile);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    AddViewItems();

    connect(ButtonImport, &QPushButton::clicked, this, &TFormDocuments::ButtonImportClick);
    connect(ListView1, &TFolderListView::DoubleClicked, this, &TFormDocuments::ListView1DblClick);

    PrepareForm(this);
}

TFormDocuments::~TFormDocuments()
{
    // Compared with this because CloseFormDocuments may have let a newer window take the pointer
    // before this one is deleted.
    if (FormDocuments == this)
        FormDocuments = nullptr;
}

QString TFormDocuments::Folder() const
{
    return GetProjectSubDir(QStringLiteral("Documents"));
}

void TFormDocuments::FillFileList()
{
    ListView1->Clear();
    const QString folder = Folder();
    // One level: without the project's folder there is nothing to list.
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    if (QFileInfo(folder).isDir())
        ListView1->Fill(folder);
}

void TFormDocuments::ButtonImportClick()
{
    TOpenDialogRequest request;
    request.title = QStringLiteral("Импорт файлов документов проекта");
    request.filters = OpenDialogFilters(QStringLiteral("Все файлы (*.*)|*.*"));
    request.multiple = true;
    const QStringList files = ChooseFilesToOpen(this, request);
    // An empty choice means the dialog was cancelled, so no question is asked.
    if (files.isEmpty())
        return;
    if (!AskYesNo(this,
                  QStringLiteral("Выбранные файлы будут скопированы в каталог документов с оригинальными именами "
                                 "...\nПродолжить ?"),
                  QStringLiteral("Импорт файлов в проект для контроллера")))
        return;
    ImportChosenFiles(files);
}

void TFormDocuments::ListView1DblClick()
{
    OpenSelectedFile();
}

void TFormDocuments::FormClose()
{
    if (FormDocuments == this)
        FormDocuments = nullptr;
}

void TFormDocuments::keyPressEvent(QKeyEvent *event)
{
    // An ordinary window: Esc does not close it.
    if (event->key() == Qt::Key_Escape) {
        // Accepted and not passed on, since QDialog's handling would reject and close the window.
        event->accept();
        return;
    }
    TFolderForm::keyPressEvent(event);
}

void ShowFormDocuments(QWidget *owner)
{
    // owner matters only on creation; later calls bring the existing window forward.
    if (!FormDocuments)
        FormDocuments = new TFormDocuments(owner);
    ShowWindowInFront(FormDocuments);
}

void CloseFormDocuments()
{
    if (FormDocuments)
        FormDocuments->close();
    // close() frees it later; from now on it is not the window.
    FormDocuments = nullptr;
}

void RefillFormDocuments()
{
    // Does nothing when the window is not open.
    if (FormDocuments)
        FormDocuments->FillFileList();
}
