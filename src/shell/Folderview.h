#pragma once

// The view of one folder that the picture library, the project documents
// window and the source file dialog of a controller share: the listing with
// icons in four styles, the file commands (open the folder, show a file in
// the file manager, open and delete a file), the copy of chosen or dropped
// files with the replacement question, and the drop report. UI thread only.

#include "shell/Ufdialog.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QDateTime;
class QIcon;
class QListView;
class QMenu;
class QMimeData;
class QStackedLayout;
class QTreeView;
class TFolderModel;

// --- listing -------------------------------------------------------------------

// The view styles of a folder list, as stored under "LV".
enum TFolderViewStyle : int {
    fvsLargeIcons = 0,
    fvsSmallIcons = 1,
    fvsList = 2,
    fvsReport = 3,
};

// One entry of a folder as the list shows it.
struct TFolderEntry
{
    QString name;
    QString size;     // bytes in decimal digits, "0" for a folder
    QString typeName; // the MIME database's description
    QString modified; // FileTimeText of the last write
    bool folder = false;
    int iconIndex = 0; // into the icon cache of the listing
};

// Picks entries by name; an empty filter takes every entry.
using TFolderFilter = std::function<bool(const QString &name)>;

// Every entry of folder, files and sub-folders, hidden ones included, "." and
// ".." left out, in the order the file system lists them; filter picks.
// Type names and icons come from the MIME database (by the name's extension)
// and the file icon provider, looked up once per type for the whole run.
// Empty when the folder cannot be read.
std::vector<TFolderEntry> ListFolder(const QString &folder, const TFolderFilter &filter = {});

// The "Изменён" text of a last-write time (local time): the system's short
// date and its long time without the zone; the seconds at the two-second
// resolution of a file date, and the time left out when that is exactly
// midnight.
QString FileTimeText(const QDateTime &local);

// The extension of a file name with its dot, lower-cased (".jpg"); empty for
// a name without one.
QString LowerExtension(const QString &name);

// The list control: one model shown either by an icon view (large icons,
// small icons, list) or by a table with the columns "Имя", "Размер", "Тип",
// "Изменён". One entry at a time can be selected.
class TFolderListView : public QWidget
{
    Q_OBJECT
public:
    // widths: the initial widths of the four table columns.
    TFolderListView(QWidget *parent, const std::array<int, 4> &widths);
    ~TFolderListView() override;

    // Lists folder anew (ListFolder); the selection goes.
    void Fill(const QString &folder, const TFolderFilter &filter = {});
    void Clear();

    int Count() const;
    const TFolderEntry &Entry(int row) const;
    QStringList Names() const;
    // The selected row, -1 when none; its caption, empty when none.
    int SelectedRow() const;
    QString SelectedName() const;
    // Selects row (-1: nothing), as a click would.
    void SelectRow(int row);

    int ViewStyle() const { return m_style; }
    // 0..3 (TFolderViewStyle); any other value changes nothing.
    void SetViewStyle(int style);

    QListView *IconView = nullptr;
    QTreeView *TableView = nullptr;

Q_SIGNALS:
    void Clicked();
    void DoubleClicked();
    void ContextMenu(const QPoint &globalPos);

private:
    // The table's columns "Размер", "Тип" and "Изменён" grow to their widest
    // text in the font on screen; they never shrink.
    void FitColumns();

    std::unique_ptr<TFolderModel> m_model;
    QStackedLayout *m_stack = nullptr;
    int m_style = fvsReport;
};

// --- the system's file dialogs and file manager ----------------------------------

// The open dialog: what it shows, and where it starts.
struct TOpenDialogRequest
{
    QString title;       // empty: the system's default title
    QStringList filters; // Qt's form, one per entry (OpenDialogFilters)
    int filterIndex = 0; // the entry shown first, from 0
    bool multiple = false;
    QString folder;      // empty: the current folder
};
// The files chosen (full paths), empty for a cancelled dialog. Tests install
// one that answers without a display; an empty chooser restores the file
// dialog. The process's current folder never changes.
using TOpenFilesChooser = std::function<QStringList(QWidget *owner, const TOpenDialogRequest &request)>;
void SetOpenFilesChooser(TOpenFilesChooser chooser);
QStringList ChooseFilesToOpen(QWidget *owner, const TOpenDialogRequest &request);

// A filter "name|pattern;pattern|name|pattern" as Qt's entries: the name as
// it is shown, the patterns after it in parentheses (hidden by the dialog);
// "*.*" takes every file, as it does in the filter's own convention.
QStringList OpenDialogFilters(const QString &filter);

// Shows the file in the file manager: the freedesktop FileManager1 call
// (ShowItems), and when no file manager answers it, the folder opened by
// ShellOpen. Tests install a recorder; an empty one restores the real call.
using TFileRevealer = std::function<void(const QString &path)>;
void SetFileRevealer(TFileRevealer revealer);
void ShowFileInFolder(const QString &path);

// --- drops --------------------------------------------------------------------

// The lines of one drop, one per dropped file, in the drop's order.
class TDropReport
{
public:
    void Clear();
    void Add(const QString &line);
    // Adds line unless name was reported this way in this drop already
    // (letter case ignored); a failure marks the report.
    void AddOnce(const QString &name, const QString &line, bool failure);
    // A refused file marks the report.
    void AddRefused(const QString &line);

    const QStringList &Lines() const { return m_lines; }
    const QStringList &Names() const { return m_names; }
    bool HasFailure() const { return m_failure; }
    bool HasRefused() const { return m_refused; }

private:
    QStringList m_lines;
    QStringList m_names;
    bool m_failure = false;
    bool m_refused = false;
};

// What became of one file copied into a folder.
enum class TImportResult {
    Copied,   // it is there now
    Present,  // already there: the user kept the old one, or it is the file itself
    Failed,   // not copied; the reason is given
    Refused,  // of a type the folder does not take
};

// "НЕ УДАЁТСЯ копировать файл: " and the name, with the reason on a line of
// its own when there is one.
QString CopyFailureLine(const QString &name, const QString &why);

// --- the window -------------------------------------------------------------------

// What the three windows share: ListView1 with its popup menu items, the view
// style kept under "LV" in the window's section of the window-state file,
// the file commands on the selected entry, and the files dropped from a file
// manager (local files only). The window's folder is asked for anew by every
// command (Folder()).
class TFolderForm : public TDialogForm
{
    Q_OBJECT
public:
    // initialStyle: the view of the window's layout, kept when "LV" holds
    // no valid style.
    TFolderForm(QWidget *owner, const QString &name, const std::array<int, 4> &widths, int initialStyle);
    ~TFolderForm() override;

    TFolderListView *ListView1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmFolder = nullptr;
    QAction *pmShowFile = nullptr;
    QAction *pmDelFile = nullptr;
    QAction *pmLvList = nullptr;
    QAction *pmLvReport = nullptr;
    QAction *pmLvLarge = nullptr;
    QAction *pmLvSmall = nullptr;

    // The folder the window works on, ending with "/"; empty: none (every
    // command then does nothing).
    virtual QString Folder() const = 0;
    // The full path of the selected entry when that is an existing file;
    // empty otherwise (nothing selected, a folder, a file that has gone).
    QString SelectedFilePath() const;

    // Shared handlers.
    void pmFolderClick();
    void pmShowFileClick();
    // Deletes the selected file after the question and fills the list
    // again; a failure says why. True when a file was deleted.
    bool DeleteSelectedFile();
    // "Удалить": DeleteSelectedFile. A picture that a map uses goes all the
    // same; the map keeps the name and shows no background at its next load.
    virtual void pmDelFileClick() { DeleteSelectedFile(); }
    // Opens the selected file with the desktop's handler.
    void OpenSelectedFile();
    void pmLvListClick();
    void pmLvReportClick();
    void pmLvLargeClick();
    void pmLvSmallClick();

    // The report of the last drop (the windows of the documents and of the
    // source files; the picture library keeps its own lines).
    TDropReport DropReport;
    // Copies path into the folder under its own name. An existing file of
    // that name is replaced only after the question "Замена файла" was
    // answered yes, and only once the copy is whole. The file itself (also
    // reached through a link) is left alone and counts as present.
    TImportResult CopyIntoFolder(const QString &path, QString *why);
    // The dialog import of chosen files: each through CopyIntoFolder; when
    // any was copied the list is filled again and the count is told
    // ("Импортирован один файл..." ...); the files that could not be copied
    // are named in one error box. Returns the number copied.
    int ImportChosenFiles(const QStringList &files);

    // The files of one drop, in order (WMDropFiles). By default each goes
    // through ImportDroppedFile; the list is filled again when one was
    // copied, and the report is shown when it holds a failure or a refused
    // file.
    virtual void FilesDropped(const QStringList &paths);
    // One dropped file: refused unless AcceptsDroppedFile, else
    // CopyIntoFolder; the outcome goes into DropReport. True when copied.
    bool ImportDroppedFile(const QString &path);
    virtual void FillFileList() = 0;

    // Set while the view is restored; the view commands do nothing then.
    bool Filling = false;

    // Every way out: FormClose once, "LV", the position.
    void done(int result) override;

protected:
    // Adds the four view items, in the menu's order "Список", "Таблица",
    // "Крупные значки", "Маленькие значки".
    void AddViewItems();
    // The view from "LV" (default 0); a value outside 0..3 leaves the view
    // and marks no item.
    void RestoreView();
    void StoreView();
    // Shows the drop report when it holds a failure or a refused file.
    void ShowDropReport(const TDropReport &report);

    // Whether a dropped file of this name may come into the folder.
    virtual bool AcceptsDroppedFile(const QString &path) const { return true; }
    // Runs when the window is shown: the view, then FillFileList.
    virtual void FormShow();
    // Runs once when the window closes by whatever way, before the view and
    // the position are stored (FormClose).
    virtual void FormClose() {}
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void ShowPopup(const QPoint &globalPos);
    void SetViewChecked(int style);

    QActionGroup *m_viewGroup = nullptr;
    bool m_closed = false;
};

// The local files of a drop, in order; other addresses are left out.
QStringList DroppedLocalFiles(const QMimeData *data);
