// The live chart window's life: the window and its four pages built and
// wired, freed, shown and closed. The pages' handlers live in Ufchartlines,
// Ufchartvalues, Ufchartsettings and Ufchartrecord; lines come in through
// Ufchartadd.

#include "charts/Ufchart.h"

#include "charts/Formchartlist.h"
#include "charts/Ufchartinternal.h"
#include "charts/Ufchartview.h"
#include "shell/Funcpos.h"
#include "shell/Ufselcolor.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

using chartwindow_detail::kMinLinesHeight;
using chartwindow_detail::kNumberFormat;

namespace {

// Makes one of the small flat arrow buttons that stand in for an up-down control, at a fixed 18 by
// 12 pixels, so a stacked pair is 24 pixels high.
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
    // With no edit, the arrows sit at the left and a stretch after them takes the rest of the row,
    // as for the line width.
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // The edit gets stretch 1, so it takes the row's spare width while the arrows keep their fixed
    // size.
    if (edit)
        row->addWidget(edit, 1);
    auto *arrows = new QVBoxLayout;
    // With no spacing in the column, the up arrow sits directly on the down arrow.
    arrows->setSpacing(0);
    arrows->addWidget(up);
    arrows->addWidget(down);
    row->addLayout(arrows);
    if (!edit)
        row->addStretch(1);
    return box;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TFormChart::TFormChart(TChartEnvironment *env) : QWidget(nullptr, Qt::Window), m_env(env)
{
    // A window of its own on the task bar: no owner window; the list closes
    // it with the project.
    setAttribute(Qt::WA_DeleteOnClose);
    // Each widget's object name is the same as its member name, so it can be found by that name
    // with findChild.
    setObjectName(QStringLiteral("FormChart"));
    // Frames is made before any widget, with the same environment the window keeps, and the
    // destructor resets it before the widgets are deleted.
    Frames = std::make_unique<TChartFrameList>(env);
    PrepareForm(this);

    // The window holds a single horizontal splitter, with the frame column on the left and the
    // settings panel on the right.
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    main->addWidget(Splitter1);

    ScrollBox1 = new QScrollArea(Splitter1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    // With widgetResizable, FramesBox is sized to the scroll area where its layout allows, and
    // scrolls once its contents need more room.
    ScrollBox1->setWidgetResizable(true);
    FramesBox = new QWidget;
    FramesBox->setObjectName(QStringLiteral("FramesBox"));
    auto *column = new QVBoxLayout(FramesBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // At this point the stretch is the column's only item, and it takes whatever height is left
    // below the widgets placed above it.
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
    // Stretch factors 1 and 0 give the frame column all the extra width when the window grows,
    // while the settings panel keeps its width.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Neither side of the splitter can be dragged down to nothing, which keeps the settings panel
    // reachable.
    Splitter1->setChildrenCollapsible(false);

    // " Графики ": the line list over the property panel.
    TabSheetLines = new QWidget;
    TabSheetLines->setObjectName(QStringLiteral("TabSheetLines"));
    auto *linesLayout = new QVBoxLayout(TabSheetLines);
    linesLayout->setContentsMargins(2, 2, 2, 2);
    Splitter2 = new QSplitter(Qt::Vertical, TabSheetLines);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    // The line list and the property panel cannot be collapsed, so kMinLinesHeight is as low as
    // the splitter can push the list.
    Splitter2->setChildrenCollapsible(false);
    linesLayout->addWidget(Splitter2);
    ListViewLines = new QTreeWidget(Splitter2);
    ListViewLines->setObjectName(QStringLiteral("ListViewLines"));
    // The list is flat: no expand decorations, whole rows selected, and nothing edited in place.
    ListViewLines->setRootIsDecorated(false);
    ListViewLines->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewLines->setMinimumHeight(kMinLinesHeight);
    // The three columns are number, name and PLC, and ListViewVal below gets the same three
    // widths.
    ListViewLines->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Название"), QStringLiteral("PLC")});
    ListViewLines->setColumnWidth(0, 40);
    ListViewLines->setColumnWidth(1, 111);
    ListViewLines->setColumnWidth(2, 110);
    // With a custom context menu, the lambda connected at the end refreshes PopupMenu1 through
    // PopupMenu1Popup before showing it at the click.
    ListViewLines->setContextMenuPolicy(Qt::CustomContextMenu);

    PanelLineProp = new QWidget(Splitter2);
    PanelLineProp->setObjectName(QStringLiteral("PanelLineProp"));
    auto *propLayout = new QVBoxLayout(PanelLineProp);
    propLayout->setContentsMargins(0, 0, 0, 0);
    auto *lineGroup = new QGroupBox(QStringLiteral("Линия"), PanelLineProp);
    auto *lineGrid = new QGridLayout(lineGroup);
    // The line color shape starts white and disabled, and its click goes through the OnMouseDown
    // callback set at the end, not through a signal.
    ShapeColor = new TColorShape(clWhite, lineGroup);
    ShapeColor->setObjectName(QStringLiteral("ShapeColor"));
    ShapeColor->setFixedSize(40, 20);
    ShapeColor->setToolTip(QStringLiteral("Нажмите для изменения цвета линии графика"));
    ShapeColor->setEnabled(false);
    UpDownLineWidthUp = Arrow(lineGroup, QStringLiteral("UpDownLineWidthUp"), Qt::UpArrow);
    UpDownLineWidthDown = Arrow(lineGroup, QStringLiteral("UpDownLineWidthDown"), Qt::DownArrow);
    // The width has no edit, only arrows, so the tooltip is set on the box that holds them both.
    QWidget *widthBox = EditWithArrows(lineGroup, nullptr, UpDownLineWidthUp, UpDownLineWidthDown);
    widthBox->setToolTip(QStringLiteral("Изменение толщины линии графика"));
    CheckBoxPoints = new QCheckBox(QStringLiteral("Точки"), lineGroup);
    CheckBoxPoints->setObjectName(QStringLiteral("CheckBoxPoints"));
    CheckBoxPoints->setToolTip(QStringLiteral("Показывать точки в местах отсчётов на графике"));
    // The multiplier edit starts at "1" and reports every change through textChanged, including
    // text set from code.
    EditMul = new QLineEdit(QStringLiteral("1"), lineGroup);
    EditMul->setObjectName(QStringLiteral("EditMul"));
    UpDownMulUp = Arrow(lineGroup, QStringLiteral("UpDownMulUp"), Qt::UpArrow);
    UpDownMulDown = Arrow(lineGroup, QStringLiteral("UpDownMulDown"), Qt::DownArrow);
    lineGrid->addWidget(ShapeColor, 0, 0);
    lineGrid->addWidget(widthBox, 0, 1);
    lineGrid->addWidget(CheckBoxPoints, 0, 2);
    lineGrid->addWidget(new QLabel(QStringLiteral("Множитель"), lineGroup), 1, 0);
    // The multiplier edit and its arrows span columns 1 and 2 of the grid's second row, under the
    // color, width and points row.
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
    // The background color shape starts white like the line color, but it is left enabled.
    ShapeChartFon = new TColorShape(clWhite, chartGroup);
    ShapeChartFon->setObjectName(QStringLiteral("ShapeChartFon"));
    ShapeChartFon->setFixedSize(40, 20);
    ShapeChartFon->setToolTip(QStringLiteral("Нажмите для изменения цвета фона графиков"));
    CheckBoxGradient = new QCheckBox(QStringLiteral("Градиент"), chartGroup);
    CheckBoxGradient->setObjectName(QStringLiteral("CheckBoxGradient"));
    // The Y label format starts as kNumberFormat, and its tooltip lists the patterns it takes.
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
    // The helper adds an action and gives it the object name it is passed, so each menu item is
    // named like its member.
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
    // The item is checkable, so the menu shows its state as a check mark, and
    // pmSaveColumnsWidthClick runs on triggered.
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
    // Uniform row heights let the view skip measuring each row, which keeps a long values model
    // fast to scroll.
    ListViewVal->setUniformRowHeights(true);
    ListViewVal->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewVal->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model is parented to the window rather than the view, so it lives as long as the window.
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
    // The width runs from 1 to 1440 minutes, up to a day, starting at 1.
    UpDownWidthMin->setRange(1, 1440);
    UpDownWidthMin->setValue(1);
    widthRow->addWidget(UpDownWidthMin);
    widthRow->addStretch(1);
    setup->addWidget(widthGroup);
    auto *shiftGroup = new QGroupBox(QStringLiteral("Смещение графиков [сек]"), TabSheetSetup);
    auto *shiftRow = new QHBoxLayout(shiftGroup);
    UpDownWidthSecAdd = new QSpinBox(shiftGroup);
    UpDownWidthSecAdd->setObjectName(QStringLiteral("UpDownWidthSecAdd"));
    // The shift runs from 1 to 3600 seconds, starting at 5, and new points start out shown.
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
    // Button ids 0, 1 and 2 follow the list's order, and idClicked hands that id to
    // RadioGroupHmsClick.
    const QStringList hmsItems{QStringLiteral("c"), QStringLiteral("м:с"), QStringLiteral("ч:м:с")};
    for (int i = 0; i < hmsItems.size(); ++i) {
        auto *radio = new QRadioButton(hmsItems[i], RadioGroupHms);
        RadioGroupHmsButtons->addButton(radio, i);
        hmsRow->addWidget(radio);
    }
    // Id 1 starts checked; setChecked does not emit idClicked, and the connection is made only
    // later, so no handler runs here.
    RadioGroupHmsButtons->button(1)->setChecked(true);
    setup->addWidget(RadioGroupHms);
    auto *periodGroup = new QGroupBox(QStringLiteral("Период отсчётов [сек]"), TabSheetSetup);
    auto *periodRow = new QHBoxLayout(periodGroup);
    UpDownPeriod = new QSpinBox(periodGroup);
    UpDownPeriod->setObjectName(QStringLiteral("UpDownPeriod"));
    // The sample period runs from 1 to 60 seconds, starting at 1.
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
    // The recording time label starts hidden, reading 00:00:00.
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
    // The records button opens the record viewer with this window passed in, through a lambda
    // connected here rather than with the others below.
    connect(SpeedButtonRecords, &QPushButton::clicked, this, [this] { OpenRecordViewer(this); });
    // At first only Start is enabled.
    SpeedButtonStopRec->setEnabled(false);

    // The Settings tab is added first, but the lines page is the one made current.
    PageControl1->addTab(TabSheetSetup, QStringLiteral("Настройки"));
    PageControl1->addTab(TabSheetLines, QStringLiteral(" Графики "));
    PageControl1->addTab(TabSheetValues, QStringLiteral(" Значения "));
    PageControl1->addTab(TabSheetRec, QStringLiteral(" Запись "));
    PageControl1->setCurrentWidget(TabSheetLines);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer ticks once a second, but it is not started here.
    Timer1->setInterval(1000);

    // The design's client area, at the screen's scale.
    resize(823, 657);
    Splitter1->setSizes({823 - 350, 350});

    // Signals are connected only after every widget has its initial value, so the setValue,
    // setChecked and text calls above ran no handler.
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
    // The color shapes report clicks through an OnMouseDown callback member; the shape argument is
    // ignored, since each shape has its own handler.
    ShapeColor->OnMouseDown = [this](TColorShape *) { ShapeColorMouseDown(); };
    ShapeChartFon->OnMouseDown = [this](TColorShape *) { ShapeChartFonMouseDown(); };
    connect(UpDownLineWidthUp, &QToolButton::clicked, this, [this] { UpDownLineWidthClick(true); });
    connect(UpDownLineWidthDown, &QToolButton::clicked, this, [this] { UpDownLineWidthClick(false); });
    // The Points box uses clicked, so only the user's click runs its handler, while the scale and
    // gradient boxes below use toggled, which also fires when code sets them.
    connect(CheckBoxPoints, &QCheckBox::clicked, this, &TFormChart::CheckBoxPointsClick);
    connect(UpDownMulUp, &QToolButton::clicked, this, [this] { UpDownMulClick(true); });
    connect(UpDownMulDown, &QToolButton::clicked, this, [this] { UpDownMulClick(false); });
    // textChanged also fires on setText, so filling the edits from code runs these handlers too,
    // unlike textEdited.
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
        // Closing for good is flagged before FinishRecording, as CloseForGood does, because no
        // close event can be ignored here.
        m_closeForGood = true;
        FinishRecording();
    }
    // The timer is stopped before the window leaves the list and its charts go, and Timer1 itself
    // is deleted later as a child.
    Timer1->stop();
    // FormChartList may be absent; when it is present, this window is taken out of it.
    if (FormChartList)
        FormChartList->Remove(this);
    // The charts go before the widgets that hold them.
    Frames.reset();
}

TPlc *TFormChart::FindPlc(std::uint64_t id) const
{
    // A zero id or a missing environment gives null without asking the environment.
    return id && m_env ? m_env->FindPlcById(id) : nullptr;
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFormChart::setVisible(bool visible)
{
    // Every time the window is made visible, its size is settled before the base class shows it.
    if (visible)
        SettleFormSizeBeforeShow(this);
    QWidget::setVisible(visible);
}

void TFormChart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown limits FormShow to the first show, and later shows do not repeat it.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormChart::closeEvent(QCloseEvent *event)
{
    // The record is written before anything goes; the user's close waits
    // for a record that could not be written.
    if (m_recording && !FinishRecording() && !m_closeForGood) {
        event->ignore();
        return;
    }
    // Close can be asked more than once, and m_closed lets FormClose run only on the first close
    // that gets this far.
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    // The base class accepts the event, and with WA_DeleteOnClose set the window is then deleted.
    QWidget::closeEvent(event);
}

void TFormChart::CloseForGood()
{
    // Setting the flag before close() lets closeEvent go through even when the recording cannot be
    // written.
    m_closeForGood = true;
    close();
}
