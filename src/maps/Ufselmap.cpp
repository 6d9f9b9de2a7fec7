/*
 * Shows the names MapsList fills, one per line, and reports the chosen line's row as the map's
 * index. The constructor lays out the list, a hidden check box and the OK and Cancel buttons. Each
 * show refills the list and restores the window's place, and every close passes through done,
 * which saves it. OK is enabled only while a line is selected, and a double click on the list's
 * viewport accepts when one is. SelectMap points FormSelMap at the dialog only while exec runs.
 */
#include "maps/Ufselmap.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "maps/Mapslist.h"
#include "shell/Funcpos.h"

// Set by SelectMap for the length of its exec and reset to null afterwards.
TFormSelMap *FormSelMap = nullptr;

TFormSelMap::TFormSelMap(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FormSelMap"));
    setWindowTitle(QStringLiteral("Выбор карты"));
    resize(526, 304);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Stretch 1: the list takes all the height the bottom panel leaves.
    layout->addWidget(ListBox1, 1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    layout->addWidget(PanelBot);
    // Laid out, not placed: the check box's text must never be cut off,
    // whatever font the settings give the form.
    auto *bottom = new QVBoxLayout(PanelBot);
    bottom->setContentsMargins(8, 4, 8, 8);
    bottom->setSpacing(6);

    CheckBoxDeleteDir = new QCheckBox(QStringLiteral("Удалить каталог карты"), PanelBot);
    CheckBoxDeleteDir->setObjectName(QStringLiteral("CheckBoxDeleteDir"));
    CheckBoxDeleteDir->hide();
    bottom->addWidget(CheckBoxDeleteDir);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOk = new QPushButton(QStringLiteral("OK"), PanelBot);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setMinimumSize(90, 28);
    ButtonOk->setDefault(true);
    // Disabled until ListBox1Click, first run from FormShow, sees a selection.
    ButtonOk->setEnabled(false);
    buttons->addWidget(ButtonOk);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelBot);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setMinimumSize(90, 28);
    buttons->addWidget(ButtonCancel);
    buttons->addStretch(1);
    bottom->addLayout(buttons);

    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TFormSelMap::ListBox1Click);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Mouse events of an item view arrive at its viewport, so the double-click filter is installed
    // there.
    ListBox1->viewport()->installEventFilter(this);

    PrepareForm(this);
}

int TFormSelMap::GetSelectedIndex() const
{
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    if (selected.isEmpty())
        return -1;
    return ListBox1->row(selected.first());
}

void TFormSelMap::FormShow()
{
    QStringList names;
    MapsList.FillNames(names);
    // Cleared first so a repeated show does not list the maps twice; the clear also drops the
    // selection, so the OK state is recomputed next.
    ListBox1->clear();
    ListBox1->addItems(names);
    ListBox1Click();
    RestoreFormPosition(this);
}

void TFormSelMap::FormClose()
{
    SaveFormPosition(this);
}

void TFormSelMap::ListBox1Click()
{
    ButtonOk->setEnabled(GetSelectedIndex() >= 0);
}

void TFormSelMap::ListBox1DblClick()
{
    if (GetSelectedIndex() >= 0)
        accept();
}

// OK, Cancel, Escape and the title bar's close button all end here, so the place is saved on every
// close.
void TFormSelMap::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFormSelMap::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormSelMap::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormSelMap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The press that began the double click has already selected the
        // line under the pointer, when there is one.
        ListBox1DblClick();
        // False lets the viewport still handle the double click after the accept.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

int SelectMap(QWidget *owner)
{
    auto dialog = std::make_unique<TFormSelMap>(owner);
    FormSelMap = dialog.get();
    dialog->setWindowTitle(QStringLiteral("Выберите карту ..."));
    dialog->CheckBoxDeleteDir->hide();
    const int result = dialog->exec();
    // Read before the dialog is destroyed; any result but Accepted gives -1 even with a line
    // selected.
    const int index = result == QDialog::Accepted ? dialog->GetSelectedIndex() : -1;
    FormSelMap = nullptr;
    return index;
}
