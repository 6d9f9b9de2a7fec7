/*
 * Builds the read-only report tables and fills them cell by cell. MakeReportView sets up the table
 * and its captions, and each caption's alignment later becomes the alignment of new cells in that
 * column. SetReportCell makes a missing cell on its first write. SetReportPicture puts a row's
 * icon into its first cell and keeps the icon's index under kPictureRole. ReportPicture reads that
 * index back, so callers can compare a row's picture without comparing icons.
 */
#include "plcwin/Ufreportview.h"

#include <QHeaderView>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {

// Rows have a fixed height in pixels; the vertical header sets every row to it and the user cannot
// resize them.
constexpr int kRowHeight = 20;
// Where a row's first cell keeps the index of its picture.
constexpr int kPictureRole = Qt::UserRole + 1;

// Rows are selected whole, so the frame around the current cell says nothing
// and, around an empty picture cell, looks like a stray box.
class TReportDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Removing the focus flag from every cell's style option stops the style from drawing the
        // current-cell frame.
        option->state &= ~QStyle::State_HasFocus;
    }
};

} // namespace

QTableWidget *MakeReportView(QWidget *parent, const QString &name, const std::vector<TReportColumn> &columns)
{
    auto *view = new QTableWidget(parent);
    view->setObjectName(name);
    view->setColumnCount(int(columns.size()));
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->horizontalHeader()->setStretchLastSection(false);
    view->horizontalHeader()->setHighlightSections(false);
    view->setIconSize(QSize(16, 16));
    // The delegate is parented to the view, so it is freed together with the view.
    view->setItemDelegate(new TReportDelegate(view));
    // The selection stays as visible when the list is not focused.
    QPalette palette = view->palette();
    // Copying the active colours into the inactive group keeps a selected row looking the same
    // when another widget has focus.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    view->setPalette(palette);

    for (int i = 0; i < int(columns.size()); ++i) {
        const TReportColumn &column = columns[size_t(i)];
        auto *header = new QTableWidgetItem(column.Caption);
        // This alignment is the one SetReportCell copies to each cell it makes in the column, so a
        // Centred column gets centred cells.
        header->setTextAlignment(column.Centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        view->setHorizontalHeaderItem(i, header);
        view->setColumnWidth(i, column.Width);
    }
    return view;
}

void SetReportCell(QTableWidget *view, int row, int column, const QString &text)
{
    QTableWidgetItem *item = view->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        // Without Qt::ItemIsEditable in these flags, a cell never opens an editor, even if the
        // view's edit triggers change.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        const QTableWidgetItem *header = view->horizontalHeaderItem(column);
        // A column with no header item falls back to left, vertically centred text.
        item->setTextAlignment(header ? Qt::Alignment(header->textAlignment()) : Qt::AlignLeft | Qt::AlignVCenter);
        view->setItem(row, column, item);
    }
    // Writing only a changed text means refreshing a row with the same values leaves its items
    // alone.
    if (item->text() != text)
        item->setText(text);
}

void SetReportPicture(QTableWidget *view, int row, int index, const QIcon &icon)
{
    QTableWidgetItem *item = view->item(row, 0);
    if (!item) {
        // The picture lives in the first cell, so an empty cell is made first; this second lookup
        // then returns it.
        SetReportCell(view, row, 0, QString());
        item = view->item(row, 0);
    }
    if (index < 0 || icon.isNull()) {
        // Clearing acts only when an index is stored, so clearing a row with no picture again and
        // again changes nothing.
        if (item->data(kPictureRole).isValid()) {
            item->setIcon(QIcon());
            item->setData(kPictureRole, QVariant());
        }
        return;
    }
    // Unchanged states repaint nothing.
    if (item->data(kPictureRole) == QVariant(index))
        return;
    item->setIcon(icon);
    // The index is stored next to the icon so the equality check above can skip a later call with
    // the same index.
    item->setData(kPictureRole, index);
}

int ReportPicture(const QTableWidget *view, int row)
{
    const QTableWidgetItem *item = view->item(row, 0);
    const QVariant index = item ? item->data(kPictureRole) : QVariant();
    // Both a missing first cell and a cell without a stored index give -1.
    return index.isValid() ? index.toInt() : -1;
}
