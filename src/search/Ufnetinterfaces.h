#pragma once

#include <QPointer>
#include <QWidget>

class QAction;
class QListWidget;
class QMenu;

// The report of the PC's network adapters, taken afresh each time the window
// is shown, with "Копировать" on its pop-up menu. The program keeps at most
// one: FormNetInterfaces, empty while it is closed. UI thread only.
class TFormNetInterfaces : public QWidget
{
    Q_OBJECT
public:
    explicit TFormNetInterfaces(QWidget *owner);

    QListWidget *ListBox1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmCopy = nullptr;

    // Appends the adapter report to ListBox1.
    void ReportNetAdapters();
    // All lines, each followed by CR LF, to the clipboard.
    void pmCopyClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormShow();
    void FormClose();
};

// The one window, while it is open.
extern QPointer<TFormNetInterfaces> FormNetInterfaces;

// The main window's command: makes the window on first use (owner: the main
// window), otherwise brings the open one forward. Returns it.
TFormNetInterfaces *ShowFormNetInterfaces(QWidget *owner);
