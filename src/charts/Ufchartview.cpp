/*
 * A window for viewing saved chart records: it lists the record files of the project's Records
 * folder, loads one into chart frames when clicked, and shows either a selected line's points or
 * every line's value at a cursor. It also imports and exports single records and zip archives of
 * them. OpenRecordViewer makes a window only while the FormChartView pointer is null, and
 * FormClose clears that pointer. LoadRecord keeps each line's source and kind in LineSources and
 * LineKinds, indexed by the line's tag, for the values list to look up. What a load could not show
 * is reported in one message.
 */
#include "charts/Ufchartview.h"

#include "charts/Recordview.h"
#include "charts/Recordzip.h"
#include "charts/Ufchartpanel.h"
#include "params/Kindicons.h"
#include "shell/Dialogs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/FastiniWidgets.h"
#include "shell/FileUtil.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Importtemp.h"
#include "shell/Settings.h"
#include "shell/Syserror.h"
#include "shell/Dirs.h"
#include "shell/Windowlist.h"
#include "shell/Windowshow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <limits>

// The one viewer window, if any. OpenRecordViewer reuses it and FormClose clears it; as a QPointer
// it also turns null when the window, which deletes itself on close, is destroyed.
QPointer<TFormChartView> FormChartView;

namespace {

// Both the window's object name and its parameters section, which holds Limit and PanelVal.
const QString kSection = QStringLiteral("FormChartView");
// A separate section for the values list's column widths.
const QString kColumnsSection = QStringLiteral("FCHARTVIEW_VIEW");
const QString kRecordFilter = QStringLiteral("Записи (*.dat)");
const QString kZipFilter = QStringLiteral("Zip файлы (*.zip)");
const QString kError = QStringLiteral("Ошибка");
const QString kAttention = QStringLiteral("Внимание");

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The record file of the list's row; empty when there is no such row or the
// file is gone.
QString ExistingRecordAt(const QStringList &paths, int row)
{
    // A row of -1, as currentRow gives with no current row, also yields an empty path.
    if (row < 0 || row >= paths.size())
        return {};
    const QString &path = paths.at(row);
    return QFileInfo::exists(path) ? path : QString();
}

// The charts and lines of a record that the window did not show: a record of
// an earlier version or another tool may hold more than a window makes.
QString RecordLeftOutText(const QString &path, const TRecordReadResult &read)
{
    // Two charts with 5 lines on them, plus 3 more lines left out of shown charts, end with "Не
    // показано графиков: 2 (линий на них: 5). Не показано линий на показанных графиках: 3."
    QString text = QStringLiteral("Запись ") + Quoted(path)
                   + QStringLiteral(" открыта не вся: окно графиков показывает не больше %1 графиков"
                                    " и не больше %2 линий на графике.")
                         .arg(kMaxChartFrames)
                         .arg(kMaxChartLines);
    if (read.LeftFrames > 0) {
        text += QStringLiteral(" Не показано графиков: %1").arg(read.LeftFrames);
        if (read.LeftFrameLines > 0)
            text += QStringLiteral(" (линий на них: %1)").arg(read.LeftFrameLines);
        text += QLatin1Char('.');
    }
    if (read.LeftLines > 0)
        text += QStringLiteral(" Не показано линий на показанных графиках: %1.").arg(read.LeftLines);
    return text;
}

// What the viewer tells of a record that was not read whole: a file whose
// header is no record's is said to be none; otherwise where the record
// breaks off or goes wrong, and that what came before is shown.
QString RecordDamageText(const QString &path, const TRecordReadResult &read)
{
    // The header's magic is the first thing read: stopped there, the file
    // never was a record.
    if (read.Offset == 0)
        return QStringLiteral("Файл ") + Quoted(path) + QStringLiteral(" не является записью графиков !...");
    // A read cut short and one that met bad data are told apart by Status; both report the byte
    // offset reached.
    const QString where = read.Status == TRecordStatus::Cut ? QStringLiteral(" обрывается на байте %1")
                                                            : QStringLiteral(" повреждена на байте %1");
    return QStringLiteral("Запись ") + Quoted(path) + where.arg(read.Offset)
           + QStringLiteral(": показано то, что удалось прочитать до него.");
}

// "<what> "<name>":" and the reason below.
void ShowFailure(QWidget *owner, const QString &what, const QString &name, const QString &reason)
{
    ShowMessageError(owner, what + Quoted(name) + QStringLiteral(":\n") + reason, kError);
}

bool AskReplaceRecord(QWidget *owner, const QString &name)
{
    // True only when the user answers yes.
    return AskYesNo(owner, QStringLiteral("Запись ") + Quoted(name) + QStringLiteral(" уже есть в проекте !...\nЗаменить ?"),
                    kAttention);
}

// Asks for the file to export into and has write fill it; a failure is shown
// with the file.
void ExportToChosenFile(QWidget *owner, const QString &title, const QString &filter, const QString &suffix,
                        const QString &failure, const std::function<bool(const QString &, QString *)> &write)
{
    const QString target = SelectSaveFile(owner, title, QString(), filter, suffix);
    // An empty name means the dialog was cancelled: nothing is written and nothing is shown.
    if (target.isEmpty())
        return;
    QString error;
    if (!write(target, &error))
        ShowFailure(owner, failure, target, error);
}

// Two small arrow buttons; only their clicks are used.
QWidget *MakeUpDown(QWidget *parent, const QString &name, const std::function<void(bool)> &click)
{
    // Auto-repeat makes a held button repeat its clicks; each click calls click with true for the
    // upper arrow and false for the lower.
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const bool up : {true, false}) {
        auto *button = new QToolButton(box);
        button->setObjectName(name + (up ? QStringLiteral("Up") : QStringLiteral("Down")));
        button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        button->setFixedSize(17, 11);
        button->setAutoRepeat(true);
        // The connection is tied to box, so it ends with that widget.
        QObject::connect(button, &QToolButton::clicked, box, [click, up] { click(up); });
        column->addWidget(button);
    }
    return box;
}

// The main window's list entry of the viewer: the project closing closes it.
class TRecordViewerList : public TProjectWindowList
{
public:
    // The viewer is neither saved nor restored with the project.
    void SaveState() override {}
    void Restore() override {}
    void CloseAll() override
    {
        if (FormChartView)
            FormChartView->close();
    }
};

TRecordViewerList &ViewerList()
{
    // One list for the program, made on first use; InstallRecordViewer and RemoveRecordViewer
    // compare against this same address.
    static TRecordViewerList list;
    return list;
}

} // namespace

// ---------------------------------------------------------------------------
// Making

TFormChartView::TFormChartView(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Просмотр записей"));
    // Closing deletes the window, which turns FormChartView null.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    setFont(font);
    resize(821, 610);
    Frames = std::make_unique<TChartViewFrameList>();

    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    // The three-pane splitter (records, charts, values) whose panes FormShow resizes.
    Splitter1 = splitter;
    main->addWidget(splitter);

    // Left: the records and the selected line.
    Panel1 = new QWidget(splitter);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(2, 2, 2, 2);
    Panel2 = new QLabel(QStringLiteral("Записи проекта"), Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFixedHeight(24);
    left->addWidget(Panel2);
    ListBox1 = new QListWidget(Panel1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(ListBox1, 1);
    PanelLine = new QWidget(Panel1);
    PanelLine->setObjectName(QStringLiteral("PanelLine"));
    // Starts hidden; ClearSelection hides it again whenever the selection is dropped.
    PanelLine->setFixedHeight(165);
    auto *line = new QVBoxLayout(PanelLine);
    line->setContentsMargins(2, 2, 2, 2);
    LabelLineName = new QLabel(PanelLine);
    LabelLineName->setObjectName(QStringLiteral("LabelLineName"));
    line->addWidget(LabelLineName);
    CheckBoxPoints = new QCheckBox(QStringLiteral("Точки"), PanelLine);
    CheckBoxPoints->setObjectName(QStringLiteral("CheckBoxPoints"));
    CheckBoxPoints->setToolTip(QStringLiteral("Показывать точки в местах отсчётов на графике"));
    line->addWidget(CheckBoxPoints);
    GroupBox3 = new QGroupBox(QStringLiteral("Масштаб Y"), PanelLine);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto *scale = new QGridLayout(GroupBox3);
    CheckBoxScaleAuto = new QCheckBox(QStringLiteral("Автоматический"), GroupBox3);
    CheckBoxScaleAuto->setObjectName(QStringLiteral("CheckBoxScaleAuto"));
    scale->addWidget(CheckBoxScaleAuto, 0, 0, 1, 3);
    scale->addWidget(new QLabel(QStringLiteral("Мин."), GroupBox3), 1, 0);
    // Both scale edits start at "1"; ApplyScale ignores them while no line is selected.
    EditScaleMin = new QLineEdit(QStringLiteral("1"), GroupBox3);
    EditScaleMin->setObjectName(QStringLiteral("EditScaleMin"));
    scale->addWidget(EditScaleMin, 1, 1);
    UpDownScaleMin = MakeUpDown(GroupBox3, QStringLiteral("UpDownScaleMin"), [this](bool up) { UpDownScaleMinClick(up); });
    scale->addWidget(UpDownScaleMin, 1, 2);
    scale->addWidget(new QLabel(QStringLiteral("Макс."), GroupBox3), 2, 0);
    EditScaleMax = new QLineEdit(QStringLiteral("1"), GroupBox3);
    EditScaleMax->setObjectName(QStringLiteral("EditScaleMax"));
    scale->addWidget(EditScaleMax, 2, 1);
    UpDownScaleMax = MakeUpDown(GroupBox3, QStringLiteral("UpDownScaleMax"), [this](bool up) { UpDownScaleMaxClick(up); });
    scale->addWidget(UpDownScaleMax, 2, 2);
    line->addWidget(GroupBox3);
    left->addWidget(PanelLine);
    PanelLine->hide();

    // Middle: the charts.
    PanelCharts = new QWidget(splitter);
    PanelCharts->setObjectName(QStringLiteral("PanelCharts"));
    auto *middle = new QVBoxLayout(PanelCharts);
    middle->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(PanelCharts);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    // Made without a parent; setWidget makes the scroll area its owner.
    FramesBox = new QWidget;
    FramesBox->setObjectName(QStringLiteral("FramesBox"));
    FramesBox->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets a press on the chart area drop the selected line; see eventFilter.
    FramesBox->installEventFilter(this);
    ScrollBox1->setWidget(FramesBox);
    middle->addWidget(ScrollBox1);
    // A child of PanelCharts kept outside its layout, so ListBox1Click places it by hand over the
    // charts.
    PanelLoading = new QLabel(QStringLiteral("Выполняется загрузка ..."), PanelCharts);
    PanelLoading->setObjectName(QStringLiteral("PanelLoading"));
    PanelLoading->setAlignment(Qt::AlignCenter);
    PanelLoading->setFrameShape(QFrame::Panel);
    {
        QFont big = PanelLoading->font();
        big.setPixelSize(21);
        PanelLoading->setFont(big);
    }
    PanelLoading->setFixedHeight(60);
    PanelLoading->hide();

    // Right: the values.
    PanelVal = new QWidget(splitter);
    PanelVal->setObjectName(QStringLiteral("PanelVal"));
    auto *right = new QVBoxLayout(PanelVal);
    right->setContentsMargins(2, 2, 2, 2);
    LabelValHdr = new QLabel(PanelVal);
    LabelValHdr->setObjectName(QStringLiteral("LabelValHdr"));
    // A long line title must not push the charts aside.
    LabelValHdr->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    right->addWidget(LabelValHdr);
    ListViewVal = new QTreeWidget(PanelVal);
    ListViewVal->setObjectName(QStringLiteral("ListViewVal"));
    ListViewVal->setRootIsDecorated(false);
    ListViewVal->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewVal->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewVal->setMinimumHeight(100);
    ListViewVal->setUniformRowHeights(true);
    ListViewVal->header()->setSectionsClickable(false);
    ListViewVal->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Название"), QStringLiteral("Значение")});
    // The kind's picture stands in the first column beside the number.
    ListViewVal->setColumnWidth(0, 60);
    ListViewVal->setColumnWidth(1, 130);
    ListViewVal->setColumnWidth(2, 100);
    ListViewVal->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(ListViewVal, 1);
    // Only the charts pane grows with the window. The starting sizes add up to the window's
    // starting width of 821, leaving 368 for the charts.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({177, 821 - 177 - 276, 276});

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmDel = PopupMenu1->addAction(QStringLiteral("Удалить"));
    PopupMenu1->addSeparator();
    pmExport = PopupMenu1->addAction(QStringLiteral("Экспорт записи ..."));
    pmImport = PopupMenu1->addAction(QStringLiteral("Импорт записи ..."));
    PopupMenu1->addSeparator();
    pmToZIP = PopupMenu1->addAction(QStringLiteral("Экспорт всех записей в ZIP архив ..."));
    ZIP1 = PopupMenu1->addAction(QStringLiteral("Импорт записей из ZIP архива ..."));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    QMenu *pmX = PopupMenu2->addMenu(QStringLiteral("Подписи оси X"));
    pmSec = pmX->addAction(QStringLiteral("cек"));
    pmMinSec = pmX->addAction(QStringLiteral("мин:сек"));
    pmHourMinSec = pmX->addAction(QStringLiteral("час:мин:сек"));
    PopupMenuVal = new QMenu(this);
    PopupMenuVal->setObjectName(QStringLiteral("PopupMenuVal"));
    pmExportCsv = PopupMenuVal->addAction(QStringLiteral("Экспорт в &CSV файл ..."));
    pmExportText = PopupMenuVal->addAction(QStringLiteral("Экспорт в &текстовый файл ..."));
    PopupMenuVal->addSeparator();
    pmLimit = PopupMenuVal->addAction(QStringLiteral("&Ограничение количества: "));

    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    // The items are enabled for the current row before the menu opens.
    connect(ListBox1, &QListWidget::customContextMenuRequested, this, [this](QPoint pos) {
        PopupMenu1Popup();
        PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(pos));
    });
    connect(FramesBox, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu2->popup(FramesBox->mapToGlobal(pos)); });
    connect(ListViewVal, &QTreeWidget::customContextMenuRequested, this, [this](QPoint pos) {
        PopupMenuValPopup();
        PopupMenuVal->popup(ListViewVal->viewport()->mapToGlobal(pos));
    });
    connect(pmDel, &QAction::triggered, this, [this] { pmDelClick(); });
    connect(pmExport, &QAction::triggered, this, [this] { pmExportClick(); });
    connect(pmImport, &QAction::triggered, this, [this] { pmImportClick(); });
    connect(pmToZIP, &QAction::triggered, this, [this] { pmToZIPClick(); });
    connect(ZIP1, &QAction::triggered, this, [this] { ZIP1Click(); });
    // Each mask goes to every chart and is not stored.
    connect(pmSec, &QAction::triggered, this, [this] { SetTimeLabels(QStringLiteral("ss")); });
    connect(pmMinSec, &QAction::triggered, this, [this] { SetTimeLabels(QStringLiteral("nn:ss")); });
    connect(pmHourMinSec, &QAction::triggered, this, [this] { SetTimeLabels(QStringLiteral("hh:nn:ss")); });
    connect(CheckBoxScaleAuto, &QCheckBox::clicked, this, [this] { ApplyScale(); });
    // Every keystroke in either edit reapplies the scale of the selected line's chart.
    connect(EditScaleMin, &QLineEdit::textChanged, this, [this] { ApplyScale(); });
    connect(EditScaleMax, &QLineEdit::textChanged, this, [this] { ApplyScale(); });
    connect(CheckBoxPoints, &QCheckBox::clicked, this, [this] { CheckBoxPointsClick(); });
    // Exports the header label and the rows of the values list; true gives CSV.
    connect(pmExportCsv, &QAction::triggered, this,
            [this] { ExportListView(this, LabelValHdr->text(), ListViewVal, true); });
    connect(pmExportText, &QAction::triggered, this,
            [this] { ExportListView(this, LabelValHdr->text(), ListViewVal, false); });
    connect(pmLimit, &QAction::triggered, this, [this] { pmLimitClick(); });

    PrepareForm(this);
    // The record list is filled at once, with no record loaded.
    FillRecordList();
}

TFormChartView::~TFormChartView()
{
    // The frames go before the widgets they sit on.
    SelectedLine = nullptr;
    SelectedFrame = nullptr;
    Frames.reset();
}

QString TFormChartView::RecordsDir()
{
    return GetProjectSubDir(QStringLiteral("Records"));
}

// ---------------------------------------------------------------------------
// Show and close

void TFormChartView::showEvent(QShowEvent *event)
{
    // FormShow runs only on the first show; later shows leave the window's state as it is.
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormChartView::FormShow()
{
    // Restores the stored position, then, when there are parameters, the values limit, the values
    // pane's width and the column widths.
    RestoreFormPosition(this);
    if (TFastIni *ini = ParamsIni()) {
        // A stored limit out of range is clamped by ClampValuesLimit.
        ValuesLimit = ClampValuesLimit(ini->ReadInteger(kSection, QStringLiteral("Limit"), kDefaultValuesLimit));
        const int width = ini->ReadInteger(kSection, QStringLiteral("PanelVal"), 0);
        // The values pane's width comes out of the middle pane only, so the records pane keeps its
        // size and the charts keep at least 50. With sizes {177, 368, 276}, a stored 500 gives
        // {177, 144, 500} and a stored 700 gives {177, 50, 594}.
        if (width > 0) {
            QList<int> sizes = Splitter1->sizes();
            const int total = sizes[1] + sizes[2];
            sizes[2] = std::min(width, std::max(total - 50, 0));
            sizes[1] = total - sizes[2];
            Splitter1->setSizes(sizes);
        }
        if (ini->SectionExists(kColumnsSection)) {
            ReadListColumns(*ini, kColumnsSection, ListViewVal);
            // Stored widths under 30 are raised to 30, so no column vanishes.
            for (int c = 0; c < 3; ++c)
                if (ListViewVal->columnWidth(c) < 30)
                    ListViewVal->setColumnWidth(c, 30);
        }
    }
    // The menu item shows the limit in use.
    pmLimit->setText(QStringLiteral("Ограничение количества: ") + QString::number(ValuesLimit));
}

void TFormChartView::closeEvent(QCloseEvent *event)
{
    FormClose();
    // Closing is never refused.
    event->accept();
}

void TFormChartView::FormClose()
{
    // The work is done once per window, even if FormClose is reached again.
    if (m_closed)
        return;
    m_closed = true;
    if (TFastIni *ini = ParamsIni()) {
        WriteListColumns(*ini, kColumnsSection, ListViewVal);
        ini->WriteInteger(kSection, QStringLiteral("PanelVal"), PanelVal->width());
        // The position is saved only when there are parameters.
        SaveFormPosition(this);
    }
    // The selection goes first: its pointers refer to lines in the frames being cleared.
    ClearSelection();
    Frames->Clear();
    LineSources.clear();
    LineKinds.clear();
    RecordPaths.clear();
    // Only this window clears the global, so another viewer it points to is not dropped.
    if (FormChartView == this)
        FormChartView = nullptr;
}

// ---------------------------------------------------------------------------
// Records

void TFormChartView::FillRecordList()
{
    // Everything shown is dropped with the list. The folder is made if missing, and no row is left
    // current, so no record shows until one is clicked.
    ClearSelection();
    Frames->Clear();
    ListBox1->clear();
    RecordPaths.clear();
    LineSources.clear();
    LineKinds.clear();
    const QString folder = RecordsDir();
    QDir().mkpath(folder);
    RecordPaths = ListRecordFiles(folder);
    for (const QString &path : RecordPaths)
        ListBox1->addItem(RecordDisplayName(path));
    ListBox1->setCurrentRow(-1);
}

void TFormChartView::ListBox1Click()
{
    // The selection goes with the frames, before them.
    ClearSelection();
    Frames->Clear();
    const int row = ListBox1->currentRow();
    // A click that leaves no selected current row, such as one that unselects it, ends with the
    // charts cleared and nothing loaded.
    if (row < 0 || row >= RecordPaths.size() || !ListBox1->currentItem() || !ListBox1->currentItem()->isSelected())
        return;
    // The loading banner spans the chart panel less 48 pixels on each side, at least 10 wide, and
    // is centred in height.
    const int width = PanelCharts->width() - 96;
    PanelLoading->setGeometry(48, (PanelCharts->height() - PanelLoading->height()) / 2, std::max(width, 10),
                              PanelLoading->height());
    PanelLoading->show();
    PanelLoading->raise();
    ScrollBox1->hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the banner and the wait cursor be painted before the load blocks, without taking clicks
    // or keys meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // LoadRecord reports by message boxes and returns, so the banner and the cursor are always
    // restored after it.
    LoadRecord(RecordPaths.at(row));
    PanelLoading->hide();
    ScrollBox1->show();
    QApplication::restoreOverrideCursor();
}

void TFormChartView::LoadRecord(const QString &path)
{
    ClearSelection();
    LineSources.clear();
    LineKinds.clear();
    Frames->Clear();
    LastRead = {};
    LastReadOpened = false;
    // A file gone since the list was filled shows nothing and no message, and LastReadOpened stays
    // false.
    if (!QFileInfo::exists(path))
        return;
    TRecord record;
    QString why;
    // On failure nothing is shown and why tells the reason. On success LastRead may still say the
    // record was read only in part.
    if (!ReadRecordFile(path, record, LastRead, &why)) {
        ShowMessageError(this, QStringLiteral("Не удаётся открыть файл: ") + Quoted(path) + QStringLiteral(" ...\n") + why,
                         kError);
        return;
    }
    LastReadOpened = true;
    // The record's axis label code, from which the time mask is taken below.
    XLabelCode = record.XLabel;
    bool anyPoint = false;
    TDateTime earliest = 0;
    TDateTime latest = 0;
    // The total of dropped points starts with the reader's own count; each line adds those its
    // store refuses.
    qint64 dropped = LastRead.DroppedPoints;
    // The charts are made out of sight: a frame shown in a visible column
    // lays out every frame above it again.
    const bool hidden = FramesBox->isHidden();
    FramesBox->hide();
    for (TRecordFrame &block : record.Frames) {
        TFrameChartView *frame = Frames->Add(FramesBox, block.Head.Caption);
        frame->SetYFormat(block.Head.ValueFormat);
        frame->SetChartColor(block.Head.Color);
        frame->SetGradientVisible(block.Head.Gradient != 0);
        frame->setFixedHeight(ClampFrameHeight(block.Head.Height));
        for (TRecordLine &lineBlock : block.Lines) {
            // Each line's tag is its index in LineSources and LineKinds, which grow in step here;
            // ShowLineValues and ShowValuesAt look the line up by it.
            TChartLine *line = frame->AddLine(lineBlock.Head.Name, int(LineSources.size()));
            LineSources << lineBlock.Head.Source;
            LineKinds.push_back(lineBlock.Head.Kind);
            line->SetColor(lineBlock.Head.Color);
            line->SetPenWidth(ClampPenWidth(lineBlock.Head.PenWidth));
            line->SetPointsVisible(lineBlock.Head.Pointer != 0);
            // Assign takes the points and returns how many it dropped; the emptied list of the
            // block is then reset.
            dropped += line->Points.Assign(std::move(lineBlock.Points));
            lineBlock.Points = {};
            if (!line->Points.IsEmpty()) {
                const TDateTime first = line->Points.X(0);
                const TDateTime last = line->Points.Last().X;
                // earliest and latest span the first and last stored points of every line on every
                // chart.
                earliest = anyPoint ? std::min(earliest, first) : first;
                latest = anyPoint ? std::max(latest, last) : last;
                anyPoint = true;
            }
        }
        // The points go in before the scale, which is then set from the chart's head.
        frame->PointsLoaded();
        frame->SetScale(block.Head.AutoAxis != 0, block.Head.Minimum, block.Head.Maximum);
    }
    // The box returns to the visibility it had before the load.
    FramesBox->setHidden(hidden);
    // A damaged record shows what was read, on the axes the frames started with.
    if (LastRead.IsWhole()) {
        TDateTime minimum = 0;
        TDateTime maximum = 0;
        // With no points at all, or when RecordTimeAxis returns false, the frames keep the axis
        // they were made with.
        if (anyPoint && RecordTimeAxis(earliest, latest, minimum, maximum))
            Frames->SetTimeRange(minimum, maximum);
        Frames->SetTimeFormat(RecordTimeMask(quint8(XLabelCode)));
    }
    // What was not shown, in one box.
    QStringList notes;
    // The notes come in this order: damage, charts or lines left out, dropped points; they are
    // joined by a blank line.
    if (!LastRead.IsWhole())
        notes << RecordDamageText(path, LastRead);
    if (LastRead.LeftOut())
        notes << RecordLeftOutText(path, LastRead);
    if (dropped > 0)
        notes << QStringLiteral("В записи ") + Quoted(path) + QStringLiteral(" пропущено точек: ")
                     + QString::number(dropped)
                     + QStringLiteral(" (их время или значение не число, или время лежит вне дат,"
                                      " которые показывает график).");
    if (!notes.isEmpty())
        ShowMessageError(this, notes.join(QStringLiteral("\n\n")), kAttention);
}

void TFormChartView::ClearSelection()
{
    // Drops only the pointers and hides the line panel; frames and lines stay.
    SelectedLine = nullptr;
    SelectedFrame = nullptr;
    PanelLine->hide();
}

void TFormChartView::DeleteFrame(TFrameChartView *frame)
{
    // The selection may be on this frame, so it goes before the frame is removed.
    ClearSelection();
    Frames->Remove(frame);
}

void TFormChartView::PopupMenu1Popup()
{
    // Export and delete need a selected current row; import and both zip items are always enabled.
    pmExport->setEnabled(ListBox1->currentItem() && ListBox1->currentItem()->isSelected());
    pmDel->setEnabled(pmExport->isEnabled());
}

void TFormChartView::pmDelClick()
{
    const int row = ListBox1->currentRow();
    const QString path = ExistingRecordAt(RecordPaths, row);
    if (path.isEmpty())
        return;
    // The name asked about and reported is the list's display text, not the path.
    const QString name = ListBox1->item(row)->text();
    if (!AskYesNo(this, QStringLiteral("Действительно удалить запись ") + Quoted(name) + QStringLiteral(" ?"),
                  kAttention))
        return;
    QFile file(path);
    if (!file.remove()) {
        ShowFailure(this, QStringLiteral("Не удаётся удалить запись "), name, FileErrorText(file));
        return;
    }
    // Refilling the list also clears the charts, so a deleted record that was shown disappears.
    FillRecordList();
}

void TFormChartView::pmExportClick()
{
    const QString path = ExistingRecordAt(RecordPaths, ListBox1->currentRow());
    if (path.isEmpty())
        return;
    ExportToChosenFile(this, QStringLiteral("Экспорт записи"), kRecordFilter, QStringLiteral("dat"),
                       QStringLiteral("Не удаётся экспортировать запись "),
                       [&path](const QString &target, QString *error) { return CopyRecordFile(path, target, error); });
}

void TFormChartView::pmImportClick()
{
    const QString source = SelectOpenFile(this, QStringLiteral("Импорт записи"), QString(), kRecordFilter);
    if (source.isEmpty())
        return;
    // FileIsRecord sets opened, so a file that cannot be opened and a file that is not a record
    // get different messages.
    bool opened = false;
    const bool record = FileIsRecord(source, &opened);
    if (!opened) {
        ShowMessageError(this, QStringLiteral("Не удаётся открыть файл: ") + Quoted(source) + QStringLiteral(" ..."),
                         kError);
        return;
    }
    if (!record) {
        ShowMessageError(this, QStringLiteral("Файл ") + Quoted(source) + QStringLiteral(" не является записью графиков !..."),
                         kError);
        return;
    }
    const QString folder = RecordsDir();
    QDir().mkpath(folder);
    const QString name = QFileInfo(source).fileName();
    // The target is the records folder followed by the chosen file's name.
    const QString target = folder + name;
    // The chosen file is already the project's record: nothing to copy.
    if (IsSameFile(source, target))
        return;
    // An existing record is replaced only after a yes.
    if (QFileInfo::exists(target) && !AskReplaceRecord(this, name))
        return;
    QString error;
    if (!CopyRecordFile(source, target, &error)) {
        ShowFailure(this, QStringLiteral("Не удаётся импортировать запись "), name, error);
        return;
    }
    // Refilled so the new record appears.
    FillRecordList();
}

void TFormChartView::pmToZIPClick()
{
    if (RecordPaths.isEmpty()) {
        ShowMessageError(this, QStringLiteral("Нет записей для экспорта !..."), kError);
        return;
    }
    ExportToChosenFile(this, QStringLiteral("Экспорт записей в ZIP архив"), kZipFilter, QStringLiteral("zip"),
                       QStringLiteral("Не удаётся экспортировать записи в архив "),
                       [this](const QString &target, QString *error) {
                           // Archives every path in RecordPaths, which are the files found when
                           // the list was last filled.
                           return ExportRecordsToZip(RecordPaths, target, error);
                       });
}

void TFormChartView::ZIP1Click()
{
    const QString folder = RecordsDir();
    // Made before the free-space check and the extraction, which both use it.
    QDir().mkpath(folder);
    const QString source = SelectOpenFile(this, QStringLiteral("Импорт записей из ZIP архива"), QString(), kZipFilter);
    if (source.isEmpty())
        return;
    // What an import killed before it finished left here goes first, also
    // from the free space that this one is held against.
    SweepStaleImports(folder, TImportTemp::TKind::File);
    TRecordZipReader zip;
    QString error;
    if (!zip.Open(source, &error)) {
        ShowMessageError(this, error, kError);
        return;
    }
    const QString skipped = zip.SkippedText();
    // Entries skipped in the archive are reported, but the import goes on with the rest.
    if (!skipped.isEmpty())
        ShowMessageError(this, skipped, kError);
    // The user first says which existing records are replaced; what is then
    // to be written must fit before any of it is.
    std::vector<int> chosen;
    std::vector<bool> replace;
    for (int i = 0; i < zip.Names().size(); ++i) {
        const QString name = zip.Names().at(i);
        const QString target = folder + name;
        // QFileInfo::exists is false for a broken symbolic link, but isSymLink still sees it, so
        // such a link is asked about and marked for replacing too.
        const bool exists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
        if (exists && !AskReplaceRecord(this, name))
            continue;
        chosen.push_back(i);
        replace.push_back(exists);
    }
    // All chosen entries must fit together, or nothing is extracted.
    if (!chosen.empty() && !zip.FitsInFolder(chosen, folder, &error)) {
        ShowMessageError(this, error, kError);
        return;
    }
    QStringList failed;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        QString why;
        // A failed entry does not stop the others; its reason is collected.
        if (!zip.Extract(chosen[k], folder + zip.Names().at(chosen[k]), replace[k], &why))
            failed << why;
    }
    if (!failed.isEmpty())
        ShowMessageError(this, QStringLiteral("Не все записи извлечены из архива:\n") + failed.join(QLatin1Char('\n')),
                         kError);
    // Refilled with whatever was extracted.
    FillRecordList();
}

void TFormChartView::SetTimeLabels(const QString &mask)
{
    Frames->SetTimeFormat(mask);
}

// ---------------------------------------------------------------------------
// The selected line

void TFormChartView::ApplyScale()
{
    // Needs a selected line; in automatic mode the numbers in the edits are not used.
    if (Updating || !SelectedFrame || !SelectedLine)
        return;
    if (CheckBoxScaleAuto->isChecked())
        SelectedFrame->SetScale(true, 0, 0);
    else
        SelectedFrame->SetScale(false, TextToFloat(EditScaleMin->text()), TextToFloat(EditScaleMax->text()));
}

void TFormChartView::UpDownScaleMinClick(bool up)
{
    if (Updating)
        return;
    // No scale is set here; a change to the edits' text reaches the frame through their
    // textChanged and ApplyScale.
    StepScaleMinimum(*EditScaleMin, *EditScaleMax, up);
}

void TFormChartView::UpDownScaleMaxClick(bool up)
{
    if (Updating)
        return;
    StepScaleMaximum(*EditScaleMin, *EditScaleMax, up);
}

void TFormChartView::CheckBoxPointsClick()
{
    if (Updating || !SelectedFrame || !SelectedLine)
        return;
    // Turns points on or off for the selected line only.
    SelectedLine->SetPointsVisible(CheckBoxPoints->isChecked());
}

// ---------------------------------------------------------------------------
// Values

void TFormChartView::ShowLineValues(TFrameChartView *frame, TChartLine *line)
{
    if (!frame || !line)
        return;
    ListViewVal->headerItem()->setText(1, QStringLiteral("Время"));
    // Painting is off while the list is rebuilt, and the rows go in with a single call.
    ListViewVal->setUpdatesEnabled(false);
    ListViewVal->clear();
    // The tag set in LoadRecord indexes LineSources and LineKinds; a tag out of range gives the
    // title alone and kind 0.
    const int tag = frame->LineTag(frame->IndexOfLine(line));
    const bool known = tag >= 0 && tag < LineSources.size();
    LabelValHdr->setText(known ? line->Title() + QStringLiteral(" (") + LineSources.at(tag) + QLatin1Char(')')
                               : line->Title());
    const int kind = tag >= 0 && tag < int(LineKinds.size()) ? LineKinds[std::size_t(tag)] : 0;
    const QIcon icon(ValueKindIcon(kind + 1));
    const QString yFormat = frame->GetYFormat();
    const TChartPointStore &points = line->Points;
    QList<QTreeWidgetItem *> rows;
    // At most ValuesLimit rows, plus a "..." row when points are left: 5000 points with a limit of
    // 1000 give rows 1 to 1000 and a "..." row.
    const int shown = std::min(points.Count(), ValuesLimit);
    rows.reserve(shown + 1);
    for (int i = 0; i < shown; ++i) {
        auto *item = new QTreeWidgetItem({QString::number(i + 1),
                                          FormatDateTimeMask(QStringLiteral("hh:nn:ss"), points.X(i)),
                                          FormatFloatMask(yFormat, points.Y(i))});
        item->setIcon(0, icon);
        rows << item;
    }
    if (points.Count() > ValuesLimit)
        rows << new QTreeWidgetItem({QString(), QStringLiteral("..."), QStringLiteral("...")});
    ListViewVal->addTopLevelItems(rows);
    ListViewVal->setUpdatesEnabled(true);
}

void TFormChartView::ShowValuesAt(TDateTime x)
{
    // x == 0 only sets the cursor and leaves the list as it is.
    Frames->SetCursor(x);
    if (x == 0)
        return;
    LabelValHdr->setText(CursorValuesHeader(x));
    ListViewVal->headerItem()->setText(1, QStringLiteral("Название"));
    ListViewVal->setUpdatesEnabled(false);
    ListViewVal->clear();
    QList<QTreeWidgetItem *> rows;
    for (int f = 0; f < Frames->Count(); ++f) {
        const TFrameChartView *frame = Frames->Get(f);
        for (int k = 0; k < frame->LineCount(); ++k) {
            const TChartLine *line = frame->Line(k);
            const int tag = frame->LineTag(k);
            const int kind = tag >= 0 && tag < int(LineKinds.size()) ? LineKinds[std::size_t(tag)] : 0;
            // Numbers restart at 1 on each chart, and each row takes the icon of its line's kind.
            auto *item = new QTreeWidgetItem(
                {QString::number(k + 1), line->Title(), ValueNearest(line->Points, x, frame->GetYFormat())});
            item->setIcon(0, QIcon(ValueKindIcon(kind + 1)));
            rows << item;
        }
    }
    ListViewVal->addTopLevelItems(rows);
    ListViewVal->setUpdatesEnabled(true);
}

void TFormChartView::pmLimitClick()
{
    QString text = QString::number(ValuesLimit);
    if (!InputText(this, text, QStringLiteral("Введите Ограничение количества значений ...")))
        return;
    // Out-of-range input is clamped and the limit is saved at once. The list shown is not rebuilt,
    // so the limit applies the next time a line's values are listed.
    ValuesLimit = ClampValuesLimit(TextToInt(text));
    if (TFastIni *ini = ParamsIni()) {
        ini->WriteInteger(kSection, QStringLiteral("Limit"), ValuesLimit);
        ini->Save();
    }
}

void TFormChartView::PopupMenuValPopup()
{
    // Refreshed every time the menu opens.
    pmLimit->setText(QStringLiteral("&Ограничение количества: ") + QString::number(ValuesLimit));
}

bool TFormChartView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on, so the box still gets it after the selection is dropped.
    if (watched == FramesBox && event->type() == QEvent::MouseButtonPress)
        ClearSelection();
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Opening

void OpenRecordViewer(QWidget *owner)
{
    // A window is made only when none exists; either way it is brought to the front.
    if (!FormChartView)
        FormChartView = new TFormChartView(owner);
    ShowWindowInFront(FormChartView);
}

void InstallRecordViewer()
{
    // Registers the viewer's list, so the project's closing closes the window.
    RegisterWindowList(TWindowListKind::RecordViewer, &ViewerList());
}

void RemoveRecordViewer()
{
    if (FormChartView)
        FormChartView->close();
    // Unregisters only while the registered list is still this one.
    if (RegisteredWindowList(TWindowListKind::RecordViewer) == &ViewerList())
        RegisterWindowList(TWindowListKind::RecordViewer, nullptr);
}
