/*
 * Finds KOR-500 units on the local network over UDP and lets the user view and write their network
 * and setup settings, test a unit's Ethernet link, clear the ARP table and pick a unit to add as a
 * PLC. The constructor opens a broadcast socket and sends a search request. A 50 ms timer then
 * drains answers until kSearchTicks ticks pass, and TakeAnswer merges each valid record into a
 * 1-based row list (m_rows, with slot 0 unused) that mirrors the grid below its heading. Selecting
 * a row fills both pages from its record. The write buttons check the fields, ask once per row for
 * the unit's password, stop the search and then wait synchronously for the unit's fresh record as
 * confirmation. Most settings are saved once, in done().
 */
#include "search/Uffindkor.h"

#include "maps/Mapshost.h"
#include "maps/Mapslist.h"
#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "search/Ufkoreth.h"
#include "search/Ufkorpass.h"
#include "shell/ColorPaint.h"
#include "shell/Codepage.h"
#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

#include <sys/socket.h>
#include <chrono>

TFormFindKor *FormFindKor = nullptr;
// Static, so it still holds the last selected unit's address in use after the form is destroyed.
TIpAddress TFormFindKor::SelectedIp;

namespace {

// Names the form's section in the parameters file (IP, Log, UseGradient) and is also handed to
// TDialogForm.
const QString kSection = QStringLiteral("FormFindKor");
// Larger than any datagram of the protocol, so that the real length of one
// that is too long is known (the socket reports it) and nothing is cut to
// look like a record.
constexpr int kReadBuffer = 2048;
// 1 << 20 = 1,048,576 bytes, requested as the broadcast socket's receive buffer.
constexpr int kReceiveBufferBytes = 1 << 20;
// TColor keeps red in the low byte and blue in the high byte (see ToQColor), so 0xFF0000 is pure
// blue and 0x00FFFF is yellow.
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kLime = 0x00FF00;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kFixed = 0xEFEFEF;

QColor ToQColor(TColor c)
{
    // Unpacks the byte order the constants use: kYellow, 0x00FFFF, gives red 255, green 255 and
    // blue 0.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

bool IsLoopbackTarget()
{
    return BroadcastTarget(kKorUnitPort).Ip.b[0] == 127;
}

// An integer 0..255 typed as decimal digits only.
bool ParseByte(const QString &text, quint8 &out)
{
    // Accepts only digits after TrimControl, and at most three of them, so signs, inner spaces and
    // hex are refused: "007" gives 7, "256" passes the digit check but fails the range check, and
    // "-1" fails the digit check.
    const QString t = TrimControl(text);
    if (t.isEmpty() || t.size() > 3)
        return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int v = t.toInt();
    if (v > 255)
        return false;
    out = quint8(v);
    return true;
}

QByteArray CommentBytes(const QString &text)
{
    QString t = text;
    // Turns every line end into CR LF without doubling: "a\r\nb\nc" first becomes "a\nb\nc" and
    // then "a\r\nb\r\nc", whereas replacing \n alone would turn the first line end into \r\r\n.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Passed through KorFieldText with the comment field's size, the same conversion the name gets
    // in BadSetupField, so EditGroupAdrChange can compare the result byte for byte with a record's
    // comment.
    return KorFieldText(t, kKorCommentSize);
}

// Cell colours: the heading column and row as fixed cells, unit rows lime,
// the MAC of a unit found at an address yellow, the selection blue.
class TFindKorDelegate : public QStyledItemDelegate
{
public:
    explicit TFindKorDelegate(TFormFindKor *form) : QStyledItemDelegate(form), m_form(form) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Grid rows count from 0 under the heading, while the form's rows count from 1 with 0 as
        // the heading; hence the +1 before the form is asked about the row.
        const int row = index.row() + 1;
        const int column = index.column();
        const bool selected = option.state & QStyle::State_Selected;
        TColor base;
        bool shaded;
        // The number column is always drawn shaded as a fixed cell; in other columns shading
        // follows the popup's "Градиентная заливка" option.
        if (column == 0) {
            base = selected ? kBlue : kFixed;
            shaded = true;
        } else {
            // A row counts as a unit row only while RowRecord has a record for it, so empty rows
            // past UnitCount stay white.
            const bool unit = m_form->RowRecord(row) != nullptr;
            base = unit ? kLime : kWhite;
            // Yellow marks only the MAC cell of a unit found by a search by IP, and the
            // selection's blue overrides both lime and yellow.
            if (unit && column == 3 && m_form->RowFoundByIp(row))
                base = kYellow;
            if (selected)
                base = kBlue;
            shaded = m_form->pmUseGradient->isChecked();
        }
        painter->save();
        if (shaded)
            DrawShadedLines(*painter, option.rect, base);
        else
            painter->fillRect(option.rect, ToQColor(base));
        painter->setPen(selected ? Qt::white : Qt::black);
        const QString text = index.data().toString();
        // The type column is left-aligned with a 3-pixel inset; every other column is centred.
        const Qt::Alignment align = Qt::AlignVCenter | (column == 1 ? Qt::AlignLeft : Qt::AlignHCenter);
        painter->drawText(option.rect.adjusted(column == 1 ? 3 : 1, 0, 0, 0), int(align), text);
        painter->restore();
    }

private:
    TFormFindKor *m_form;
};

QLabel *ValueLabel(QWidget *parent, const char *name)
{
    // Value labels start as "---" until a unit is shown; ClearPages empties them.
    auto *label = new QLabel(QStringLiteral("---"), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit *Edit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

} // namespace

// Builds the menus, the grid, the two settings pages and the message page, then wires the
// handlers. It reads saved options and starts the first broadcast search before the polling timer
// exists.
TFormFindKor::TFormFindKor(QWidget *owner) : TDialogForm(owner, kSection, true)
{
    setWindowTitle(QStringLiteral("Поиск КОР-500"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(1000, 560);

    // Menus.
    MainMenu1 = new QMenuBar(this);
    QMenu *file = MainMenu1->addMenu(QStringLiteral("Файл"));
    mClose = file->addAction(QStringLiteral("Выход"));
    QMenu *view = MainMenu1->addMenu(QStringLiteral("Вид"));
    mLog = view->addAction(QStringLiteral("Сообщения"));
    mLog->setCheckable(true);
    QMenu *action = MainMenu1->addMenu(QStringLiteral("Действие"));
    mFind = action->addAction(QStringLiteral("Выполнить поиск"));
    mTestETHERNET = action->addAction(QStringLiteral("Тест ETHERNET"));
    PopupMenu1 = new QMenu(this);
    pmStartFind = PopupMenu1->addAction(QStringLiteral("Выполнить поиск"));
    pmFindByIP = PopupMenu1->addAction(QStringLiteral("Выполнить поиск по IP"));
    mARPd = PopupMenu1->addAction(QStringLiteral("Очистка таблицы MAC-адресов (ARP -D)"));
    mARPd->setShortcut(QKeySequence(Qt::Key_F6));
    pmUseGradient = PopupMenu1->addAction(QStringLiteral("Градиентная заливка"));
    pmUseGradient->setCheckable(true);

    // Grid.
    StringGrid1 = new QTableWidget(kStartRows - 1, 5, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setHorizontalHeaderLabels({QStringLiteral("N"), QStringLiteral("Тип"), QStringLiteral("Текст"),
                                            QStringLiteral("MAC"), QStringLiteral("IP")});
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(22);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setItemDelegate(new TFindKorDelegate(this));
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    StringGrid1->setStyleSheet(QStringLiteral("QTableWidget { background: #C0C0C0; }"));
    // m_rows is indexed by form row number, so its size matches GridRowCount (kStartRows) with
    // slot 0 standing for the heading; TakeAnswer grows the two together.
    m_rows.resize(size_t(kStartRows));
    // The filter watches only for grid resizes, which re-lay the columns (see eventFilter).
    StringGrid1->installEventFilter(this);

    // Network page.
    TabSheetNet = new QWidget;
    EditIp = Edit(TabSheetNet, "EditIp");
    EditMask = Edit(TabSheetNet, "EditMask");
    EditGateway = Edit(TabSheetNet, "EditGateway");
    EditDNS = Edit(TabSheetNet, "EditDNS");
    CheckBoxDHCP = new QCheckBox(QStringLiteral("Использовать DHCP"), TabSheetNet);
    CheckBoxDHCP->setObjectName(QStringLiteral("CheckBoxDHCP"));
    ButtonSaveNet = MakeButton(TabSheetNet, QStringLiteral("ButtonSaveNet"), QStringLiteral("Записать"));
    LabelCurIP = ValueLabel(TabSheetNet, "LabelCurIP");
    LabelCurMask = ValueLabel(TabSheetNet, "LabelCurMask");
    LabelCurGateway = ValueLabel(TabSheetNet, "LabelCurGateway");
    LabelCurDns = ValueLabel(TabSheetNet, "LabelCurDns");
    LabelLink = ValueLabel(TabSheetNet, "LabelLink");
    {
        auto *set = new QGroupBox(QStringLiteral("Cетевые настройки"), TabSheetNet);
        auto *form = new QFormLayout(set);
        form->addRow(QStringLiteral("IP адрес:"), EditIp);
        form->addRow(QStringLiteral("Маска:"), EditMask);
        form->addRow(QStringLiteral("Шлюз:"), EditGateway);
        form->addRow(QStringLiteral("DNS сервер:"), EditDNS);
        form->addRow(CheckBoxDHCP);
        form->addRow(ButtonSaveNet);
        auto *cur = new QGroupBox(QStringLiteral("Текущие сетевые настройки"), TabSheetNet);
        auto *curForm = new QFormLayout(cur);
        curForm->addRow(QStringLiteral("Ip адрес:"), LabelCurIP);
        curForm->addRow(QStringLiteral("Маска:"), LabelCurMask);
        curForm->addRow(QStringLiteral("Шлюз:"), LabelCurGateway);
        curForm->addRow(QStringLiteral("DNS сервер:"), LabelCurDns);
        curForm->addRow(QStringLiteral("Подключено:"), LabelLink);
        auto *page = new QVBoxLayout(TabSheetNet);
        page->addWidget(set);
        page->addWidget(cur);
        page->addStretch();
    }

    // Setup page.
    TabSheetSetup = new QWidget;
    EditGroupAdr = Edit(TabSheetSetup, "EditGroupAdr");
    EditMBAdr = Edit(TabSheetSetup, "EditMBAdr");
    EditName = Edit(TabSheetSetup, "EditName");
    // Limits typed names to the record's name size.
    EditName->setMaxLength(kKorNameSize);
    MemoComment = new QPlainTextEdit(TabSheetSetup);
    MemoComment->setObjectName(QStringLiteral("MemoComment"));
    MemoComment->setMaximumHeight(80);
    ButtonWriteSetup = MakeButton(TabSheetSetup, QStringLiteral("ButtonWriteSetup"), QStringLiteral("Записать"));
    LabelVer = new QLabel(TabSheetSetup);
    LabelVer->setObjectName(QStringLiteral("LabelVer"));
    LabelVSerNum = new QLabel(TabSheetSetup);
    LabelVSerNum->setObjectName(QStringLiteral("LabelVSerNum"));
    {
        auto *set = new QGroupBox(QStringLiteral("Настройки"), TabSheetSetup);
        auto *form = new QFormLayout(set);
        form->addRow(QStringLiteral("Груп. адрес:"), EditGroupAdr);
        form->addRow(QStringLiteral("Адрес MB:"), EditMBAdr);
        form->addRow(QStringLiteral("Имя:"), EditName);
        auto *GroupBox2 = new QGroupBox(QStringLiteral("Комментарий"), set);
        auto *memo = new QVBoxLayout(GroupBox2);
        memo->addWidget(MemoComment);
        form->addRow(GroupBox2);
        form->addRow(ButtonWriteSetup);
        auto *info = new QGroupBox(QStringLiteral("Информация"), TabSheetSetup);
        auto *infoForm = new QFormLayout(info);
        infoForm->addRow(QStringLiteral("Версия ПО:"), LabelVer);
        infoForm->addRow(QStringLiteral("S/N:"), LabelVSerNum);
        auto *page = new QVBoxLayout(TabSheetSetup);
        page->addWidget(set);
        page->addWidget(info);
        page->addStretch();
    }

    // Message page.
    TabSheetLog = new QWidget;
    ListBox1 = new QListWidget(TabSheetLog);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    (new QVBoxLayout(TabSheetLog))->addWidget(ListBox1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(TabSheetNet, QStringLiteral(" Сеть "));
    PageControl1->addTab(TabSheetSetup, QStringLiteral(" Настройки "));
    PageControl1->addTab(TabSheetLog, QStringLiteral(" Сообщения "));

    // Bottom panel and status bar.
    auto *GroupBox1 = new QGroupBox(QStringLiteral("Интерфейс поиска"), this);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("Выберите сетевой интерфейс для начала поиска..."));
    ComboBox1->setMinimumWidth(160);
    (new QHBoxLayout(GroupBox1))->addWidget(ComboBox1);
    ButtonOK = MakeButton(this, QStringLiteral("ButtonOK"), QStringLiteral("Добавить PLC"));
    ButtonOK->setDefault(true);
    // Enabled only when StringGrid1Click finds that no PLC on the maps already uses the selected
    // unit's address.
    ButtonOK->setEnabled(false);
    ButtonCancel = MakeButton(this, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setMinimumWidth(200);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(new QLabel(StatusBar1));

    auto *splitter = new QSplitter(this);
    splitter->addWidget(StringGrid1);
    splitter->addWidget(PageControl1);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(GroupBox1);
    bottom->addStretch();
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    layout->addWidget(StatusBar1);

    // Handlers.
    connect(mClose, &QAction::triggered, this, [this] { done(mrCancel); });
    connect(mLog, &QAction::triggered, this, &TFormFindKor::mLogClick);
    connect(mFind, &QAction::triggered, this, &TFormFindKor::pmStartFindClick);
    connect(mTestETHERNET, &QAction::triggered, this, &TFormFindKor::mTestETHERNETClick);
    connect(pmStartFind, &QAction::triggered, this, &TFormFindKor::pmStartFindClick);
    connect(pmFindByIP, &QAction::triggered, this, &TFormFindKor::pmFindByIPClick);
    connect(mARPd, &QAction::triggered, this, &TFormFindKor::mARPdClick);
    connect(pmUseGradient, &QAction::triggered, this, &TFormFindKor::pmUseGradientClick);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(at)); });
    // Any move of the current cell, by mouse or keyboard, refills the pages.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this] { StringGrid1Click(); });
    // Every edit of a network field re-checks the fields and compares them with the record to
    // decide whether "Записать" may be pressed.
    for (QLineEdit *e : {EditIp, EditMask, EditGateway, EditDNS})
        connect(e, &QLineEdit::textChanged, this, &TFormFindKor::EditIpChange);
    connect(CheckBoxDHCP, &QCheckBox::toggled, this, &TFormFindKor::EditIpChange);
    for (QLineEdit *e : {EditGroupAdr, EditMBAdr, EditName})
        connect(e, &QLineEdit::textChanged, this, &TFormFindKor::EditGroupAdrChange);
    connect(MemoComment, &QPlainTextEdit::textChanged, this, &TFormFindKor::EditGroupAdrChange);
    connect(ButtonSaveNet, &QPushButton::clicked, this, &TFormFindKor::ButtonSaveNetClick);
    connect(ButtonWriteSetup, &QPushButton::clicked, this, &TFormFindKor::ButtonWriteSetupClick);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TFormFindKor::ComboBox1Change);
    // Added to the form so that F6 works without the popup menu being open.
    addAction(mARPd);

    PrepareForm(this);

    // Opening.
    const TFastIni *params = ParamsIni();
    ParseIpLooseAnsi(SearchIp, params ? params->ReadString(kSection, QStringLiteral("IP"), QStringLiteral("192.168.1.210")).toLatin1()
                                      : QByteArray("192.168.1.210"));
    mLog->setChecked(params && params->ReadInteger(kSection, QStringLiteral("Log"), 0) != 0);
    // The message page (tab 2) is shown only while "Сообщения" is checked; messages are added to
    // its list either way.
    PageControl1->setTabVisible(2, mLog->isChecked());
    // Filling keeps ComboBox1Change quiet while FillInterfaces clears and refills the box, so
    // opening the form neither rewrites the saved interface nor starts extra searches.
    Filling = true;
    FillInterfaces();
    pmUseGradient->setChecked(params && params->ReadInteger(kSection, QStringLiteral("UseGradient"), 0) != 0);
    // Numbers column 0 for every row; r-1 is the table index of form row r.
    for (int r = 1; r < GridRowCount(); ++r)
        StringGrid1->setItem(r - 1, 0, new QTableWidgetItem(QString::number(r)));
    // The current values show "---" until a unit is shown.
    ButtonSaveNet->setEnabled(false);
    ButtonWriteSetup->setEnabled(false);
    Filling = false;
    // The first broadcast search starts before Timer1 exists; its answers wait in the socket until
    // the timer's first tick.
    StartKorSearch();

    Timer1 = new QTimer(this);
    // At 50 ms per tick, a search lasts kSearchTicks × 50 ms (see Timer1Timer).
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TFormFindKor::Timer1Timer);
    Timer1->start();

    // Started only by mARPdClick, and stopped once the ip program ends or is killed.
    m_arpTimer = new QTimer(this);
    m_arpTimer->setInterval(kArpPollMs);
    connect(m_arpTimer, &QTimer::timeout, this, &TFormFindKor::ArpTimerTimer);
}

TFormFindKor::~TFormFindKor() = default;

// --- rows ------------------------------------------------------------------------

int TFormFindKor::GridRowCount() const
{
    // One more than the number of table rows, counting the heading as form row 0.
    return StringGrid1->rowCount() + 1;
}

int TFormFindKor::CurrentRow() const
{
    const int r = StringGrid1->currentRow();
    // Returns 0 when nothing is selected; Row rejects 0, so no handler acts on the heading.
    return r < 0 ? 0 : r + 1;
}

void TFormFindKor::SetCurrentRow(int row)
{
    // Out-of-range rows are ignored; the current column is kept, or column 0 is used when there is
    // none.
    if (row >= 1 && row < GridRowCount())
        StringGrid1->setCurrentCell(row - 1, StringGrid1->currentColumn() < 0 ? 0 : StringGrid1->currentColumn());
}

TFormFindKor::TRow *TFormFindKor::Row(int row)
{
    // Null for the heading, for rows past UnitCount and for rows without a record, so every caller
    // tests a single pointer.
    if (row < 1 || row > UnitCount || size_t(row) >= m_rows.size() || !m_rows[size_t(row)].Record)
        return nullptr;
    return &m_rows[size_t(row)];
}

const TFormFindKor::TRow *TFormFindKor::Row(int row) const
{
    // Shares the checks of the non-const overload.
    return const_cast<TFormFindKor *>(this)->Row(row);
}

const TKorStatusRecord *TFormFindKor::RowRecord(int row) const
{
    const TRow *r = Row(row);
    return r ? r->Record.get() : nullptr;
}

bool TFormFindKor::RowFoundByIp(int row) const
{
    const TRow *r = Row(row);
    return r && r->FoundByIp;
}

bool TFormFindKor::RowAccess(int row) const
{
    const TRow *r = Row(row);
    return r && r->Access;
}

QString TFormFindKor::Cell(int column, int row) const
{
    // Row 0 reads the heading label; any other row reads table row row-1.
    if (row == 0)
        return StringGrid1->horizontalHeaderItem(column) ? StringGrid1->horizontalHeaderItem(column)->text() : QString();
    const QTableWidgetItem *item = StringGrid1->item(row - 1, column);
    return item ? item->text() : QString();
}

// Fills the number, type, name, MAC and in-use IP cells of a unit row; does nothing for rows
// without a record.
void TFormFindKor::WriteRowCells(int row, bool withType)
{
    const TKorStatusRecord *rec = RowRecord(row);
    if (!rec)
        return;
    // Updates an existing item in place, or creates one where the cell is still empty.
    const auto set = [this, row](int column, const QString &text) {
        if (QTableWidgetItem *item = StringGrid1->item(row - 1, column))
            item->setText(text);
        else
            StringGrid1->setItem(row - 1, column, new QTableWidgetItem(text));
    };
    set(0, QString::number(row));
    // Repeat answers pass false and leave the type text as it was first written.
    if (withType)
        set(1, rec->TypeText());
    set(2, rec->GridName());
    set(3, MacToText(rec->Mac()));
    set(4, IpToStr(rec->CurIp()));
}

// --- messages --------------------------------------------------------------------

void TFormFindKor::Message(const QString &text, bool select)
{
    ListBox1->addItem(text);
    // With select, the new line becomes current, which brings it into view.
    if (select)
        ListBox1->setCurrentRow(ListBox1->count() - 1);
}

void TFormFindKor::SetStatus(const QString &text)
{
    StatusPanel0->setText(text);
}

// --- opening and layout -------------------------------------------------------------

void TFormFindKor::FillInterfaces()
{
    const QString none = QStringLiteral("0.0.0.0");
    ComboBox1->clear();
    ComboBox1->addItem(none);
    int selected = LocalInterfaceAddress == none ? 0 : -1;
    TSnmpLocalAddresses reader;
    reader.Init();
    std::vector<TIpAddress> addresses;
    reader.GetAddresses(addresses, TSnmpLocalAddresses::kMaxAddresses);
    // With the loopback search in place 127.0.0.1 is the interface to use.
    const bool keepLoopback = IsLoopbackTarget();
    const TIpAddress loopback{{127, 0, 0, 1}};
    for (const TIpAddress &a : addresses) {
        if (a.IsZero() || (a == loopback && !keepLoopback))
            continue;
        const QString text = IpToStr(a);
        ComboBox1->addItem(text);
        if (text == LocalInterfaceAddress)
            selected = ComboBox1->count() - 1;
    }
    ComboBox1->setCurrentIndex(selected);
}

void TFormFindKor::resizeEvent(QResizeEvent *event)
{
    TDialogForm::resizeEvent(event);
    LayoutGrid();
}

bool TFormFindKor::eventFilter(QObject *watched, QEvent *event)
{
    // Deferred to a zero-delay timer so the column layout runs after the grid has handled its own
    // resize.
    if (watched == StringGrid1 && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &TFormFindKor::LayoutGrid);
    return TDialogForm::eventFilter(watched, event);
}

void TFormFindKor::LayoutGrid()
{
    // Keeps the form at least 300 pixels wide.
    if (width() < 300)
        resize(300, height());
    const QFontMetrics fm(StringGrid1->font());
    // Widths come from sample strings in the grid's font, so they follow the font size rather than
    // fixed pixel counts.
    const int w0 = fm.horizontalAdvance(QStringLiteral("099990"));
    const int w1 = fm.horizontalAdvance(QStringLiteral("    KOR-500    "));
    const int w2 = fm.horizontalAdvance(QStringLiteral("      TEXT      "));
    StringGrid1->setColumnWidth(0, w0);
    StringGrid1->setColumnWidth(1, w1);
    StringGrid1->setColumnWidth(2, w2);
    // Columns 3 and 4 share what is left of the viewport after the first three columns and 7 more
    // pixels. With a 700-pixel viewport and widths 40, 100 and 110, each gets (700-40-100-110-7)/2
    // = 221, and never less than 0.
    const int rest = std::max(0, (StringGrid1->viewport()->width() - w0 - w1 - w2 - 7) / 2);
    StringGrid1->setColumnWidth(3, rest);
    StringGrid1->setColumnWidth(4, rest);
}

// --- socket ----------------------------------------------------------------------

bool TFormFindKor::OpenKorSocket(const TIpAddress &destination)
{
    // Every open starts from a closed socket with no interface filter; the flags are set again
    // below only on the broadcast path.
    Udp.Close();
    m_interfaceIndex = 0;
    m_broadcastSocket = false;
    QString local = ComboBox1->currentText();
    if (local.isEmpty())
        local = QStringLiteral("0.0.0.0");
    Message(QStringLiteral("Локальный сетевой интерфейс: ") + local);
    TIpAddress localIp;
    ParseIpStrict(localIp, local.toLatin1());

    if (destination == TIpAddress{{255, 255, 255, 255}}) {
        const TSocketAddress target = BroadcastTarget(kKorUnitPort);
        // Bound to 0.0.0.0: bound to the interface's address the socket
        // would never hear the answers to a broadcast.
        if (!Udp.Open(QStringLiteral("0.0.0.0"), 0, IpToDottedText(target.Ip), target.Port)) {
            Message(QStringLiteral("Не удалось начать поиск...") + QStringLiteral(" (")
                        + WinsockErrorText(Udp.ErrorCode()) + QStringLiteral(")"),
                    false);
            return false;
        }
        // Marks the socket as the broadcast kind, the only kind that OnOurInterface filters by
        // interface.
        m_broadcastSocket = true;
        // Room for the answers of some hundred units arriving at once.
        const int receiveBuffer = kReceiveBufferBytes;
        ::setsockopt(Udp.Socket(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!localIp.IsZero()) {
            Udp.SetPacketInfo(true);
            m_interfaceIndex = LocalInterfaceIndex(localIp);
            Udp.SetSendSource(localIp, m_interfaceIndex);
        }
        // A failed broadcast switch is reported, but the socket is still returned as open.
        if (!Udp.SetBroadcast(true))
            Message(QStringLiteral("Не удалось включить режим Broadcast..."));
        return true;
    }
    const QString address = IpToStr(destination);
    if (!Udp.OpenConnected(local, 0, address, m_unitPort)) {
        Message(QStringLiteral("Не удалось открыть UDP порт 1030 (") + address + QStringLiteral(")..."));
        SetStatus(QStringLiteral("Не удалось открыть UDP порт 1030..."));
        return false;
    }
    Message(QStringLiteral("Доступ к КОР-500 по IP адресу: ") + address);
    return true;
}

bool TFormFindKor::OpenKorSocketForRow(int row)
{
    const TRow *r = Row(row);
    if (!r)
        return false;
    // Stops Timer1 from reading: the socket about to be opened belongs to the command, and its
    // answers must not be taken as search results.
    SearchStopped = 1;
    // A unit found at an address is asked where its answer came from: that
    // is where it really is now. Neither the configured address (DHCP, or a
    // new one not applied yet) nor the address in use that its record claims
    // is to be trusted: a damaged record may claim 0.0.0.0, which would send
    // the command to this computer, or name another host.
    return OpenKorSocket(r->FoundByIp ? r->AnsweredFrom : TIpAddress{{255, 255, 255, 255}});
}

bool TFormFindKor::OnOurInterface() const
{
    // Accepts every datagram on a connected socket, or when no interface was chosen; otherwise
    // accepts only datagrams whose arrival interface matches.
    return !m_broadcastSocket || m_interfaceIndex == 0 || Udp.LastArrivalInterface() == m_interfaceIndex;
}

bool TFormFindKor::SendSearchTo(const TSocketAddress &to)
{
    const QByteArray request = KorSearchRequest();
    if (!Udp.SendTo(request.constData(), int(request.size()), to)) {
        Message(QStringLiteral("Не удалось послать данные..."));
        return false;
    }
    Message(QStringLiteral("Выполняется поиск..."));
    // Resets the countdown, so Timer1 reads answers for a full kSearchTicks ticks from this send.
    SearchStopped = 0;
    TimerTag = 0;
    return true;
}

bool TFormFindKor::StartKorSearch()
{
    // Rows found from here on are marked as found by broadcast.
    FoundByIp = 0;
    if (!OpenKorSocket(TIpAddress{{255, 255, 255, 255}}))
        return false;
    return SendSearchTo(BroadcastTarget(kKorUnitPort));
}

// --- handlers --------------------------------------------------------------------

void TFormFindKor::ComboBox1Change()
{
    // Skipped while the constructor fills the box.
    if (Filling)
        return;
    const QString address = ComboBox1->currentText();
    // The choice is applied program-wide and saved under Setup/LocalNetInterface, then the search
    // restarts on it.
    ApplyLocalInterfaceAddress(address);
    if (TFastIni *ini = SettingsIni())
        ini->WriteString(QStringLiteral("Setup"), QStringLiteral("LocalNetInterface"), address);
    StartKorSearch();
}

void TFormFindKor::pmStartFindClick()
{
    StartKorSearch();
}

void TFormFindKor::pmFindByIPClick()
{
    QString text = IpToStr(SearchIp);
    if (!InputText(this, text, QStringLiteral("Введите IP адрес блока...")))
        return;
    TIpAddress ip;
    // Unparsable input and addresses starting with 0 end the command silently and leave SearchIp
    // as it was.
    if (!ParseIpStrict(ip, TrimControl(text).toLatin1()) || ip.b[0] == 0)
        return;
    SearchIp = ip;
    // Rows added by these answers are marked FoundByIp, so their commands go to the address they
    // answered from and their MAC cell is drawn yellow.
    FoundByIp = 1;
    Udp.Close();
    if (!OpenKorSocket(SearchIp))
        return;
    SendSearchTo(Udp.RemoteAddress());
}

void TFormFindKor::Timer1Timer()
{
    // Idle while no search runs; a write or the test window sets SearchStopped to keep this timer
    // off their socket.
    if (SearchStopped)
        return;
    // Post-increment: ticks 0 to kSearchTicks-1 read answers, and the tick that sees kSearchTicks
    // ends the search and closes the socket.
    const int before = TimerTag++;
    if (before >= kSearchTicks) {
        Message(QStringLiteral("Поиск завершен..."));
        SearchStopped = 1;
        Udp.Close();
        return;
    }
    if (!Udp.IsOpen())
        return;
    std::vector<char> buffer(kReadBuffer);
    // Reads at most kMaxAnswersPerTick datagrams per tick, so a burst of answers cannot hold the
    // UI thread; the rest wait in the receive buffer for the next tick.
    for (int i = 0; i < kMaxAnswersPerTick && Udp.IsOpen(); ++i) {
        TSocketAddress sender;
        int length = -1;
        if (Udp.ReceiveFrom(buffer.data(), kReadBuffer, sender, false)) {
            length = Udp.LastReceived();
        } else if (Udp.ErrorKind() == 5) {
            length = 0;
        } else if (Udp.ErrorKind() == 4 && Udp.ErrorCode() == EMSGSIZE) {
            length = Udp.LastDatagramLength();
        } else {
            break; // nothing more waiting
        }
        // Datagrams from other interfaces are dropped before any message is written.
        if (!OnOurInterface())
            continue;
        // Only datagrams of exactly the record size go on to be decoded; any other length, 0
        // included, is reported together with the expected size.
        if (length != kKorRecordSize) {
            Message(QStringLiteral("Ответило неизвестное устройство ...Байтов=%1 Ждали=%2").arg(length).arg(kKorRecordSize));
            continue;
        }
        TakeAnswer(QByteArrayView(buffer.data(), length), sender.Ip);
    }
}

void TFormFindKor::TakeAnswer(QByteArrayView datagram, const TIpAddress &from)
{
    TKorStatusRecord rec;
    // Records that KorRecordFromDatagram rejects add no row.
    if (!KorRecordFromDatagram(datagram, rec)) {
        Message(QStringLiteral("Данные непонятного содержания ... (не КОР-xxx) ..."));
        return;
    }
    // A repeat is a row with the same MAC, configured IP, gateway and mask, so a unit that changed
    // any of these after a write shows up as a new row.
    for (int row = 1; row <= UnitCount; ++row) {
        TRow *r = Row(row);
        if (!r || r->Record->Mac() != rec.Mac() || r->Record->Ip() != rec.Ip() || r->Record->Gateway() != rec.Gateway()
            || r->Record->Mask() != rec.Mask())
            continue;
        Message(QStringLiteral("Повторный ответ от ") + MacToText(rec.Mac()) + QStringLiteral(" ..."));
        *r->Record = rec;
        r->AnsweredFrom = from;
        WriteRowCells(row, false);
        // Refills the pages from whichever row is current, which need not be the row just updated.
        StringGrid1Click();
        return;
    }
    Message(rec.TypeText() + QStringLiteral(": ") + MacToText(rec.Mac()) + QStringLiteral(" добавлен в таблицу ..."));
    ++UnitCount;
    SetStatus(QStringLiteral("Найденo: %1").arg(UnitCount));
    // The grid grows by one row only when all its rows are taken. With GridRowCount 21, units 1 to
    // 20 fit, and the 21st adds table row 20, numbered 21.
    if (UnitCount >= GridRowCount()) {
        StringGrid1->setRowCount(StringGrid1->rowCount() + 1);
        StringGrid1->setItem(UnitCount - 1, 0, new QTableWidgetItem(QString::number(UnitCount)));
    }
    // m_rows grows to match, keeping index UnitCount valid.
    if (m_rows.size() <= size_t(UnitCount))
        m_rows.resize(size_t(UnitCount) + 1);
    TRow &r = m_rows[size_t(UnitCount)];
    r.Record = std::make_unique<TKorStatusRecord>(rec);
    r.FoundByIp = FoundByIp != 0;
    r.AnsweredFrom = from;
    // A new row must have its password asked again before any write.
    r.Access = false;
    WriteRowCells(UnitCount, true);
    // Each new unit becomes the current row, which moves the selection away from any row the user
    // chose.
    SetCurrentRow(UnitCount);
    StringGrid1Click();
}

void TFormFindKor::StringGrid1Click()
{
    // With no unit under the selection, the pages are emptied and all three buttons are disabled.
    const TKorStatusRecord *rec = RowRecord(CurrentRow());
    if (!rec) {
        ClearPages();
        return;
    }
    EditIp->setText(IpToStr(rec->Ip()));
    EditMask->setText(IpToStr(rec->Mask()));
    EditGateway->setText(IpToStr(rec->Gateway()));
    EditDNS->setText(IpToStr(rec->Dns()));
    CheckBoxDHCP->setChecked(rec->Dhcp() != 0);
    LabelVer->setText(rec->VersionText());
    LabelVSerNum->setText(rec->SerialText());
    EditGroupAdr->setText(QString::number(rec->GroupAddress()));
    EditMBAdr->setText(QString::number(rec->ModbusAddress()));
    EditName->setText(AnsiToString(rec->NameBytes()));
    MemoComment->setPlainText(AnsiToString(rec->CommentBytes()));
    LabelCurIP->setText(IpToStr(rec->CurIp()));
    LabelCurMask->setText(IpToStr(rec->CurMask()));
    LabelCurGateway->setText(IpToStr(rec->CurGateway()));
    LabelCurDns->setText(IpToStr(rec->CurDns()));
    LabelLink->setText(rec->LinkText());
    // The setText calls above already fire these handlers while the pages are only half filled;
    // calling them again here judges all fields against the record together.
    EditGroupAdrChange();
    EditIpChange();
    // Set from the address the unit is using, not the configured one.
    SelectedIp = rec->CurIp();
    ButtonOK->setEnabled(MapsList.FindPlcByIp(IpToStr(SelectedIp)) == nullptr);
}

void TFormFindKor::ClearPages()
{
    for (QLineEdit *e : {EditIp, EditMask, EditGateway, EditDNS, EditName, EditGroupAdr, EditMBAdr})
        e->clear();
    MemoComment->clear();
    for (QLabel *l : {LabelVer, LabelVSerNum, LabelCurIP, LabelCurMask, LabelCurGateway, LabelCurDns, LabelLink})
        l->clear();
    CheckBoxDHCP->setChecked(false);
    ButtonSaveNet->setEnabled(false);
    ButtonWriteSetup->setEnabled(false);
    ButtonOK->setEnabled(false);
}

// Returns an empty string when all four addresses parse, and fills out only in that case;
// otherwise the message names the first bad field and its text.
QString TFormFindKor::BadNetField(TKorNetSettings *out) const
{
    TKorNetSettings s;
    // 0.0.0.0 as the unit's own address or mask is a slip that would cut it
    // off, unless the unit itself reports it there: a unit on DHCP reports
    // 0.0.0.0 for both, and its page must still be writable as shown.
    const TKorStatusRecord *rec = RowRecord(CurrentRow());
    const struct {
        QLineEdit *edit;
        const char *label;
        TIpAddress *value;
        bool zeroAllowed;
    } fields[] = {
        {EditIp, "IP адрес:", &s.Ip, rec && rec->Ip().IsZero()},
        {EditMask, "Маска:", &s.Mask, rec && rec->Mask().IsZero()},
        {EditGateway, "Шлюз:", &s.Gateway, true},
        {EditDNS, "DNS сервер:", &s.Dns, true},
    };
    // Gateway and DNS may always be 0.0.0.0. IP and mask may be zero only when the selected unit's
    // record has zero there, and never while no unit is selected.
    for (const auto &f : fields) {
        if (!ParseIpStrict(*f.value, TrimControl(f.edit->text()).toLatin1()) || (!f.zeroAllowed && f.value->IsZero()))
            return QStringLiteral("Неверный адрес в поле \"%1\": \"%2\"").arg(QString::fromUtf8(f.label), f.edit->text());
    }
    // DHCP is taken from the check box and is not checked against the addresses.
    s.Dhcp = CheckBoxDHCP->isChecked();
    if (out)
        *out = s;
    return {};
}

// Same contract as BadNetField: empty on success with out filled, otherwise a message for the
// first bad field.
QString TFormFindKor::BadSetupField(TKorSetup *out) const
{
    TKorSetup s;
    if (!ParseByte(EditGroupAdr->text(), s.GroupAddress))
        return QStringLiteral("Неверное значение в поле \"Груп. адрес:\" (целое от 0 до 255): \"%1\"").arg(EditGroupAdr->text());
    if (!ParseByte(EditMBAdr->text(), s.ModbusAddress))
        return QStringLiteral("Неверное значение в поле \"Адрес MB:\" (целое от 0 до 255): \"%1\"").arg(EditMBAdr->text());
    // Name and comment are converted to the record's byte form, so EditGroupAdrChange can compare
    // them directly with the record.
    s.Name = KorFieldText(EditName->text(), kKorNameSize);
    s.Comment = CommentBytes(MemoComment->toPlainText());
    if (out)
        *out = s;
    return {};
}

void TFormFindKor::EditIpChange()
{
    // Disabled first, so any early return (no unit, or a bad field) leaves the button off.
    ButtonSaveNet->setEnabled(false);
    const TKorStatusRecord *rec = RowRecord(CurrentRow());
    TKorNetSettings s;
    if (!rec || !BadNetField(&s).isEmpty())
        return;
    // Enabled only when some field differs from the unit's configured values, so rewriting
    // unchanged settings is not offered.
    ButtonSaveNet->setEnabled(s.Ip != rec->Ip() || s.Mask != rec->Mask() || s.Gateway != rec->Gateway()
                              || s.Dns != rec->Dns() || s.Dhcp != (rec->Dhcp() != 0));
}

void TFormFindKor::EditGroupAdrChange()
{
    // Same rule as EditIpChange, applied to the setup page.
    ButtonWriteSetup->setEnabled(false);
    const TKorStatusRecord *rec = RowRecord(CurrentRow());
    TKorSetup s;
    if (!rec || !BadSetupField(&s).isEmpty())
        return;
    ButtonWriteSetup->setEnabled(s.GroupAddress != rec->GroupAddress() || s.ModbusAddress != rec->ModbusAddress()
                                 || s.Name != rec->NameBytes() || s.Comment != rec->CommentBytes());
}

TFormFindKor::TRow *TFormFindKor::UnitRow(int row, const TMacAddress &mac)
{
    TRow *r = Row(row);
    // Returns the row only if it still holds the unit with this MAC.
    return r && r->Record->Mac() == mac ? r : nullptr;
}

bool TFormFindKor::CheckKorAccess(int row)
{
    const TRow *r = Row(row);
    if (!r)
        return false;
    // Granted once per row and kept until the row is replaced.
    if (r->Access)
        return true;
    const TMacAddress mac = r->Record->Mac();
    // A unit with an empty password needs no prompt.
    if (r->Record->Password().isEmpty()) {
        Row(row)->Access = true;
        return true;
    }
    // Dropped so the pointer cannot be used after the modal prompt.
    r = nullptr;
    auto form = std::make_unique<TFormKorPass>(this);
    FormKorPass = form.get();
    const int result = form->exec();
    // Read before the prompt is destroyed; FormKorPass points at the prompt only while it exists.
    const QByteArray typed = StringToAnsi(form->Edit1->text());
    form.reset();
    FormKorPass = nullptr;
    // The search went on while the prompt was open: answers came in, and a
    // new unit may have grown the row list and moved every row. Nothing held
    // from before the prompt is used; the row is found again, and its
    // record as it stands now says which password counts.
    TRow *now = UnitRow(row, mac);
    // Cancel, a different unit in that row or a wrong password all refuse access; only a match
    // against the current record grants it.
    if (!now || result != mrOk || typed != now->Record->Password())
        return false;
    now->Access = true;
    return true;
}

void TFormFindKor::ButtonSaveNetClick()
{
    const int row = CurrentRow();
    // Does nothing without a selected unit.
    if (!RowRecord(row))
        return;
    TKorNetSettings s;
    // Field errors go to the message list, and the password is asked only once the fields are
    // valid.
    if (const QString bad = BadNetField(&s); !bad.isEmpty()) {
        Message(bad);
        return;
    }
    if (!CheckKorAccess(row))
        return;
    // Looked up after the prompt (see CheckKorAccess).
    const TKorStatusRecord *rec = RowRecord(row);
    // The MAC is read after the prompt. A failed send, or a row without a record, adds a general
    // failure message after any message from SendKorWrite itself.
    if (!rec || !SendKorWrite(row, TKorCommandPacket::Network(rec->Mac(), s)))
        Message(QStringLiteral("Сетевые настройки НЕ ЗАПИСАНЫ! ..."));
}

void TFormFindKor::ButtonWriteSetupClick()
{
    const int row = CurrentRow();
    if (!RowRecord(row))
        return;
    TKorSetup s;
    if (const QString bad = BadSetupField(&s); !bad.isEmpty()) {
        Message(bad);
        return;
    }
    if (!CheckKorAccess(row))
        return;
    // Looked up after the prompt (see CheckKorAccess).
    const TKorStatusRecord *rec = RowRecord(row);
    // Setup is built from the whole current record as well as the new fields.
    if (!rec || !SendKorWrite(row, TKorCommandPacket::Setup(*rec, s)))
        Message(QStringLiteral("Настройки НЕ ЗАПИСАНЫ! ..."));
}

// Sends a command to the unit in the row and blocks the UI thread for up to kWriteWaitMs, waiting
// for that unit's record. A fresh record replaces the row's record and refills its cells and the
// pages. Returns true only when such a record arrives, and the socket is closed on every path
// after it opens.
bool TFormFindKor::SendKorWrite(int row, const QByteArray &packet)
{
    TRow *r = Row(row);
    if (!r)
        return false;
    // A running search is ended first, so Timer1 no longer reads.
    if (SearchStopped == 0) {
        SearchStopped = 1;
        Udp.Close();
    }
    if (!OpenKorSocketForRow(row))
        return false;
    // Kept by value, because answers are matched on it.
    const TMacAddress mac = r->Record->Mac();
    if (!Udp.SendTo(packet.constData(), int(packet.size()), Udp.RemoteAddress())) {
        Message(QStringLiteral("Не удалось послать данные для записи ..."));
        Udp.Close();
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteWaitMs);
    std::vector<char> buffer(kReadBuffer);
    for (;;) {
        // The remaining time is recomputed on each pass, so waits that end without data cannot
        // stretch the total beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // A wait that ends without data loops back to the deadline check.
        if (Udp.WaitDatagram(int(left)) != TWaitResult::Ready)
            continue;
        for (int i = 0; i < kMaxAnswersPerTick; ++i) {
            TSocketAddress sender;
            if (!Udp.ReceiveFrom(buffer.data(), kReadBuffer, sender, false)) {
                // Zero-length and too-long datagrams are skipped and the next one is read; any
                // other receive failure goes back to waiting.
                if (Udp.ErrorKind() == 5 || (Udp.ErrorKind() == 4 && Udp.ErrorCode() == EMSGSIZE))
                    continue;
                break;
            }
            TKorStatusRecord rec;
            // Only the addressed unit's record is its answer: another unit
            // hearing the broadcast may answer first.
            if (!OnOurInterface() || !KorRecordFromDatagram(QByteArrayView(buffer.data(), Udp.LastReceived()), rec)
                || rec.Mac() != mac)
                continue;
            *r->Record = rec;
            // Records where the answer came from; later commands to a row found by IP are sent
            // there.
            r->AnsweredFrom = sender.Ip;
            WriteRowCells(row, true);
            StringGrid1Click();
            Udp.Close();
            return true;
        }
    }
    Message(QStringLiteral("Не удалось запиcать - не получен ответ от КОР-ХХХ ..."));
    Udp.Close();
    return false;
}

void TFormFindKor::mTestETHERNETClick()
{
    const int row = CurrentRow();
    const TKorStatusRecord *rec = RowRecord(row);
    // Opening the row's socket also stops the search, and the test window then shares this socket.
    if (!rec || !OpenKorSocketForRow(row))
        return;
    auto form = std::make_unique<TFormKorEthTest>(this);
    FormKorEthTest = form.get();
    form->Udp = &Udp;
    form->Mac = rec->Mac();
    // The interface filter is passed only for a broadcast socket, the only kind OnOurInterface
    // applies it to.
    form->InterfaceIndex = m_broadcastSocket ? m_interfaceIndex : 0;
    form->exec();
    form.reset();
    FormKorEthTest = nullptr;
}

void TFormFindKor::mARPdClick()
{
    // One at a time.
    if (m_arp.Running())
        return;
    // Runs "ip neigh flush all" as a separate process; a failed start is reported with the text of
    // the start error.
    if (!m_arp.Start(QStringLiteral("ip"), {QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("all")})) {
        Message(QStringLiteral("Не удалось очистить таблицу MAC-адресов: \"ip\" не запущен (")
                + WinsockErrorText(m_arp.StartError()) + QStringLiteral(")"));
        return;
    }
    // Watched from this thread by a timer, never waited for: a program that
    // hangs is stopped after the limit, and closing the window kills it.
    m_arpDeadline = std::chrono::steady_clock::now() + m_arpLimit;
    m_arpTimer->start();
}

void TFormFindKor::ArpTimerTimer()
{
    // While Poll reports the program still running, it is left alone until m_arpDeadline and then
    // killed.
    if (m_arp.Poll()) {
        if (std::chrono::steady_clock::now() < m_arpDeadline)
            return;
        m_arp.Kill();
        m_arpTimer->stop();
        Message(QStringLiteral("Не удалось очистить таблицу MAC-адресов: \"ip\" не завершился за %1 с и остановлен")
                    .arg(QString::number(double(m_arpLimit.count()) / 1000.0)));
        return;
    }
    m_arpTimer->stop();
    // A clean exit says nothing; a non-zero exit code is reported with the program's output on one
    // line.
    if (m_arp.ExitCode() != 0) {
        const QString output = QString::fromLocal8Bit(m_arp.Output()).simplified();
        Message(QStringLiteral("Не удалось очистить таблицу MAC-адресов (код %1): %2").arg(m_arp.ExitCode()).arg(output));
    }
}

void TFormFindKor::mLogClick()
{
    // The action toggles its own mark.
    PageControl1->setTabVisible(2, mLog->isChecked());
}

void TFormFindKor::pmUseGradientClick()
{
    // Saved at once rather than in done(), and the grid is repainted so the delegate picks up the
    // new shading.
    if (TFastIni *params = ParamsIni())
        params->WriteInteger(kSection, QStringLiteral("UseGradient"), pmUseGradient->isChecked() ? 1 : 0);
    StringGrid1->viewport()->update();
}

void TFormFindKor::keyPressEvent(QKeyEvent *event)
{
    // Escape closes as Cancel through done(), so the settings are still saved.
    if (event->key() == Qt::Key_Escape) {
        done(mrCancel);
        return;
    }
    // F6 is handled here as well as by the action's shortcut; mARPdClick ignores a second start
    // while one is running.
    if (event->key() == Qt::Key_F6) {
        mARPdClick();
        return;
    }
    TDialogForm::keyPressEvent(event);
}

void TFormFindKor::done(int result)
{
    // m_closed makes the saving and socket shutdown happen once, even if done() is called again.
    if (!m_closed) {
        m_closed = true;
        if (TFastIni *params = ParamsIni()) {
            // Only the search-by-IP address and the message page option are saved here; the
            // interface and the gradient option are saved when they change.
            params->WriteString(kSection, QStringLiteral("IP"), IpToStr(SearchIp));
            params->WriteInteger(kSection, QStringLiteral("Log"), mLog->isChecked() ? 1 : 0);
        }
        // Closing the socket and setting SearchStopped keeps Timer1 from reading after the window
        // ends.
        Udp.Close();
        SearchStopped = 1;
    }
    TDialogForm::done(result);
}
