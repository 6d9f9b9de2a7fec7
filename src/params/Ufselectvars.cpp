/*
 * Shows a modal checklist of the variables a controller's main.map holds, with those already on
 * its watch list marked, and on OK makes the marked ones the controller's new watch list. The
 * constructor builds the list and the bottom panel and keeps only the controller's id. FormCreate
 * then fills the catalogue and the list together, so that line i is catalogue entry i, and
 * measures the line height that LayOutColumns needs. Resizes of the form and of the list's
 * viewport both lay the two columns out again. ExecSelectVars owns the dialog and publishes it in
 * FormSelectVars only while it runs.
 */
#include "params/Ufselectvars.h"

#include "params/Paramproject.h"
#include "params/Ufcscriptvars.h"
#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <memory>

TFormSelectVars *FormSelectVars = nullptr;

namespace {

// Initial client size, and the fixed height of the bottom strip holding OK and Cancel.
constexpr int kClientWidth = 549;
constexpr int kClientHeight = 345;
constexpr int kPanelHeight = 61;

} // namespace

TFormSelectVars::TFormSelectVars(QWidget *owner, TPlc *plc)
    : TDialogForm(owner, QStringLiteral("FormSelectVars"), true)
{
    // CustomizeWindowHint turns the default decorations off, so only the title bar, the system
    // menu and the close button are asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);

    CheckListBoxMapVars = new QListWidget(this);
    CheckListBoxMapVars->setObjectName(QStringLiteral("CheckListBoxMapVars"));
    // Lines run down the first column, then the second; a longer list
    // scrolls sideways.
    CheckListBoxMapVars->setFlow(QListView::TopToBottom);
    // With a top-to-bottom flow, wrapping turns the lines into columns, and Adjust lays them out
    // again whenever the view's size changes.
    CheckListBoxMapVars->setWrapping(true);
    CheckListBoxMapVars->setResizeMode(QListView::Adjust);
    CheckListBoxMapVars->setUniformItemSizes(true);
    CheckListBoxMapVars->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckListBoxMapVars->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter on the viewport, not on the list itself, is what lets eventFilter see the
    // viewport's Resize events and recompute the column width.
    CheckListBoxMapVars->viewport()->installEventFilter(this);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(kPanelHeight);
    // Only the y (16) and the size are fixed here; FormResize sets each button's x.
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    ButtonOk->setGeometry(0, 16, 100, 30);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setGeometry(0, 16, 100, 30);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CheckListBoxMapVars, 1);
    layout->addWidget(PanelBot);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmUnmark = PopupMenu1->addAction(QStringLiteral("Снять выделение со всех "));
    pmUnmark->setObjectName(QStringLiteral("pmUnmark"));
    pmMarkAll = PopupMenu1->addAction(QStringLiteral("Выделить все"));
    pmMarkAll->setObjectName(QStringLiteral("pmMarkAll"));

    connect(ButtonOk, &QPushButton::clicked, this, &TFormSelectVars::ButtonOkClick);
    // Cancel ends the dialog with mrCancel and leaves the watch list untouched.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(pmUnmark, &QAction::triggered, this, &TFormSelectVars::pmUnmarkClick);
    connect(pmMarkAll, &QAction::triggered, this, &TFormSelectVars::pmMarkAllClick);
    connect(CheckListBoxMapVars, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(CheckListBoxMapVars->viewport()->mapToGlobal(pos)); });

    PrepareForm(this);
    // Only the id is kept, 0 when there is no controller; FindPlc then returns null and the list
    // stays empty.
    PlcId = plc ? plc->State()->Id() : 0;
    setWindowTitle(QStringLiteral("Выбор переменных контроллера: ")
                   + (plc ? plc->Name() + QStringLiteral(" [") + plc->Ip() + QStringLiteral("]") : QString()));
    // FormCreate must run before FormResize, because LayOutColumns does nothing until m_itemHeight
    // has been measured.
    FormCreate();
    FormResize();
}

TPlc *TFormSelectVars::FindPlc() const
{
    // The id 0 is never looked up, so "no controller" stays null without a search.
    return PlcId ? CScriptVarsFindPlc(PlcId) : nullptr;
}

void TFormSelectVars::FormCreate()
{
    FillFromMapFile();
    // Line height is the text height of "Yy" in the list's font plus 16 pixels, and the grid cells
    // use it.
    m_itemHeight = QFontMetrics(CheckListBoxMapVars->font()).size(Qt::TextSingleLine, QStringLiteral("Yy")).height()
                   + 16;
    LayOutColumns();
}

void TFormSelectVars::FillFromMapFile()
{
    // Both are cleared first, so every early return below leaves them empty and still in step.
    Catalogue.Clear();
    CheckListBoxMapVars->clear();
    const TPlc *plc = FindPlc();
    if (!plc)
        return;
    const QString folder = plc->GetFolderPath();
    // The file name is appended to the folder text as it stands; no separator is added.
    const QString path = folder + QStringLiteral("main.map");
    // A controller without a folder has no file either.
    if (folder.isEmpty())
        return;
    Catalogue.LoadMapFile(path);
    if (Catalogue.Count() == 0) {
        // LoadMapFile leaves a missing file silent; only a file that holds
        // no variable is worth a word.
        if (QFileInfo(path).isFile())
            ShowMessageOk(this, QStringLiteral("Нет переменных в C-скрипт программе !"), QStringLiteral("Внимание"));
        return;
    }
    // Repaints are held off while every line is added and turned back on after the loop.
    CheckListBoxMapVars->setUpdatesEnabled(false);
    const TCScriptVarList &watch = plc->WatchList();
    for (int i = 0; i < Catalogue.Count(); ++i) {
        const TCScriptVar *var = Catalogue.Get(i);
        auto *line = new QListWidgetItem(var->DisplayText(), CheckListBoxMapVars);
        line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A line starts marked exactly when the watch list has a variable of that name.
        line->setCheckState(watch.FindByName(var->Name) ? Qt::Checked : Qt::Unchecked);
    }
    CheckListBoxMapVars->setUpdatesEnabled(true);
}

bool TFormSelectVars::IsMarked(int line) const
{
    // item() yields null for a line out of range, so IsMarked then answers false and SetMarked
    // does nothing.
    const QListWidgetItem *item = CheckListBoxMapVars->item(line);
    return item && item->checkState() == Qt::Checked;
}

void TFormSelectVars::SetMarked(int line, bool marked)
{
    if (QListWidgetItem *item = CheckListBoxMapVars->item(line))
        item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
}

void TFormSelectVars::ButtonOkClick()
{
    if (TPlc *plc = FindPlc()) {
        TCScriptVarList chosen;
        // Bounded by both counts, so a list shorter than the catalogue is never read past its end.
        for (int i = 0; i < Catalogue.Count() && i < CheckListBoxMapVars->count(); ++i) {
            if (IsMarked(i))
                chosen.AddCopy(*Catalogue.Get(i));
        }
        // Even an unchanged choice is set again: the map thread gets the area
        // once more, and the project counts as changed.
        plc->SetWatchList(chosen);
        SetProjectModified();
    }
    // The dialog ends with OK even when the controller is gone; in that case nothing is written.
    done(mrOk);
}

void TFormSelectVars::pmUnmarkClick()
{
    // Clears every line's check box; the catalogue is not touched.
    for (int i = 0; i < CheckListBoxMapVars->count(); ++i)
        SetMarked(i, false);
}

void TFormSelectVars::pmMarkAllClick()
{
    for (int i = 0; i < CheckListBoxMapVars->count(); ++i)
        SetMarked(i, true);
}

void TFormSelectVars::resizeEvent(QResizeEvent *event)
{
    // The base handles the resize first, so PanelBot already has its new width when the buttons
    // are centred.
    TDialogForm::resizeEvent(event);
    FormResize();
}

bool TFormSelectVars::eventFilter(QObject *watched, QEvent *event)
{
    // The event is always passed on to the base; it is never consumed here.
    if (watched == CheckListBoxMapVars->viewport() && event->type() == QEvent::Resize)
        LayOutColumns();
    return TDialogForm::eventFilter(watched, event);
}

void TFormSelectVars::FormResize()
{
    // The buttons sit 16 pixels either side of the strip's centre. For example, 549 wide gives a
    // half of 274, OK at x = 158 and Cancel at x = 290.
    const int half = PanelBot->width() / 2;
    ButtonOk->move(half - ButtonOk->width() - 16, ButtonOk->y());
    ButtonCancel->move(half + 16, ButtonCancel->y());
    LayOutColumns();
}

void TFormSelectVars::LayOutColumns()
{
    // Zero until FormCreate has measured; skipping avoids a grid of zero height.
    if (m_itemHeight <= 0)
        return;
    // Each column is half the viewport's width, at least 40. A 530-pixel viewport gives 265 per
    // column: two columns fill the view, and lines beyond them wrap into further columns that
    // scroll sideways.
    const int width = std::max(CheckListBoxMapVars->viewport()->width() / 2, 40);
    CheckListBoxMapVars->setGridSize(QSize(width, m_itemHeight));
}

bool ExecSelectVars(QWidget *owner, TPlc *plc)
{
    // The unique_ptr frees the dialog when the function returns; FormSelectVars is reset to null
    // just before that.
    auto dialog = std::make_unique<TFormSelectVars>(owner, plc);
    FormSelectVars = dialog.get();
    const int result = dialog->exec();
    FormSelectVars = nullptr;
    // Any result other than mrOk counts as not accepted.
    return result == mrOk;
}
