/*
 * Shows the FBD project name, version and date read from a controller beside those of the compiled
 * scheme found for it, with a verdict text and a picture. Everything is built and filled once in
 * the constructor: two group boxes of labels, four pictures stacked in one place, and an OK-only
 * button panel from TFbdSettingsForm. The scheme is read at construction, so the window shows a
 * snapshot that is never refreshed. At most one picture is shown, chosen by FbdVersionVerdict. The
 * global FormFbdVersion is cleared when the window finishes and again in the destructor if it
 * still points at this window.
 */
#include "plcwin/Uffbdversion.h"

#include "plc/Plc.h"
#include "plcwin/Fbdscheme.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

// Cleared by FormClose and by the destructor; nothing in this file sets it.
TFormFbdVersion *FormFbdVersion = nullptr;

namespace {

constexpr int kClientWidth = 386;
constexpr int kClientHeight = 336;
constexpr int kButtonPanelHeight = 52;
constexpr int kPictureSize = 32;
constexpr int kPictureLeft = 24;
// The verdict row starts 14 px below the second group box, which spans y 124 to 232. It ends at
// 278, above the 52 px button panel that starts at 336 - 52 = 284.
constexpr int kPictureTop = 246;

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int width)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text, so a project name containing markup characters is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, width, 20);
    return label;
}

// The verdict pictures: a coloured disc with a white sign.
enum class TSign { Check, Clock, Version, Cross };

QPixmap VerdictPicture(const QColor &disc, TSign sign)
{
    // The picture is 64 x 64 device pixels but is drawn in 32 x 32 logical coordinates.
    const qreal dpr = 2.0;  // drawn finer, shown at 32 x 32
    QPixmap pixmap(int(kPictureSize * dpr), int(kPictureSize * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(disc.darker(130), 1.5));
    painter.setBrush(disc);
    // The disc is inset by 1.5 so that its 1.5 px outline stays inside the picture.
    painter.drawEllipse(QRectF(1.5, 1.5, kPictureSize - 3, kPictureSize - 3));

    QPen white(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(white);
    painter.setBrush(Qt::NoBrush);
    switch (sign) {
    case TSign::Check: {
        QPainterPath path;
        path.moveTo(9, 16.5);
        path.lineTo(14, 21.5);
        path.lineTo(23, 11);
        painter.drawPath(path);
        break;
    }
    case TSign::Clock:
        // The clock ring uses a thinner pen, then the thick round pen returns for the two hands.
        painter.setPen(QPen(Qt::white, 2.0));
        painter.drawEllipse(QRectF(7, 7, 18, 18));
        painter.setPen(white);
        painter.drawLine(QPointF(16, 16), QPointF(16, 10.5));
        painter.drawLine(QPointF(16, 16), QPointF(20, 18.5));
        break;
    case TSign::Version: {
        QPainterPath path;
        path.moveTo(10, 10);
        path.lineTo(16, 22);
        path.lineTo(22, 10);
        painter.drawPath(path);
        break;
    }
    case TSign::Cross:
        painter.drawLine(QPointF(11, 11), QPointF(21, 21));
        painter.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    }
    return pixmap;
}

QLabel *MakePicture(QWidget *parent, const QString &name, const QPixmap &pixmap)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(kPictureLeft, kPictureTop, kPictureSize, kPictureSize);
    label->setPixmap(pixmap);
    // All four pictures sit at the same place; the constructor shows at most one of them.
    label->hide();
    return label;
}

} // namespace

TFormFbdVersion::TFormFbdVersion(QWidget *owner, const TFbdProjectInfo &info, const TPlc &plc)
    : TFbdSettingsForm(owner, QStringLiteral("FormFbdVersion"), plc, kClientWidth, kClientHeight)
{
    setWindowTitle(QStringLiteral("Версия проекта"));

    const int groupWidth = kClientWidth - 16;
    // The captions' column is as wide as its longest text in the font the
    // system gives for Segoe UI; the values take the rest.
    const int captionWidth = fontMetrics().horizontalAdvance(QStringLiteral("Название проекта:")) + 4;
    // With a caption text 110 px wide, captionWidth is 114, valueLeft is 134 and valueWidth is 370
    // - 134 - 8 = 228.
    const int valueLeft = 12 + captionWidth + 8;
    const int valueWidth = groupWidth - valueLeft - 8;

    GroupBoxPlc = new QGroupBox(QStringLiteral("PLC: ") + PlcIp(), this);
    GroupBoxPlc->setObjectName(QStringLiteral("GroupBoxPlc"));
    GroupBoxPlc->setGeometry(8, 8, groupWidth, 108);
    Label1 = MakeLabel(GroupBoxPlc, QStringLiteral("Label1"), QStringLiteral("Название проекта:"), 12, 26, captionWidth);
    LabelName = MakeLabel(GroupBoxPlc, QStringLiteral("LabelName"), info.Name, valueLeft, 26, valueWidth);
    Label2 = MakeLabel(GroupBoxPlc, QStringLiteral("Label2"), QStringLiteral("Версия:"), 12, 52, captionWidth);
    LabelVersion = MakeLabel(GroupBoxPlc, QStringLiteral("LabelVersion"), info.Version, valueLeft, 52, valueWidth);
    Label3 = MakeLabel(GroupBoxPlc, QStringLiteral("Label3"), QStringLiteral("Дата:"), 12, 78, captionWidth);
    LabelDate = MakeLabel(GroupBoxPlc, QStringLiteral("LabelDate"), info.Date, valueLeft, 78, valueWidth);

    GroupBox1 = new QGroupBox(QStringLiteral("Проект"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 124, groupWidth, 108);
    Label4 = MakeLabel(GroupBox1, QStringLiteral("Label4"), QStringLiteral("Название проекта:"), 12, 26, captionWidth);
    // The project values stay empty unless the scheme is read.
    LabelNameProj = MakeLabel(GroupBox1, QStringLiteral("LabelNameProj"), QString(), valueLeft, 26, valueWidth);
    Label6 = MakeLabel(GroupBox1, QStringLiteral("Label6"), QStringLiteral("Версия:"), 12, 52, captionWidth);
    LabelVersionProj = MakeLabel(GroupBox1, QStringLiteral("LabelVersionProj"), QString(), valueLeft, 52, valueWidth);
    Label8 = MakeLabel(GroupBox1, QStringLiteral("Label8"), QStringLiteral("Дата:"), 12, 78, captionWidth);
    LabelDateProj = MakeLabel(GroupBox1, QStringLiteral("LabelDateProj"), QString(), valueLeft, 78, valueWidth);

    ImageOK = MakePicture(this, QStringLiteral("ImageOK"), VerdictPicture(QColor(0x2e, 0x9d, 0x3f), TSign::Check));
    ImageTime = MakePicture(this, QStringLiteral("ImageTime"), VerdictPicture(QColor(0xe0, 0x8a, 0x10), TSign::Clock));
    ImageVer = MakePicture(this, QStringLiteral("ImageVer"), VerdictPicture(QColor(0xe0, 0x8a, 0x10), TSign::Version));
    ImageProj = MakePicture(this, QStringLiteral("ImageProj"), VerdictPicture(QColor(0xc8, 0x2a, 0x2a), TSign::Cross));
    // The text starts at 24 + 32 + 12 = 68 and is 302 wide, so it ends at 370, level with the
    // right edge of the group boxes.
    LabelInfo = MakeLabel(this, QStringLiteral("LabelInfo"), QString(), kPictureLeft + kPictureSize + 12, kPictureTop,
                          kClientWidth - kPictureLeft - kPictureSize - 28);
    LabelInfo->setFixedHeight(kPictureSize);
    LabelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = LabelInfo->font();
    bold.setBold(true);
    LabelInfo->setFont(bold);

    MakeButtonPanel(QStringLiteral("Panel1"), kButtonPanelHeight, true);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormFbdVersion::ButtonOkClick);
    connect(this, &QDialog::finished, this, &TFormFbdVersion::FormClose);

    // A controller without a folder has no scheme description: nothing is
    // looked for in the working folder.
    TFbdScheme scheme;
    const bool compiled = ReadFbdScheme(FbdSchemePath(&plc), scheme);
    if (compiled) {
        LabelNameProj->setText(scheme.Project.Descr);
        LabelVersionProj->setText(scheme.Project.Ver);
        LabelDateProj->setText(scheme.Project.Time);
    }
    // A scheme that could not be read is passed as null.
    m_verdict = FbdVersionVerdict(info, compiled ? &scheme.Project : nullptr);
    LabelInfo->setText(FbdVersionVerdictText(m_verdict));
    switch (m_verdict) {
    // No picture for this verdict; only the text.
    case TFbdVersionVerdict::NotCompiled:
        break;
    case TFbdVersionVerdict::OtherScheme:
        ImageProj->show();
        break;
    case TFbdVersionVerdict::VersionDiffers:
        ImageVer->show();
        break;
    case TFbdVersionVerdict::DateDiffers:
        ImageTime->show();
        break;
    case TFbdVersionVerdict::Same:
        ImageOK->show();
        break;
    }
}

TFormFbdVersion::~TFormFbdVersion()
{
    // Cleared only if it still points at this window, so a newer window held in the global is
    // kept.
    if (FormFbdVersion == this)
        FormFbdVersion = nullptr;
}

void TFormFbdVersion::ButtonOkClick()
{
    // Closing goes the same way as the frame's close button and Esc.
    close();
}

void TFormFbdVersion::FormClose()
{
    // Runs when the dialog finishes, so the global no longer refers to the window from the moment
    // it is closed.
    FormFbdVersion = nullptr;
}
