/*
 * Shows the PC's network-adapter report as a list, one report line per item. A delegate draws the
 * values of neighbouring labelled lines in one shared column, and a pop-up menu copies all lines.
 * The window has no parent and is deleted when closed or when its owner is destroyed; the guarded
 * pointer FormNetInterfaces is empty then. Each show the program asks for restores the position
 * and rebuilds the list from LocalAdapters, and each close saves the position.
 * ShowFormNetInterfaces makes the single window or raises the open one.
 */
#include "search/Ufnetinterfaces.h"

#include "plc/Localaddr.h"
#include "search/Netreport.h"
#include "shell/Funcpos.h"
#include "shell/SettingsUi.h"
#include "shell/Ufdialog.h"
#include "shell/Windowshow.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QCloseEvent>
#include <QListWidget>
#include <QMenu>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

// A QPointer: it turns null by itself when the window is deleted, whether after closing or
// together with its owner.
QPointer<TFormNetInterfaces> FormNetInterfaces;

namespace {

constexpr int kClientWidth = 728;
constexpr int kClientHeight = 469;
constexpr int kItemHeight = 21;

// Every line is one item of 21 pixels; the "DHCP включён: Yes" line carries
// its line feed inside and is drawn on two. The labels' blanks were measured
// for a font this system may not have: the values of neighbouring labelled
// lines are drawn in one column instead, a little right of the widest label.
class TLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The height comes from the line feeds in the text: one line gives 21 pixels, the two-line
        // DHCP item 42. The width stays the style's.
        size.setHeight(kItemHeight * int(text.count(QLatin1Char('\n')) + 1));
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QString label, value;
        // Lines that SplitAlignedReportLine does not split into label and value are drawn by the
        // style unchanged.
        if (!SplitAlignedReportLine(index.data(Qt::DisplayRole).toString(), label, value)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // The style draws background, selection and focus with an empty text, so the text is drawn
        // only once, below, in two parts.
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        // The style draws item text this far inside the text rectangle.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // The text rectangle less the style's margin, so the label starts where the style would
        // put plain text.
        const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
        const QFontMetrics metrics(opt.font);
        // Worked: labels 80 and 120 pixels wide in this run and a 5-pixel blank put every value of
        // the run 130 pixels right of the text's left edge.
        const int column = ValueColumn(index, metrics);
        painter->save();
        painter->setFont(opt.font);
        // The pen follows the selection state, as the style would colour the text.
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, label);
        painter->drawText(rect.adjusted(column, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
        painter->restore();
    }

private:
    // The value column of the run of labelled lines that index belongs to.
    static int ValueColumn(const QModelIndex &index, const QFontMetrics &metrics)
    {
        int widest = 0;
        QString label, value;
        const QAbstractItemModel *model = index.model();
        // Walks up from this row, then down, each walk ending at the first line that does not
        // split or at the list's end. This row is measured on both walks, which does not change
        // the maximum.
        for (int step : {-1, 1}) {
            for (int row = index.row(); row >= 0 && row < model->rowCount(index.parent()); row += step) {
                const QString text = model->index(row, index.column(), index.parent()).data(Qt::DisplayRole).toString();
                if (!SplitAlignedReportLine(text, label, value))
                    break;
                widest = std::max(widest, metrics.horizontalAdvance(label));
            }
        }
        return widest + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
    }
};

} // namespace

TFormNetInterfaces::TFormNetInterfaces(QWidget *owner)
    : QWidget(nullptr, Qt::Window)
{
    // No parent, so the window has a task-bar button of its own; it goes with
    // its owner all the same.
    setObjectName(QStringLiteral("FormNetInterfaces"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setWindowTitle(QStringLiteral("Сетевые интерфейсы"));
    PrepareForm(this);
    // The default size; RestoreFormPosition at each show may replace it.
    resize(kClientWidth, kClientHeight);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // A 17-pixel font; the delegate's item height stays fixed at 21 pixels per line whatever this
    // font measures.
    ListBox1->setFont(PixelFont(QStringLiteral("Tahoma"), 17));
    ListBox1->setItemDelegate(new TLineDelegate(ListBox1));
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListBox1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmCopy = PopupMenu1->addAction(QStringLiteral("Копировать"));
    pmCopy->setObjectName(QStringLiteral("pmCopy"));

    connect(pmCopy, &QAction::triggered, this, &TFormNetInterfaces::pmCopyClick);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(at)); });
}

void TFormNetInterfaces::ReportNetAdapters()
{
    ListBox1->addItems(ReportNetAdapterLines(LocalAdapters()));
}

void TFormNetInterfaces::pmCopyClick()
{
    QString text;
    for (int i = 0; i < ListBox1->count(); ++i)
        text += ListBox1->item(i)->text() + QStringLiteral("\r\n");
    CopyTextToClipboard(text);
}

void TFormNetInterfaces::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows the program asks for rebuild the list; a spontaneous one, such as restoring from
    // minimised, keeps list and position as they are.
    if (!event->spontaneous())
        FormShow();
}

void TFormNetInterfaces::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TFormNetInterfaces::FormShow()
{
    RestoreFormPosition(this);
    // Cleared first, since ReportNetAdapters only appends.
    ListBox1->clear();
    ReportNetAdapters();
}

void TFormNetInterfaces::FormClose()
{
    SaveFormPosition(this);
    // Cleared at once: with WA_DeleteOnClose the window is deleted later, and a show in between
    // makes a new window instead of raising this closing one.
    if (FormNetInterfaces == this)
        FormNetInterfaces = nullptr;
}

TFormNetInterfaces *ShowFormNetInterfaces(QWidget *owner)
{
    // Only the owner given with the first call counts; later calls raise the window made then.
    if (!FormNetInterfaces)
        FormNetInterfaces = new TFormNetInterfaces(owner);
    ShowWindowInFront(FormNetInterfaces);
    return FormNetInterfaces;
}
