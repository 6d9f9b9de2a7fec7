/*
 * Provides the picture picker for the project's Pictures subfolder, along with free helpers for
 * it. TPicturePreview holds one pixmap and draws it scaled and centred. TFormPictures lists the
 * folder through IsListedPictureName, shows a clicked file in the preview and its name in a
 * read-only edit, imports files by the open dialog or by drops, and keeps the list's width in the
 * params ini. A drop passes each path to ImportFiles, collects lines in ImportReport, refills the
 * list once and shows the report. SelectPicture runs the window modally and returns the edit's
 * text on OK.
 */
#include "maps/Ufpictures.h"

#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// This is the subfolder name given to GetProjectSubDir for both the window's folder and
// PictureExistsInProject.
const QString kPictures = QStringLiteral("Pictures");

// What a drop and the button may bring in.
bool IsImportedPictureName(const QString &name)
{
    // The import set differs from the listed set: ".tif" is listed but never imported, while
    // ".jpeg" is in both.
    static const QStringList kTypes = {QStringLiteral(".bmp"), QStringLiteral(".gif"), QStringLiteral(".png"),
                                       QStringLiteral(".jpg"), QStringLiteral(".jpeg")};
    return kTypes.contains(LowerExtension(name));
}

} // namespace

bool IsListedPictureName(const QString &name)
{
    // ".gif" too: the library imports it, so it must be able to show it.
    static const QStringList kTypes = {QStringLiteral(".png"), QStringLiteral(".bmp"), QStringLiteral(".jpg"),
                                       QStringLiteral(".jpeg"), QStringLiteral(".tif"), QStringLiteral(".gif")};
    return kTypes.contains(LowerExtension(name));
}

// --- preview ----------------------------------------------------------------------

TPicturePreview::TPicturePreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Image1"));
}

bool TPicturePreview::Load(const QString &path)
{
    QImageReader reader(path);
    // With auto-transform on, the reader applies the orientation stored in the image's metadata,
    // so photos show upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A failed read leaves a null pixmap and Load returns false. In both cases the previous
    // picture is dropped.
    m_picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    update();
    return !m_picture.isNull();
}

void TPicturePreview::Clear()
{
    m_picture = QPixmap();
    update();
}

void TPicturePreview::paintEvent(QPaintEvent *)
{
    // With no pixmap, nothing is drawn and only the widget's background shows.
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize size = m_picture.size();
    // The picture is scaled to fit while keeping its shape. Example: a 400×200 picture in a
    // 300×300 widget becomes 300×150, placed at (0, 75).
    size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, m_picture);
}

// --- window -------------------------------------------------------------------------

TFormPictures::TFormPictures(QWidget *owner)
    : TFolderForm(owner, QStringLiteral("FormPictures"), {240, 90, 130, 140}, fvsLargeIcons)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Выбор картинки"));
    resize(761, 420);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Label1 = new QLabel(QStringLiteral("Выбранная картинка"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    EditName = new QLineEdit(Panel1);
    EditName->setObjectName(QStringLiteral("EditName"));
    // The edit is read-only, so the name changes only by list clicks, "Нет картинки" or the value
    // SelectPicture presets.
    EditName->setReadOnly(true);
    ButtonNoPict = MakeButton(Panel1, QStringLiteral("ButtonNoPict"), QStringLiteral("Нет картинки"));
    ButtonNoPict->setAutoDefault(false);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(8, 4, 8, 4);
    top->addWidget(Label1);
    top->addWidget(EditName, 1);
    top->addWidget(ButtonNoPict);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    // Image1 is created inside the splitter. ListView1, which comes from the base class, is moved
    // into the splitter by addWidget.
    Image1 = new TPicturePreview(Splitter1);
    Splitter1->addWidget(ListView1);
    Splitter1->addWidget(Image1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The initial sizes add up to the window's width of 761.
    Splitter1->setSizes({527, 761 - 527});

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(70);
    ButtonImport = MakeButton(PanelBot, QStringLiteral("ButtonImport"), QStringLiteral("Импорт"));
    ButtonImport->setToolTip(QStringLiteral("Добавить файлы картинок в проект...\n"
                                            "Выбранные файлы копируются в проект...\n"
                                            "Также можно перетаскивать картинки в это окно..."));
    ButtonSelect = MakeButton(PanelBot, QStringLiteral("ButtonSelect"), QStringLiteral("Выбрать"));
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    for (QPushButton *button : {ButtonImport, ButtonSelect, ButtonCancel}) {
        button->setMinimumWidth(110);
        button->setAutoDefault(false);
    }
    auto *bottom = new QHBoxLayout(PanelBot);
    bottom->setContentsMargins(12, 8, 12, 8);
    bottom->addWidget(ButtonImport);
    bottom->addStretch();
    bottom->addWidget(ButtonSelect);
    bottom->addSpacing(16);
    bottom->addWidget(ButtonCancel);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(Panel1);
    form->addWidget(Splitter1, 1);
    form->addWidget(PanelBot);

    pmFill = new QAction(QStringLiteral("Обновить"), PopupMenu1);
    pmFill->setObjectName(QStringLiteral("pmFill"));
    PopupMenu1->addAction(pmFolder);
    PopupMenu1->addAction(pmShowFile);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(pmDelFile);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(pmFill);
    PopupMenu1->addSeparator();
    AddViewItems();

    connect(pmFill, &QAction::triggered, this, &TFormPictures::pmFillClick);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormPictures::PopupMenu1Popup);
    connect(ListView1, &TFolderListView::Clicked, this, &TFormPictures::ListView1Click);
    connect(ListView1, &TFolderListView::DoubleClicked, this, &TFormPictures::ListView1DblClick);
    connect(ButtonImport, &QPushButton::clicked, this, &TFormPictures::ButtonImportClick);
    connect(ButtonNoPict, &QPushButton::clicked, this, &TFormPictures::ButtonNoPictClick);
    connect(ButtonSelect, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    PrepareForm(this);
}

TFormPictures::~TFormPictures() = default;

QString TFormPictures::Folder() const
{
    return GetProjectSubDir(kPictures);
}

void TFormPictures::FillList()
{
    ListView1->Clear();
    const QString folder = Folder();
    // A missing Pictures folder is made here, one level deep, before it is listed.
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    ListView1->Fill(folder, &IsListedPictureName);
}

bool TFormPictures::ImportFiles(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // A file of another type returns false, so it is not counted toward a refill.
    if (!IsImportedPictureName(name))
        return false;
    const QString target = Folder() + name;
    const QFileInfo existing(target);
    // An existing name is never overwritten by a drop. It returns true, counted as handled, so the
    // list is still refilled. AddOnce is keyed by name, so one drop gives one line per name.
    if (existing.exists() || existing.isSymLink()) {
        ImportReport.AddOnce(name, QStringLiteral("КАРТИНКА УЖЕ имеется в проекте: ") + name, false);
        return true;
    }
    QString why;
    if (!CopyFileSafe(path, target, false, &why)) {
        ImportReport.AddOnce(name, CopyFailureLine(name, why), true);
        return false;
    }
    ImportReport.Add(QStringLiteral("Импортирована картинка: ") + name);
    return true;
}

void TFormPictures::FilesDropped(const QStringList &paths)
{
    // The report is cleared for each drop, so it only covers this drop's files.
    ImportReport.Clear();
    int count = 0;
    for (const QString &path : paths) {
        if (ImportFiles(path))
            ++count;
    }
    // The list is refilled only when at least one path was copied or already present.
    if (count > 0)
        FillList();
    ShowDropReport(ImportReport);
}

void TFormPictures::ListView1Click()
{
    // A click with no selection leaves the edit and the preview as they were.
    const QString name = ListView1->SelectedName();
    if (name.isEmpty())
        return;
    EditName->setText(name);
    // A file that is no picture leaves the preview empty, without a word.
    Image1->Load(Folder() + name);
}

void TFormPictures::ListView1DblClick()
{
    if (!ButtonSelect->isEnabled())
        return;
    // The click before it has put the name in; taken again, whatever the
    // order of the view's signals.
    const QString name = ListView1->SelectedName();
    if (!name.isEmpty())
        EditName->setText(name);
    done(mrOk);
}

void TFormPictures::ButtonImportClick()
{
    TOpenDialogRequest request;
    request.filters = OpenDialogFilters(
        QStringLiteral("All (*.gif;*.jpg;*.jpeg;*.png;*.bmp)|*.gif;*.jpg;*.jpeg;*.png;*.bmp|GIF Image (*.gif)|*.gif|"
                       "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
                       "Portable Network Graphics (*.png)|*.png|Bitmaps (*.bmp)|*.bmp"));
    const QStringList files = ChooseFilesToOpen(this, request);
    if (files.isEmpty())
        return;
    const QString path = files.first();
    const QString name = QFileInfo(path).fileName();
    const QString target = Folder() + name;
    bool replace = false;
    // PictureExistsInProject checks the same folder + file name as target, so "exists" here means
    // target is taken.
    if (PictureExistsInProject(path)) {
        // The library's own file chosen again: nothing to copy, and a
        // replacement would destroy it.
        if (IsSameFile(path, target)) {
            FillList();
            return;
        }
        if (!AskYesNo(this, QStringLiteral("Картинка уже существует в проекте ...\nЗаменить файл на выбранный?"),
                      QStringLiteral("Выбор картинки ...")))
            return;
        replace = true;
    }
    QString why;
    // The copy replaces the file only after the user confirmed. The list is refilled whether or
    // not the copy worked.
    if (!CopyFileSafe(path, target, replace, &why))
        ShowMessageError(this, CopyFailureLine(name, why), QStringLiteral("Ошибка"));
    FillList();
}

void TFormPictures::ButtonNoPictClick()
{
    // An empty name stands for "no picture", and SelectPicture hands it back when Select is
    // pressed.
    EditName->clear();
}

void TFormPictures::PopupMenu1Popup()
{
    const bool selected = ListView1->SelectedRow() >= 0;
    pmShowFile->setEnabled(selected);
    pmDelFile->setEnabled(selected);
    pmFolder->setEnabled(true);
    pmFill->setEnabled(true);
}

void TFormPictures::pmFillClick()
{
    FillList();
}

void TFormPictures::FormShow()
{
    Filling = true;
    const TFastIni *ini = ParamsIni();
    const int width = ListView1->width();
    const int stored = ini ? ini->ReadInteger(objectName(), QStringLiteral("LViewWidth"), width) : width;
    const QList<int> sizes = Splitter1->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // The first pane gets the stored width, capped so the second keeps at least 1 pixel. Example:
    // a total of 700 with 600 stored gives {600, 100}, and 800 stored gives {699, 1}.
    if (stored > 0 && total > 0)
        Splitter1->setSizes({std::min(stored, total - 1), std::max(1, total - stored)});
    // The base FormShow runs after the splitter is set.
    TFolderForm::FormShow();
}

void TFormPictures::FormClose()
{
    // The list's current width is stored only when the params ini is available, and FormShow reads
    // it back.
    if (TFastIni *ini = ParamsIni())
        ini->WriteInteger(objectName(), QStringLiteral("LViewWidth"), ListView1->width());
}

bool SelectPicture(QWidget *owner, QString &name)
{
    // Held by a guard: an owner that goes while the window is up takes the
    // window with it.
    QPointer<TFormPictures> form = new TFormPictures(owner);
    form->EditName->setText(name);
    const int result = form->exec();
    // The guard reads null when the window was destroyed with its owner during exec, and then
    // nothing is returned.
    if (!form)
        return false;
    // The text is read before the window is deleted.
    const QString chosen = form->EditName->text();
    delete form.data();
    if (result != mrOk)
        return false;
    // name is changed only on OK; on cancel or a lost window it keeps the caller's value.
    name = chosen;
    return true;
}

bool PictureExistsInProject(const QString &nameOrPath)
{
    // Only the file name is kept, so a full path and a bare name both check the Pictures folder.
    // An input that yields no name returns false.
    const QString name = QFileInfo(nameOrPath).fileName();
    if (name.isEmpty())
        return false;
    return QFileInfo::exists(GetProjectSubDir(kPictures) + name);
}
