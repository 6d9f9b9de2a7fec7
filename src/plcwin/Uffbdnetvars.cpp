/*
 * Shows one controller's FBD network variables in a table read once from its scheme description.
 * The constructor builds the list, status line, OK button and export menu; FormCreate then fills
 * them through ReadFbdScheme, and the window is centred on its owner. After that only closing,
 * resizing and exporting act on it. OpenFbdNetVars makes and shows a new window per call.
 * InstallFbdNetVarsWindows registers it as the map page's opener, and UninstallFbdNetVarsWindows
 * clears it.
 */
#include "plcwin/Uffbdnetvars.h"

#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plcwin/Fbdscheme.h"
#include "plcwin/Ufreportview.h"
#include "shell/Dialogs.h"
#include "shell/ExportUi.h"
#include "shell/Ufdialog.h"
#include "shell/Windowshow.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// These give the initial client size. The status line and the bottom panel have fixed heights, and
// the list takes the rest.
constexpr int kClientWidth = 555;
constexpr int kClientHeight = 441;
constexpr int kStatusHeight = 33;
constexpr int kBottomHeight = 61;

// The table's columns in MakeReportView order; colPicture holds the arrow icon and has no header
// text.
enum TColumn { colPicture, colNumber, colElement, colType, colNetVar };

// An arrow across the picture: pointing right (leaving the scheme) or left
// (coming into it), with a bar on the side of the scheme.
QPixmap DrawArrow(const QColor &color, bool outward)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inward arrow is the outward one mirrored across the 16-pixel width, so one path serves
    // both and the bar ends up on the right.
    if (!outward) {
        painter.translate(16, 0);
        painter.scale(-1, 1);
    }
    painter.fillRect(QRectF(1, 3, 2.5, 10), color.darker(140));
    QPainterPath arrow;
    arrow.moveTo(4, 6);
    arrow.lineTo(9, 6);
    arrow.lineTo(9, 2.5);
    arrow.lineTo(15, 8);
    arrow.lineTo(9, 13.5);
    arrow.lineTo(9, 10);
    arrow.lineTo(4, 10);
    arrow.closeSubpath();
    painter.fillPath(arrow, color);
    painter.setPen(QPen(color.darker(160), 1));
    painter.drawPath(arrow);
    return pixmap;
}

} // namespace

QIcon TFormFbdNetVars::Picture(int index)
{
    // The four icons are drawn on the first call and kept from then on, so the GUI application
    // must exist by then. Index 0 is orange outward, 1 and 2 are grey outward and inward, and 3 is
    // green inward.
    static const std::array<QIcon, 4> pictures{
        QIcon(DrawArrow(QColor(230, 120, 20), true)),
        QIcon(DrawArrow(QColor(150, 150, 150), true)),
        QIcon(DrawArrow(QColor(150, 150, 150), false)),
        QIcon(DrawArrow(QColor(30, 150, 60), false)),
    };
    // An index outside 0..3 gives a null icon.
    return index >= 0 && index < int(pictures.size()) ? pictures[size_t(index)] : QIcon();
}

TFormFbdNetVars::TFormFbdNetVars(QWidget *owner, const TPlc *plc)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint),
      m_owner(owner)
{
    // No parent: a window with one is kept above it and gets no task-bar
    // button of its own. It still goes with its owner.
    setObjectName(QStringLiteral("FormFbdNetVars"));
    // Closing frees the window. The destroyed connection frees it together with its owner, and
    // because this is its context, the connection is dropped if the window goes first.
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    setFont(PixelFont(QStringLiteral("Segoe UI"), 12));
    resize(kClientWidth, kClientHeight);
    setWindowTitle(QStringLiteral("Сетевые переменные FBD: ") + (plc ? plc->Ip() : QString()));

    ListView = MakeReportView(this, QStringLiteral("ListView"),
                              {{QString(), TReportColumn::kDefaultWidth, false},
                               {QStringLiteral("Nпп"), TReportColumn::kDefaultWidth, true},
                               {QStringLiteral("Элемент"), 150, true},
                               {QStringLiteral("Тип"), 80, true},
                               {QStringLiteral("Сетевая переменная"), 200, true}});

    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setTextFormat(Qt::PlainText);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFixedHeight(kStatusHeight);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(kBottomHeight);
    ButtonOk = new QPushButton(QStringLiteral("OK"), PanelBot);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setGeometry(0, 16, 100, 30);
    ButtonOk->setDefault(true);
    ButtonOk->setAutoDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListView, 1);
    layout->addWidget(Panel1);
    layout->addWidget(PanelBot);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmExportCsv = PopupMenu1->addAction(QStringLiteral("Экспорт в CSV файл ..."));
    pmExportCsv->setObjectName(QStringLiteral("pmExportCsv"));
    pmExportText = PopupMenu1->addAction(QStringLiteral("Экспорт в текстовый файл ..."));
    pmExportText->setObjectName(QStringLiteral("pmExportText"));

    connect(ButtonOk, &QPushButton::clicked, this, &TFormFbdNetVars::ButtonOkClick);
    connect(pmExportCsv, &QAction::triggered, this, &TFormFbdNetVars::pmExportCsvClick);
    connect(pmExportText, &QAction::triggered, this, &TFormFbdNetVars::pmExportTextClick);
    // The position arrives in the viewport's coordinates, so it is mapped from the viewport, not
    // from the table, to place the menu at the cursor.
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListView->viewport()->mapToGlobal(at)); });

    FormCreate(plc);
    // FormResize centres OK within the bottom panel's current width; resizeEvent repeats this
    // whenever the layout changes that width.
    FormResize();
    // At the centre of its owner, before it is first shown.
    if (owner)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TFormFbdNetVars::FormCreate(const TPlc *plc)
{
    TFbdScheme scheme;
    // On a failed read the error box appears over the owner, and the window keeps an empty list
    // and an empty status line.
    if (!ReadFbdScheme(FbdSchemePath(plc), scheme)) {
        ShowMessageError(m_owner, FbdSchemeMissingText(), QStringLiteral("Ошибка"));
        return;
    }

    const TFbdSchemeProject &project = scheme.Project;
    if (project.NvUse)
        Panel1->setText(QStringLiteral("Работа с сетевыми переменными включена. Порт: ")
                        + QString::number(project.NvPort));
    else
        Panel1->setText(QStringLiteral("Работа с сетевыми переменными ВЫКЛЮЧЕНА!"));

    // Painting is off while the rows are filled and back on at the end. setRowCount(0) first drops
    // any earlier rows.
    ListView->setUpdatesEnabled(false);
    ListView->setRowCount(0);
    ListView->setRowCount(int(scheme.NetVars.size()));
    for (int row = 0; row < int(scheme.NetVars.size()); ++row) {
        const TFbdSchemeNetVar &var = scheme.NetVars[size_t(row)];
        // Input variables get picture 3 (green, inward) and every other type gets 0 (orange,
        // outward). Rows are numbered from 1.
        const int picture = var.Type == fetNetVarInput ? 3 : 0;
        SetReportPicture(ListView, row, picture, Picture(picture));
        SetReportCell(ListView, row, colNumber, QString::number(row + 1));
        SetReportCell(ListView, row, colElement, var.Name);
        SetReportCell(ListView, row, colType, var.TypeText());
        SetReportCell(ListView, row, colNetVar, var.NetVarText(project.NvGroup));
    }
    ListView->setUpdatesEnabled(true);
}

void TFormFbdNetVars::FormResize()
{
    ButtonOk->move((PanelBot->width() - ButtonOk->width()) / 2, ButtonOk->y());
}

void TFormFbdNetVars::ButtonOkClick()
{
    close();
}

void TFormFbdNetVars::pmExportCsvClick()
{
    // The last argument picks CSV (true) or plain text (false), and the window title names the
    // export.
    ExportListView(this, windowTitle(), ListView, true);
}

void TFormFbdNetVars::pmExportTextClick()
{
    ExportListView(this, windowTitle(), ListView, false);
}

bool TFormFbdNetVars::FormKeyDown(const QKeyEvent &event)
{
    // Any other key goes on to QWidget::keyPressEvent through keyPressEvent.
    if (event.key() != Qt::Key_Escape)
        return false;
    close();
    return true;
}

void TFormFbdNetVars::keyPressEvent(QKeyEvent *event)
{
    if (!FormKeyDown(*event))
        QWidget::keyPressEvent(event);
}

void TFormFbdNetVars::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

TFormFbdNetVars *OpenFbdNetVars(QWidget *owner, const TPlc *plc)
{
    // Each call makes a new window, so several can be open for one controller.
    auto *window = new TFormFbdNetVars(owner, plc);
    ShowWindowInFront(window);
    return window;
}

void InstallFbdNetVarsWindows()
{
    // The opener drops the returned window, which is freed on closing through WA_DeleteOnClose.
    SetFbdNetVarsOpener([](QWidget *owner, TPlc *plc) { OpenFbdNetVars(owner, plc); });
}

void UninstallFbdNetVarsWindows()
{
    // An empty function takes the opener away.
    SetFbdNetVarsOpener({});
}
