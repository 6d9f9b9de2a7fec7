/*
 * Shows a controller's user table of temperature and resistance points as a list and a chart,
 * edits a copy of it, and on OK queues that copy to be written to the controller. TFormUserTable
 * keeps its own TUserTable. Deleting, inserting, changing a point through the modal TFormEditUT,
 * and importing all modify that copy; FillList then rebuilds the rows and FillChart the curve,
 * which is sorted by temperature and mapped back to rows through m_chartRows. The window frees
 * itself on close, but while one of its modal dialogs runs, TModalGuard keeps m_modalDepth above
 * zero. In that case closeEvent postpones the freeing, and each handler calls FreeIfClosed once
 * its dialog has returned. OpenUserTableWindow closes the window held in FormUserTable before
 * opening a new one.
 */
#include "params/Ufusertable.h"

#include "params/Decimaltext.h"
#include "params/Paramproject.h"
#include "params/Usertable.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Utask.h"
#include "shell/Dialogs.h"
#include "shell/Export.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Windowshow.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

TFormEditUT *FormEditUT = nullptr;
TFormUserTable *FormUserTable = nullptr;

namespace {

// Upper bound of a resistance, matching the std::uint16_t into which pmChangeClick stores R.
constexpr int kMaxResistance = 65535;
// A click selects a chart point only this close to it, in pixels.
constexpr double kPointHitRadius = 8.0;

// A filter in "text|pattern" form, passed through SaveDialogFilter before use.
const QString kFileFilter = QStringLiteral("ini файлы (*.ini)|*.ini");

// A sign and decimal digits, blanks around allowed; none for anything else.
// Magnitudes beyond the field are held just past it (they are limited anyway).
std::optional<int> ParseResistance(const QString &text)
{
    const std::optional<TDecimalText> parsed = ParseDecimalText(text, kMaxResistance + 1);
    if (!parsed)
        return std::nullopt;
    // The magnitude is at most 65536, so it fits an int; the sign is applied after. For example, "
    // -12 " gives -12, and "70000" gives 65536, which Resistance then limits to 65535.
    const int magnitude = int(parsed->Magnitude);
    return parsed->Negative ? -magnitude : magnitude;
}

// The small picture before every row's number.
QIcon RowIcon()
{
    // A transparent 16×16 pixmap with a red disc and a dark-red outline, inset 3.5 pixels.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0, 0), 1));
    painter.setBrush(QColor(0xE0, 0x30, 0x30));
    painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    return QIcon(pixmap);
}

// The square marker of every point of the curve.
QImage SquareMarker()
{
    // A solid red 6×6 image, the same size as the marker size set on Series1.
    QImage image(6, 6, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

QToolButton *MakeArrow(QWidget *parent, const QString &name, Qt::ArrowType arrow, int y, int height)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    // Holding the button repeats clicks, so each repeat steps by one; NoFocus keeps the focus in
    // EditR while clicking.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Each arrow spans the holder's full width at the given y and height, so two of 12 pixels
    // stack into the 24-pixel holder.
    button->setGeometry(0, y, parent->width(), height);
    return button;
}

// Places two buttons 8 pixels left and right of the panel's centre.
void CentreButtons(QWidget *panel, QWidget *left, QWidget *right)
{
    // For example, a panel 400 wide gives a half of 200, so a 100-wide left button goes to x = 92
    // and the right one to x = 208.
    const int half = panel->width() / 2;
    left->move(half - left->width() - 8, left->y());
    right->move(half + 8, right->y());
}

// Holds a window back from freeing itself while one of its modal dialogs
// runs: the dialog's event loop may deliver a close meanwhile (a new table
// read replaces the window), and the window's frames are still on the stack.
class TModalGuard
{
public:
    // The depth is held by reference and counts up per guard, so nested dialogs stack. Every exit
    // from the guard's scope lowers it again.
    explicit TModalGuard(int &depth) : m_depth(depth) { ++m_depth; }
    ~TModalGuard() { --m_depth; }
    TModalGuard(const TModalGuard &) = delete;
    TModalGuard &operator=(const TModalGuard &) = delete;

private:
    int &m_depth;
};

} // namespace

// ---------------------------------------------------------------------------
// TFormEditUT

TFormEditUT::TFormEditUT(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormEditUT"), false)
{
    // Only the title bar, the system menu and the close button are asked for; CustomizeWindowHint
    // drops the other defaults.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Точка таблицы"));
    resize(300, 140);

    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *groupT = new QGroupBox(QStringLiteral("Температура"), this);
    UpDownT = new QSpinBox(groupT);
    UpDownT->setObjectName(QStringLiteral("UpDownT"));
    // The range -273..1000 fits the std::int16_t into which pmChangeClick stores T.
    UpDownT->setRange(-273, 1000);
    UpDownT->setSingleStep(1);
    (new QVBoxLayout(groupT))->addWidget(UpDownT);
    row->addWidget(groupT);

    auto *groupR = new QGroupBox(QStringLiteral("Сопротивление"), this);
    auto *rLayout = new QHBoxLayout(groupR);
    rLayout->setSpacing(0);
    EditR = new QLineEdit(groupR);
    EditR->setObjectName(QStringLiteral("EditR"));
    rLayout->addWidget(EditR);
    // A 17×24 holder for two 12-pixel arrow buttons beside EditR. The resistance stays free text,
    // which EditRChange checks.
    UpDownR = new QWidget(groupR);
    UpDownR->setObjectName(QStringLiteral("UpDownR"));
    UpDownR->setFixedSize(17, 24);
    UpDownRUp = MakeArrow(UpDownR, QStringLiteral("UpDownRUp"), Qt::UpArrow, 0, 12);
    UpDownRDown = MakeArrow(UpDownR, QStringLiteral("UpDownRDown"), Qt::DownArrow, 12, 12);
    rLayout->addWidget(UpDownR);
    row->addWidget(groupR);
    layout->addLayout(row);
    layout->addStretch(1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(48);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setGeometry(0, 10, 100, 30);
    ButtonOk->setDefault(true);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setGeometry(0, 10, 100, 30);
    // Not auto-default, so Enter goes to OK even while Cancel has focus.
    ButtonCancel->setAutoDefault(false);
    layout->addWidget(PanelBot);
    // The filter lets eventFilter re-centre both buttons whenever PanelBot is resized.
    PanelBot->installEventFilter(this);

    connect(UpDownRUp, &QToolButton::clicked, this, [this] { UpDownRClick(true); });
    connect(UpDownRDown, &QToolButton::clicked, this, [this] { UpDownRClick(false); });
    connect(EditR, &QLineEdit::textChanged, this, &TFormEditUT::EditRChange);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // Enter reaches the default button even while it is disabled.
        if (ButtonOk->isEnabled())
            done(mrOk);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    PrepareForm(this);
    // Makes OK's enabled state match the text before any edit; the caller's later setText runs
    // EditRChange again through textChanged.
    EditRChange();
}

int TFormEditUT::Resistance() const
{
    const std::optional<int> r = ParseResistance(EditR->text());
    // Text that does not parse gives 0. A parsed value is clamped into 0..65535, so -5 gives 0 and
    // 65536 gives 65535.
    return r ? std::clamp(*r, 0, kMaxResistance) : 0;
}

void TFormEditUT::UpDownRClick(bool up)
{
    const int r = TextToInt(EditR->text());
    // In 64 bits: the text may read as INT_MAX.
    const qint64 stepped = qint64(r) + (up ? 1 : -1);
    // Clamped, so Up at 65535 stays at 65535 and Down at 0 stays at 0. The setText re-runs
    // EditRChange.
    EditR->setText(QString::number(std::clamp<qint64>(stepped, 0, kMaxResistance)));
}

void TFormEditUT::EditRChange()
{
    // OK is enabled for any text that parses, even one out of range; Resistance limits such values
    // later.
    ButtonOk->setEnabled(ParseResistance(EditR->text()).has_value());
}

void TFormEditUT::FormResize()
{
    CentreButtons(PanelBot, ButtonOk, ButtonCancel);
}

bool TFormEditUT::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on to the base either way and never consumed.
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    return TDialogForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TFormUserTable

TFormUserTable::TFormUserTable(QWidget *owner, const TPlc &plc, const TUserTable &table)
    : QMainWindow(owner, Qt::Window), m_plcId(plc.State()->Id()), m_plcIp(plc.Ip()), m_table(table)
{
    // Only the controller's id and IP and a copy of the table are kept; ButtonOkClick looks the
    // controller up again by that id.
    setObjectName(QStringLiteral("FormUserTable"));
    // Closing frees the window, unless closeEvent turns this off because a modal dialog of the
    // window is still running.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Таблица пользователя FBD: ") + m_plcIp);
    resize(760, 480);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    auto *panelTable = new QWidget(Splitter1);
    panelTable->setObjectName(QStringLiteral("PanelTable"));
    auto *tableLayout = new QVBoxLayout(panelTable);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    // Three columns (number, T, R); FillList sets how many rows there are.
    ListView = new QTableWidget(0, 3, panelTable);
    ListView->setObjectName(QStringLiteral("ListView"));
    // Cyrillic "пп", "С" and "ом", as the controller's documents write them.
    ListView->setHorizontalHeaderLabels({QStringLiteral("Nпп"), QStringLiteral("T [°С]"), QStringLiteral("R (ом)")});
    ListView->verticalHeader()->hide();
    ListView->setShowGrid(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    // No editing in place: a point changes only through TFormEditUT.
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setColumnWidth(0, 60);
    ListView->setColumnWidth(1, 80);
    ListView->setColumnWidth(2, 80);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    tableLayout->addWidget(ListView);
    panelTable->setMinimumWidth(240);

    auto *panelChart = new QWidget(Splitter1);
    panelChart->setObjectName(QStringLiteral("PanelChart"));
    auto *chartLayout = new QVBoxLayout(panelChart);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    Chart1 = new QChart;
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->legend()->hide();
    Series1 = new QLineSeries;
    Series1->setObjectName(QStringLiteral("Series1"));
    QPen pen(Qt::red);
    pen.setWidth(2);
    Series1->setPen(pen);
    Series1->setColor(Qt::red);
    Series1->setPointsVisible(true);
    Series1->setMarkerSize(6);
    // Each point is drawn with the red square image in place of the default marker.
    Series1->setLightMarker(SquareMarker());
    Series1->setPointLabelsVisible(true);
    // Each point's label shows its temperature, its x value.
    Series1->setPointLabelsFormat(QStringLiteral("@xPoint"));
    Series1->setPointLabelsClipping(false);
    Chart1->addSeries(Series1);
    AxisBottom = new QValueAxis;
    AxisBottom->setObjectName(QStringLiteral("AxisBottom"));
    AxisBottom->setTitleText(QStringLiteral("Температура, [°С]"));
    AxisBottom->setLabelFormat(QStringLiteral("%g"));
    AxisLeft = new QValueAxis;
    AxisLeft->setObjectName(QStringLiteral("AxisLeft"));
    AxisLeft->setTitleText(QStringLiteral("Сопротивление, [ом]"));
    AxisLeft->setLabelFormat(QStringLiteral("%g"));
    Chart1->addAxis(AxisBottom, Qt::AlignBottom);
    Chart1->addAxis(AxisLeft, Qt::AlignLeft);
    Series1->attachAxis(AxisBottom);
    Series1->attachAxis(AxisLeft);
    Chart1View = new QChartView(Chart1, panelChart); // the view owns the chart
    Chart1View->setObjectName(QStringLiteral("Chart1View"));
    Chart1View->setRenderHint(QPainter::Antialiasing);
    // The point labels lie outside the curve's own area: only a repaint of
    // the whole view clears the old ones when the points change.
    Chart1View->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    chartLayout->addWidget(Chart1View);
    // The table panel keeps its width and the chart takes any extra width of the splitter.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    layout->addWidget(Splitter1, 1);

    PanelBot = new QWidget(central);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(48);
    ButtonOk = new QPushButton(QStringLiteral("OK"), PanelBot);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setGeometry(0, 9, 100, 30);
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelBot);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(0, 9, 100, 30);
    layout->addWidget(PanelBot);
    // The filter lets eventFilter re-centre OK and Cancel whenever PanelBot is resized.
    PanelBot->installEventFilter(this);
    setCentralWidget(central);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmDel = PopupMenu1->addAction(QStringLiteral("Удалить      DEL"));
    pmDel->setObjectName(QStringLiteral("pmDel"));
    pmAdd = PopupMenu1->addAction(QStringLiteral("Добавить   INS"));
    pmAdd->setObjectName(QStringLiteral("pmAdd"));
    pmChange = PopupMenu1->addAction(QStringLiteral("Изменить"));
    pmChange->setObjectName(QStringLiteral("pmChange"));

    QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
    mExport = file->addAction(QStringLiteral("Экспорт в файл ..."));
    mExport->setObjectName(QStringLiteral("mExport"));
    mImport = file->addAction(QStringLiteral("Импорт из файла ..."));
    mImport->setObjectName(QStringLiteral("mImport"));
    file->addSeparator();
    mClose = file->addAction(QStringLiteral("Выход"));
    mClose->setObjectName(QStringLiteral("mClose"));

    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(300);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(50);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1);

    connect(pmDel, &QAction::triggered, this, &TFormUserTable::pmDelClick);
    connect(pmAdd, &QAction::triggered, this, &TFormUserTable::pmAddClick);
    connect(pmChange, &QAction::triggered, this, &TFormUserTable::pmChangeClick);
    connect(mExport, &QAction::triggered, this, &TFormUserTable::mExportClick);
    connect(mImport, &QAction::triggered, this, &TFormUserTable::mImportClick);
    connect(mClose, &QAction::triggered, this, &QWidget::close);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormUserTable::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormUserTable::ButtonCancelClick);
    connect(ListView, &QTableWidget::cellDoubleClicked, this, [this] { pmChangeClick(); });
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(ListView->viewport()->mapToGlobal(pos)); });
    // clicked reports a position in chart values; Series1Clicked turns it into the table row of
    // the nearest point.
    connect(Series1, &QLineSeries::clicked, this, &TFormUserTable::Series1Clicked);
    // Keys pressed in the table reach FormKeyDown through eventFilter before the table can handle
    // them itself.
    ListView->installEventFilter(this);

    PrepareForm(this);
    // Rows as close as a list's: one line of text with its small picture,
    // in the font the window ended up with.
    ListView->verticalHeader()->setMinimumSectionSize(1);
    // Row height is the larger of the font height and 16, plus 6; a 13-pixel font gives 22-pixel
    // rows.
    ListView->verticalHeader()->setDefaultSectionSize(std::max(ListView->fontMetrics().height(), 16) + 6);
    FillList();
}

TFormUserTable::~TFormUserTable()
{
    // The global is cleared only while it still points here; a newer window may already hold it.
    if (FormUserTable == this)
        FormUserTable = nullptr;
}

void TFormUserTable::FillList()
{
    const int count = m_table.UsedCount();
    StatusPanel0->setText(QStringLiteral("Точек в таблице: ") + QString::number(m_table.Count));
    // Static: the icon is drawn once and shared by every row of every window.
    static const QIcon icon = RowIcon();
    // Selection and current item are cleared both before and after the rows change, so no row is
    // selected after a refill and the Del/Ins/change handlers act only once the user picks a row.
    ListView->clearSelection();
    ListView->setCurrentItem(nullptr);
    ListView->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const QString texts[] = {QString::number(i + 1), QString::number(m_table.T[size_t(i)]),
                                 QString::number(m_table.R[size_t(i)])};
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setTextAlignment(column == 0 ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter));
            if (column == 0)
                item->setIcon(icon);
            ListView->setItem(i, column, item);
        }
    }
    ListView->clearSelection();
    ListView->setCurrentItem(nullptr);
    FillChart();
}

void TFormUserTable::FillChart()
{
    const int count = m_table.UsedCount();
    // The curve runs from the lowest temperature up, whatever the table's
    // order; m_chartRows remembers each point's own row.
    m_chartRows.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        m_chartRows[size_t(i)] = i;
    // stable_sort keeps points of equal temperature in table order. For example, T = [20, -10, 20]
    // gives m_chartRows = [1, 0, 2].
    std::stable_sort(m_chartRows.begin(), m_chartRows.end(),
                     [this](int a, int b) { return m_table.T[size_t(a)] < m_table.T[size_t(b)]; });
    QList<QPointF> points;
    points.reserve(count);
    for (int row : m_chartRows)
        points.append(QPointF(m_table.T[size_t(row)], m_table.R[size_t(row)]));
    // All points of the curve are replaced in one call.
    Series1->replace(points);

    // Axes a little wider than the points, so markers and labels at the
    // ends show whole.
    double minX = 0, maxX = 1, minY = 0, maxY = 1;
    if (!points.isEmpty()) {
        minX = maxX = points.first().x();
        minY = maxY = points.first().y();
        for (const QPointF &p : points) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    }
    // Padding is 5% of the temperature span (8% for resistance), at least 1. T from -10 to 20
    // gives a pad of 1.5 and the range -11.5..21.5 before rounding. An empty table gives -1..2 for
    // temperature and 0..2 for resistance.
    const double padX = std::max(1.0, (maxX - minX) * 0.05);
    const double padY = std::max(1.0, (maxY - minY) * 0.08);
    AxisBottom->setRange(minX - padX, maxX + padX);
    // A resistance is never below 0: the axis does not reach under it.
    AxisLeft->setRange(std::max(0.0, minY - padY), maxY + padY);
    // Ticks at round numbers: the range grows to the next ones.
    AxisBottom->applyNiceNumbers();
    AxisLeft->applyNiceNumbers();
}

int TFormUserTable::SelectedRow() const
{
    // With single-row selection all selected items share one row, so the first one's row is the
    // answer; -1 when nothing is selected.
    const QList<QTableWidgetItem *> selected = ListView->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void TFormUserTable::SelectRow(int row)
{
    // A row out of range is ignored.
    if (row < 0 || row >= ListView->rowCount())
        return;
    ListView->selectRow(row);
    ListView->scrollToItem(ListView->item(row, 0));
}

void TFormUserTable::pmDelClick()
{
    const int i = SelectedRow();
    // Acts only on a selected row that is both within kMaxPoints and a used point.
    if (i < 0 || i >= TUserTable::kMaxPoints || i >= m_table.UsedCount())
        return;
    m_table.DeleteRow(i);
    // FillList clears the selection, so the next Del needs a new pick.
    FillList();
}

void TFormUserTable::pmAddClick()
{
    const int i = SelectedRow();
    if (i < 0 || i >= TUserTable::kMaxPoints || i >= m_table.UsedCount())
        return;
    // The row is inserted at i as TUserTable defines it, then list and chart are rebuilt.
    m_table.InsertRow(i);
    FillList();
}

void TFormUserTable::pmChangeClick()
{
    const int i = SelectedRow();
    if (i < 0 || i >= TUserTable::kMaxPoints || i >= m_table.UsedCount())
        return;
    // Both pointers become null if their object is destroyed while exec runs. The dialog is a
    // child of this window, so it goes with it.
    QPointer<TFormUserTable> self(this);
    QPointer<TFormEditUT> dialog = new TFormEditUT(this);
    // FormEditUT is published only for as long as the dialog exists.
    FormEditUT = dialog;
    dialog->UpDownT->setValue(m_table.T[size_t(i)]);
    dialog->EditR->setText(QString::number(m_table.R[size_t(i)]));
    int result = mrCancel;
    {
        TModalGuard guard(m_modalDepth);
        result = dialog->exec();
    }
    FormEditUT = nullptr;
    // If either object is gone after exec, nothing more is touched.
    if (!self || !dialog)
        return;
    if (result == mrOk) {
        // The casts keep the values, because UpDownT is limited to -273..1000 and Resistance to
        // 0..65535.
        m_table.T[size_t(i)] = std::int16_t(dialog->UpDownT->value());
        m_table.R[size_t(i)] = std::uint16_t(dialog->Resistance());
    }
    // The dialog is freed at once rather than left to its parent, before a possible FreeIfClosed.
    delete dialog.data();
    if (result == mrOk)
        FillList();
    // A close that arrived during exec frees the window now, after the dialog has returned.
    FreeIfClosed();
}

void TFormUserTable::mExportClick()
{
    QPointer<TFormUserTable> self(this);
    // The table is copied before the modal file dialog, so the file gets the table as it was when
    // the menu item was chosen.
    const TUserTable table = m_table;
    QString path;
    {
        TModalGuard guard(m_modalDepth);
        path = SelectSaveFile(this, QStringLiteral("Экспорт в файл"), QDir::currentPath(),
                              SaveDialogFilter(kFileFilter), QStringLiteral("ini"));
        // self is checked because the window may have been destroyed while the file dialog ran.
        if (self && !path.isEmpty()) {
            QString error;
            if (!SaveUserTableFile(path, table, error))
                ShowMessageError(this, QStringLiteral("Не удалось записать файл\n%1\n%2").arg(path, error),
                                 QStringLiteral("Ошибка"));
        }
    }
    if (self)
        FreeIfClosed();
}

void TFormUserTable::mImportClick()
{
    QPointer<TFormUserTable> self(this);
    {
        TModalGuard guard(m_modalDepth);
        const QString path = SelectOpenFile(this, QStringLiteral("Импорт из файла"), QDir::currentPath(),
                                            SaveDialogFilter(kFileFilter));
        if (self && !path.isEmpty()) {
            TUserTable table;
            QString error;
            if (LoadUserTableFile(path, table, error)) {
                // The copy is replaced only when loading succeeds; a failed load keeps the table
                // and shows the error text.
                m_table = table;
                FillList();
            } else {
                ShowMessageError(this, error, QStringLiteral("Ошибка"));
            }
        }
    }
    if (self)
        FreeIfClosed();
}

void TFormUserTable::ButtonOkClick()
{
    // The controller is found again: it may have been deleted, or moved to
    // another map, while the window was open.
    TPlc *plc = m_plcId ? ProjectPlcById(m_plcId) : nullptr;
    // No project or no controller means no map thread, and so the error path below.
    TMapThread *thread = plc && ParamProject() ? ParamProject()->MapThreadOf(plc) : nullptr;
    // A missing thread and a refused queueing both take the error path; the window then stays open
    // with its edits.
    if (!thread || !thread->Tasks().AddWriteUserTable(plc->State(), m_table)) {
        QPointer<TFormUserTable> self(this);
        {
            TModalGuard guard(m_modalDepth);
            ShowMessageError(this,
                             QStringLiteral("Контроллер %1 больше не на карте: таблица пользователя не записана.")
                                 .arg(m_plcIp),
                             QStringLiteral("Ошибка"));
        }
        if (self)
            FreeIfClosed();
        return;
    }
    // The window closes only once the write is queued; the map thread carries it out afterwards.
    close();
}

void TFormUserTable::ButtonCancelClick()
{
    close();
}

bool TFormUserTable::FormKeyDown(int key)
{
    // Returns true for a key it handled, so the callers stop it there; any other key is left to
    // normal handling.
    switch (key) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Space:
        pmChangeClick();
        return true;
    case Qt::Key_Insert:
        pmAddClick();
        return true;
    case Qt::Key_Delete:
        pmDelClick();
        return true;
    default:
        return false;
    }
}

void TFormUserTable::Series1Clicked(const QPointF &value)
{
    // The point nearest to the click on the screen, when it lies close
    // enough; its own row, whatever order the table has.
    const QList<QPointF> points = Series1->points();
    // The click is turned into screen pixels, so kPointHitRadius is measured on screen and not in
    // table units.
    const QPointF at = Chart1->mapToPosition(value, Series1);
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (int k = 0; k < points.size(); ++k) {
        // A point equal to the clicked value is taken at once, at distance 0.
        if (points[k] == value) {
            best = k;
            bestDistance = 0;
            break;
        }
        const QPointF d = Chart1->mapToPosition(points[k], Series1) - at;
        const double distance = std::hypot(d.x(), d.y());
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    // Too far from every point, no point at all, or no row mapping, and nothing is selected.
    // Otherwise m_chartRows turns the curve index into the table row: with T = [20, -10], point 0
    // (-10) selects row 1.
    if (best < 0 || bestDistance > kPointHitRadius || size_t(best) >= m_chartRows.size())
        return;
    SelectRow(m_chartRows[size_t(best)]);
}

void TFormUserTable::FreeIfClosed()
{
    // Freeing waits until a close has been asked for and the last guard is gone; deleteLater
    // leaves it to the event loop.
    if (m_deleteWhenIdle && m_modalDepth == 0)
        deleteLater();
}

void TFormUserTable::FormResize()
{
    CentreButtons(PanelBot, ButtonOk, ButtonCancel);
}

void TFormUserTable::showEvent(QShowEvent *event)
{
    // The saved position is restored only for a show the program asked for, not for a spontaneous
    // one from the window system.
    if (!event->spontaneous())
        RestoreFormPosition(this);
    QMainWindow::showEvent(event);
}

void TFormUserTable::closeEvent(QCloseEvent *event)
{
    // The position is saved on every close, whichever of Esc, Exit, OK or Cancel caused it.
    SaveFormPosition(this);
    if (FormUserTable == this)
        FormUserTable = nullptr;
    if (m_modalDepth > 0) {
        // A dialog of this window is still running: free the window once it
        // returned, not under it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_deleteWhenIdle = true;
    }
    // A close is always accepted; only the freeing may be postponed.
    event->accept();
}

void TFormUserTable::keyPressEvent(QKeyEvent *event)
{
    // Only unmodified keys are handled here; Ctrl+Del and the like go to the base.
    if (event->modifiers() == Qt::NoModifier && FormKeyDown(event->key()))
        return;
    QMainWindow::keyPressEvent(event);
}

bool TFormUserTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    if (watched == ListView && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A handled key is consumed, so the table does not act on it as well.
        if (key->modifiers() == Qt::NoModifier && FormKeyDown(key->key()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

TFormUserTable *OpenUserTableWindow(QWidget *owner, const TPlc &plc, const TUserTable &table)
{
    // The previous window is closed first; it clears FormUserTable itself and is freed now or
    // after its running dialog.
    if (FormUserTable)
        FormUserTable->close();
    auto *form = new TFormUserTable(owner, plc, table);
    FormUserTable = form;
    ShowWindowInFront(form);
    return form;
}
