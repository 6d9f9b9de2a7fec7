/*
 * Implements the project-name dialog and the projlist helpers it shares with the project chooser.
 * The helpers draw the list pictures, fill the list from ListProjects, and run the
 * confirm-then-act steps for deleting and renaming a project folder. Every edit of the name box
 * calls EditNameChange, which enables "Создать" only for a non-empty cleaned name with no such
 * path under the projects folder. After a successful delete or rename, the list is refilled and
 * that check runs again, since a name may have become free or taken.
 */
#include "shell/Ufnewproj.h"

#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/FileUtil.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

TFormNewProj *FormNewProj = nullptr;

namespace projlist {

namespace {

QPixmap DrawScroll(bool written, bool open)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor paper = written ? QColor(0xe4, 0xe4, 0xe4) : QColor(0xd8, 0xea, 0xfb);
    const QColor edge = written ? QColor(0x80, 0x80, 0x80) : QColor(0x5a, 0x8c, 0xc0);
    // darker(115) scales the paper's brightness by 100/115, which is about 13% darker.
    const QColor roll = paper.darker(115);

    // The sheet, with a roll at its top and bottom.
    p.setPen(QPen(edge, 1));
    p.setBrush(paper);
    // Half-pixel coordinates put the 1-pixel outlines on pixel centres, so antialiasing keeps them
    // sharp.
    p.drawRect(QRectF(6.5, 5.5, 19, 21));
    p.setBrush(roll);
    p.drawRoundedRect(QRectF(4.5, 2.5, 23, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(4.5, 24.5, 23, 5), 2.5, 2.5);
    if (written) {
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        for (int y = 11; y <= 21; y += 3)
            p.drawLine(QPointF(9.5, y + 0.5), QPointF(y == 21 ? 17.5 : 22.5, y + 0.5));
    }
    // The check mark is stroked twice on one path: a dark 5-pixel line, then a 3-pixel coloured
    // line over it, which leaves a dark outline. The mark reaches x 30, past the sheet.
    if (open) {
        const QColor check = written ? QColor(0x10, 0xa0, 0x20) : QColor(0x70, 0xd8, 0x70);
        QPainterPath mark;
        mark.moveTo(13, 18);
        mark.lineTo(18, 24);
        mark.lineTo(30, 9);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x20, 0x60, 0x20), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(mark);
        p.setPen(QPen(check, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(mark);
    }
    return pixmap;
}

} // namespace

QIcon ProjectPicture(bool written, bool open)
{
    return QIcon(DrawScroll(written, open));
}

void Fill(QListWidget *list, bool written)
{
    // Updates are held off while items are added, so the view repaints once.
    list->clear();
    list->setUpdatesEnabled(false);
    QStringList names;
    ListProjects(names);
    const QString current = CurrentProjectName();
    // Both icons are drawn once here and shared by every item.
    const QIcon plain = ProjectPicture(written, false);
    const QIcon open = ProjectPicture(written, true);
    for (const QString &name : names)
        new QListWidgetItem(name == current ? open : plain, name, list);
    list->setUpdatesEnabled(true);
}

void CreateListAndMenu(QWidget *owner, QListWidget *&list, QMenu *&menu, QAction *&deleteAction,
                       QAction *&renameAction)
{
    list = new QListWidget(owner);
    list->setObjectName(QStringLiteral("ListView1"));
    // An icon grid of 110 x 72 cells that reflows on resize. Static keeps items from being
    // dragged, and NoEditTriggers leaves names changeable only through rename.
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(32, 32));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setWordWrap(true);
    list->setGridSize(QSize(110, 72));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A right click emits customContextMenuRequested instead of showing a default menu; the dialog
    // connects that signal to its own popup.
    list->setContextMenuPolicy(Qt::CustomContextMenu);

    menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    deleteAction = menu->addAction(QStringLiteral("Удалить"));
    deleteAction->setObjectName(QStringLiteral("pmDelete"));
    menu->addSeparator()->setObjectName(QStringLiteral("N1"));
    renameAction = menu->addAction(QStringLiteral("Переименовать ..."));
    renameAction->setObjectName(QStringLiteral("pmRename"));
}

QString SelectedName(const QListWidget *list)
{
    const QList<QListWidgetItem *> items = list->selectedItems();
    // With single selection, the first selected item is the only one.
    return items.isEmpty() ? QString() : items.first()->text();
}

bool CanChangeSelected(const QListWidget *list)
{
    const QList<QListWidgetItem *> items = list->selectedItems();
    // This check keeps the open project out of reach of the menu's actions and of the Delete key.
    return !items.isEmpty() && items.first()->text() != CurrentProjectName();
}

bool DeleteProject(QWidget *owner, const QString &name)
{
    // A "no" to either question returns false with nothing removed; the second question shows the
    // full path that would be deleted.
    if (!AskYesNo(owner, QStringLiteral("Действительно удалить проект \"") + name + QStringLiteral("\" ?"),
                  QStringLiteral("Внимание")))
        return false;
    const QString path = GetProjectsDir() + name;
    if (!AskYesNo(owner, QStringLiteral("Будет удалён каталог проекта:\n") + path + QStringLiteral(" ?"),
                  QStringLiteral("Внимание")))
        return false;
    // Refuses anything that is not one folder inside the projects folder;
    // what cannot be removed stays, as the refilled list then shows.
    DeleteFolderTree(GetProjectsDir(), name);
    return true;
}

bool RenameProject(QWidget *owner, const QString &name)
{
    const QString projects = GetProjectsDir();
    const QString oldPath = projects + name;
    // Only an existing folder is renamed; anything else returns false, and the list is not
    // refilled.
    if (!QFileInfo(oldPath).isDir())
        return false;
    QString text = name;
    if (!InputText(owner, text, QStringLiteral("Введите новое имя проекта")))
        return false;
    // The names are compared before trimming. With a project "Alpha", typing "Alpha " passes this
    // test, trims to "Alpha", finds that path taken and reports it.
    if (text == name)
        return false;
    text = TrimControl(text);
    if (text.isEmpty())
        return false;
    const QString newName = SanitizeFileName(text);
    if (newName.isEmpty())
        return false;
    const QString newPath = projects + newName;
    // Any existing path blocks the name, a file as well as a folder.
    if (QFileInfo::exists(newPath)) {
        ShowMessageError(owner, QStringLiteral("Проект с таким именем уже существует !"), QStringLiteral("Ошибка"));
        return false;
    }
    // A refused rename is not reported: the refilled list shows the folders
    // as they are.
    RenameNoReplace(oldPath, newPath);
    return true;
}

} // namespace projlist

TFormNewProj::TFormNewProj(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormNewProj"), true)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Имя нового проекта"));
    resize(736, 436);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    Panel1Caption = new QLabel(QStringLiteral("    Список существующих проектов"), Panel1);
    Panel1Caption->setObjectName(QStringLiteral("Panel1Caption"));
    auto *header = new QHBoxLayout(Panel1);
    header->setContentsMargins(0, 6, 0, 6);
    header->addWidget(Panel1Caption);

    projlist::CreateListAndMenu(this, ListView1, PopupMenu1, pmDelete, pmRename);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    Label1 = new QLabel(QStringLiteral("Введите имя нового проекта"), PanelBot);
    Label1->setObjectName(QStringLiteral("Label1"));
    EditName = new QLineEdit(PanelBot);
    EditName->setObjectName(QStringLiteral("EditName"));
    ButtonCreate = MakeButton(PanelBot, QStringLiteral("ButtonCreate"), QStringLiteral("Создать"));
    // Stays off until EditNameChange finds a free, non-empty name.
    ButtonCreate->setEnabled(false);
    ButtonCreate->setMinimumWidth(121);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setMinimumWidth(121);
    // Enter is the name box's own (it confirms only while "Создать" is
    // enabled); no button takes it as a default button.
    ButtonCreate->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);

    auto *bottom = new QVBoxLayout(PanelBot);
    bottom->setContentsMargins(12, 8, 12, 12);
    bottom->addWidget(Label1);
    auto *row = new QHBoxLayout;
    row->addWidget(EditName, 1);
    row->addSpacing(12);
    row->addWidget(ButtonCreate);
    row->addWidget(ButtonCancel);
    bottom->addLayout(row);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(Panel1);
    form->addWidget(ListView1, 1);
    form->addWidget(PanelBot);

    connect(EditName, &QLineEdit::textChanged, this, &TFormNewProj::EditNameChange);
    connect(ListView1, &QListWidget::itemClicked, this, &TFormNewProj::ListView1Click);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TFormNewProj::ShowPopup);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormNewProj::PopupMenu1Popup);
    connect(pmDelete, &QAction::triggered, this, &TFormNewProj::pmDeleteClick);
    connect(pmRename, &QAction::triggered, this, &TFormNewProj::pmRenameClick);
    // Same rule as Enter in the name box: the dialog ends only while the button is enabled.
    connect(ButtonCreate, &QPushButton::clicked, this, [this] {
        if (ButtonCreate->isEnabled())
            done(mrOk);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // The window sees keys before its focused control.
    EditName->installEventFilter(this);
    ListView1->installEventFilter(this);
    ButtonCreate->installEventFilter(this);
    ButtonCancel->installEventFilter(this);

    PrepareForm(this);
    EditName->setFocus();
}

TFormNewProj::~TFormNewProj() = default;

QString TFormNewProj::GetProjectName() const
{
    // Recomputed from the box at each call, so the check in EditNameChange and any later read of
    // the name go through the same steps.
    return SanitizeFileName(TrimControl(EditName->text()));
}

void TFormNewProj::FillProjectList()
{
    projlist::Fill(ListView1, false);
}

void TFormNewProj::showEvent(QShowEvent *event)
{
    TDialogForm::showEvent(event);  // restores the position
    // The list is filled at each show, so it matches the folders as they are when the dialog
    // appears.
    FillProjectList();
}

void TFormNewProj::EditNameChange()
{
    // Disabled first, so an empty name leaves it off. For example, with a folder "Alpha" present,
    // typing "Alpha" keeps the button disabled.
    ButtonCreate->setEnabled(false);
    const QString name = GetProjectName();
    if (!name.isEmpty())
        ButtonCreate->setEnabled(!QFileInfo::exists(GetProjectsDir() + name));
}

void TFormNewProj::ListView1Click()
{
    // Setting the text fires textChanged, so EditNameChange runs at once for the copied name.
    const QString name = projlist::SelectedName(ListView1);
    if (!name.isEmpty())
        EditName->setText(name);
}

void TFormNewProj::PopupMenu1Popup()
{
    // Worked out as the menu opens, so the enabled state follows the selection of that moment.
    const bool can = projlist::CanChangeSelected(ListView1);
    pmDelete->setEnabled(can);
    pmRename->setEnabled(can);
}

void TFormNewProj::ShowPopup(const QPoint &pos)
{
    // The signal gives viewport coordinates. popup returns at once, and the chosen action arrives
    // through its triggered signal.
    PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos));
}

void TFormNewProj::pmDeleteClick()
{
    // Checked again here, since the Delete key also leads to this method.
    if (!projlist::CanChangeSelected(ListView1))
        return;
    if (projlist::DeleteProject(this, projlist::SelectedName(ListView1))) {
        FillProjectList();
        EditNameChange();
    }
}

void TFormNewProj::pmRenameClick()
{
    // There is no open-project check here. Only the menu action leads to this method, and
    // PopupMenu1Popup disables that action for the open project.
    const QString name = projlist::SelectedName(ListView1);
    if (name.isEmpty())
        return;
    if (projlist::RenameProject(this, name)) {
        FillProjectList();
        EditNameChange();
    }
}

void TFormNewProj::FormKeyDown(int key)
{
    // Even from the Delete key, both questions in DeleteProject must be answered "yes" before
    // anything is removed.
    if (key == Qt::Key_Delete && projlist::CanChangeSelected(ListView1))
        pmDeleteClick();
}

bool TFormNewProj::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // Every key press in the four watched widgets reaches FormKeyDown before anything else.
        const int key = static_cast<QKeyEvent *>(event)->key();
        FormKeyDown(key);
        if (watched == EditName && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (ButtonCreate->isEnabled())
                done(mrOk);
            // Enter in the name box is consumed even while "Создать" is off, so it neither reaches
            // the field nor presses any button.
            return true;
        }
    }
    return TDialogForm::eventFilter(watched, event);
}
