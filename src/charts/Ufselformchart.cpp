/*
 * Builds the chart window chooser and the caption prompt for a new chart window, both working from
 * the global FormChartList. The list shows the windows' captions under a new-window row at 0, so
 * row k >= 1 stands for window k - 1. The context menu's rename changes that window's title and
 * its list row at once, whichever button later closes the dialog. SelectChartWindow exposes the
 * dialog through FormSelChart only while exec runs.
 */
#include "charts/Ufselformchart.h"

#include "charts/Formchartlist.h"
#include "charts/Ufchart.h"
#include "shell/Dialogs.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TFormSelChart *FormSelChart = nullptr;

namespace {
const QString kNewWindowRow = QStringLiteral("СОЗДАТЬ НОВОЕ ОКНО ГРАФИКОВ");
const QString kWindowCaptionPrompt = QStringLiteral("Введите название окна графиков");

// Both choosers place their buttons either side of the bottom panel's middle.
void PlaceButtons(QWidget *panel, QPushButton *ok, QPushButton *cancel)
{
    const int h = panel->contentsRect().width() / 2;
    const int top = (panel->height() - ok->height()) / 2;
    ok->move(h - ok->width() - 16, top);
    cancel->move(h + 16, top);
}
} // namespace

TFormSelChart::TFormSelChart(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormSelChart"), true)
{
    setWindowTitle(QStringLiteral("Выбор окна графиков"));
    setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    resize(503, 293);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // The custom policy makes the list emit customContextMenuRequested, which is connected below.
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(61);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonOk->setDefault(true);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(PanelBot);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmRename = PopupMenu1->addAction(QStringLiteral("Изменить название окна ..."));
    pmRename->setObjectName(QStringLiteral("pmRename"));

    // FormCreate: the windows, then the new-window row on top, selected.
    QStringList captions;
    // Without a window list, only the new-window row is shown.
    if (FormChartList)
        FormChartList->FillStrings(captions);
    ListBox1->addItems(captions);
    ListBox1->insertItem(0, kNewWindowRow);
    ListBox1->setCurrentRow(0);

    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    connect(ListBox1, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        // Rename's enabled state is set before the menu opens. pos comes in viewport coordinates,
        // hence mapToGlobal on the viewport.
        PopupMenu1Popup();
        PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(pos));
    });
    connect(pmRename, &QAction::triggered, this, &TFormSelChart::pmRenameClick);
}

void TFormSelChart::resizeEvent(QResizeEvent *event)
{
    TDialogForm::resizeEvent(event);
    FormResize();
}

void TFormSelChart::FormResize()
{
    PlaceButtons(PanelBot, ButtonOk, ButtonCancel);
}

void TFormSelChart::ListBox1DblClick()
{
    // A double click confirms only when there is a current row and its item is selected.
    if (ListBox1->currentRow() >= 0 && ListBox1->currentItem() && ListBox1->currentItem()->isSelected())
        done(mrOk);
}

void TFormSelChart::PopupMenu1Popup()
{
    // Row 0, the new-window row, cannot be renamed; any current row above 0 has a current item.
    pmRename->setEnabled(ListBox1->currentRow() > 0 && ListBox1->currentItem()->isSelected());
}

void TFormSelChart::pmRenameClick()
{
    const int k = ListBox1->currentRow();
    // Row k is window k - 1 because of the new-window row above the windows.
    TFormChart *window = k > 0 && FormChartList ? FormChartList->Get(k - 1) : nullptr;
    if (!window)
        return;
    QString text = window->windowTitle();
    // The window's current title is the proposed text. Cancelling leaves both the title and the
    // row unchanged.
    if (!InputText(window, text, kWindowCaptionPrompt))
        return;
    window->setWindowTitle(text);
    if (QListWidgetItem *item = ListBox1->item(k))
        item->setText(text);
}

int SelectChartWindow(QWidget *owner)
{
    // With no list or no windows, nothing is shown and 0 is returned, as for the new-window row.
    if (!FormChartList || FormChartList->Count() == 0)
        return 0;
    TFormSelChart dialog(owner);
    FormSelChart = &dialog;
    const int result = dialog.exec();
    const int row = dialog.ListBox1->currentRow();
    FormSelChart = nullptr;
    return result == mrOk ? row : -1;
}

QString AskChartWindowCaption(QWidget *owner)
{
    // The list's NewCaption is proposed, or a fixed first caption when there is no list;
    // cancelling returns an empty string.
    QString text = FormChartList ? FormChartList->NewCaption() : QStringLiteral("Окно графиков 1");
    if (!InputText(owner, text, kWindowCaptionPrompt))
        return QString();
    return text;
}
