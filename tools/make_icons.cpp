// Draws the controller icons of the map pages into resources/icons/.
// Run by hand when the pictures change: make_icons <output folder>.
// One picture per controller kind (FBD, C = Z-Urirez, KOR), icon style
// (0 simple, 1 picture, 2 photo, 3 bright) and state (coloured = reachable and
// active, grey = otherwise for styles 0..2, red = otherwise for style 3).
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Normal is reachable and active. Grey and Red are the two inactive looks: Grey for styles 0 to 2,
// Red for style 3.
enum class TState { Normal, Grey, Red };

// height is the image height in pixels; the width is always 256.
struct TKind
{
    const char *prefix;   // resource name part
    const char *label;    // text on the front panel
    QColor accent;        // colour of the kind
    int height;
};

// qGray weights red, green and blue into one luminance level, giving a neutral grey of the same
// brightness.
QColor Grey(const QColor &c)
{
    const int g = qGray(c.rgb());
    return QColor(g, g, g);
}

QColor StateColour(const QColor &c, TState state)
{
    if (state == TState::Grey)
        return Grey(c).lighter(110);
    if (state == TState::Red)
        return QColor(200, 40, 40);
    return c;
}

// The image is reused for every picture, so it is cleared to transparent first.
void Draw(QImage &img, const TKind &kind, int style, TState state)
{
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = img.width();
    const int h = img.height();

    const QColor body = state == TState::Grey ? QColor(170, 170, 170) : QColor(225, 228, 232);
    const QColor accent = StateColour(style == 3 ? kind.accent.lighter(115) : kind.accent, state);
    // The housing is inset 8 px at the sides and 22 px top and bottom, leaving room for the
    // terminal rows.
    const QRectF housing(8, 22, w - 16, h - 44);

    // terminal blocks above and below the housing
    const QColor terminal = state == TState::Grey ? QColor(120, 120, 120) : QColor(60, 120, 70);
    // Ten terminals share the width minus 44 px. At w = 256 the pitch is 21.2 px and each block is
    // 18.2 px wide, leaving 3 px gaps.
    for (int i = 0; i < 10; ++i) {
        const qreal x = 22 + i * (w - 44) / 10.0;
        p.setPen(QPen(terminal.darker(140), 1));
        p.setBrush(terminal);
        p.drawRect(QRectF(x, 8, (w - 44) / 10.0 - 3, 16));
        p.drawRect(QRectF(x, h - 24, (w - 44) / 10.0 - 3, 16));
        p.setBrush(QColor(200, 200, 200));
        // Each screw is centred in its block, on the block's middle line at y 16 and h - 16.
        p.drawEllipse(QPointF(x + (w - 44) / 20.0 - 1.5, 16), 3.5, 3.5);
        p.drawEllipse(QPointF(x + (w - 44) / 20.0 - 1.5, h - 16), 3.5, 3.5);
    }

    // housing
    if (style == 0) {
        p.setBrush(body);
    } else {
        QLinearGradient g(housing.topLeft(), housing.bottomLeft());
        g.setColorAt(0, body.lighter(style == 2 ? 118 : 108));
        g.setColorAt(1, body.darker(style == 2 ? 135 : 115));
        p.setBrush(g);
    }
    p.setPen(QPen(QColor(80, 80, 80), style == 3 ? 3 : 2));
    p.drawRoundedRect(housing, 10, 10);

    // coloured band with the kind's name
    const QRectF band(housing.left() + 10, housing.top() + 10, housing.width() * 0.45, housing.height() - 20);
    // Every style but 0 gets a diagonal gradient on the band.
    if (style >= 1) {
        QLinearGradient g(band.topLeft(), band.bottomRight());
        g.setColorAt(0, accent.lighter(125));
        g.setColorAt(1, accent.darker(120));
        p.setBrush(g);
    } else {
        p.setBrush(accent);
    }
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(band, 6, 6);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The text height follows the band. At h = 159 the housing is 115 px tall, the band 95 px, and
    // the font 40 px.
    font.setPixelSize(qRound(band.height() * 0.42));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, QString::fromLatin1(kind.label));

    // LEDs: power, run, link
    const QColor ledOn = state == TState::Normal ? QColor(40, 220, 60)
                       : state == TState::Red   ? QColor(255, 60, 60)
                                                 : QColor(110, 110, 110);
    // Three LEDs 26 px apart, to the right of the band.
    for (int i = 0; i < 3; ++i) {
        const QPointF c(band.right() + 24 + i * 26, housing.top() + 26);
        p.setPen(QPen(QColor(50, 50, 50), 1));
        // The power LED is lit unless the state is Grey, green when Normal and red when Red. Run
        // and link are lit only when Normal.
        p.setBrush(i == 0 && state != TState::Grey ? ledOn : (state == TState::Normal ? ledOn : QColor(90, 90, 90)));
        p.drawEllipse(c, 7, 7);
    }

    // Ethernet port
    const QRectF port(band.right() + 16, housing.bottom() - 46, 44, 34);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(70, 70, 70));
    p.drawRect(port);
    p.setBrush(QColor(20, 20, 20));
    p.drawRect(port.adjusted(8, 8, -8, -4));

    // a photo style gets a soft highlight across the top
    if (style == 2) {
        QLinearGradient g(housing.topLeft(), housing.center());
        g.setColorAt(0, QColor(255, 255, 255, 90));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(housing.adjusted(2, 2, -2, -housing.height() / 2), 10, 10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QPainter and fonts work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/icons");
    QDir().mkpath(out);
    const TKind kinds[] = {
        {"FBD", "FBD", QColor(30, 110, 200), 159},
        {"C", "C", QColor(150, 60, 170), 159},
        {"KOR", "KOR", QColor(220, 120, 20), 160},
    };
    for (const auto &kind : kinds) {
        for (int style = 0; style <= 3; ++style) {
            // 3 kinds times 4 styles give 12 normal pictures. Each also gets an inactive one, grey
            // for styles 0 to 2 and red for style 3, so 24 files in all.
            QImage img(256, kind.height, QImage::Format_ARGB32_Premultiplied);
            Draw(img, kind, style, TState::Normal);
            img.save(out + QStringLiteral("/PNG_%1_%2.png").arg(QLatin1String(kind.prefix)).arg(style));
            // Only style 3 has a red inactive picture; the other styles use grey.
            if (style < 3) {
                Draw(img, kind, style, TState::Grey);
                img.save(out + QStringLiteral("/PNG_%1_GRAY_%2.png").arg(QLatin1String(kind.prefix)).arg(style));
            } else {
                Draw(img, kind, style, TState::Red);
                img.save(out + QStringLiteral("/PNG_%1_RED_3.png").arg(QLatin1String(kind.prefix)));
            }
        }
    }
    return 0;
}
