/*
 * Lists a folder into a four-column table model that one icon view and one tree view show through
 * a shared selection, and builds a dialog window around that list that opens, reveals, deletes and
 * imports files. File type names and icons come from one process-wide cache keyed by MIME type,
 * and each entry keeps an index into that cache's icon list. The open dialog and the file revealer
 * are process-wide slots that fall back to QFileDialog and the D-Bus file manager while empty.
 * Chosen and dropped files both go through CopyIntoFolder; a drop is handled after a zero timer,
 * and its outcomes collect in a TDropReport that is shown once. Showing the window restores the
 * stored view style and refills the list, and closing stores the style once per showing.
 */
#include "shell/Folderview.h"

#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Syserror.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

namespace {

const QString kError = QStringLiteral("Ошибка");

// --- types: names and icons, once per MIME type for the whole run ---------------

struct TTypeInfo
{
    QString name;
    int icon = 0;
};

// Keys are MIME type names and are never removed. Icons sit in a vector, so an entry carries only
// an int, and every index handed out stays valid for the whole run.
class TTypeCache
{
public:
    const TTypeInfo &ForFile(const QString &name)
    {
        // By the name alone: reading every file's first bytes would make a
        // large folder slow, and the name is what the user sees.
        return ForType(m_db.mimeTypeForFile(name, QMimeDatabase::MatchExtension));
    }
    const TTypeInfo &ForFolder() { return ForType(m_db.mimeTypeForName(QStringLiteral("inode/directory"))); }
    const QIcon &Icon(int index) const
    {
        static const QIcon none;
        // A negative index, or one never handed out, gets an empty icon rather than reading
        // outside the vector.
        return index >= 0 && index < int(m_icons.size()) ? m_icons[size_t(index)] : none;
    }

private:
    // The icon falls back from the type's theme icon, to its generic theme icon, to the provider's
    // plain folder or file icon. Callers copy the fields right away, because a later insert into
    // the QHash may move the stored values.
    const TTypeInfo &ForType(const QMimeType &type)
    {
        const QString key = type.name();
        auto found = m_types.find(key);
        if (found != m_types.end())
            return found.value();
        TTypeInfo info;
        info.name = type.comment();
        const bool folder = key == QLatin1String("inode/directory");
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (icon.isNull())
            icon = m_provider.icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
        // The index is the vector's size before the push: the first type seen gets 0, the second
        // 1.
        info.icon = int(m_icons.size());
        m_icons.push_back(icon);
        return m_types.insert(key, info).value();
    }

    QMimeDatabase m_db;
    QFileIconProvider m_provider;
    QHash<QString, TTypeInfo> m_types;
    std::vector<QIcon> m_icons;
};

TTypeCache &Types()
{
    // Created on first use and shared by ListFolder and the model's data(), so both see the same
    // icon indexes.
    static TTypeCache cache;
    return cache;
}

// The locale's long time format without its time zone ("HH:mm:ss t").
QString TimeFormatWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    // A quote toggles literal mode and is itself kept, so a quoted 't' stays as text. An unquoted
    // 't' is dropped, and simplified() then removes the space it leaves: "HH:mm:ss t" becomes
    // "HH:mm:ss".
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.simplified();
}

// --- open dialog and file manager -------------------------------------------------

TOpenFilesChooser &ChooserSlot()
{
    // Empty until SetOpenFilesChooser fills it; while it is empty, ChooseFilesToOpen uses
    // QFileDialog.
    static TOpenFilesChooser chooser;
    return chooser;
}

TFileRevealer &RevealerSlot()
{
    // Empty until SetFileRevealer fills it; while it is empty, ShowFileInFolder asks the file
    // manager over D-Bus.
    static TFileRevealer revealer;
    return revealer;
}

QStringList ChooseWithFileDialog(QWidget *owner, const TOpenDialogRequest &request)
{
    // A local object: freed whatever the answer; Qt's dialog never changes
    // the process's current folder.
    QFileDialog dialog(owner, request.title, request.folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(request.filters);
    // An index outside the filter list leaves the dialog's own choice of filter.
    if (request.filterIndex >= 0 && request.filterIndex < request.filters.size())
        dialog.selectNameFilter(request.filters[request.filterIndex]);
    // A cancelled dialog gives an empty list, which callers treat as nothing chosen.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void RevealWithFileManager(const QString &path)
{
    // The folder that holds the file, used whenever the file manager cannot select the file
    // itself.
    const QString folder = QFileInfo(path).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ShellOpen(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // One file URI to select, and an empty second argument.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: a file manager that is started by the call may take a
    // while, and the window must not wait for it. No answer, an error or no
    // such service: the folder is opened instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    // The watcher is parented to the application, so it outlives this function. The 5000 ms
    // timeout also ends as an error and leads to the same folder fallback.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, folder] {
        if (watcher->isError())
            ShellOpen(folder);
        watcher->deleteLater();
    });
}

// Separate sentences for one to three files, a number after that. Callers pass only counts above
// zero.
QString CountText(int copied)
{
    switch (copied) {
    case 1: return QStringLiteral("Импортирован один файл...");
    case 2: return QStringLiteral("Импортировано два файла...");
    case 3: return QStringLiteral("Импортировано три файла...");
    default: return QStringLiteral("Импортировано файлов: ") + QString::number(copied);
    }
}

} // namespace

QString CopyFailureLine(const QString &name, const QString &why)
{
    // The reason goes on its own indented line and is left off when empty.
    QString line = QStringLiteral("НЕ УДАЁТСЯ копировать файл: ") + name;
    if (!why.isEmpty())
        line += QStringLiteral("\n    ") + why;
    return line;
}

// --- listing ----------------------------------------------------------------------

std::vector<TFolderEntry> ListFolder(const QString &folder, const TFolderFilter &filter)
{
    std::vector<TFolderEntry> entries;
    // An empty folder name yields an empty list without touching the disk.
    if (folder.isEmpty())
        return entries;
    TTypeCache &types = Types();
    // Hidden and system entries are included, "." and ".." are not. Entries keep the iterator's
    // order, since nothing here sorts them.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        // The filter sees only the name; an empty filter keeps every entry.
        if (filter && !filter(name))
            continue;
        TFolderEntry entry;
        entry.name = name;
        entry.folder = info.isDir();
        // Sizes are decimal byte counts held as text, and folders show "0". FitColumns relies on
        // this digits-only form.
        entry.size = entry.folder ? QStringLiteral("0") : QString::number(info.size());
        const TTypeInfo &type = entry.folder ? types.ForFolder() : types.ForFile(name);
        entry.typeName = type.name;
        entry.iconIndex = type.icon;
        entry.modified = FileTimeText(info.lastModified());
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString FileTimeText(const QDateTime &local)
{
    if (!local.isValid())
        return {};
    // Locale and format are fixed once per process, on the first call.
    static const QLocale locale = QLocale::system();
    static const QString timeFormat = TimeFormatWithoutZone(locale);
    const QTime exact = local.time();
    // Clearing the low bit rounds the seconds down to even: 59 becomes 58, and 00:00:01 becomes
    // midnight.
    const QTime time(exact.hour(), exact.minute(), exact.second() & ~1);
    const QString date = locale.toString(local.date(), QLocale::ShortFormat);
    // A time of exactly midnight after rounding shows the date alone.
    if (time == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(time, timeFormat);
}

QString LowerExtension(const QString &name)
{
    // From the last dot, lowercased: "Photo.JPG" gives ".jpg", "a.b.TXT" gives ".txt", ".bashrc"
    // gives itself, and a name without a dot gives an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// --- list model and control ---------------------------------------------------------

class TFolderModel : public QAbstractTableModel
{
public:
    // Read directly by TFolderListView for counts, names and column widths.
    std::vector<TFolderEntry> entries;

    void Reset(std::vector<TFolderEntry> list)
    {
        // The reset brackets the swap, so both views drop their old indexes and the shared
        // selection before the rows change.
        beginResetModel();
        entries = std::move(list);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat table: no index has children, so the tree view never shows an expander.
        return parent.isValid() ? 0 : int(entries.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(entries.size()))
            return {};
        const TFolderEntry &entry = entries[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            // Only the name column has a tooltip, which shows the full name when the cell cuts it.
            if (role == Qt::ToolTipRole && index.column() != 0)
                return {};
            switch (index.column()) {
            case 0: return entry.name;
            case 1: return entry.size;
            case 2: return entry.typeName;
            case 3: return entry.modified;
            default: return {};
            }
        }
        if (role == Qt::DecorationRole && index.column() == 0)
            return Types().Icon(entry.iconIndex);
        if (role == Qt::TextAlignmentRole && index.column() == 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case 0: return QStringLiteral("Имя");
        case 1: return QStringLiteral("Размер");
        case 2: return QStringLiteral("Тип");
        case 3: return QStringLiteral("Изменён");
        default: return {};
        }
    }
};

// widths gives the starting width of each of the four table columns; FitColumns can later only
// widen them.
TFolderListView::TFolderListView(QWidget *parent, const std::array<int, 4> &widths)
    : QWidget(parent), m_model(std::make_unique<TFolderModel>())
{
    setObjectName(QStringLiteral("ListView1"));
    IconView = new QListView(this);
    IconView->setObjectName(QStringLiteral("IconView"));
    TableView = new QTreeView(this);
    TableView->setObjectName(QStringLiteral("TableView"));

    IconView->setModel(m_model.get());
    TableView->setModel(m_model.get());
    // One selection for both views, so a change of view keeps it.
    QItemSelectionModel *old = TableView->selectionModel();
    TableView->setSelectionModel(IconView->selectionModel());
    // setSelectionModel does not free the model it replaces, so the tree view's own one is deleted
    // here. From then on, IconView's selection model is the one both views use.
    delete old;

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(IconView),
                                    static_cast<QAbstractItemView *>(TableView)}) {
        // Single whole-row selection in both views, which SelectedRow and SelectRow depend on.
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setTextElideMode(Qt::ElideRight);
        connect(view, &QAbstractItemView::clicked, this, [this] { Q_EMIT Clicked(); });
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { Q_EMIT DoubleClicked(); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &pos) {
            // The position arrives in viewport coordinates and is mapped to the screen for
            // QMenu::popup.
            Q_EMIT ContextMenu(view->viewport()->mapToGlobal(pos));
        });
    }
    TableView->setRootIsDecorated(false);
    TableView->setItemsExpandable(false);
    TableView->setUniformRowHeights(true);
    TableView->setAllColumnsShowFocus(true);
    TableView->setSortingEnabled(false);
    TableView->header()->setStretchLastSection(false);
    TableView->header()->setSectionsMovable(false);
    for (int column = 0; column < 4; ++column)
        TableView->setColumnWidth(column, widths[size_t(column)]);
    // Laying out 500 items at a time keeps a large folder's icon view responsive while it fills.
    IconView->setLayoutMode(QListView::Batched);
    IconView->setBatchSize(500);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(IconView);
    m_stack->addWidget(TableView);
    // -1 matches no style, so the following call is not skipped by SetViewStyle's check for an
    // unchanged style.
    m_style = -1;
    SetViewStyle(fvsReport);
}

// Without these deletes, m_model, a member, would be destroyed before the QWidget base deletes its
// child views.
TFolderListView::~TFolderListView()
{
    // The views go before the model they show.
    delete IconView;
    delete TableView;
}

void TFolderListView::Fill(const QString &folder, const TFolderFilter &filter)
{
    m_model->Reset(ListFolder(folder, filter));
    // Widened after the reset, because the widths depend on the new entries' sizes and type names.
    FitColumns();
}

// Columns 1 to 3 get their widest content plus 16 pixels, with the type column capped at 320. A
// column that is already wider is kept as it is, so the widths only grow. The name column is never
// touched.
void TFolderListView::FitColumns()
{
    // The widths the window starts with suit a narrower face than many
    // desktops use: a time cut to "18:45:..." or a type to "Изображение
    // P..." tells nothing.
    const QFontMetrics metrics(TableView->font());
    const int padding = 16;
    constexpr int kMaxTypeWidth = 320;
    // Sizes are digits alone: the longest is the widest.
    const QString *longestSize = nullptr;
    int type = 0;
    // Entries of one type share its icon index: each type name is measured once.
    std::vector<bool> measured;
    for (const TFolderEntry &entry : m_model->entries) {
        if (!longestSize || entry.size.size() > longestSize->size())
            longestSize = &entry.size;
        // A negative icon index is counted as 0.
        const size_t index = size_t(std::max(entry.iconIndex, 0));
        if (index >= measured.size())
            measured.resize(index + 1, false);
        if (!measured[index]) {
            measured[index] = true;
            type = std::max(type, metrics.horizontalAdvance(entry.typeName));
        }
    }
    // Every time text has the same form; two-digit fields at their widest.
    static const QString kLongestTime = FileTimeText(QDateTime(QDate(2000, 12, 28), QTime(22, 58, 58)));
    const int time = metrics.horizontalAdvance(kLongestTime);
    const int size = longestSize ? metrics.horizontalAdvance(*longestSize) : 0;
    // wanted[0..2] belong to columns 1..3 in turn.
    const int wanted[] = {size, std::min(type, kMaxTypeWidth), time};
    for (int column = 1; column < 4; ++column) {
        const int width = wanted[column - 1] + padding;
        // Example: a size column at 80 with a widest size of 40 pixels needs 56 and stays at 80; a
        // time column at 100 whose text needs 150 becomes 166.
        if (TableView->columnWidth(column) < width)
            TableView->setColumnWidth(column, width);
    }
}

void TFolderListView::Clear()
{
    m_model->Reset({});
}

int TFolderListView::Count() const
{
    return int(m_model->entries.size());
}

const TFolderEntry &TFolderListView::Entry(int row) const
{
    // at() throws std::out_of_range for a row outside the list.
    return m_model->entries.at(size_t(row));
}

QStringList TFolderListView::Names() const
{
    QStringList names;
    names.reserve(Count());
    for (const TFolderEntry &entry : m_model->entries)
        names.append(entry.name);
    return names;
}

int TFolderListView::SelectedRow() const
{
    // The shared selection model, so this holds whichever view is shown. A whole-row selection
    // lists one index per column, and all of them share the row; the result is -1 when nothing is
    // selected.
    const QModelIndexList selected = IconView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

QString TFolderListView::SelectedName() const
{
    const int row = SelectedRow();
    return row < 0 ? QString() : Entry(row).name;
}

void TFolderListView::SelectRow(int row)
{
    QItemSelectionModel *selection = IconView->selectionModel();
    // -1, or any row past the end, clears the selection.
    if (row < 0 || row >= Count()) {
        selection->clear();
        return;
    }
    // Also makes the row current, so keyboard movement continues from it.
    selection->setCurrentIndex(m_model->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFolderListView::SetViewStyle(int style)
{
    // Values outside fvsLargeIcons..fvsReport and the style already shown are ignored.
    if (style < fvsLargeIcons || style > fvsReport || style == m_style)
        return;
    m_style = style;
    if (style == fvsReport) {
        // The table needs no setup; the icon view keeps whatever settings it had.
        m_stack->setCurrentWidget(TableView);
        return;
    }
    if (style == fvsLargeIcons) {
        IconView->setViewMode(QListView::IconMode);
        IconView->setFlow(QListView::LeftToRight);
        IconView->setIconSize(QSize(32, 32));
        IconView->setGridSize(QSize(112, 72));
        IconView->setWordWrap(true);
    } else {
        // Every other in-range style is a plain list: the small-icons style uses a fixed grid, and
        // the rest flow in columns.
        IconView->setViewMode(QListView::ListMode);
        IconView->setIconSize(QSize(16, 16));
        IconView->setWordWrap(false);
        if (style == fvsSmallIcons) {
            // Rows of equal cells, left to right.
            IconView->setFlow(QListView::LeftToRight);
            IconView->setGridSize(QSize(200, 20));
        } else {
            // Columns, top to bottom, each as wide as its longest name.
            IconView->setFlow(QListView::TopToBottom);
            // An empty size turns the grid off, so each column takes its names' width.
            IconView->setGridSize(QSize());
        }
    }
    // After the mode: the icon mode would make the items movable and the
    // view a drop target, and the files dropped must reach the window.
    IconView->setMovement(QListView::Static);
    IconView->setWrapping(true);
    IconView->setResizeMode(QListView::Adjust);
    IconView->setDragEnabled(false);
    IconView->setAcceptDrops(false);
    IconView->viewport()->setAcceptDrops(false);
    m_stack->setCurrentWidget(IconView);
}

// --- open dialog, file manager ---------------------------------------------------------

void SetOpenFilesChooser(TOpenFilesChooser chooser)
{
    ChooserSlot() = std::move(chooser);
}

QStringList ChooseFilesToOpen(QWidget *owner, const TOpenDialogRequest &request)
{
    // A custom chooser is used whenever one is set.
    QStringList files = ChooserSlot() ? ChooserSlot()(owner, request) : ChooseWithFileDialog(owner, request);
    // A chooser that returns several files for a single-file request is cut back to the first.
    if (!request.multiple && files.size() > 1)
        files = files.mid(0, 1);
    return files;
}

QStringList OpenDialogFilters(const QString &filter)
{
    // The text holds pairs of a description and patterns: "Text|*.txt; *.log|All|*.*" gives "Text
    // (*.txt *.log)" and "All (*)". A description left without patterns is dropped, and empty
    // patterns are skipped.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        out.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return out;
}

void SetFileRevealer(TFileRevealer revealer)
{
    RevealerSlot() = std::move(revealer);
}

void ShowFileInFolder(const QString &path)
{
    // The custom revealer, when set, replaces the D-Bus call entirely.
    if (RevealerSlot())
        RevealerSlot()(path);
    else
        RevealWithFileManager(path);
}

// --- drop report -------------------------------------------------------------------------

void TDropReport::Clear()
{
    // Called at the start of each drop, so a report covers exactly one drop.
    m_lines.clear();
    m_names.clear();
    m_failure = false;
    m_refused = false;
}

void TDropReport::Add(const QString &line)
{
    m_lines.append(line);
}

void TDropReport::AddOnce(const QString &name, const QString &line, bool failure)
{
    // Names are compared without case, so "A.txt" and "a.TXT" get one line. Only AddOnce records
    // names, so lines from Add and AddRefused never block a later one.
    if (m_names.contains(name, Qt::CaseInsensitive))
        return;
    m_names.append(name);
    m_lines.append(line);
    if (failure)
        m_failure = true;
}

void TDropReport::AddRefused(const QString &line)
{
    m_lines.append(line);
    // The refused flag makes ShowDropReport show a message even when nothing failed.
    m_refused = true;
}

// Only local file URLs count; null data, remote URLs and URLs with no local path give an empty
// list.
QStringList DroppedLocalFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// --- the window ----------------------------------------------------------------------------

TFolderForm::TFolderForm(QWidget *owner, const QString &name, const std::array<int, 4> &widths, int initialStyle)
    : TDialogForm(owner, name, true)
{
    ListView1 = new TFolderListView(this, widths);
    ListView1->SetViewStyle(initialStyle);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each action is owned by the menu; its object name is set from the given text.
    auto item = [this](const char *objectName, const QString &caption) {
        auto *action = new QAction(caption, PopupMenu1);
        action->setObjectName(QLatin1String(objectName));
        return action;
    };
    pmFolder = item("pmFolder", QStringLiteral("Открыть папку ..."));
    pmShowFile = item("pmShowFile", QStringLiteral("Показать в папке ..."));
    pmDelFile = item("pmDelFile", QStringLiteral("Удалить"));
    pmLvList = item("pmLvList", QStringLiteral("Список"));
    pmLvReport = item("pmLvReport", QStringLiteral("Таблица"));
    pmLvLarge = item("pmLvLarge", QStringLiteral("Крупные значки"));
    pmLvSmall = item("pmLvSmall", QStringLiteral("Маленькие значки"));
    // Radio items of one group; none is marked while the stored view is
    // none of them.
    m_viewGroup = new QActionGroup(this);
    // ExclusiveOptional lets every item be unchecked, which SetViewChecked(-1) relies on.
    m_viewGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *action : {pmLvList, pmLvReport, pmLvLarge, pmLvSmall}) {
        action->setCheckable(true);
        m_viewGroup->addAction(action);
    }

    connect(ListView1, &TFolderListView::ContextMenu, this, &TFolderForm::ShowPopup);
    connect(pmFolder, &QAction::triggered, this, &TFolderForm::pmFolderClick);
    connect(pmShowFile, &QAction::triggered, this, &TFolderForm::pmShowFileClick);
    connect(pmDelFile, &QAction::triggered, this, &TFolderForm::pmDelFileClick);
    connect(pmLvList, &QAction::triggered, this, &TFolderForm::pmLvListClick);
    connect(pmLvReport, &QAction::triggered, this, &TFolderForm::pmLvReportClick);
    connect(pmLvLarge, &QAction::triggered, this, &TFolderForm::pmLvLargeClick);
    connect(pmLvSmall, &QAction::triggered, this, &TFolderForm::pmLvSmallClick);

    // Drops are taken by the form itself, because SetViewStyle turns them off on the icon view.
    setAcceptDrops(true);
}

TFolderForm::~TFolderForm() = default;

void TFolderForm::AddViewItems()
{
    for (QAction *action : {pmLvList, pmLvReport, pmLvLarge, pmLvSmall})
        PopupMenu1->addAction(action);
}

QString TFolderForm::SelectedFilePath() const
{
    const QString folder = Folder();
    const QString name = ListView1->SelectedName();
    // Folder() is joined to the name with no separator added.
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QString path = folder + name;
    // A folder, or a file that is gone since the listing, gives an empty path.
    return QFileInfo(path).isFile() ? path : QString();
}

void TFolderForm::ShowPopup(const QPoint &globalPos)
{
    PopupMenu1->popup(globalPos);
}

void TFolderForm::pmFolderClick()
{
    const QString folder = Folder();
    if (!folder.isEmpty())
        ShellOpen(folder);
}

void TFolderForm::pmShowFileClick()
{
    const QString path = SelectedFilePath();
    if (!path.isEmpty())
        ShowFileInFolder(path);
}

// Returns true only when the file was removed. A failed removal still refreshes the list after the
// error message, while a declined question or a missing file returns before any refresh.
bool TFolderForm::DeleteSelectedFile()
{
    const QString path = SelectedFilePath();
    if (path.isEmpty())
        return false;
    const QString name = QFileInfo(path).fileName();
    if (!AskYesNo(this, QStringLiteral("Действительно удалить файл \"") + name + QStringLiteral(" ?"),
                  QStringLiteral("Удаление файла ...")))
        return false;
    QFile file(path);
    const bool removed = file.remove();
    if (!removed)
        ShowMessageError(this, QStringLiteral("Не удаётся удалить файл: ") + name + QLatin1Char('\n') + FileErrorText(file),
                         kError);
    FillFileList();
    return removed;
}

void TFolderForm::OpenSelectedFile()
{
    const QString path = SelectedFilePath();
    if (!path.isEmpty())
        ShellOpen(path);
}

void TFolderForm::SetViewChecked(int style)
{
    pmLvLarge->setChecked(style == fvsLargeIcons);
    pmLvSmall->setChecked(style == fvsSmallIcons);
    pmLvList->setChecked(style == fvsList);
    pmLvReport->setChecked(style == fvsReport);
}

void TFolderForm::pmLvListClick()
{
    // Clicks are ignored while Filling is set, which FormShow does around RestoreView.
    if (Filling)
        return;
    SetViewChecked(fvsList);
    ListView1->SetViewStyle(fvsList);
}

void TFolderForm::pmLvReportClick()
{
    if (Filling)
        return;
    SetViewChecked(fvsReport);
    ListView1->SetViewStyle(fvsReport);
}

void TFolderForm::pmLvLargeClick()
{
    if (Filling)
        return;
    SetViewChecked(fvsLargeIcons);
    ListView1->SetViewStyle(fvsLargeIcons);
}

void TFolderForm::pmLvSmallClick()
{
    if (Filling)
        return;
    SetViewChecked(fvsSmallIcons);
    ListView1->SetViewStyle(fvsSmallIcons);
}

void TFolderForm::RestoreView()
{
    const TFastIni *ini = ParamsIni();
    // The style is stored under "LV" in a section named after the window's object name; without an
    // ini file, or without the key, large icons are used.
    const int style = ini ? ini->ReadInteger(objectName(), QStringLiteral("LV"), fvsLargeIcons) : fvsLargeIcons;
    if (style < fvsLargeIcons || style > fvsReport) {
        // A stored value outside the known styles keeps the list's current style and unchecks
        // every view item.
        SetViewChecked(-1);
        return;
    }
    ListView1->SetViewStyle(style);
    SetViewChecked(style);
}

void TFolderForm::StoreView()
{
    // Without an ini file nothing is stored.
    if (TFastIni *ini = ParamsIni())
        ini->WriteInteger(objectName(), QStringLiteral("LV"), ListView1->ViewStyle());
}

// Checks run in a fixed order: no folder or name, then the same file (Present before any file
// test, so it is never replaced), then a source that is not a regular file, then an existing
// target. This method never returns Refused.
TImportResult TFolderForm::CopyIntoFolder(const QString &path, QString *why)
{
    const QString folder = Folder();
    const QFileInfo source(path);
    const QString name = source.fileName();
    if (folder.isEmpty() || name.isEmpty()) {
        if (why)
            *why = QStringLiteral("нет каталога для файла");
        return TImportResult::Failed;
    }
    const QString target = folder + name;
    // The file itself, chosen in its own folder or reached through a link:
    // a replacement would destroy the only copy.
    if (IsSameFile(path, target))
        return TImportResult::Present;
    if (!source.isFile()) {
        if (why)
            *why = source.exists() ? QStringLiteral("это не файл") : QStringLiteral("файл не найден");
        return TImportResult::Failed;
    }
    const QFileInfo existing(target);
    // isSymLink also catches a link whose target is missing, for which exists() is false but the
    // name is still taken.
    if (existing.exists() || existing.isSymLink()) {
        if (!AskYesNo(this,
                      QStringLiteral("Файл \"") + name
                          + QStringLiteral("\" уже имеется в проекте ...\nДействительно заменить его ?"),
                      QStringLiteral("Замена файла")))
            return TImportResult::Present;
        return CopyFileSafe(path, target, true, why) ? TImportResult::Copied : TImportResult::Failed;
    }
    // If a file appears at the target after the check above, RenameNoReplace refuses it and the
    // import fails with that reason.
    return CopyFileSafe(path, target, false, why) ? TImportResult::Copied : TImportResult::Failed;
}

int TFolderForm::ImportChosenFiles(const QStringList &files)
{
    int copied = 0;
    QStringList failures;
    // Present and Refused add nothing: the user already answered or the file is in place.
    for (const QString &path : files) {
        QString why;
        switch (CopyIntoFolder(path, &why)) {
        case TImportResult::Copied: ++copied; break;
        case TImportResult::Failed: failures.append(CopyFailureLine(QFileInfo(path).fileName(), why)); break;
        case TImportResult::Present:
        case TImportResult::Refused: break;
        }
    }
    // The list is refreshed, and the count shown, only when something was copied. Failures follow
    // in one error message.
    if (copied > 0) {
        FillFileList();
        ShowMessageOk(this, CountText(copied), QStringLiteral("Сообщение"));
    }
    if (!failures.isEmpty())
        ShowMessageError(this, failures.join(QLatin1Char('\n')), kError);
    return copied;
}

bool TFolderForm::ImportDroppedFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // A file AcceptsDroppedFile turns down is reported as refused, not failed, and nothing is
    // copied.
    if (!AcceptsDroppedFile(path)) {
        DropReport.AddRefused(QStringLiteral("Файл не может быть использован в проекте: ") + name);
        return false;
    }
    QString why;
    switch (CopyIntoFolder(path, &why)) {
    case TImportResult::Copied:
        DropReport.Add(QStringLiteral("Импортирован файл: ") + name);
        return true;
    case TImportResult::Present:
        DropReport.Add(QStringLiteral("Файл УЖЕ имеется в проекте: ") + name);
        return false;
    case TImportResult::Failed:
    case TImportResult::Refused:
        // Failures are listed once per name, even if the same file is dropped twice in one drop.
        DropReport.AddOnce(name, CopyFailureLine(name, why), true);
        return false;
    }
    return false;
}

void TFolderForm::FilesDropped(const QStringList &paths)
{
    DropReport.Clear();
    int copied = 0;
    for (const QString &path : paths) {
        if (ImportDroppedFile(path))
            ++copied;
    }
    // The list is refreshed only if a copy happened.
    if (copied > 0)
        FillFileList();
    ShowDropReport(DropReport);
}

void TFolderForm::ShowDropReport(const TDropReport &report)
{
    // A failure shows every line as an error, even the successful ones. Without one, a refusal
    // shows them as a plain message; a drop of only successes and files already present shows
    // nothing.
    if (report.HasFailure())
        ShowMessageError(this, report.Lines().join(QLatin1Char('\n')), kError);
    else if (report.HasRefused())
        ShowMessageOk(this, report.Lines().join(QLatin1Char('\n')), QStringLiteral("Сообщение"));
}

void TFolderForm::FormShow()
{
    // Set around RestoreView so that the view item handlers stay inactive while the stored style
    // is applied.
    Filling = true;
    RestoreView();
    Filling = false;
    FillFileList();
}

void TFolderForm::done(int result)
{
    // m_closed makes FormClose and StoreView run once per showing, however often done is called;
    // showEvent clears it.
    if (!m_closed) {
        m_closed = true;
        FormClose();
        StoreView();
    }
    TDialogForm::done(result);
}

void TFolderForm::showEvent(QShowEvent *event)
{
    TDialogForm::showEvent(event);
    // Only shows the program asks for reset and refill. Spontaneous ones, such as a restore from
    // the window system, leave the list as it is.
    if (!event->spontaneous()) {
        m_closed = false;
        FormShow();
    }
}

void TFolderForm::dragEnterEvent(QDragEnterEvent *event)
{
    // The drop reaches dropEvent only if both enter and move accept, so both apply the same
    // local-file test.
    if (!DroppedLocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFolderForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (!DroppedLocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFolderForm::dropEvent(QDropEvent *event)
{
    // The paths are copied into the lambda, because the drop's mime data is gone once the event
    // returns.
    const QStringList paths = DroppedLocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Handled once the drop is over: the replacement question must not run
    // while the file manager still waits for the drop's end.
    QTimer::singleShot(0, this, [this, paths] { FilesDropped(paths); });
}
