/*
 * Builds an always-on-top tool window that holds one picture at its exact size, titled with the
 * program's short version when that can be read, and centred on its screen. When no picture is
 * given, the window paints its own gradient with a row of modules and a title.
 */
#include "shell/Ufsplash.h"

#include "shell/Fileversion.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

TFormSplash *FormSplash = nullptr;

TFormSplash::TFormSplash(QWidget *owner, const QPixmap &picture) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    setWindowTitle(QStringLiteral("Korvel PLC Studio"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(picture.isNull() ? DefaultPicture() : picture);
    // The label and the window are both fixed to the pixmap's size, so the window cannot be
    // resized and shows the picture at its own size.
    Image1->setFixedSize(Image1->pixmap().size());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    setFixedSize(Image1->size());

    TFileVersion version;
    if (GetFileVersionNumbers(QCoreApplication::applicationFilePath(), version))
        setWindowTitle(QLatin1Char('v') + FormatShortVersion(version));
    // Runs after setFixedSize, so geometry() already has the final size.
    CenterOnScreen();
}

TFormSplash::~TFormSplash() = default;

void TFormSplash::CenterOnScreen()
{
    // Falls back to the primary screen when the window has no screen yet; with neither, the
    // position stays as it is.
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    QRect g = geometry();
    // Moving the centre keeps the size: a 640 x 480 window on a 1920 x 1080 screen at the origin
    // lands at (640, 300).
    g.moveCenter(s->geometry().center());
    setGeometry(g);
}

QPixmap TFormSplash::DefaultPicture()
{
    QPixmap pixmap(640, 480);
    QPainter painter(&pixmap);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(18, 52, 96));
    sky.setColorAt(1, QColor(6, 18, 38));
    painter.fillRect(pixmap.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row of controller modules along the bottom.
    for (int i = 0; i < 6; ++i) {
        // Six modules 70 wide at a pitch of 90, starting at x = 60, span 60 to 580, which leaves
        // 60 pixels free on each side of the 640-wide picture.
        const QRect module(60 + i * 90, 300, 70, 110);
        painter.setPen(QPen(QColor(160, 190, 220), 2));
        painter.setBrush(QColor(40, 80, 130));
        painter.drawRoundedRect(module, 6, 6);
        painter.setBrush(i % 2 ? QColor(80, 220, 120) : QColor(240, 190, 60));
        painter.drawEllipse(QPoint(module.center().x(), module.top() + 20), 6, 6);
    }
    painter.setPen(Qt::white);
    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(56);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 90, 640, 80), Qt::AlignCenter, QStringLiteral("KorPlcStudio"));
    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(24);
    painter.setFont(subtitle);
    painter.drawText(QRect(0, 180, 640, 40), Qt::AlignCenter, QStringLiteral("для контроллеров Korvel-PLC"));
    painter.end();
    return pixmap;
}
