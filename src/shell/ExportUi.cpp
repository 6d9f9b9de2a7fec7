/*
 * Connects the export formatters to Qt widgets. Cells are read from a model or a QTableWidget into
 * a TExportTable and formatted into bytes. RunExport then gets a path, writes the file, asks the
 * question and opens the file. The path comes from the chooser installed with SetExportPathChooser
 * or, while that is empty, from a QFileDialog. The chooser is kept in one function-local static
 * slot.
 */
#include "shell/ExportUi.h"

#include "shell/Dialogs.h"
#include "shell/FileUtil.h"
#include "shell/SettingsUi.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

TExportPathChooser &ChooserSlot()
{
    // Empty by default, which ChoosePath reads as "use the file dialog".
    static TExportPathChooser chooser;
    return chooser;
}

QString ChooseWithFileDialog(QWidget *owner, const TSaveDialogRequest &request)
{
    // A local object: freed whatever the answer. Qt's dialog never changes
    // the current folder. Like the original save dialog it does not ask
    // before replacing a file; the write never loses the old one unless it
    // succeeds.
    QFileDialog dialog(owner, request.title, request.folder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultExtension);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // An empty selection leaves no file name preset in the dialog.
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // setDefaultSuffix has already appended the extension when the typed name had none.
    return files.isEmpty() ? QString() : files.first();
}

QString ChoosePath(QWidget *owner, bool csv)
{
    const TExportTexts &texts = ExportTexts(csv);
    const TSaveDialogRequest request{texts.title, SaveDialogFilter(texts.filter), texts.defaultExtension,
                                     QDir::currentPath()};
    if (ChooserSlot())
        return ChooserSlot()(owner, request);
    return ChooseWithFileDialog(owner, request);
}

// Steps common to both commands: name, write, ask, open. The bytes are made
// before the dialog runs its event loop: a refresh or a closing window
// during the dialog can then neither change nor free what is exported.
bool RunExport(QWidget *owner, bool csv, const QByteArray &bytes)
{
    const QString path = ChoosePath(owner, csv);
    if (path.isEmpty())
        return false;
    // Made absolute so that the question and ShellOpen get a full path, even when a chooser
    // answered with a relative one.
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QString error;
    if (!WriteWholeFile(fullPath, bytes, &error)) {
        ShowMessageError(owner, QStringLiteral("Не удалось сохранить таблицу.\n") + error, QStringLiteral("Ошибка"));
        return false;
    }
    // fullPath is passed as the caption of the question box.
    if (!AskYesNo(owner, ExportTexts(csv).question, fullPath))
        return false;
    ShellOpen(fullPath);
    return true;
}

QString HeaderText(const QTableWidgetItem *item)
{
    // A column or row without a header item gives an empty cell, so the later cells stay in their
    // columns.
    return item ? item->text() : QString();
}

} // namespace

void SetExportPathChooser(TExportPathChooser chooser)
{
    ChooserSlot() = std::move(chooser);
}

// Reads the top-level rows in the model's own order, so a sorting proxy gives the sorted order.
// Each cell is its DisplayRole text as shown.
TExportTable ListViewCells(const QAbstractItemModel *model)
{
    TExportTable rows;
    if (!model)
        return rows;
    const int rowCount = model->rowCount();
    const int columnCount = model->columnCount();
    rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            row.append(model->data(model->index(r, c), Qt::DisplayRole).toString());
        rows.push_back(std::move(row));
    }
    return rows;
}

TExportTable StringGridCells(const QTableWidget *grid)
{
    TExportTable rows;
    if (!grid)
        return rows;
    const int rowCount = grid->rowCount();
    const int columnCount = grid->columnCount();
    bool fixedRow = false;
    bool fixedColumn = false;
    // A header counts only when it is visible and at least one item is set on it; the loop stops
    // at the first item found.
    if (!grid->horizontalHeader()->isHidden()) {
        for (int c = 0; c < columnCount && !fixedRow; ++c)
            fixedRow = grid->horizontalHeaderItem(c) != nullptr;
    }
    if (!grid->verticalHeader()->isHidden()) {
        for (int r = 0; r < rowCount && !fixedColumn; ++r)
            fixedColumn = grid->verticalHeaderItem(r) != nullptr;
    }
    rows.reserve(rowCount + (fixedRow ? 1 : 0));
    if (fixedRow) {
        QStringList row;
        // An empty corner cell keeps the column labels above their columns. Example: a 2×2 grid
        // with both headers gives {"", H1, H2}, {V1, a, b}, {V2, c, d}.
        if (fixedColumn)
            row.append(QString());
        for (int c = 0; c < columnCount; ++c)
            row.append(HeaderText(grid->horizontalHeaderItem(c)));
        rows.push_back(std::move(row));
    }
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        if (fixedColumn)
            row.append(HeaderText(grid->verticalHeaderItem(r)));
        for (int c = 0; c < columnCount; ++c) {
            const QTableWidgetItem *item = grid->item(r, c);
            row.append(item ? item->text() : QString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool ExportListView(QWidget *owner, const QString &header, const QAbstractItemModel *model, bool csv)
{
    // A null model returns false before any dialog is shown.
    if (!model)
        return false;
    return RunExport(owner, csv, FormatListViewExport(header, ListViewCells(model), csv));
}

bool ExportListView(QWidget *owner, const QString &header, QTreeWidget *list, bool csv)
{
    // The cast selects the model overload explicitly. A null widget returns false without a
    // dialog.
    return list && ExportListView(owner, header, static_cast<const QAbstractItemModel *>(list->model()), csv);
}

bool ExportListView(QWidget *owner, const QString &header, QTableWidget *list, bool csv)
{
    return list && ExportListView(owner, header, static_cast<const QAbstractItemModel *>(list->model()), csv);
}

bool ExportStringGrid(QWidget *owner, QTableWidget *grid, bool csv)
{
    if (!grid)
        return false;
    return RunExport(owner, csv, FormatStringGridExport(StringGridCells(grid), csv));
}
