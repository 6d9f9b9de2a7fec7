/*
 * Serves as both the new-map dialog and the rename dialog, built in code: a caption, the list of
 * existing maps from MapsList, and a grid with the name and folder edits and two buttons. Showing
 * the dialog restores its place and fills the list, and done saves the place. Typing a name
 * rewrites the folder edit through SanitizeFileName. Every edit change runs CheckCreateEnabled
 * against MapsList. A list click copies a map's name and folder with Filling set, and the event
 * filter takes Enter in both edits.
 */
#include "maps/Ufnewmap.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "maps/Mapslist.h"
#include "shell/Dirs.h"
#include "shell/Funcpos.h"

namespace {

// The list's picture: a folded sheet with a route drawn on it.
QIcon MapIcon()
{
    // The icon is painted at run time, so no image resource is needed; the same icon is used for
    // every row.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x50, 0x60, 0x70), 1));
    // The eight points zigzag along the top and bottom edges to draw the folds, and the two
    // vertical lines at x 11 and 21 mark the creases.
    const QPointF sheet[] = {{3, 6}, {11, 3}, {21, 6}, {29, 3}, {29, 26}, {21, 29}, {11, 26}, {3, 29}};
    p.setBrush(QColor(0xE8, 0xF0, 0xD8));
    p.drawPolygon(sheet, 8);
    p.drawLine(QPointF(11, 3), QPointF(11, 26));
    p.drawLine(QPointF(21, 6), QPointF(21, 29));
    p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 2));
    p.drawLine(QPointF(6, 22), QPointF(14, 12));
    p.drawLine(QPointF(14, 12), QPointF(24, 18));
    p.setBrush(QColor(0xC0, 0x30, 0x30));
    p.drawEllipse(QPointF(24, 18), 2, 2);
    return QIcon(pixmap);
}

} // namespace

TFormNewMap::TFormNewMap(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FormNewMap"));
    setWindowTitle(QStringLiteral("Новая карта"));
    resize(634, 439);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QLabel(QStringLiteral("    Список существующих карт"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Panel1->setMinimumHeight(28);
    layout->addWidget(Panel1);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The two columns are the map name and its folder, with no header.
    ListView1->setColumnCount(2);
    ListView1->setHeaderHidden(true);
    ListView1->setRootIsDecorated(false);
    ListView1->setIconSize(QSize(32, 32));
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(ListView1, 1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(114);
    layout->addWidget(PanelBot);

    auto *grid = new QGridLayout(PanelBot);
    LabelMapName = new QLabel(QStringLiteral("Имя новой карты"), PanelBot);
    LabelMapName->setObjectName(QStringLiteral("LabelMapName"));
    EditName = new QLineEdit(PanelBot);
    EditName->setObjectName(QStringLiteral("EditName"));
    LabelMapDir = new QLabel(QStringLiteral("Название каталога новой карты"), PanelBot);
    LabelMapDir->setObjectName(QStringLiteral("LabelMapDir"));
    EditDir = new QLineEdit(PanelBot);
    EditDir->setObjectName(QStringLiteral("EditDir"));
    ButtonCreate = new QPushButton(QStringLiteral("Создать"), PanelBot);
    ButtonCreate->setObjectName(QStringLiteral("ButtonCreate"));
    // The button starts disabled, and only CheckCreateEnabled enables it.
    ButtonCreate->setEnabled(false);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelBot);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    // Enter is the edits' own (EditNameKeyDown): no button takes it.
    for (QPushButton *button : {ButtonCreate, ButtonCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Column 0 holds the labels and edits, and column 1 holds a button on each edit row. Only
    // column 0 stretches.
    grid->addWidget(LabelMapName, 0, 0);
    grid->addWidget(EditName, 1, 0);
    grid->addWidget(ButtonCreate, 1, 1);
    grid->addWidget(LabelMapDir, 2, 0);
    grid->addWidget(EditDir, 3, 0);
    grid->addWidget(ButtonCancel, 3, 1);
    grid->setColumnStretch(0, 1);

    connect(ListView1, &QTreeWidget::itemClicked, this, &TFormNewMap::ListView1Click);
    connect(EditName, &QLineEdit::textChanged, this, &TFormNewMap::EditNameChange);
    connect(EditDir, &QLineEdit::textChanged, this, &TFormNewMap::EditDirChange);
    // Both accept and reject go through the overridden done, so the window's place is saved either
    // way.
    connect(ButtonCreate, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The filter on both edits routes key presses to EditNameKeyDown.
    EditName->installEventFilter(this);
    EditDir->installEventFilter(this);

    PrepareForm(this);
}

void TFormNewMap::SetRenameMode(const TMapItem *map)
{
    // A null map leaves the dialog in its new-map form.
    if (!map)
        return;
    setWindowTitle(QStringLiteral("Переименование карты: \"") + map->Name() + QLatin1Char('"'));
    // The name runs EditNameChange (the folder follows it), then the map's
    // own folder is put back.
    EditName->setText(map->Name());
    // Filling is not set here, so CheckCreateEnabled runs. The map's own name and folder are
    // already in MapsList, so "Переименовать" stays disabled until both are changed to unused
    // values.
    EditDir->setText(map->Folder());
    LabelMapName->setText(QStringLiteral("Новое имя карты"));
    LabelMapDir->setText(QStringLiteral("Новое название каталога карты"));
    ButtonCreate->setText(QStringLiteral("Переименовать"));
}

QString TFormNewMap::GetMapName() const
{
    return EditName->text().trimmed();
}

QString TFormNewMap::GetMapFolder() const
{
    return SanitizeFileName(EditDir->text().trimmed());
}

void TFormNewMap::FormShow()
{
    RestoreFormPosition(this);
    ListView1->clear();
    const QIcon icon = MapIcon();
    // Each row keeps its MapsList index in UserRole, and a click maps back through that index, not
    // through the row's position.
    for (int i = 0; i < MapsList.Count(); ++i) {
        const TMapItem *map = MapsList.Get(i);
        auto *item = new QTreeWidgetItem(ListView1, QStringList{map->Name(), map->Folder()});
        item->setIcon(0, icon);
        item->setData(0, Qt::UserRole, i);
    }
}

void TFormNewMap::FormClose()
{
    SaveFormPosition(this);
}

void TFormNewMap::ListView1Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    // A click that leaves no selected current item does nothing.
    if (!item || !item->isSelected())
        return;
    // Get may return null for an index that no longer exists, so that case is skipped.
    const TMapItem *map = MapsList.Get(item->data(0, Qt::UserRole).toInt());
    if (!map)
        return;
    // Filling stops EditNameChange from overwriting the folder with a value derived from the name.
    // EditDirChange still runs, and since a listed map's name is in use, "Создать" ends up
    // disabled.
    Filling = true;
    EditName->setText(map->Name());
    EditDir->setText(map->Folder());
    Filling = false;
}

void TFormNewMap::EditNameChange()
{
    if (Filling)
        return;
    // The folder name follows the name while it is typed; the user may still
    // change it afterwards.
    EditDir->setText(SanitizeFileName(EditName->text().trimmed()));
    CheckCreateEnabled();
}

void TFormNewMap::EditDirChange()
{
    CheckCreateEnabled();
}

bool TFormNewMap::EditNameKeyDown(int key)
{
    // Both the main Return key and the keypad Enter are accepted.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (ButtonCreate->isEnabled())
        accept();
    // Enter is swallowed even while the button is disabled, so it never reaches the edit or the
    // dialog.
    return true;
}

void TFormNewMap::CheckCreateEnabled()
{
    // The button is disabled first, so each early return below leaves it off.
    ButtonCreate->setEnabled(false);
    const QString name = GetMapName();
    // IndexOfName returns -1 for an unused name; any other result blocks creation. An empty name
    // is refused before the lookup.
    if (name.isEmpty() || MapsList.IndexOfName(name) != -1)
        return;
    const QString folder = GetMapFolder();
    if (folder.isEmpty() || MapsList.IndexOfFolder(folder) != -1)
        return;
    ButtonCreate->setEnabled(true);
}

void TFormNewMap::done(int result)
{
    // The place is saved before the base class hides the window and ends the loop.
    FormClose();
    QDialog::done(result);
}

void TFormNewMap::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FormShow runs after the base show handling, so the restored place and the list apply to a
    // window that is already shown.
    FormShow();
}

bool TFormNewMap::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == EditName || watched == EditDir) && event->type() == QEvent::KeyPress) {
        // Only an Enter that EditNameKeyDown handled is consumed; every other key goes on to the
        // base filter.
        if (EditNameKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
