#include "charts/Ufchart.h"

#include "charts/Ufchartpanel.h"
#include "charts/Ufchartview.h"

#include "charts/Chartseries.h"
#include "charts/Colorline.h"
#include "charts/Formchartlist.h"
#include "charts/Recordfile.h"
#include "charts/Ufselchartframe.h"
#include "params/Kindicons.h"
#include "params/Valuedrag.h"
#include "plc/Plc.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "shell/Ufselcolor.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kChart = QStringLiteral("CHART");
const QString kLinesView = QStringLiteral("LINES_VIEW");
const QString kNumberFormat = QStringLiteral("0.###");
constexpr double kSecond = 1.0 / 86400.0;
// A tick that lands within half a millisecond of the axis' end has reached
// it: the end is a sum of days and seconds that need not round to the tick.
constexpr double kTickSlack = 0.5 / 86400000.0;
constexpr int kMinLinesHeight = 100;
constexpr int kDiscreteFrameHeight = 80;
constexpr TIoChannel kLastDiscreteChannel = 21;

QString Num(double v)
{
    return FormatFloatMask(kNumberFormat, v);
}

QToolButton *Arrow(QWidget *parent, const QString &name, Qt::ArrowType type)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(type);
    button->setAutoRaise(true);
    button->setFixedSize(18, 12);
    return button;
}

// An edit with its up and down arrows beside it.
QWidget *EditWithArrows(QWidget *parent, QLineEdit *edit, QToolButton *up, QToolButton *down)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    if (edit)
        row->addWidget(edit, 1);
    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(up);
    arrows->addWidget(down);
    row->addLayout(arrows);
    if (!edit)
        row->addStretch(1);
    return box;
}

TFastIni *Params()
{
    return ParamsIni();
}

} // namespace

// ---------------------------------------------------------------------------
// Values page model

void TChartValuesModel::ShowPoints(const TChartPointStore &points, const QString &format, int kind)
{
    beginResetModel();
    m_pointsMode = true;
    m_points.clear();
    m_points.reserve(std::size_t(points.Count()));
    for (int i = 0; i < points.Count(); ++i)
        m_points.push_back(points.At(i));
    m_format = format;
    m_kind = kind;
    m_rows.clear();
    endResetModel();
}

void TChartValuesModel::ShowCursorRows(std::vector<TCursorRow> rows)
{
    beginResetModel();
    m_pointsMode = false;
    m_points.clear();
    m_points.shrink_to_fit();
    m_rows = std::move(rows);
    endResetModel();
}

int TChartValuesModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_pointsMode ? int(m_points.size()) : int(m_rows.size());
}

int TChartValuesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TChartValuesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    if (role == Qt::DecorationRole && index.column() == 0)
        return ValueKindIcon((m_pointsMode ? m_kind : m_rows[std::size_t(row)].Kind) + 1);
    if (role != Qt::DisplayRole)
        return {};
    if (m_pointsMode) {
        const TChartPoint &p = m_points[std::size_t(row)];
        switch (index.column()) {
        case 0: return QString::number(row + 1);
        case 1: return FormatDateTimeMask(QStringLiteral("hh:nn:ss"), p.X);
        default: return FormatFloatMask(m_format, p.Y);
        }
    }
    const TCursorRow &r = m_rows[std::size_t(row)];
    switch (index.column()) {
    case 0: return QString::number(r.Number);
    case 1: return r.Name;
    default: return r.Value;
    }
}

QVariant TChartValuesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0: return QStringLiteral("№");
    case 1: return m_pointsMode ? QStringLiteral("Время") : QStringLiteral("Название");
    default: return QStringLiteral("Значение");
    }
}

// ---------------------------------------------------------------------------
// Construction

TFormChart::TFormChart(TChartEnvironment *env) : QWidget(nullptr, Qt::Window), m_env(env)
{
    // A window of its own on the task bar: no owner window; the list closes
    // it with the project.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FormChart"));
    Frames = std::make_unique<TChartFrameList>(env);
    PrepareForm(this);

    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    main->addWidget(Splitter1);

    ScrollBox1 = new QScrollArea(Splitter1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    FramesBox = new QWidget;
    FramesBox->setObjectName(QStringLiteral("FramesBox"));
    auto *column = new QVBoxLayout(FramesBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    ScrollBox1->setWidget(FramesBox);

    PanelSetup = new QWidget(Splitter1);
    PanelSetup->setObjectName(QStringLiteral("PanelSetup"));
    auto *setupLayout = new QVBoxLayout(PanelSetup);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(PanelSetup);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Every page's tab shows whole, in whatever font the desktop gives: the
    // panel is never narrower than the four tabs.
    PageControl1->setUsesScrollButtons(false);
    setupLayout->addWidget(PageControl1);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setChildrenCollapsible(false);

    // " Графики ": the line list over the property panel.
    TabSheetLines = new QWidget;
    TabSheetLines->setObjectName(QStringLiteral("TabSheetLines"));
    auto *linesLayout = new QVBoxLayout(TabSheetLines);
    linesLayout->setContentsMargins(2, 2, 2, 2);
    Splitter2 = new QSplitter(Qt::Vertical, TabSheetLines);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    linesLayout->addWidget(Splitter2);
    ListViewLines = new QTreeWidget(Splitter2);
    ListViewLines->setObjectName(QStringLiteral("ListViewLines"));
    ListViewLines->setRootIsDecorated(false);
    ListViewLines->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewLines->setMinimumHeight(kMinLinesHeight);
    ListViewLines->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Название"), QStringLiteral("PLC")});
    ListViewLines->setColumnWidth(0, 40);
    ListViewLines->setColumnWidth(1, 111);
    ListViewLines->setColumnWidth(2, 110);
    ListViewLines->setContextMenuPolicy(Qt::CustomContextMenu);

    PanelLineProp = new QWidget(Splitter2);
    PanelLineProp->setObjectName(QStringLiteral("PanelLineProp"));
    auto *propLayout = new QVBoxLayout(PanelLineProp);
    propLayout->setContentsMargins(0, 0, 0, 0);
    auto *lineGroup = new QGroupBox(QStringLiteral("Линия"), PanelLineProp);
    auto *lineGrid = new QGridLayout(lineGroup);
    ShapeColor = new TColorShape(clWhite, lineGroup);
    ShapeColor->setObjectName(QStringLiteral("ShapeColor"));
    ShapeColor->setFixedSize(40, 20);
    ShapeColor->setToolTip(QStringLiteral("Нажмите для изменения цвета линии графика"));
    ShapeColor->setEnabled(false);
    UpDownLineWidthUp = Arrow(lineGroup, QStringLiteral("UpDownLineWidthUp"), Qt::UpArrow);
    UpDownLineWidthDown = Arrow(lineGroup, QStringLiteral("UpDownLineWidthDown"), Qt::DownArrow);
    QWidget *widthBox = EditWithArrows(lineGroup, nullptr, UpDownLineWidthUp, UpDownLineWidthDown);
    widthBox->setToolTip(QStringLiteral("Изменение толщины линии графика"));
    CheckBoxPoints = new QCheckBox(QStringLiteral("Точки"), lineGroup);
    CheckBoxPoints->setObjectName(QStringLiteral("CheckBoxPoints"));
    CheckBoxPoints->setToolTip(QStringLiteral("Показывать точки в местах отсчётов на графике"));
    EditMul = new QLineEdit(QStringLiteral("1"), lineGroup);
    EditMul->setObjectName(QStringLiteral("EditMul"));
    UpDownMulUp = Arrow(lineGroup, QStringLiteral("UpDownMulUp"), Qt::UpArrow);
    UpDownMulDown = Arrow(lineGroup, QStringLiteral("UpDownMulDown"), Qt::DownArrow);
    lineGrid->addWidget(ShapeColor, 0, 0);
    lineGrid->addWidget(widthBox, 0, 1);
    lineGrid->addWidget(CheckBoxPoints, 0, 2);
    lineGrid->addWidget(new QLabel(QStringLiteral("Множитель"), lineGroup), 1, 0);
    lineGrid->addWidget(EditWithArrows(lineGroup, EditMul, UpDownMulUp, UpDownMulDown), 1, 1, 1, 2);
    propLayout->addWidget(lineGroup);

    auto *chartGroup = new QGroupBox(QStringLiteral("График"), PanelLineProp);
    auto *chartGrid = new QGridLayout(chartGroup);
    CheckBoxScaleAuto = new QCheckBox(QStringLiteral("Автоматический"), chartGroup);
    CheckBoxScaleAuto->setObjectName(QStringLiteral("CheckBoxScaleAuto"));
    EditScaleMin = new QLineEdit(chartGroup);
    EditScaleMin->setObjectName(QStringLiteral("EditScaleMin"));
    EditScaleMax = new QLineEdit(chartGroup);
    EditScaleMax->setObjectName(QStringLiteral("EditScaleMax"));
    UpDownScaleMinUp = Arrow(chartGroup, QStringLiteral("UpDownScaleMinUp"), Qt::UpArrow);
    UpDownScaleMinDown = Arrow(chartGroup, QStringLiteral("UpDownScaleMinDown"), Qt::DownArrow);
    UpDownScaleMaxUp = Arrow(chartGroup, QStringLiteral("UpDownScaleMaxUp"), Qt::UpArrow);
    UpDownScaleMaxDown = Arrow(chartGroup, QStringLiteral("UpDownScaleMaxDown"), Qt::DownArrow);
    ShapeChartFon = new TColorShape(clWhite, chartGroup);
    ShapeChartFon->setObjectName(QStringLiteral("ShapeChartFon"));
    ShapeChartFon->setFixedSize(40, 20);
    ShapeChartFon->setToolTip(QStringLiteral("Нажмите для изменения цвета фона графиков"));
    CheckBoxGradient = new QCheckBox(QStringLiteral("Градиент"), chartGroup);
    CheckBoxGradient->setObjectName(QStringLiteral("CheckBoxGradient"));
    EditValuesFormat = new QLineEdit(kNumberFormat, chartGroup);
    EditValuesFormat->setObjectName(QStringLiteral("EditValuesFormat"));
    EditValuesFormat->setToolTip(QStringLiteral("Формат подписи оси Y:\n"
                                                "0    - без цифр после запятой\n"
                                                "0.0  - одна обязательная цифра после запятой\n"
                                                "0.#  - одна необязательная цифра после запятой\n"
                                                "0.00 - две обязательные цифра после запятой\n"
                                                "0.## - две необязательные цифры после запятой\n"
                                                "..."));
    chartGrid->addWidget(new QLabel(QStringLiteral("Масштаб Y"), chartGroup), 0, 0);
    chartGrid->addWidget(CheckBoxScaleAuto, 0, 1);
    chartGrid->addWidget(new QLabel(QStringLiteral("Мин."), chartGroup), 1, 0);
    chartGrid->addWidget(EditWithArrows(chartGroup, EditScaleMin, UpDownScaleMinUp, UpDownScaleMinDown), 1, 1);
    chartGrid->addWidget(new QLabel(QStringLiteral("Макс."), chartGroup), 2, 0);
    chartGrid->addWidget(EditWithArrows(chartGroup, EditScaleMax, UpDownScaleMaxUp, UpDownScaleMaxDown), 2, 1);
    chartGrid->addWidget(new QLabel(QStringLiteral("Цвет фона"), chartGroup), 3, 0);
    auto *fonRow = new QHBoxLayout;
    fonRow->addWidget(ShapeChartFon);
    fonRow->addWidget(CheckBoxGradient);
    fonRow->addStretch(1);
    chartGrid->addLayout(fonRow, 3, 1);
    chartGrid->addWidget(new QLabel(QStringLiteral("Формат подписи Y"), chartGroup), 4, 0);
    chartGrid->addWidget(EditValuesFormat, 4, 1);
    propLayout->addWidget(chartGroup);
    propLayout->addStretch(1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto menuItem = [](QMenu *menu, const char *name, const QString &text) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    pmChartCaption = menuItem(PopupMenu1, "pmChartCaption", QStringLiteral("Изменить название графика ..."));
    pmLineRename = menuItem(PopupMenu1, "pmLineRename", QStringLiteral("Изменить название линии ..."));
    pmLabelClear = menuItem(PopupMenu1, "pmLabelClear", QStringLiteral("Очистить значения линии"));
    pmLineDelete = menuItem(PopupMenu1, "pmLineDelete", QStringLiteral("Удалить линию"));
    PopupMenu1->addSeparator();
    pmSaveColumnsWidth = menuItem(PopupMenu1, "pmSaveColumnsWidth", QStringLiteral("Запоминать ширину столбцов"));
    pmSaveColumnsWidth->setCheckable(true);

    // " Значения ".
    TabSheetValues = new QWidget;
    TabSheetValues->setObjectName(QStringLiteral("TabSheetValues"));
    auto *valuesLayout = new QVBoxLayout(TabSheetValues);
    valuesLayout->setContentsMargins(2, 2, 2, 2);
    LabelValHdr = new QLabel(TabSheetValues);
    LabelValHdr->setObjectName(QStringLiteral("LabelValHdr"));
    ListViewVal = new QTreeView(TabSheetValues);
    ListViewVal->setObjectName(QStringLiteral("ListViewVal"));
    ListViewVal->setRootIsDecorated(false);
    ListViewVal->setUniformRowHeights(true);
    ListViewVal->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewVal->setContextMenuPolicy(Qt::CustomContextMenu);
    ValuesModel = new TChartValuesModel(this);
    ListViewVal->setModel(ValuesModel);
    ListViewVal->setColumnWidth(0, 40);
    ListViewVal->setColumnWidth(1, 111);
    ListViewVal->setColumnWidth(2, 110);
    valuesLayout->addWidget(LabelValHdr);
    valuesLayout->addWidget(ListViewVal, 1);
    PopupMenuVal = new QMenu(this);
    PopupMenuVal->setObjectName(QStringLiteral("PopupMenuVal"));
    pmExportCsv = menuItem(PopupMenuVal, "pmExportCsv", QStringLiteral("Экспорт в CSV файл ..."));
    pmExportText = menuItem(PopupMenuVal, "pmExportText", QStringLiteral("Экспорт в текстовый файл ..."));

    // "Настройки".
    TabSheetSetup = new QWidget;
    TabSheetSetup->setObjectName(QStringLiteral("TabSheetSetup"));
    TabSheetSetup->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *setup = new QVBoxLayout(TabSheetSetup);
    auto *widthGroup = new QGroupBox(QStringLiteral("Ширина окна графиков [мин]"), TabSheetSetup);
    auto *widthRow = new QHBoxLayout(widthGroup);
    UpDownWidthMin = new QSpinBox(widthGroup);
    UpDownWidthMin->setObjectName(QStringLiteral("UpDownWidthMin"));
    UpDownWidthMin->setRange(1, 1440);
    UpDownWidthMin->setValue(1);
    widthRow->addWidget(UpDownWidthMin);
    widthRow->addStretch(1);
    setup->addWidget(widthGroup);
    auto *shiftGroup = new QGroupBox(QStringLiteral("Смещение графиков [сек]"), TabSheetSetup);
    auto *shiftRow = new QHBoxLayout(shiftGroup);
    UpDownWidthSecAdd = new QSpinBox(shiftGroup);
    UpDownWidthSecAdd->setObjectName(QStringLiteral("UpDownWidthSecAdd"));
    UpDownWidthSecAdd->setRange(1, 3600);
    UpDownWidthSecAdd->setValue(5);
    CheckBoxShowNewPoints = new QCheckBox(QStringLiteral("Разрешить"), shiftGroup);
    CheckBoxShowNewPoints->setObjectName(QStringLiteral("CheckBoxShowNewPoints"));
    CheckBoxShowNewPoints->setChecked(true);
    shiftRow->addWidget(UpDownWidthSecAdd);
    shiftRow->addWidget(CheckBoxShowNewPoints);
    shiftRow->addStretch(1);
    setup->addWidget(shiftGroup);
    RadioGroupHms = new QGroupBox(QStringLiteral("Подписи X"), TabSheetSetup);
    RadioGroupHms->setObjectName(QStringLiteral("RadioGroupHms"));
    RadioGroupHmsButtons = new QButtonGroup(RadioGroupHms);
    auto *hmsRow = new QHBoxLayout(RadioGroupHms);
    const QStringList hmsItems{QStringLiteral("c"), QStringLiteral("м:с"), QStringLiteral("ч:м:с")};
    for (int i = 0; i < hmsItems.size(); ++i) {
        auto *radio = new QRadioButton(hmsItems[i], RadioGroupHms);
        RadioGroupHmsButtons->addButton(radio, i);
        hmsRow->addWidget(radio);
    }
    RadioGroupHmsButtons->button(1)->setChecked(true);
    setup->addWidget(RadioGroupHms);
    auto *periodGroup = new QGroupBox(QStringLiteral("Период отсчётов [сек]"), TabSheetSetup);
    auto *periodRow = new QHBoxLayout(periodGroup);
    UpDownPeriod = new QSpinBox(periodGroup);
    UpDownPeriod->setObjectName(QStringLiteral("UpDownPeriod"));
    UpDownPeriod->setRange(1, 60);
    UpDownPeriod->setValue(1);
    periodRow->addWidget(UpDownPeriod);
    periodRow->addStretch(1);
    setup->addWidget(periodGroup);
    setup->addStretch(1);
    PopupMenuSetup = new QMenu(this);
    PopupMenuSetup->setObjectName(QStringLiteral("PopupMenuSetup"));
    pmChangeName = menuItem(PopupMenuSetup, "pmChangeName", QStringLiteral("Изменить название окна ..."));

    // " Запись ": recording comes with the record files.
    TabSheetRec = new QWidget;
    TabSheetRec->setObjectName(QStringLiteral("TabSheetRec"));
    auto *rec = new QVBoxLayout(TabSheetRec);
    auto *recGroup = new QGroupBox(QStringLiteral("Запись в файл"), TabSheetRec);
    auto *recRow = new QHBoxLayout(recGroup);
    SpeedButtonStartRec = new QPushButton(QStringLiteral("Начать"), recGroup);
    SpeedButtonStartRec->setObjectName(QStringLiteral("SpeedButtonStartRec"));
    SpeedButtonStopRec = new QPushButton(QStringLiteral("Завершить"), recGroup);
    SpeedButtonStopRec->setObjectName(QStringLiteral("SpeedButtonStopRec"));
    LabelRecTime = new QLabel(QStringLiteral("00:00:00"), recGroup);
    LabelRecTime->setObjectName(QStringLiteral("LabelRecTime"));
    LabelRecTime->hide();
    recRow->addWidget(SpeedButtonStartRec);
    recRow->addWidget(SpeedButtonStopRec);
    recRow->addWidget(LabelRecTime);
    recRow->addStretch(1);
    rec->addWidget(recGroup);
    SpeedButtonRecords = new QPushButton(QStringLiteral("Записи"), TabSheetRec);
    SpeedButtonRecords->setObjectName(QStringLiteral("SpeedButtonRecords"));
    rec->addWidget(SpeedButtonRecords, 0, Qt::AlignLeft);
    rec->addStretch(1);
    connect(SpeedButtonRecords, &QPushButton::clicked, this, [this] { OpenRecordViewer(this); });
    SpeedButtonStopRec->setEnabled(false);

    PageControl1->addTab(TabSheetSetup, QStringLiteral("Настройки"));
    PageControl1->addTab(TabSheetLines, QStringLiteral(" Графики "));
    PageControl1->addTab(TabSheetValues, QStringLiteral(" Значения "));
    PageControl1->addTab(TabSheetRec, QStringLiteral(" Запись "));
    PageControl1->setCurrentWidget(TabSheetLines);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // The design's client area, at the screen's scale.
    resize(823, 657);
    Splitter1->setSizes({823 - 350, 350});

    connect(Timer1, &QTimer::timeout, this, &TFormChart::Timer1Timer);
    connect(UpDownWidthMin, &QSpinBox::valueChanged, this, &TFormChart::EditWidthMinChange);
    connect(UpDownWidthSecAdd, &QSpinBox::valueChanged, this, &TFormChart::EditWidthSetAddChange);
    connect(UpDownPeriod, &QSpinBox::valueChanged, this, &TFormChart::EditPeriodChange);
    connect(RadioGroupHmsButtons, &QButtonGroup::idClicked, this, &TFormChart::RadioGroupHmsClick);
    connect(Splitter1, &QSplitter::splitterMoved, this, &TFormChart::Splitter1Moved);
    connect(Splitter2, &QSplitter::splitterMoved, this, &TFormChart::Splitter2Moved);
    connect(pmSaveColumnsWidth, &QAction::triggered, this, &TFormChart::pmSaveColumnsWidthClick);
    connect(pmChangeName, &QAction::triggered, this, &TFormChart::pmChangeNameClick);
    connect(TabSheetSetup, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenuSetup->popup(TabSheetSetup->mapToGlobal(pos)); });
    connect(ListViewLines, &QTreeWidget::itemSelectionChanged, this, &TFormChart::ListViewLinesClick);
    connect(ListViewLines, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        PopupMenu1Popup();
        PopupMenu1->popup(ListViewLines->viewport()->mapToGlobal(pos));
    });
    ShapeColor->OnMouseDown = [this](TColorShape *) { ShapeColorMouseDown(); };
    ShapeChartFon->OnMouseDown = [this](TColorShape *) { ShapeChartFonMouseDown(); };
    connect(UpDownLineWidthUp, &QToolButton::clicked, this, [this] { UpDownLineWidthClick(true); });
    connect(UpDownLineWidthDown, &QToolButton::clicked, this, [this] { UpDownLineWidthClick(false); });
    connect(CheckBoxPoints, &QCheckBox::clicked, this, &TFormChart::CheckBoxPointsClick);
    connect(UpDownMulUp, &QToolButton::clicked, this, [this] { UpDownMulClick(true); });
    connect(UpDownMulDown, &QToolButton::clicked, this, [this] { UpDownMulClick(false); });
    connect(EditMul, &QLineEdit::textChanged, this, &TFormChart::EditMulChange);
    connect(CheckBoxScaleAuto, &QCheckBox::toggled, this, &TFormChart::CheckBoxScaleAutoClick);
    connect(EditScaleMin, &QLineEdit::textChanged, this, &TFormChart::EditScaleMinChange);
    connect(EditScaleMax, &QLineEdit::textChanged, this, &TFormChart::EditScaleMaxChange);
    connect(UpDownScaleMinUp, &QToolButton::clicked, this, [this] { UpDownScaleMinClick(true); });
    connect(UpDownScaleMinDown, &QToolButton::clicked, this, [this] { UpDownScaleMinClick(false); });
    connect(UpDownScaleMaxUp, &QToolButton::clicked, this, [this] { UpDownScaleMaxClick(true); });
    connect(UpDownScaleMaxDown, &QToolButton::clicked, this, [this] { UpDownScaleMaxClick(false); });
    connect(EditValuesFormat, &QLineEdit::textChanged, this, &TFormChart::EditValuesFormatChange);
    connect(CheckBoxGradient, &QCheckBox::toggled, this, &TFormChart::CheckBoxGradientClick);
    connect(pmLabelClear, &QAction::triggered, this, &TFormChart::pmLabelClearClick);
    connect(pmLineRename, &QAction::triggered, this, &TFormChart::pmLineRenameClick);
    connect(pmLineDelete, &QAction::triggered, this, &TFormChart::pmLineDeleteClick);
    connect(pmChartCaption, &QAction::triggered, this, &TFormChart::pmChartCaptionClick);
    connect(ListViewVal, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenuVal->popup(ListViewVal->viewport()->mapToGlobal(pos)); });
    connect(pmExportCsv, &QAction::triggered, this, &TFormChart::pmExportCsvClick);
    connect(pmExportText, &QAction::triggered, this, &TFormChart::pmExportTextClick);
    connect(SpeedButtonStartRec, &QPushButton::clicked, this, &TFormChart::SpeedButtonStartRecClick);
    connect(SpeedButtonStopRec, &QPushButton::clicked, this, &TFormChart::SpeedButtonStopRecClick);
}

TFormChart::~TFormChart()
{
    // Freed without a close: the recording is not lost either.
    if (m_recording) {
        m_closeForGood = true;
        FinishRecording();
    }
    Timer1->stop();
    if (FormChartList)
        FormChartList->Remove(this);
    // The charts go before the widgets that hold them.
    Frames.reset();
}

int TFormChart::HmsIndex() const
{
    return RadioGroupHmsButtons->checkedId();
}

void TFormChart::SetHmsIndex(int index)
{
    if (QAbstractButton *button = RadioGroupHmsButtons->button(std::clamp(index, 0, 2)))
        button->setChecked(true);
}

TPlc *TFormChart::FindPlc(std::uint64_t id) const
{
    return id && m_env ? m_env->FindPlcById(id) : nullptr;
}

// ---------------------------------------------------------------------------
// Adding lines

TChartLine *TFormChart::AddValue(const TValueDrag &value)
{
    if (value.Kind < pkControlPoint || value.Kind > pkSetPoint)
        return nullptr;
    // The controller must still be there before the question is asked, and
    // again after it: the chooser is modal and the map goes on meanwhile.
    if (value.Kind != pkNetVar && !FindPlc(value.PlcId))
        return nullptr;
    const int k = SelectChartFrame(this, *Frames);
    if (k < 0)
        return nullptr;
    TChartFrame *frame = k > 0 ? Frames->Get(k - 1) : nullptr;
    if (k > 0 && !frame)
        return nullptr;
    return AddValueToFrame(frame, value);
}

TChartLine *TFormChart::AddValueToFrame(TChartFrame *frame, const TValueDrag &value)
{
    if (value.Kind == pkNetVar)
        return AddNetVarToFrame(frame, value.NetVarIndex, value.NetVarGroup, value.Name);
    TPlc *plc = FindPlc(value.PlcId);
    if (!plc)
        return nullptr;
    switch (value.Kind) {
    case pkControlPoint: return AddWpToFrame(frame, *plc, value.ControlPoint, value.ControlPointIndex);
    case pkCScriptVar: return AddCVarToFrame(frame, *plc, value.CScriptVar);
    case pkPlcInOut: return AddInOutToFrame(frame, *plc, value.InOut, value.Name);
    case pkLmrItem: return AddLmrToFrame(frame, *plc, value.LmrItem);
    case pkSetPoint: return AddSpToFrame(frame, *plc, value.SetPoint);
    default: return nullptr;
    }
}

TChartLine *TFormChart::AddWp(TPlc &plc, const TControlPoint &point, int index)
{
    TValueDrag value;
    value.Kind = pkControlPoint;
    value.SetPlc(&plc);
    value.ControlPoint = point;
    value.ControlPointIndex = index;
    return AddValue(value);
}

TChartLine *TFormChart::AddSp(TPlc &plc, const TSetPoint &point)
{
    TValueDrag value;
    value.Kind = pkSetPoint;
    value.SetPlc(&plc);
    value.SetPoint = point;
    return AddValue(value);
}

TChartLine *TFormChart::AddCVar(TPlc &plc, const TCScriptVar &var)
{
    TValueDrag value;
    value.Kind = pkCScriptVar;
    value.SetPlc(&plc);
    value.CScriptVar.Assign(var);
    return AddValue(value);
}

TChartLine *TFormChart::AddNetVar(int index, int group, const QString &name)
{
    TValueDrag value;
    value.Kind = pkNetVar;
    value.NetVarIndex = index;
    value.NetVarGroup = group;
    value.Name = name;
    return AddValue(value);
}

TChartLine *TFormChart::AddInOut(TPlc &plc, TIoChannel channel, const QString &name)
{
    TValueDrag value;
    value.Kind = pkPlcInOut;
    value.SetPlc(&plc);
    value.InOut = channel;
    value.Name = name;
    return AddValue(value);
}

TChartLine *TFormChart::AddLmr(TPlc &plc, const TLmrItem &item)
{
    TValueDrag value;
    value.Kind = pkLmrItem;
    value.SetPlc(&plc);
    value.LmrItem = item;
    return AddValue(value);
}

TChartFrame *TFormChart::NewFrameFor()
{
    if (Frames->Count() >= kMaxChartFrames) {
        ShowMessageError(this, QStringLiteral("Окно графиков вмещает не больше ") + QString::number(kMaxChartFrames)
                                   + QStringLiteral(" графиков: новый график не добавлен."),
                         QStringLiteral("Ошибка"));
        return nullptr;
    }
    TChartFrame *frame = Frames->Add(FramesBox, QString());
    if (m_recording)
        frame->Lines().StartRecord();
    return frame;
}

TChartLine *TFormChart::LineAdded(TChartLine *line)
{
    if (!line) {
        // The chart already held as many lines as one chart can.
        ShowMessageError(this, QStringLiteral("График вмещает не больше ") + QString::number(kMaxChartLines)
                                   + QStringLiteral(" линий: линия не добавлена."),
                         QStringLiteral("Ошибка"));
        return nullptr;
    }
    UpdateTimeRange(true);
    ApplyTimeFormat();
    FillLineList();
    return line;
}

TChartLine *TFormChart::AddToFrame(TChartFrame *frame, const std::function<TChartLine *(TChartFrame &)> &add)
{
    if (!frame)
        frame = NewFrameFor();
    if (!frame)
        return nullptr;
    return LineAdded(add(*frame));
}

TChartLine *TFormChart::AddWpToFrame(TChartFrame *frame, TPlc &plc, const TControlPoint &point, int index)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddWp(plc, point, index); });
}

TChartLine *TFormChart::AddSpToFrame(TChartFrame *frame, TPlc &plc, const TSetPoint &point)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddSp(plc, point); });
}

TChartLine *TFormChart::AddCVarToFrame(TChartFrame *frame, TPlc &plc, const TCScriptVar &var)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddCVar(plc, var); });
}

TChartLine *TFormChart::AddNetVarToFrame(TChartFrame *frame, int index, int group, const QString &name)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddNetVar(index, quint16(group), name); });
}

TChartLine *TFormChart::AddInOutToFrame(TChartFrame *frame, TPlc &plc, TIoChannel channel, const QString &name)
{
    if (!frame) {
        frame = NewFrameFor();
        if (!frame)
            return nullptr;
        // A discrete input or output: a low chart with room above 1 and
        // below 0.
        if (channel <= kLastDiscreteChannel) {
            frame->setFixedHeight(kDiscreteFrameHeight);
            frame->SetScale(false, -0.1, 1.1);
        }
    }
    return LineAdded(frame->AddInOut(plc, channel, name));
}

TChartLine *TFormChart::AddLmrToFrame(TChartFrame *frame, TPlc &plc, const TLmrItem &item)
{
    return AddToFrame(frame, [&](TChartFrame &target) { return target.AddLmr(plc, item); });
}

TChartFrame *TFormChart::FrameAt(QPoint screenPos) const
{
    return Frames->FrameAt(screenPos);
}

void TFormChart::DropDraggedValue(TChartFrame *frame)
{
    if (frame && Frames->IndexOf(frame) < 0)
        frame = nullptr;
    AddValueToFrame(frame, ValueDrag);
}

// ---------------------------------------------------------------------------
// Values and controllers

void TFormChart::SetFloatValue(qint32 id, float value)
{
    Frames->SetFloatValue(id, value);
}

void TFormChart::SetCVarValue(qint32 id, quint32 raw)
{
    Frames->SetCVarValue(id, raw);
}

void TFormChart::SetLmrValue(qint32 id, float value)
{
    Frames->SetLmrValue(id, value);
}

void TFormChart::RemovePlcLines(TPlc &plc)
{
    Frames->RemovePlcLines(plc);
    FillLineList();
}

void TFormChart::RealignFrames()
{
    Frames->Realign();
}

void TFormChart::RelinkCScriptVars(TPlc &plc, const TCScriptVarList &vars)
{
    Frames->RelinkCScriptVars(plc, vars);
}

void TFormChart::RelinkControlPoints(TPlc &plc, const TControlPointList &points)
{
    Frames->RelinkControlPoints(plc, points);
}

void TFormChart::RelinkSetPoints(TPlc &plc, const TSetPointList &points)
{
    Frames->RelinkSetPoints(plc, points);
}

// ---------------------------------------------------------------------------
// Time axis and timer

bool TFormChart::ShiftBlocked() const
{
    if (!CheckBoxShowNewPoints->isChecked())
        return true;
    const TChartFrame *first = Frames->Get(0);
    return first && first->Cursor() && first->Cursor()->isVisibleTo(const_cast<TChartFrame *>(first));
}

void TFormChart::UpdateTimeRange(bool lineAdded)
{
    const TDateTime t = Now();
    if (lineAdded) {
        if (AxisMin >= 1.0) {
            // A new chart takes the window's range as it is.
            Frames->SetTimeRange(AxisMin, AxisMax);
            return;
        }
    } else {
        if (ShiftBlocked())
            return;
        if (AxisMin > 0 && t < AxisMax - kTickSlack)
            return;
    }
    if (AxisMin > 0) {
        AxisMax = t + WidthSecAdd * kSecond;
        AxisMin = AxisMax - WidthSec * kSecond;
    } else {
        AxisMin = t - kSecond;
        AxisMax = t + (double(WidthSec) - 2.0) * kSecond;
    }
    Frames->SetTimeRange(AxisMin, AxisMax);
}

void TFormChart::Timer1Timer()
{
    // Also while another page is in front: the label is right when it is
    // brought up.
    if (m_recording)
        LabelRecTime->setText(FormatDateTimeMask(QStringLiteral("hh:nn:ss"), Now() - RecStart));
    Frames->Poll();
    UpdateTimeRange(false);
}

// ---------------------------------------------------------------------------
// Recording

void TFormChart::SpeedButtonStartRecClick()
{
    if (m_recording)
        return;
    RecStart = Now();
    LabelRecTime->setText(QStringLiteral("00:00:00"));
    SpeedButtonStartRec->setEnabled(false);
    SpeedButtonStopRec->setEnabled(true);
    LabelRecTime->show();
    m_recording = true;
    for (int i = 0; i < Frames->Count(); ++i)
        Frames->Get(i)->Lines().StartRecord();
}

void TFormChart::SpeedButtonStopRecClick()
{
    FinishRecording();
}

void TFormChart::WriteRecordFile(TRecordOut &out)
{
    WriteRecordHeader(out, RecStart, quint8(std::clamp(HmsIndex(), 0, 2)), Frames->Count());
    for (int i = 0; i < Frames->Count(); ++i) {
        TChartFrame *frame = Frames->Get(i);
        TRecordFrameHead head;
        head.Caption = frame->Caption();
        head.ValueFormat = frame->GetYFormat();
        head.AutoAxis = frame->ScaleAuto() ? 1 : 0;
        head.Minimum = frame->AxisMinimum();
        head.Maximum = frame->AxisMaximum();
        head.Color = frame->ChartColor();
        head.Gradient = frame->GradientVisible() ? 1 : 0;
        head.Height = frame->height();
        WriteRecordFrame(out, head, frame->Lines().Count());
        frame->Lines().WriteRecord(out);
    }
}

bool TFormChart::FinishRecording()
{
    if (!m_recording)
        return true;
    const QString caption = QStringLiteral("Запись");
    // Owner of the boxes; none while the window is being freed.
    QWidget *owner = m_closeForGood && !isVisible() ? nullptr : this;
    QString path;
    QString error;
    if (!SaveRecordFile(GetProjectDir() + QStringLiteral("Records"), Now(),
                        [this](TRecordOut &out) { WriteRecordFile(out); }, &path, &error)) {
        if (m_closeForGood) {
            ShowMessageError(owner,
                             QStringLiteral("Не удалось записать файл записи:\n%1\n\nОкно закрывается, "
                                            "записанные точки потеряны.").arg(error),
                             caption);
            // Told once: the window goes and its recorders with it.
            for (int i = 0; i < Frames->Count(); ++i)
                Frames->Get(i)->Lines().StopRecord();
            m_recording = false;
        } else {
            ShowMessageError(owner,
                             QStringLiteral("Не удалось записать файл записи:\n%1\n\nЗапись продолжается, все "
                                            "точки сохранены. Нажмите \"Завершить\", чтобы попробовать снова.")
                                 .arg(error),
                             caption);
        }
        return false;
    }
    qint64 dropped = 0;
    for (int i = 0; i < Frames->Count(); ++i) {
        dropped += Frames->Get(i)->Lines().RecordDropped();
        Frames->Get(i)->Lines().StopRecord();
    }
    m_recording = false;
    SpeedButtonStartRec->setEnabled(true);
    SpeedButtonStopRec->setEnabled(false);
    LabelRecTime->hide();
    if (dropped > 0)
        ShowMessageError(owner,
                         QStringLiteral("Запись сохранена в файл:\n%1\n\nНе хватило памяти: потеряно точек: %2.")
                             .arg(path).arg(dropped),
                         caption);
    return true;
}

void TFormChart::CloseForGood()
{
    m_closeForGood = true;
    close();
}

void TFormChart::ApplyTimeFormat()
{
    const int index = HmsIndex();
    const QString mask = index == 0 ? QStringLiteral("ss") : index == 2 ? QStringLiteral("hh:nn:ss")
                                                                        : QStringLiteral("nn:ss");
    Frames->SetTimeFormat(mask);
}

void TFormChart::SetTimerPeriod()
{
    Timer1->setInterval(UpDownPeriod->value() * 1000);
}

// ---------------------------------------------------------------------------
// Line list

void TFormChart::FillLineList()
{
    const bool wasUpdating = Updating;
    Updating = true;
    // Rebuilding is no click on a row.
    const QSignalBlocker block(ListViewLines);
    ListViewLines->setUpdatesEnabled(false);
    ListViewLines->clear();
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < Frames->Count(); ++i) {
        TChartFrame *frame = Frames->Get(i);
        TChartLineList &lines = frame->Lines();
        for (int k = 0; k < lines.Count(); ++k) {
            TChartLine *line = lines.Get(k);
            auto *item = new QTreeWidgetItem;
            item->setText(0, QString::number(i + 1));
            item->setIcon(0, ValueKindIcon(line->KindCode() + 1));
            item->setText(1, line->DisplayName());
            QString plcText;
            if (line->Type() == pkNetVar) {
                plcText = QStringLiteral("Сет. перем. ") + QString::number(line->Source.NvIndex) + u'.'
                          + QString::number(line->Source.NvGroup);
            } else if (const TPlc *plc = lines.FindPlc(*line)) {
                plcText = plc->GetTitle();
            }
            item->setText(2, plcText);
            item->setData(0, kChartLineIdRole, line->Id);
            items << item;
        }
    }
    ListViewLines->addTopLevelItems(items);
    ListViewLines->setUpdatesEnabled(true);
    Updating = wasUpdating;
}

TChartLine *TFormChart::SelectedLine() const
{
    const QList<QTreeWidgetItem *> selected = ListViewLines->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const qint32 id = selected.front()->data(0, kChartLineIdRole).toInt();
    for (int i = 0; i < Frames->Count(); ++i)
        if (TChartLine *line = Frames->Get(i)->Lines().FindById(id))
            return line;
    return nullptr;
}

TChartFrame *TFormChart::FrameOfLine(const TChartLine *line) const
{
    if (!line)
        return nullptr;
    for (int i = 0; i < Frames->Count(); ++i)
        if (Frames->Get(i)->Lines().IndexOf(line) >= 0)
            return Frames->Get(i);
    return nullptr;
}

void TFormChart::SelectLine(TChartLine *line)
{
    int row = 0;
    for (int i = 0; i < Frames->Count(); ++i) {
        const TChartLineList &lines = Frames->Get(i)->Lines();
        const int k = lines.IndexOf(line);
        if (k >= 0) {
            row += k;
            if (QTreeWidgetItem *item = ListViewLines->topLevelItem(row)) {
                {
                    const QSignalBlocker block(ListViewLines);
                    ListViewLines->clearSelection();
                    ListViewLines->setCurrentItem(item);
                    item->setSelected(true);
                }
                ListViewLinesClick();
            }
            return;
        }
        row += lines.Count();
    }
}

void TFormChart::SelectFrameFirstLine(TChartFrame *frame)
{
    if (frame && Frames->IndexOf(frame) >= 0 && frame->Lines().Count() > 0)
        SelectLine(frame->Lines().Get(0));
}

void TFormChart::DeleteFrame(TChartFrame *frame)
{
    if (!Frames->Remove(frame))
        return;
    Frames->Realign();
    FillLineList();
}

void TFormChart::FillValuesOfLine(TChartLine *line)
{
    TChartFrame *frame = FrameOfLine(line);
    QString header = line->DisplayName();
    if (line->Type() != pkNetVar) {
        if (const TPlc *plc = frame ? frame->Lines().FindPlc(*line) : nullptr)
            header += QStringLiteral(" (") + plc->GetTitle() + u')';
    }
    LabelValHdr->setText(header);
    ValuesModel->ShowPoints(line->Points, frame ? frame->GetYFormat() : kNumberFormat, line->KindCode());
}

void TFormChart::ListViewLinesClick()
{
    const bool wasUpdating = Updating;
    Updating = true;
    TChartLine *line = SelectedLine();
    TChartFrame *frame = FrameOfLine(line);
    if (line && frame) {
        Frames->SelectLine(line);
        ShapeColor->setEnabled(true);
        ShapeColor->SetColor(line->Color());
        EditScaleMax->setText(Num(frame->AxisMaximum()));
        EditScaleMin->setText(Num(frame->AxisMinimum()));
        CheckBoxPoints->setChecked(line->PointsVisible());
        EditMul->setText(FormatFloatMask(QStringLiteral("0"), line->Mul));
        CheckBoxScaleAuto->setChecked(frame->ScaleAuto());
        ShapeChartFon->SetColor(frame->ChartColor());
        CheckBoxGradient->setChecked(frame->GradientVisible());
        EditValuesFormat->setText(frame->GetYFormat());
        FillValuesOfLine(line);
    } else {
        LabelValHdr->clear();
        ShapeColor->SetColor(clWhite);
        ShapeColor->setEnabled(false);
        CheckBoxPoints->setChecked(false);
        EditMul->setText(QStringLiteral("1"));
        Frames->SelectLine(nullptr);
    }
    Updating = wasUpdating;
}

void TFormChart::ShowValuesAt(TDateTime x)
{
    Frames->SetCursor(x);
    if (x == 0)
        return;
    LabelValHdr->setText(CursorValuesHeader(x));
    std::vector<TChartValuesModel::TCursorRow> rows;
    for (int i = 0; i < Frames->Count(); ++i) {
        const TChartFrame *frame = Frames->Get(i);
        const TChartLineList &lines = frame->Lines();
        for (int k = 0; k < lines.Count(); ++k) {
            const TChartLine *line = lines.Get(k);
            TChartValuesModel::TCursorRow row;
            row.Number = k + 1;
            row.Name = line->DisplayName();
            row.Value = ValueNearest(line->Points, x, frame->GetYFormat());
            row.Kind = line->KindCode();
            rows.push_back(std::move(row));
        }
    }
    ValuesModel->ShowCursorRows(std::move(rows));
}

// ---------------------------------------------------------------------------
// Line and chart properties

void TFormChart::ShapeColorMouseDown()
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    TColor color = line->Color();
    Updating = true;
    const bool ok = SelectColor(this, QStringLiteral("Цвет линии графика"), color);
    Updating = false;
    // The dialog is modal: the line may have gone meanwhile.
    line = SelectedLine();
    if (!ok || !line)
        return;
    line->SetColor(color);
    ShapeColor->SetColor(color);
    if (TChartFrame *frame = FrameOfLine(line))
        frame->PaintBox1->update();
}

void TFormChart::UpDownLineWidthClick(bool up)
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    const int width = line->PenWidth();
    if (up && width < 8)
        line->SetPenWidth(width + 1);
    else if (!up && width > 1)
        line->SetPenWidth(width - 1);
}

void TFormChart::CheckBoxPointsClick()
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    line->SetPointsVisible(CheckBoxPoints->isChecked());
}

void TFormChart::UpDownMulClick(bool up)
{
    if (Updating)
        return;
    Updating = true;
    double v = TextToFloat(EditMul->text());
    if (up)
        v = v == 1 ? 10 : v + 10;
    else
        v = std::max(v - 10, 1.0);
    EditMul->setText(FormatFloatMask(QStringLiteral("0"), v));
    if (TChartLine *line = SelectedLine())
        line->Mul = std::max(v, 1.0);
    Updating = false;
}

void TFormChart::EditMulChange()
{
    TChartLine *line = SelectedLine();
    if (!line || Updating)
        return;
    line->Mul = std::max(TextToFloat(EditMul->text()), 1.0);
}

void TFormChart::ApplyScale()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame)
        return;
    frame->SetScale(CheckBoxScaleAuto->isChecked(), TextToFloat(EditScaleMin->text()),
                    TextToFloat(EditScaleMax->text()));
}

void TFormChart::CheckBoxScaleAutoClick()
{
    if (Updating || !SelectedLine())
        return;
    if (TFastIni *ini = Params())
        ini->WriteBool(kChart, QStringLiteral("Auto"), CheckBoxScaleAuto->isChecked());
    ApplyScale();
}

void TFormChart::EditScaleMinChange()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteFloat(kChart, QStringLiteral("Min"), TextToFloat(EditScaleMin->text()));
    ApplyScale();
}

void TFormChart::EditScaleMaxChange()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteFloat(kChart, QStringLiteral("Max"), TextToFloat(EditScaleMax->text()));
    ApplyScale();
}

void TFormChart::UpDownScaleMinClick(bool up)
{
    if (Updating || !SelectedLine())
        return;
    StepScaleMinimum(*EditScaleMin, *EditScaleMax, up);
}

void TFormChart::UpDownScaleMaxClick(bool up)
{
    if (Updating || !SelectedLine())
        return;
    StepScaleMaximum(*EditScaleMin, *EditScaleMax, up);
}

void TFormChart::EditValuesFormatChange()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame || Updating)
        return;
    frame->SetYFormat(EditValuesFormat->text());
}

void TFormChart::ShapeChartFonMouseDown()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame || Updating)
        return;
    TColor color = frame->ChartColor();
    if (!SelectColor(this, QStringLiteral("Цвет фона графика"), color))
        return;
    frame = FrameOfLine(SelectedLine());
    if (!frame)
        return;
    const bool gradient = CheckBoxGradient->isChecked();
    CheckBoxGradient->setChecked(false);
    frame->SetChartColor(color);
    ShapeChartFon->SetColor(color);
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("Color"), int(color));
    if (gradient)
        CheckBoxGradient->setChecked(true);
}

void TFormChart::CheckBoxGradientClick()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame || Updating)
        return;
    // The chart draws a white chart's gradient from cream.
    frame->SetGradientVisible(CheckBoxGradient->isChecked());
    if (TFastIni *ini = Params())
        ini->WriteBool(kChart, QStringLiteral("Gradient"), CheckBoxGradient->isChecked());
}

void TFormChart::pmLabelClearClick()
{
    TChartLine *line = SelectedLine();
    if (!line)
        return;
    line->Points.Clear();
    if (line->Series())
        line->Series()->PointsDeleted();
}

void TFormChart::pmLineRenameClick()
{
    TChartLine *line = SelectedLine();
    if (!line)
        return;
    const qint32 id = line->Id;
    QString text = line->DisplayName();
    if (!InputText(this, text, QStringLiteral("Введите название линии графика")))
        return;
    line = SelectedLine();
    if (!line || line->Id != id)
        return;
    line->Name = text;
    const QList<QTreeWidgetItem *> selected = ListViewLines->selectedItems();
    if (!selected.isEmpty())
        selected.front()->setText(1, line->DisplayName());
}

void TFormChart::pmLineDeleteClick()
{
    TChartLine *line = SelectedLine();
    if (line && Frames->RemoveLine(line)) {
        FillLineList();
        ListViewLinesClick();
    }
}

void TFormChart::pmChartCaptionClick()
{
    TChartFrame *frame = FrameOfLine(SelectedLine());
    if (!frame)
        return;
    QPointer<TChartFrame> guard(frame);
    QString text = frame->Caption();
    if (InputText(this, text, QStringLiteral("Введите название графика")) && guard)
        guard->SetCaption(text);
}

void TFormChart::pmExportCsvClick()
{
    ExportListView(this, LabelValHdr->text(), ValuesModel, true);
}

void TFormChart::pmExportTextClick()
{
    ExportListView(this, LabelValHdr->text(), ValuesModel, false);
}

// ---------------------------------------------------------------------------
// Window settings

void TFormChart::EditWidthMinChange()
{
    if (Updating)
        return;
    WidthSec = quint32(UpDownWidthMin->value()) * 60;
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("WidthSec"), int(WidthSec));
}

void TFormChart::EditWidthSetAddChange()
{
    if (Updating)
        return;
    WidthSecAdd = quint32(UpDownWidthSecAdd->value());
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("WidthSecAdd"), int(WidthSecAdd));
}

void TFormChart::EditPeriodChange()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("Period"), UpDownPeriod->value());
    SetTimerPeriod();
}

void TFormChart::RadioGroupHmsClick()
{
    if (Updating)
        return;
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("Hms"), HmsIndex());
    ApplyTimeFormat();
}

void TFormChart::Splitter1Moved()
{
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("PanelSetup"), PanelSetup->width());
}

void TFormChart::Splitter2Moved()
{
    if (TFastIni *ini = Params())
        ini->WriteInteger(kChart, QStringLiteral("ListViewLines"), std::max(ListViewLines->height(), kMinLinesHeight));
    ListViewLines->setColumnWidth(0, 40);
}

void TFormChart::pmSaveColumnsWidthClick()
{
    if (TFastIni *ini = Params())
        ini->WriteBool(kChart, QStringLiteral("ColumnsWidth"), pmSaveColumnsWidth->isChecked());
}

void TFormChart::PopupMenu1Popup()
{
    const TFastIni *ini = Params();
    pmSaveColumnsWidth->setChecked(ini && ini->ReadBool(kChart, QStringLiteral("ColumnsWidth"), false));
    const bool line = SelectedLine() != nullptr;
    for (QAction *action : {pmChartCaption, pmLineRename, pmLabelClear, pmLineDelete})
        action->setEnabled(line);
}

void TFormChart::pmChangeNameClick()
{
    QString text = windowTitle();
    if (InputText(this, text, QStringLiteral("Введите название окна графиков")))
        setWindowTitle(text);
}

// ---------------------------------------------------------------------------
// Sizes of the list and the panel

namespace {

void SetListHeight(TFormChart *form, int height)
{
    const int total = std::max(form->Splitter2->height(), height + 50);
    form->Splitter2->setSizes({std::max(height, kMinLinesHeight), std::max(total - height, 50)});
}

void SetPanelWidth(TFormChart *form, int width)
{
    const int total = std::max(form->Splitter1->width(), width + 100);
    form->Splitter1->setSizes({std::max(total - width, 100), width});
}

} // namespace

// ---------------------------------------------------------------------------
// Showing, closing, chart.ini

void TFormChart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormChart::FormShow()
{
    Updating = true;
    const TFastIni *ini = Params();
    pmSaveColumnsWidth->setChecked(ini && ini->ReadBool(kChart, QStringLiteral("ColumnsWidth"), false));
    if (!LoadedFromIni) {
        auto readInt = [ini](const char *key, int def) {
            return ini ? ini->ReadInteger(kChart, QLatin1String(key), def) : def;
        };
        auto readFloat = [ini](const char *key, double def) {
            return ini ? ini->ReadFloat(kChart, QLatin1String(key), def) : def;
        };
        auto readBool = [ini](const char *key, bool def) {
            return ini ? ini->ReadBool(kChart, QLatin1String(key), def) : def;
        };
        SetListHeight(this, std::max(readInt("ListViewLines", ListViewLines->height()), kMinLinesHeight));
        SetPanelWidth(this, readInt("PanelSetup", PanelSetup->width()));
        EditScaleMax->setText(Num(readFloat("Max", 100)));
        EditScaleMin->setText(Num(readFloat("Min", -100)));
        WidthSec = quint32(std::max(readInt("WidthSec", 60), 60));
        UpDownWidthMin->setValue(int(WidthSec / 60));
        WidthSecAdd = quint32(std::clamp(readInt("WidthSecAdd", 5), 1, 3600));
        UpDownWidthSecAdd->setValue(int(WidthSecAdd));
        CheckBoxScaleAuto->setChecked(readBool("Auto", false));
        ShapeChartFon->SetColor(TColor(readInt("Color", int(clWhite))));
        CheckBoxGradient->setChecked(readBool("Gradient", false));
        EditValuesFormat->setText(kNumberFormat);
        SetHmsIndex(readInt("Hms", 1));
        UpDownPeriod->setValue(readInt("Period", 1));
        SetTimerPeriod();
        if (pmSaveColumnsWidth->isChecked() && ini && ini->SectionExists(kLinesView)) {
            ReadListColumns(*ini, kLinesView, ListViewLines);
            ListViewLines->setColumnWidth(0, 40);
        }
    }
    Updating = false;
    Timer1->start();
}

void TFormChart::closeEvent(QCloseEvent *event)
{
    // The record is written before anything goes; the user's close waits
    // for a record that could not be written.
    if (m_recording && !FinishRecording() && !m_closeForGood) {
        event->ignore();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    QWidget::closeEvent(event);
}

void TFormChart::FormClose()
{
    Timer1->stop();
    TFastIni *ini = Params();
    if (!ini)
        return;
    ini->WriteInteger(kChart, QStringLiteral("ListViewLines"), std::max(ListViewLines->height(), kMinLinesHeight));
    ini->WriteInteger(kChart, QStringLiteral("PanelSetup"), PanelSetup->width());
    ini->WriteFloat(kChart, QStringLiteral("Max"), TextToFloat(EditScaleMax->text()));
    ini->WriteFloat(kChart, QStringLiteral("Min"), TextToFloat(EditScaleMin->text()));
    ini->WriteInteger(kChart, QStringLiteral("WidthSec"), int(WidthSec));
    ini->WriteInteger(kChart, QStringLiteral("WidthSecAdd"), int(WidthSecAdd));
    ini->WriteBool(kChart, QStringLiteral("Auto"), CheckBoxScaleAuto->isChecked());
    ini->WriteInteger(kChart, QStringLiteral("Color"), int(ShapeChartFon->Color()));
    ini->WriteInteger(kChart, QStringLiteral("Hms"), HmsIndex());
    ini->WriteInteger(kChart, QStringLiteral("Period"), UpDownPeriod->value());
    if (pmSaveColumnsWidth->isChecked())
        WriteListColumns(*ini, kLinesView, ListViewLines);
    else
        ini->EraseSection(kLinesView);
}

void TFormChart::SaveToIni(TFastIni &ini, const QString &section) const
{
    ini.WriteString(section, QStringLiteral("Caption"), windowTitle());
    ini.WriteInteger(section, QStringLiteral("ListViewLines"), ListViewLines->height());
    ini.WriteInteger(section, QStringLiteral("PanelSetup"), PanelSetup->width());
    ini.WriteFloat(section, QStringLiteral("Max"), TextToFloat(EditScaleMax->text()));
    ini.WriteFloat(section, QStringLiteral("Min"), TextToFloat(EditScaleMin->text()));
    ini.WriteInteger(section, QStringLiteral("WidthSec"), int(WidthSec));
    ini.WriteInteger(section, QStringLiteral("WidthSecAdd"), int(WidthSecAdd));
    ini.WriteBool(section, QStringLiteral("Auto"), CheckBoxScaleAuto->isChecked());
    ini.WriteInteger(section, QStringLiteral("Color"), int(ShapeChartFon->Color()));
    ini.WriteBool(section, QStringLiteral("Gradient"), CheckBoxGradient->isChecked());
    ini.WriteInteger(section, QStringLiteral("Hms"), HmsIndex());
    ini.WriteInteger(section, QStringLiteral("Period"), UpDownPeriod->value());
    const QRect g = geometry();
    ini.WriteInteger(section, QStringLiteral("Left"), g.x());
    ini.WriteInteger(section, QStringLiteral("Top"), g.y());
    ini.WriteInteger(section, QStringLiteral("Width"), g.width());
    ini.WriteInteger(section, QStringLiteral("Height"), g.height());
    if (pmSaveColumnsWidth->isChecked())
        WriteListColumns(ini, section, ListViewLines);
    Frames->SaveToIni(ini, section);
}

bool TFormChart::LoadFromIni(const TFastIni &ini, const QString &section)
{
    if (!ini.SectionExists(section))
        return false;
    Updating = true;
    setWindowTitle(ini.ReadString(section, QStringLiteral("Caption"), windowTitle()));
    SetListHeight(this, std::max(ini.ReadInteger(section, QStringLiteral("ListViewLines"), ListViewLines->height()),
                                 kMinLinesHeight));
    SetPanelWidth(this, ini.ReadInteger(section, QStringLiteral("PanelSetup"), PanelSetup->width()));
    EditScaleMax->setText(Num(ini.ReadFloat(section, QStringLiteral("Max"), 100)));
    EditScaleMin->setText(Num(ini.ReadFloat(section, QStringLiteral("Min"), -100)));
    // Whole minutes from 1 to a day, as the control allows.
    const int widthSec = ini.ReadInteger(section, QStringLiteral("WidthSec"), 60);
    UpDownWidthMin->setValue(std::clamp(widthSec / 60, 1, 1440));
    WidthSec = quint32(UpDownWidthMin->value()) * 60;
    UpDownWidthSecAdd->setValue(std::clamp(ini.ReadInteger(section, QStringLiteral("WidthSecAdd"), 5), 1, 3600));
    WidthSecAdd = quint32(UpDownWidthSecAdd->value());
    CheckBoxScaleAuto->setChecked(ini.ReadBool(section, QStringLiteral("Auto"), false));
    ShapeChartFon->SetColor(TColor(ini.ReadInteger(section, QStringLiteral("Color"), int(clWhite))));
    CheckBoxGradient->setChecked(ini.ReadBool(section, QStringLiteral("Gradient"), false));
    SetHmsIndex(ini.ReadInteger(section, QStringLiteral("Hms"), 1));
    UpDownPeriod->setValue(std::clamp(ini.ReadInteger(section, QStringLiteral("Period"), 1), 1, 60));
    SetTimerPeriod();
    const QRect g = geometry();
    // A window stored on a monitor that is gone comes back onto the screens,
    // and no stored size exceeds them.
    SetStoredFormGeometry(this, ini.ReadInteger(section, QStringLiteral("Left"), g.x()),
                          ini.ReadInteger(section, QStringLiteral("Top"), g.y()),
                          ini.ReadInteger(section, QStringLiteral("Width"), g.width()),
                          ini.ReadInteger(section, QStringLiteral("Height"), g.height()));
    if (ini.ValueExists(section, QStringLiteral("L_col1"))) {
        ReadListColumns(ini, section, ListViewLines);
        ListViewLines->setColumnWidth(0, 40);
    }
    const TChartFrameList::TLeftOut left = Frames->LoadFromIni(FramesBox, ini, section);
    Frames->Realign();
    FillLineList();
    ApplyTimeFormat();
    LoadedFromIni = true;
    Updating = false;
    if (left.Frames > 0 || left.Lines > 0)
        ShowMessageError(this,
                         QStringLiteral("Файл %1, окно \"%2\": окно графиков вмещает не больше %3 графиков, график -"
                                        " не больше %4 линий; не загружено графиков: %5, линий: %6.")
                             .arg(ini.FileName(), windowTitle())
                             .arg(kMaxChartFrames)
                             .arg(kMaxChartLines)
                             .arg(left.Frames)
                             .arg(left.Lines),
                         QStringLiteral("Ошибка"));
    return true;
}
