#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class TPlc;

// The network variables that the compiled FBD scheme of one controller sends
// and receives, and whether the scheme takes part in the network-variable
// exchange, as its scheme description "scheme.fbdtxt" says (plcwin/
// Fbdscheme.h). Read-only and never refreshed: the file is read once, when
// the window is made. A missing file gives the error box and an empty list.
//
// The window keeps nothing of the controller: it is not listed anywhere, not
// reopened with the project, and the controller does not know it, so it must
// not be able to reach a controller that was deleted meanwhile. Several may
// be open for one controller.
//
// Non-modal, a top-level window of its own (its own task-bar button), freed
// when closed and freed with its owner when that goes first. Escape and "OK"
// close it. UI thread only.
class TFormFbdNetVars : public QWidget
{
    Q_OBJECT
public:
    TFormFbdNetVars(QWidget *owner, const TPlc *plc);

    QTableWidget *ListView;
    QLabel *Panel1;       // the status line of the exchange
    QWidget *PanelBot;
    QPushButton *ButtonOk;
    QMenu *PopupMenu1;
    QAction *pmExportCsv;
    QAction *pmExportText;

    // The window's pictures: 0 marks an output row, 3 an input row (1 and
    // 2 are not used here).
    static QIcon Picture(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Reads the scheme description of plc into the list and the status line.
    void FormCreate(const TPlc *plc);
    void FormResize();
    // Escape closes the window whichever control has the focus (none of
    // them takes it); true when the key was used.
    bool FormKeyDown(const QKeyEvent &event);
    void ButtonOkClick();
    void pmExportCsvClick();
    void pmExportTextClick();

    QPointer<QWidget> m_owner;
};

// The map page's command "Сетевые переменные схемы ...": a new window for
// the controller, shown and brought to the front.
TFormFbdNetVars *OpenFbdNetVars(QWidget *owner, const TPlc *plc);

// At start-up: installs the map page's opener for "Сетевые переменные схемы
// ..."; at the end, takes it away.
void InstallFbdNetVarsWindows();
void UninstallFbdNetVarsWindows();
