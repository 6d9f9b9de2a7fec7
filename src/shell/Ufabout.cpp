/*
 * Builds the about box in code and runs its behaviour through one event filter. The filter sits on
 * the box, the OK button, the bottom panel and the three link labels. A key press on the box or
 * the button closes it. A resize of the bottom panel recentres the button. Entering and leaving a
 * link recolours it, and a left-button release on a link opens its address through ShellOpen. The
 * version is read from the running executable's file.
 */
#include "shell/Ufabout.h"

#include "shell/Dialogs.h"
#include "shell/Fileversion.h"
#include "shell/Funcpos.h"
#include "shell/SettingsUi.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    // Plain text keeps the addresses from being read as markup. The links work through the event
    // filter, not as anchors.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TFormAbout::TFormAbout(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormAbout"), false)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(396, 436);

    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    const QFont headFont = PixelFont(QString(), 16, true);
    LabelName = MakeLabel(PanelTop, QStringLiteral("LabelName"), QStringLiteral("KorPlcStudio"), headFont);
    LabelFor = MakeLabel(PanelTop, QStringLiteral("LabelFor"), QStringLiteral("для контроллеров Korvel-PLC"), headFont);
    Image1 = new QLabel(PanelTop);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The same size as DefaultPicture's pixmap, so the picture fills the label exactly.
    Image1->setFixedSize(164, 314);
    Image1->setPixmap(DefaultPicture());
    LabelVer = MakeLabel(PanelTop, QStringLiteral("LabelVer"), QStringLiteral("Версия: "), PixelFont(QString(), 19));
    LabelRights = MakeLabel(PanelTop, QStringLiteral("LabelRights"), QStringLiteral("© Korvel. Все права защищены."),
                            QFont());
    LabelRights->setWordWrap(true);

    QFont linkFont;
    linkFont.setUnderline(true);
    LabelKorPlc = MakeLabel(PanelTop, QStringLiteral("LabelKorPlc"), QString::fromLatin1(kAboutProductSite), linkFont);
    Labelwww = MakeLabel(PanelTop, QStringLiteral("Labelwww"), QString::fromLatin1(kAboutMakerSite), linkFont);
    LabelVideo = MakeLabel(PanelTop, QStringLiteral("LabelVideo"), QStringLiteral("Видеоканал Korvel"), linkFont);

    auto *info = new QVBoxLayout;
    info->addWidget(LabelVer);
    info->addWidget(LabelRights);
    info->addStretch();
    for (QLabel *link : {LabelKorPlc, Labelwww, LabelVideo}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
        info->addWidget(link);
    }
    auto *middle = new QHBoxLayout;
    middle->addWidget(Image1, 0, Qt::AlignTop);
    middle->addLayout(info, 1);
    auto *top = new QVBoxLayout(PanelTop);
    top->addWidget(LabelName, 0, Qt::AlignHCenter);
    top->addWidget(LabelFor, 0, Qt::AlignHCenter);
    top->addLayout(middle, 1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(41);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    // ButtonOk is in no layout inside PanelBot. Its place is set by hand, and FormResize
    // recomputes its x.
    ButtonOk->setGeometry(0, 5, 91, 31);
    // PanelBot's resize events drive FormResize. The panel spans the form's full width because the
    // form layout has no margins.
    PanelBot->installEventFilter(this);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(PanelTop, 1);
    form->addWidget(PanelBot);

    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });

    // Key preview: every key pressed anywhere in the box reaches FormKeyDown.
    installEventFilter(this);
    // A key sent to the focused button would reach the button before the box, so the button is
    // filtered as well.
    ButtonOk->installEventFilter(this);

    TFileVersion version;
    // When the executable carries no version numbers, the label keeps only its prefix.
    if (GetFileVersionNumbers(QCoreApplication::applicationFilePath(), version))
        LabelVer->setText(LabelVer->text() + FormatFullVersion(version));
    PrepareForm(this);
}

TFormAbout::~TFormAbout() = default;

bool TFormAbout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == this || watched == ButtonOk) {
            FormKeyDown();
            // Returning true consumes the key, so Enter, Esc and Space never reach the button or
            // QDialog's own key handling. Each key closes the box instead.
            return true;
        }
        break;
    case QEvent::Resize:
        if (watched == PanelBot)
            FormResize();
        break;
    case QEvent::Enter:
        // Of the QLabels, only the three links carry this filter, so only they change colour.
        if (auto *label = qobject_cast<QLabel *>(watched))
            LinkMouseEnter(label);
        break;
    case QEvent::Leave:
        if (auto *label = qobject_cast<QLabel *>(watched))
            LinkMouseLeave(label);
        break;
    case QEvent::MouseButtonRelease:
        // Only a left-button release opens a link.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        if (watched == LabelKorPlc)
            LabelKorPlcClick();
        else if (watched == Labelwww)
            LabelwwwClick();
        else if (watched == LabelVideo)
            LabelVideoClick();
        break;
    default:
        break;
    }
    // Events handled above are still passed on, except key presses, which were consumed.
    return TDialogForm::eventFilter(watched, event);
}

void TFormAbout::FormResize()
{
    // E.g. a width of 396 and a button width of 91 put the button at x 152. Its y of 5 is kept.
    ButtonOk->move((width() - ButtonOk->width()) / 2, ButtonOk->y());
}

void TFormAbout::FormKeyDown()
{
    // close() on a visible QDialog calls reject(), which TDialogForm turns into done(mrCancel).
    close();
}

void TFormAbout::LinkMouseEnter(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
}

void TFormAbout::LinkMouseLeave(QLabel *label)
{
    // A fresh QPalette drops the blue and gives the label the application's default colours again.
    label->setPalette(QPalette());
}

void TFormAbout::LabelKorPlcClick()
{
    ShellOpen(LabelKorPlc->text());
}

void TFormAbout::LabelwwwClick()
{
    ShellOpen(Labelwww->text());
}

void TFormAbout::LabelVideoClick()
{
    // The video label shows a caption rather than an address, so the address comes from the
    // constant.
    ShellOpen(QString::fromLatin1(kAboutVideoChannel));
}

QPixmap TFormAbout::DefaultPicture()
{
    QPixmap pixmap(164, 314);
    QPainter painter(&pixmap);
    QLinearGradient shade(0, 0, 164, 314);
    shade.setColorAt(0, QColor(30, 80, 140));
    shade.setColorAt(1, QColor(10, 28, 56));
    painter.fillRect(pixmap.rect(), shade);
    painter.setRenderHint(QPainter::Antialiasing);
    // One controller module seen from the front.
    const QRect body(32, 60, 100, 190);
    painter.setPen(QPen(QColor(170, 200, 230), 2));
    painter.setBrush(QColor(45, 90, 145));
    painter.drawRoundedRect(body, 8, 8);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(i == 0 ? QColor(80, 220, 120) : QColor(240, 190, 60));
        painter.drawEllipse(QPoint(body.left() + 22 + i * 19, body.top() + 24), 5, 5);
    }
    painter.setBrush(QColor(20, 40, 70));
    for (int i = 0; i < 5; ++i)
        painter.drawRect(body.left() + 14, body.top() + 60 + i * 22, 72, 12);
    // The painter must release the pixmap before it is returned.
    painter.end();
    return pixmap;
}
