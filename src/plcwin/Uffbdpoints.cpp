// The FBD window's point lists: the control points and the set points as
// their descriptions and values come in, and the point a selected row stands
// for.

#include "plcwin/Uffbd.h"

#include "params/Fbdsetpoint.h"
#include "plc/Plc.h"
#include "plcwin/Uffbdinternal.h"

#include <QLabel>
#include <QPainter>
#include <QTreeWidget>

#include <bit>

using namespace fbdwindow_detail;

namespace fbdwindow_detail {

// Reads back the address SetRowPoint stored as an integer in column 0's user role. A null item
// gives null, and so does a row without that data, because an empty QVariant converts to 0. The
// address is never dereferenced here: callers look it up with IndexOf first.
const void *RowPoint(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<const void *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// The cell is written only when its text differs, so a poll that brings the same values leaves
// those rows as they are.
void SetTextIfChanged(QTreeWidgetItem *item, int column, const QString &text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

} // namespace fbdwindow_detail

namespace {

// Texts kept in m_controlPointError or m_setPointError for ShowReadStatus. One is for a failed
// description read, the other for a failed value read. A later success of either read clears the
// text.
const QString kDescriptionError = QStringLiteral("Ошибка чтения описания");
const QString kValuesError = QStringLiteral("Ошибка чтения значений");

// The two row pictures.
QIcon RowIcon(bool setPoint)
{
    // Control point rows get a blue disc with a white stroke from the centre towards the upper
    // right. Set point rows get an orange diamond whose corners touch the middle of each edge of
    // the 16 x 16 picture.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (setPoint) {
        painter.setPen(QPen(QColor(150, 80, 0), 1.2));
        painter.setBrush(QColor(255, 170, 40));
        const QPointF diamond[] = {{8, 1.5}, {14.5, 8}, {8, 14.5}, {1.5, 8}};
        painter.drawPolygon(diamond, 4);
    } else {
        painter.setPen(QPen(QColor(20, 70, 150), 1.2));
        painter.setBrush(QColor(90, 160, 240));
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(8, 8), QPointF(12, 4.5));
    }
    return QIcon(pixmap);
}

// Links the row to its point, for RowPoint.
void SetRowPoint(QTreeWidgetItem *item, const void *point)
{
    // The row keeps a bare address into the controller's list. Assign may later replace what it
    // points at, which is why the readers check it with IndexOf.
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(point)));
}

} // namespace

// ---------------------------------------------------------------------------
// Point lists

void TFormFbd::OnControlPointDescriptions(bool ok, const TControlPointList &points)
{
    // The old rows go first, even when there is no controller or the read failed, so no row is
    // left holding an address from the previous list.
    ListViewWP->clear();
    if (!m_plc)
        return;
    // On failure the controller's list is not touched and keeps its previous points. Only the
    // count label is blanked, and the poll step is marked as answered without success.
    if (!ok) {
        m_controlPointError = kDescriptionError;
        LabelWPCount->setText(QString());
        UpdateAnswered(m_update.ControlPoints, false);
        ShowReadStatus();
        return;
    }
    m_controlPointError.clear();
    m_answered = true;
    TControlPointList &list = m_plc->ControlPoints();
    // The rows point into the controller's own list, not into points. This is the list that value
    // answers and the selection lookups use later.
    list.Assign(points);
    const int n = list.Count();
    LabelWPCount->setText(QStringLiteral("Точек контроля: ") + QString::number(n));
    // The shared state gets the same count as the list, so after each successful read the two
    // agree.
    m_plc->State()->ControlPointValueCount = n;

    const QIcon icon = RowIcon(false);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const TControlPoint *point = list.Get(i);
        // Row i stands for list item i. OnControlPointValues relies on this when it writes value i
        // into row i. The value column stays empty until a values answer arrives.
        auto *item = new QTreeWidgetItem({QString::number(i + 1), point->Caption, QString()});
        item->setIcon(0, icon);
        item->setTextAlignment(kColumnValue, Qt::AlignCenter);
        SetRowPoint(item, point);
        rows << item;
    }
    // Painting is off while the rows go in as one batch, so the tree redraws once rather than once
    // per row.
    ListViewWP->setUpdatesEnabled(false);
    ListViewWP->addTopLevelItems(rows);
    ListViewWP->setUpdatesEnabled(true);
    // The values follow in the same poll; without points there are none.
    if (n == 0)
        UpdateAnswered(m_update.ControlPoints, true);
    ShowReadStatus();
}

// Fills the value, lower limit, upper limit and divider columns, then centres every column from
// kColumnValue through the divider column.
void TFormFbd::FillSetPointRow(QTreeWidgetItem *item, const TSetPoint &point) const
{
    item->setText(2, point.FormatValue());
    item->setText(3, point.FormatLowLimit());
    item->setText(4, point.FormatUpperLimit());
    item->setText(5, QString::number(point.Divider));
    for (int column = kColumnValue; column <= 5; ++column)
        item->setTextAlignment(column, Qt::AlignCenter);
}

void TFormFbd::OnSetPointDescriptions(bool ok, const TSetPointList &points)
{
    ListViewSP->clear();
    if (!m_plc)
        return;
    if (!ok) {
        m_setPointError = kDescriptionError;
        LabelSPCount->setText(QString());
        UpdateAnswered(m_update.SetPoints, false);
        ShowReadStatus();
        return;
    }
    m_setPointError.clear();
    m_answered = true;
    TSetPointList &list = m_plc->SetPoints();
    list.Assign(points);
    const int n = list.Count();
    // Every set point starts as not known. Only a value answer or a file load marks one known, and
    // the edit dialog and the write-all pass both ask about it.
    m_setPointKnown.assign(size_t(n), false);
    LabelSPCount->setText(QStringLiteral("Точек регулирования: ") + QString::number(n));
    m_plc->State()->SetPointValueCount = n;

    const QIcon icon = RowIcon(true);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const TSetPoint *point = list.Get(i);
        // Unlike a control point row, the value column is filled at once from the description,
        // even though IsSetPointValueKnown still reports false for it.
        auto *item = new QTreeWidgetItem({QString::number(i + 1), point->Caption});
        FillSetPointRow(item, *point);
        item->setIcon(0, icon);
        SetRowPoint(item, point);
        rows << item;
    }
    ListViewSP->setUpdatesEnabled(false);
    ListViewSP->addTopLevelItems(rows);
    ListViewSP->setUpdatesEnabled(true);
    if (n == 0)
        UpdateAnswered(m_update.SetPoints, true);
    ShowReadStatus();
}

// Unlike the description handlers, this one never clears the tree. It only refreshes the value
// column of the rows that already exist.
void TFormFbd::OnControlPointValues(bool ok, const TRawValues &values)
{
    if (!m_plc)
        return;
    if (ok) {
        m_controlPointError.clear();
        m_answered = true;
        TControlPointList &list = m_plc->ControlPoints();
        const int rows = ListViewWP->topLevelItemCount();
        ListViewWP->setUpdatesEnabled(false);
        // Bounded by both sizes: 10 values for 8 points update 8, and 5 values update only the
        // first 5, the rest keeping their old Value. The row check is separate because the tree
        // may hold fewer rows than the list.
        const int m = std::min(int(values.size()), list.Count());
        for (int i = 0; i < m; ++i) {
            TControlPoint *point = list.Get(i);
            // Each raw word is taken as the bits of an IEEE float, so 0x3F800000 becomes 1.0.
            // bit_cast only compiles when the element is 4 bytes wide.
            point->Value = std::bit_cast<float>(values[size_t(i)]);
            if (i < rows)
                SetTextIfChanged(ListViewWP->topLevelItem(i), kColumnValue, point->FormatValue());
        }
        ListViewWP->setUpdatesEnabled(true);
    } else {
        m_controlPointError = kValuesError;
        ShowControlPointValuesUnknown();
    }
    // Called on success and on failure alike. The description handlers call it only on failure or
    // for an empty list.
    UpdateAnswered(m_update.ControlPoints, ok);
    ShowReadStatus();
}

void TFormFbd::OnSetPointValues(bool ok, const TRawValues &values)
{
    if (!m_plc)
        return;
    if (ok) {
        m_setPointError.clear();
        m_answered = true;
        TSetPointList &list = m_plc->SetPoints();
        // resize rather than assign keeps the known flags from earlier answers. If the list has
        // grown, the new entries are added as false.
        m_setPointKnown.resize(size_t(list.Count()), false);
        const int rows = ListViewSP->topLevelItemCount();
        ListViewSP->setUpdatesEnabled(false);
        const int m = std::min(int(values.size()), list.Count());
        for (int i = 0; i < m; ++i) {
            TSetPoint *point = list.Get(i);
            point->Value = std::bit_cast<float>(values[size_t(i)]);
            // A point becomes known only when this answer actually carried its value.
            m_setPointKnown[size_t(i)] = true;
            if (i < rows)
                SetTextIfChanged(ListViewSP->topLevelItem(i), kColumnValue, point->FormatValue());
        }
        ListViewSP->setUpdatesEnabled(true);
    } else {
        m_setPointError = kValuesError;
        ShowSetPointValuesUnknown();
    }
    UpdateAnswered(m_update.SetPoints, ok);
    ShowReadStatus();
}

bool TFormFbd::IsSetPointValueKnown(int index) const
{
    // A negative index, or one past the flags, gives false rather than reading out of range.
    return index >= 0 && size_t(index) < m_setPointKnown.size() && m_setPointKnown[size_t(index)];
}

TControlPoint *TFormFbd::SelectedControlPoint(int &index) const
{
    // Set first, so that every early return leaves the caller with -1.
    index = -1;
    if (!m_plc)
        return nullptr;
    const void *point = RowPoint(ListViewWP->currentItem());
    // A row that is current but not selected counts as no selection.
    if (!point || !ListViewWP->currentItem()->isSelected())
        return nullptr;
    // Compared by address only: a row whose point has left the list finds
    // nothing and is never read through.
    TControlPointList &list = m_plc->ControlPoints();
    index = list.IndexOf(static_cast<const TControlPoint *>(point));
    return index >= 0 ? list.Get(index) : nullptr;
}

TSetPoint *TFormFbd::SelectedSetPoint(int &index) const
{
    index = -1;
    if (!m_plc)
        return nullptr;
    // The same lookup as SelectedControlPoint, over the set point tree and list.
    const void *point = RowPoint(ListViewSP->currentItem());
    if (!point || !ListViewSP->currentItem()->isSelected())
        return nullptr;
    TSetPointList &list = m_plc->SetPoints();
    index = list.IndexOf(static_cast<const TSetPoint *>(point));
    return index >= 0 ? list.Get(index) : nullptr;
}
