/*
 * Shows the project list and ends with mrOk only while a list item is selected, otherwise with
 * mrCancel. The list, its context menu and the project operations come from projlist; this form
 * wires them to buttons, keys and the mouse. The list is refilled on every show and after each
 * successful delete or rename. Keys are caught by eventFilter on the list and both buttons, and by
 * keyPressEvent on the form. All of them pass through FormKeyDown, so Enter and Delete act the
 * same wherever the focus is.
 */
#include "shell/Ufselproj.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"
#include "shell/Ufnewproj.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

TFormSelProj *FormSelProj = nullptr;

TFormSelProj::TFormSelProj(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormSelProj"), true)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Выбор проекта"));
    resize(614, 375);

    projlist::CreateListAndMenu(this, ListView1, PopupMenu1, pmDelete, pmRename);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    // Stays disabled until a click on an item enables it; FormKeyDown checks this flag, so Enter
    // does nothing before that.
    ButtonOk->setEnabled(false);
    ButtonOk->setMinimumWidth(121);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setMinimumWidth(121);
    // Neither is the default button: Enter belongs to FormKeyDown.
    ButtonOk->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);
    auto *row = new QHBoxLayout(PanelBot);
    row->setContentsMargins(12, 10, 12, 12);
    row->addStretch();
    row->addWidget(ButtonOk);
    row->addSpacing(24);
    row->addWidget(ButtonCancel);
    row->addStretch();

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(ListView1, 1);
    form->addWidget(PanelBot);

    connect(ListView1, &QListWidget::itemClicked, this, &TFormSelProj::ListView1Click);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TFormSelProj::ShowPopup);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormSelProj::PopupMenu1Popup);
    connect(pmDelete, &QAction::triggered, this, &TFormSelProj::pmDeleteClick);
    connect(pmRename, &QAction::triggered, this, &TFormSelProj::pmRenameClick);
    // OK takes the double-click path, which picks mrOk or mrCancel from the selection.
    connect(ButtonOk, &QPushButton::clicked, this, &TFormSelProj::ListView1DblClick);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // The window sees keys before its focused control; double-clicks are
    // taken from the list's viewport so that one on empty space counts too.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    ButtonOk->installEventFilter(this);
    ButtonCancel->installEventFilter(this);

    PrepareForm(this);
}

TFormSelProj::~TFormSelProj() = default;

QString TFormSelProj::GetSelectedProjectName() const
{
    return projlist::SelectedName(ListView1);
}

void TFormSelProj::FillProjectList()
{
    projlist::Fill(ListView1, true);
}

void TFormSelProj::showEvent(QShowEvent *event)
{
    TDialogForm::showEvent(event);  // restores position and size
    // Runs after the base class has restored the geometry, so the list shows the projects folder
    // as it is at each opening.
    FillProjectList();
    // Only the stored size counts: the chooser always opens centred on its
    // owner.
    if (QWidget *owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // Uses the restored size around the owner's centre: a 614 x 375 window over an owner frame
        // centred at (800, 450) moves to (493, 263).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TFormSelProj::ListView1Click()
{
    // itemClicked fires only for clicks on an item; this method enables the button but never
    // disables it.
    if (!ListView1->selectedItems().isEmpty())
        ButtonOk->setEnabled(true);
}

void TFormSelProj::ListView1DblClick()
{
    done(ListView1->selectedItems().isEmpty() ? mrCancel : mrOk);
}

void TFormSelProj::PopupMenu1Popup()
{
    // Delete and rename share one condition, checked each time the menu opens so it matches the
    // current selection.
    const bool can = projlist::CanChangeSelected(ListView1);
    pmDelete->setEnabled(can);
    pmRename->setEnabled(can);
}

void TFormSelProj::ShowPopup(const QPoint &pos)
{
    PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos));
}

void TFormSelProj::pmDeleteClick()
{
    if (!projlist::CanChangeSelected(ListView1))
        return;
    if (projlist::DeleteProject(this, GetSelectedProjectName()))
        FillProjectList();
}

void TFormSelProj::pmRenameClick()
{
    const QString name = GetSelectedProjectName();
    if (name.isEmpty())
        return;
    if (projlist::RenameProject(this, name))
        FillProjectList();
}

bool TFormSelProj::FormKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter is taken even while OK is disabled, so it never reaches a focused button or the
        // base dialog's own handling.
        if (ButtonOk->isEnabled())
            ListView1DblClick();
        return true;
    }
    if (key == Qt::Key_Delete) {
        if (projlist::CanChangeSelected(ListView1))
            pmDeleteClick();
        return true;
    }
    return false;
}

void TFormSelProj::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the chooser; only "Отмена", the close box or a
    // double-click on empty space do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (FormKeyDown(event->key()))
        return;
    TDialogForm::keyPressEvent(event);
}

bool TFormSelProj::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != ListView1->viewport()) {
        // A handled Enter or Delete is swallowed before the list or a button acts on it; other
        // keys continue as usual.
        if (FormKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == ListView1->viewport()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is in viewport coordinates, which is why this filter sits on the viewport
        // and not on the list.
        QListWidgetItem *item = ListView1->itemAt(mouse->position().toPoint());
        if (item) {
            // Selecting explicitly makes the clicked item the one ListView1DblClick sees, even if
            // the press had not selected it yet; on empty space the selection is cleared, so the
            // dialog ends with mrCancel.
            ListView1->setCurrentItem(item);
            item->setSelected(true);
        } else {
            ListView1->clearSelection();
        }
        ListView1DblClick();
        // Swallowed so the list's own double-click handling does not run after the dialog has
        // ended.
        return true;
    }
    return TDialogForm::eventFilter(watched, event);
}
