/*
 * Runs the update check. CheckForUpdate fetches the version history over HTTP, and FinishCheck,
 * called later from the event loop, either reports a failure, reports that nothing is newer, or
 * fills a TFormUpgrade tree through ParseVersionHistory and shows it. Confirming the window opens
 * TFormUpgradeLoad for the newest version. gCheckFetch, gCheckShowing and FormUpgradeLoad together
 * make up IsUpdateBusy, and NotifyUpdateBusy emits BusyChanged only when that combined answer
 * flips. gCheckRun stamps each check so that AbortUpdate can void an answer that is already
 * queued.
 */
#include "shell/Ufupgrade.h"

#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Httpfetch.h"
#include "shell/Settings.h"
#include "shell/Ufupgradeload.h"
#include "shell/Upgradehistory.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

TFormUpgrade *FormUpgrade = nullptr;

namespace {

const QString kHistoryFailed = QStringLiteral("Не удалось получить историю версий...");
const QString kError = QStringLiteral("Ошибка");

// The running check: its transfer while the history comes, and whether its
// window is up.
QPointer<THttpFetch> gCheckFetch;
// Part of the busy state: set while an answer is being turned into message boxes or the window, so
// no second check can start meanwhile.
bool gCheckShowing = false;
// The busy state last announced, so BusyChanged fires only on a change.
bool gToldBusy = false;
// Counts the checks begun and abandoned, so that an answer that was already
// on its way when the check was abandoned shows nothing.
int gCheckRun = 0;

QPixmap Picture(int index)
{
    // Every icon is drawn into a transparent 16 x 16 pixmap, the icon size the tree uses.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto bar = [&painter](const QRectF &rect, const QColor &color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(rect, 1, 1);
    };
    switch (index) {
    case hpVersion: {
        painter.setPen(QPen(QColor(0x1F, 0x4E, 0x9A), 1));
        painter.setBrush(QColor(0x6A, 0x9B, 0xE0));
        painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        painter.setPen(QPen(Qt::white, 1.6));
        painter.drawLine(QPointF(4.5, 6), QPointF(8, 11));
        painter.drawLine(QPointF(8, 11), QPointF(11.5, 6));
        break;
    }
    case hpAdded:
        bar(QRectF(2, 6.5, 12, 3), QColor(0x2E, 0x9A, 0x3A));
        bar(QRectF(6.5, 2, 3, 12), QColor(0x2E, 0x9A, 0x3A));
        break;
    case hpChanged: {
        QPainterPath star;
        // Ten points 36 degrees apart, starting straight up and alternating radius 7 and 3, make a
        // five-pointed star; k = 1 lies at -54 degrees on the inner radius.
        for (int k = 0; k < 10; ++k) {
            const double r = (k % 2 == 0) ? 7.0 : 3.0;
            const double a = -M_PI / 2 + k * M_PI / 5;
            const QPointF p(8 + r * std::cos(a), 8.5 + r * std::sin(a));
            k == 0 ? star.moveTo(p) : star.lineTo(p);
        }
        star.closeSubpath();
        painter.setPen(QPen(QColor(0xB0, 0x6A, 0x00), 1));
        painter.setBrush(QColor(0xF5, 0xA6, 0x23));
        painter.drawPath(star);
        break;
    }
    case hpRemoved:
        bar(QRectF(2, 6.5, 12, 3), QColor(0xC0, 0x39, 0x2B));
        break;
    case hpOther:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x80, 0x80, 0x80));
        painter.drawEllipse(QPointF(8, 8), 3, 3);
        break;
    default:  // hpImportant
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        bar(QRectF(6.8, 3.5, 2.4, 6.5), Qt::white);
        bar(QRectF(6.8, 11, 2.4, 2.2), Qt::white);
        break;
    }
    return pixmap;
}

QIcon DownloadIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2E, 0x9A, 0x3A));
    painter.drawRect(QRectF(6, 1, 4, 7));
    QPainterPath head;
    head.moveTo(2.5, 7.5);
    head.lineTo(13.5, 7.5);
    head.lineTo(8, 13);
    head.closeSubpath();
    painter.drawPath(head);
    painter.setBrush(QColor(0x55, 0x55, 0x55));
    painter.drawRect(QRectF(2, 14, 12, 1.5));
    return QIcon(pixmap);
}

QString UpdateHostSetting()
{
    const TFastIni *settings = SettingsIni();
    return settings ? settings->ReadString(QStringLiteral("Setup"), QStringLiteral("UpdateHost"), QString())
                    : QString();
}

void FinishCheck(QPointer<QWidget> owner, const THttpFetch::TResult &result, const QByteArray &body)
{
    QWidget *parent = owner.data();
    // HTTP error statuses are reported with the server's status text before the body is looked at.
    if (result.status >= 400) {
        ShowMessageError(parent, kHistoryFailed + QLatin1Char('\n') + result.statusText, kError);
        return;
    }
    // A transfer that failed or stood still gave no history, however much
    // of it arrived: a list cut short would hide versions.
    const QString text = result.complete ? DecodeHistoryBody(body) : QString();
    if (text.isEmpty()) {
        // The reason, when the transfer gave one (a refused redirect, no
        // answer), follows on a line of its own.
        const QString reason = result.error.isEmpty() ? QString() : QLatin1Char('\n') + result.error;
        ShowMessageError(parent, kHistoryFailed + reason, kError);
        return;
    }
    QStringList lines = HistoryLines(text);
    TFileVersion newest;
    int answer = mrCancel;
    {
        // The form lives only in this block; FormUpgrade points at it just while it exists and is
        // cleared on both exits before it is destroyed.
        TFormUpgrade form(parent);
        FormUpgrade = &form;
        // When ParseHistory yields no versions, the check ends with a message and the window is
        // never shown.
        if (ParseVersionHistory(&form, lines) == 0) {
            FormUpgrade = nullptr;
            ShowMessageOk(parent, QStringLiteral("Обновление не требуется..."), QStringLiteral("Сообщение"));
            return;
        }
        gCheckShowing = true;
        // Announced after gCheckShowing is set, so listeners see the open window as part of the
        // running check.
        NotifyUpdateBusy();
        answer = form.exec();
        gCheckShowing = false;
        // Read before the form is destroyed at the end of the block.
        newest = form.NewestVersion;
        FormUpgrade = nullptr;
    }
    // No download when the window was not confirmed, when the owner went away during exec, or when
    // a download window is already up.
    if (answer != mrOk || !owner || FormUpgradeLoad)
        return;
    auto *load = new TFormUpgradeLoad(owner);
    // Set before the download starts, so IsUpdateBusy already counts it.
    FormUpgradeLoad = load;
    load->SetUpdateVersionText(FormatFullVersion(newest));
    load->show();
    load->DownloadAndRunSetup();
}

} // namespace

TFormUpgrade::TFormUpgrade(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormUpgrade"), false)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Обновление программы"));
    setFont(PixelFont(QStringLiteral("Tahoma"), 13));
    resize(532, 319);

    // One icon per picture index; Picture's default branch draws the hpImportant icon for any
    // index its switch does not name.
    for (int k = 0; k < int(ImageList1.size()); ++k)
        ImageList1[k] = QIcon(Picture(k));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(65);
    Label1 = new QLabel(QStringLiteral("Установлена версия"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Panel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    LabelVersion = new QLabel(QStringLiteral("--------"), Bevel1);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    QFont bold = LabelVersion->font();
    bold.setBold(true);
    LabelVersion->setFont(bold);
    LabelVersion->setTextFormat(Qt::PlainText);
    auto *bevelLayout = new QHBoxLayout(Bevel1);
    bevelLayout->setContentsMargins(10, 4, 10, 4);
    bevelLayout->addWidget(LabelVersion);
    BitBtn1 = MakeButton(Panel1, QStringLiteral("BitBtn1"), QStringLiteral("Обновить"));
    BitBtn1->setIcon(DownloadIcon());
    BitBtn1->setMinimumSize(120, 33);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(12, 8, 12, 8);
    top->addWidget(Label1);
    top->addWidget(Bevel1);
    top->addStretch(1);
    top->addWidget(BitBtn1);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setIconSize(QSize(16, 16));
    TreeView1->setColumnCount(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(TreeView1, 1);

    connect(BitBtn1, &QPushButton::clicked, this, &TFormUpgrade::BitBtn1Click);

    // When the version cannot be read, the placeholder dashes stay in the label.
    if (GetFileVersionNumbers(QCoreApplication::applicationFilePath(), InstalledVersion))
        LabelVersion->setText(FormatFullVersion(InstalledVersion));
    PrepareForm(this);
}

TFormUpgrade::~TFormUpgrade() = default;

void TFormUpgrade::BitBtn1Click()
{
    done(mrOk);
}

int ParseVersionHistory(TFormUpgrade *form, QStringList &lines)
{
    // The tabs are widened in the caller's own list, because lines is taken by reference.
    for (QString &line : lines)
        line.replace(QLatin1Char('\t'), QLatin1String("    "));
    QTreeWidget *tree = form->TreeView1;
    tree->clear();
    const std::vector<THistoryVersion> versions = ParseHistory(lines, form->InstalledVersion);
    for (const THistoryVersion &version : versions) {
        auto *node = new QTreeWidgetItem(tree, QStringList{version.NodeText()});
        node->setIcon(0, form->ImageList1[hpVersion]);
        for (const THistoryChange &change : version.changes) {
            auto *child = new QTreeWidgetItem(node, QStringList{change.text});
            child->setIcon(0, form->ImageList1[change.picture]);
        }
    }
    // Only overwritten when at least one version was parsed, so an empty history leaves the
    // previous value; the first version is the one the tree shows on top.
    if (!versions.empty())
        form->NewestVersion = versions.front().version;
    tree->expandAll();
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
    return int(versions.size());
}

TUpdateState *UpdateState()
{
    // A function-local static is created on the first call and is the same object for every
    // caller, so connections to BusyChanged stay valid.
    static TUpdateState state;
    return &state;
}

bool IsUpdateBusy()
{
    // Busy while a transfer is in flight, while an answer is being shown, or while a download
    // window is open.
    return !gCheckFetch.isNull() || gCheckShowing || FormUpgradeLoad != nullptr;
}

void NotifyUpdateBusy()
{
    const bool busy = IsUpdateBusy();
    if (busy == gToldBusy)
        return;
    gToldBusy = busy;
    Q_EMIT UpdateState()->BusyChanged(busy);
}

void AbortUpdate()
{
    // Bumping the counter first voids any answer already queued, even when there is no transfer
    // left to abort.
    ++gCheckRun;
    if (THttpFetch *fetch = gCheckFetch.data()) {
        // The guard is cleared before Abort, so the transfer no longer counts as busy; deletion is
        // deferred to the event loop.
        gCheckFetch = nullptr;
        fetch->Abort();
        fetch->deleteLater();
    }
    if (FormUpgradeLoad)
        FormUpgradeLoad->close();
    NotifyUpdateBusy();
}

void CheckForUpdate(QWidget *owner)
{
    // Only one check or download at a time; a request made while busy is dropped without a
    // message.
    if (IsUpdateBusy())
        return;
    QString why;
    const QUrl url = UpdateServerUrl(UpdateHostSetting(), kUpdateHistoryPath, &why);
    if (!url.isValid()) {
        ShowMessageError(owner, kHistoryFailed + QLatin1Char('\n') + why, kError);
        return;
    }
    // Shared by the chunk callback and the queued answer, so the body lives as long as the one
    // that finishes last.
    auto body = std::make_shared<QByteArray>();
    // A child of the owner: the transfer ends with its window whatever else
    // happens.
    auto *fetch = new THttpFetch(owner);
    gCheckFetch = fetch;
    // This check's stamp; AbortUpdate or a later check changes gCheckRun, and the queued answer
    // then no longer matches.
    const int run = ++gCheckRun;
    QObject::connect(fetch, &THttpFetch::Finished, fetch, [fetch, body, run, owner = QPointer<QWidget>(owner)] {
        const THttpFetch::TResult result = fetch->Result();
        fetch->deleteLater();
        // The boxes and the window run their own event loops: they are shown
        // from a fresh call, not from inside the transfer's signal.
        QTimer::singleShot(0, qApp, [owner, result, body, run] {
            gCheckFetch = nullptr;
            // A stale run: the check was abandoned after this answer was queued, so only the busy
            // state is refreshed.
            if (run != gCheckRun) {
                NotifyUpdateBusy();
                return;
            }
            gCheckShowing = true;  // busy until the answer was shown
            FinishCheck(owner, result, *body);
            gCheckShowing = false;
            NotifyUpdateBusy();
        });
    });
    fetch->Start(url,
                 {{QByteArrayLiteral("Accept"), QByteArrayLiteral("text/html, */*")},
                  {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)")}},
                 kMaxHistoryBytes, [body](QByteArrayView chunk, QString *) {
                     // Every chunk is appended and the transfer is never stopped here;
                     // kMaxHistoryBytes is passed to Start along with this callback.
                     body->append(chunk);
                     return true;
                 });
    // Announces busy now that gCheckFetch holds the transfer.
    NotifyUpdateBusy();
}
