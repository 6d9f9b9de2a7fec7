/*
 * Draws a scrolling strip chart of integer samples inside a widget. TFrameGraph keeps two parallel
 * vectors, a value and a colour per pixel column, sized to its width on each resize, and the index
 * of the newest slot. AddSample fills slots left to right up to the last, then shifts all of them
 * one left. A child paint box covers the frame and, on each paint, asks Render for a whole
 * picture, which PaintTo builds in five layers: background, curve, grid, labels and the
 * newest-sample line. The pop-up menu changes the look fields and repaints; LoadSettings and
 * SaveSettings carry them to and from ParamsIni.
 */
#include "search/Ufrgraph.h"

#include "shell/ColorPaint.h"
#include "shell/Codepage.h"
#include "shell/Dialogs.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

// The paint box: fills the frame, draws the frame's picture, opens its menu.
class TGraphPaintBox : public QWidget
{
public:
    explicit TGraphPaintBox(TFrameGraph *graph) : QWidget(graph), m_graph(graph)
    {
        // Every pixel comes from the rendered picture, so Qt need not clear the box first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("PaintBox1"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_graph->Render(width(), height()));
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // Marks the current Kind before the menu opens; aboutToShow does the same once more.
        m_graph->PopupMenu2Popup();
        m_graph->PopupMenu2->popup(event->globalPos());
    }

private:
    TFrameGraph *m_graph;
};

namespace {

int Clamp(int value, int low, int high)
{
    // With low above high the result is low.
    return value < low ? low : (value > high ? high : value);
}

} // namespace

TFrameGraph::TFrameGraph(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("FrameGraph"));
    PaintBox1 = new TGraphPaintBox(this);
    // The box also follows the frame in resizeEvent.
    PaintBox1->setGeometry(rect());

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    const auto item = [this](QMenu *menu, const char *name, const QString &text) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    pmClear = item(PopupMenu2, "pmClear", QStringLiteral("Очистить"));
    PopupMenu2->addSeparator();
    pmBackground = item(PopupMenu2, "pmBackground", QStringLiteral("Цвет фона"));
    PopupMenu2->addSeparator();
    pmUseGradient = item(PopupMenu2, "pmUseGradient", QStringLiteral("Использовать градиентную заливку"));
    pmUseGradient->setCheckable(true);
    // Starts from the member default; LoadSettings sets the check again.
    pmUseGradient->setChecked(UseGradient);
    pmGradientcolor = item(PopupMenu2, "pmGradientcolor", QStringLiteral("Цвет градиентной заливки"));
    PopupMenu2->addSeparator();
    pmKind = PopupMenu2->addMenu(QStringLiteral("Вид графика"));
    pmKind->setObjectName(QStringLiteral("pmKind"));
    // An exclusive group: checking one kind unchecks the others. PopupMenu2Popup sets the check
    // from Kind.
    auto *group = new QActionGroup(this);
    pmKind0 = item(pmKind, "pmKind0", QStringLiteral("Линия"));
    pmKind1 = item(pmKind, "pmKind1", QStringLiteral("Заливка снизу"));
    pmKind2 = item(pmKind, "pmKind2", QStringLiteral("Вертикальные линии"));
    for (QAction *a : {pmKind0, pmKind1, pmKind2}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    pmFillColor = item(PopupMenu2, "pmFillColor", QStringLiteral("Цвет заливки снизу"));
    PopupMenu2->addSeparator();
    pmQHor = item(PopupMenu2, "pmQHor", QStringLiteral("Количество горизонтальных линий"));
    pmQVert = item(PopupMenu2, "pmQVert", QStringLiteral("Количество вертикальных линий"));
    pmQHorTextes = item(PopupMenu2, "pmQHorTextes", QStringLiteral("Количество подписей по горизонтали"));
    PopupMenu2->addSeparator();
    pmPenW = item(PopupMenu2, "pmPenW", QStringLiteral("Толщина пера графика"));
    pmGraph = item(PopupMenu2, "pmGraph", QStringLiteral("Цвет линии графика"));
    PopupMenu2->addSeparator();
    pmTextBack = item(PopupMenu2, "pmTextBack", QStringLiteral("Цвет фона текста"));
    pmTextColor = item(PopupMenu2, "pmTextColor", QStringLiteral("Цвет текста"));
    pmTextFrameColor = item(PopupMenu2, "pmTextFrameColor", QStringLiteral("Цвет рамки текста"));
    PopupMenu2->addSeparator();
    pmAxiesColor = item(PopupMenu2, "pmAxiesColor", QStringLiteral("Цвет осей графика"));

    connect(PopupMenu2, &QMenu::aboutToShow, this, &TFrameGraph::PopupMenu2Popup);
    connect(pmClear, &QAction::triggered, this, &TFrameGraph::pmClearClick);
    connect(pmKind0, &QAction::triggered, this, [this] { Kind = 0; Repaint(); });
    connect(pmKind1, &QAction::triggered, this, [this] { Kind = 1; Repaint(); });
    connect(pmKind2, &QAction::triggered, this, [this] { Kind = 2; Repaint(); });
    connect(pmUseGradient, &QAction::triggered, this, [this] {
        // Toggles the field, not the action's own check, then copies it back, so the check follows
        // UseGradient.
        UseGradient = !UseGradient;
        pmUseGradient->setChecked(UseGradient);
        Repaint();
    });
    connect(pmBackground, &QAction::triggered, this, [this] { AskColor(BackgroundColor); });
    connect(pmGradientcolor, &QAction::triggered, this, [this] { AskColor(GradientColor); });
    connect(pmFillColor, &QAction::triggered, this, [this] { AskColor(FillColor); });
    connect(pmGraph, &QAction::triggered, this, [this] { AskColor(GraphColor); });
    connect(pmTextBack, &QAction::triggered, this, [this] { AskColor(TextBackgroundColor); });
    connect(pmTextColor, &QAction::triggered, this, [this] { AskColor(TextColor); });
    connect(pmTextFrameColor, &QAction::triggered, this, [this] { AskColor(TextFrameColor); });
    connect(pmAxiesColor, &QAction::triggered, this, [this] { AskColor(AxiesColor); });
    connect(pmQHor, &QAction::triggered, this, [this] {
        AskNumber(QHorLines, QStringLiteral("Укажите количество линий по горизонтали"), kMaxLines);
    });
    connect(pmQVert, &QAction::triggered, this, [this] {
        AskNumber(QVerLines, QStringLiteral("Укажите количество линий по вертикали"), kMaxLines);
    });
    connect(pmQHorTextes, &QAction::triggered, this, [this] {
        AskNumber(QHorTextes, QStringLiteral("Укажите количество подписей по горизонтали"), kMaxLabels);
    });
    connect(pmPenW, &QAction::triggered, this, [this] {
        AskNumber(PenWidth, QStringLiteral("Укажите толщину пера 1-3 (рекомендуется 1)"), kMaxPenWidth);
    });
}

void TFrameGraph::Repaint()
{
    PaintBox1->repaint();
}

void TFrameGraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PaintBox1->setGeometry(rect());
    FrameResize();
}

void TFrameGraph::FrameResize()
{
    // At least one slot: a frame squeezed to nothing still has a place for
    // its newest sample.
    const size_t capacity = size_t(std::max(1, width()));
    // Growing adds zero values with no colour at the right. Shrinking drops the rightmost slots,
    // the newest samples among them.
    m_values.resize(capacity, 0);
    m_colors.resize(capacity, kNoColor);
    // Kept inside the vector: after shrinking from 300 slots to 200 with the newest at 250 it
    // becomes 199, which holds an older sample.
    if (m_newest > int(capacity) - 1)
        m_newest = int(capacity) - 1;
}

void TFrameGraph::AddSample(int value, TColor color)
{
    // Before the first resize there are no slots; a frame with no width yet is given 256 pixels.
    if (m_values.empty()) {
        if (width() <= 0)
            resize(256, height());
        FrameResize(); // also when resize() had nothing to change
    }
    const int capacity = Capacity();
    // Filling phase. m_newest starts at 0, so the first sample lands in slot 1 and slot 0 keeps
    // its zero.
    if (m_newest < capacity - 1) {
        ++m_newest;
    } else if (capacity > 1) {
        std::move(m_values.begin() + 1, m_values.end(), m_values.begin());
        std::move(m_colors.begin() + 1, m_colors.end(), m_colors.begin());
    }
    m_values[size_t(m_newest)] = value;
    m_colors[size_t(m_newest)] = color;
    Repaint();
}

void TFrameGraph::pmClearClick()
{
    std::fill(m_values.begin(), m_values.end(), 0);
    std::fill(m_colors.begin(), m_colors.end(), kNoColor);
    // Back to the start: the next sample goes into slot 1.
    m_newest = 0;
    Repaint();
}

void TFrameGraph::LoadSettings(const QString &section)
{
    // Without a settings file the look stays as it is.
    const TFastIni *ini = ParamsIni();
    if (!ini)
        return;
    const auto color = [&](const char *key, TColor def) {
        return TColor(ini->ReadInteger(section, QLatin1String(key), def));
    };
    // These defaults differ from the member initialisers: a missing key takes the value written
    // here, not the one set at construction.
    BackgroundColor = color("BackgroundColor", TColor(0xFF8000));
    GradientColor = color("GradientColor", clWhite);
    UseGradient = ini->ReadBool(section, QStringLiteral("UseGradient"), true);
    // Kind is taken as read: a value outside 0 to 2 draws no curve and marks no kind in the menu.
    Kind = ini->ReadInteger(section, QStringLiteral("Kind"), 1);
    FillColor = color("FillColor", clWhite);
    // Counts are held to the same limits the menu uses, so an edited file cannot ask for more.
    QHorLines = Clamp(ini->ReadInteger(section, QStringLiteral("QHorLines"), 4), 0, kMaxLines);
    QVerLines = Clamp(ini->ReadInteger(section, QStringLiteral("QVerLines"), 1), 0, kMaxLines);
    QHorTextes = Clamp(ini->ReadInteger(section, QStringLiteral("QHorTextes"), 5), 0, kMaxLabels);
    PenWidth = Clamp(ini->ReadInteger(section, QStringLiteral("PenWidth"), 1), 0, kMaxPenWidth);
    GraphColor = color("GraphColor", clBlack);
    TextBackgroundColor = color("TextBackgroundColor", clYellow);
    TextColor = color("TextColor", clBlack);
    AxiesColor = color("AxiesColor", clBlack);
    TextFrameColor = color("TextFrameColor", clBlack);
    CurLineColor = color("CurLineColor", clLime);
    pmUseGradient->setChecked(UseGradient);
}

void TFrameGraph::SaveSettings(const QString &section) const
{
    TFastIni *ini = ParamsIni();
    if (!ini)
        return;
    // Colours are written as their integer values, the form LoadSettings reads back.
    ini->WriteInteger(section, QStringLiteral("BackgroundColor"), BackgroundColor);
    ini->WriteInteger(section, QStringLiteral("GradientColor"), GradientColor);
    ini->WriteBool(section, QStringLiteral("UseGradient"), UseGradient);
    ini->WriteInteger(section, QStringLiteral("Kind"), Kind);
    ini->WriteInteger(section, QStringLiteral("FillColor"), FillColor);
    ini->WriteInteger(section, QStringLiteral("QHorLines"), QHorLines);
    ini->WriteInteger(section, QStringLiteral("QVerLines"), QVerLines);
    ini->WriteInteger(section, QStringLiteral("QHorTextes"), QHorTextes);
    ini->WriteInteger(section, QStringLiteral("PenWidth"), PenWidth);
    ini->WriteInteger(section, QStringLiteral("GraphColor"), GraphColor);
    ini->WriteInteger(section, QStringLiteral("TextBackgroundColor"), TextBackgroundColor);
    ini->WriteInteger(section, QStringLiteral("TextColor"), TextColor);
    ini->WriteInteger(section, QStringLiteral("AxiesColor"), AxiesColor);
    ini->WriteInteger(section, QStringLiteral("TextFrameColor"), TextFrameColor);
    ini->WriteInteger(section, QStringLiteral("CurLineColor"), CurLineColor);
}

void TFrameGraph::PopupMenu2Popup()
{
    if (Kind == 0)
        pmKind0->setChecked(true);
    else if (Kind == 1)
        pmKind1->setChecked(true);
    else if (Kind == 2)
        pmKind2->setChecked(true);
}

void TFrameGraph::AskNumber(int &setting, const QString &question, int limit)
{
    QString text = QString::number(setting);
    if (!InputText(FindOwnerForm(this), text, question))
        return;
    // Worked: typing 5000 for a line count stores 1000; a text with no number gives 0, which turns
    // that grid direction off.
    setting = Clamp(TextToInt(text), 0, limit);
    Repaint();
}

void TFrameGraph::AskColor(TColor &setting)
{
    TColor color = setting;
    // Custom colours are loaded before and saved after the dialog, also when it is cancelled, so
    // colours added there are kept.
    LoadColorDialogCustomColors();
    const bool ok = ExecColorDialog(this, color);
    SaveColorDialogCustomColors();
    if (!ok)
        return;
    setting = color;
    Repaint();
}

int TFrameGraph::ValueRow(int value, int height) const
{
    const int b = height - 1;
    // Values are scaled from 0, and values above the top are drawn at it. Worked: height 101 and
    // top 100 give b 100; value 30 gives row 70, value 150 row 0, value -50 row 150, which becomes
    // 101.
    const double scaled = double(b) / double(m_maxValue) * double(std::min(value, m_maxValue));
    // Far below the bottom is drawn just below it: the same picture, and no
    // row that does not fit an int.
    const double row = double(b) - std::trunc(scaled);
    return row > double(b) + 1 ? b + 1 : int(row);
}

std::vector<TFrameGraph::TLabelPlace> TFrameGraph::LabelPlaces(int height) const
{
    std::vector<TLabelPlace> places;
    // No more labels than rows: more could not be told apart.
    const int q = std::min(QHorTextes, std::max(height, 2));
    // QHorTextes 0 gives no labels.
    if (q <= 0)
        return places;
    // The minimum comes first, at height-2, then the maximum at row 2; PaintTo puts box 0 above
    // its row and box 1 below it.
    places.push_back({MinValue, height - 2});
    if (q >= 2)
        places.push_back({m_maxValue, 2});
    if (q >= 3) {
        const qint64 span = qint64(m_maxValue) - qint64(MinValue);
        for (int k = 1; k <= q - 2; ++k) {
            // 64-bit arithmetic keeps span times the count from overflowing an int. Worked: q 5,
            // MinValue 0, top 100, height 200 give the inner labels 75, 50, 25 at rows 50, 100,
            // 150.
            const qint64 v = qint64(MinValue) + span * qint64(q - 1 - k) / qint64(q - 1);
            places.push_back({int(v), k * (height / (q - 1))});
        }
    }
    return places;
}

QImage TFrameGraph::Render(int width, int height) const
{
    // At least 1 by 1, so an empty paint box still gets a valid picture to paint into.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    QPainter painter(&image);
    PaintTo(painter, image.width(), image.height());
    return image;
}

void TFrameGraph::PaintTo(QPainter &painter, int W, int H) const
{
    const int b = H - 1;
    const auto solid = [](TColor c, int width = 1) {
        QPen pen(ColorToQColor(c));
        pen.setWidth(width);
        return pen;
    };
    // 1. Background.
    if (UseGradient) {
        // The gradient fills the whole picture, then the border is drawn over it in the axis
        // colour.
        FillVerticalGradient(painter, W, H, BackgroundColor, GradientColor);
        painter.setPen(solid(AxiesColor));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(0, 0, W - 1, H - 1);
    } else {
        painter.setPen(solid(AxiesColor));
        painter.setBrush(ColorToQColor(BackgroundColor));
        // W-1 and H-1, so the one-pixel border ends on the last column and row.
        painter.drawRect(0, 0, W - 1, H - 1);
        painter.setBrush(Qt::NoBrush);
    }
    // 2. The curve.
    const int pen = Clamp(PenWidth, 0, kMaxPenWidth);
    const int capacity = Capacity();
    if (capacity > 0) {
        const auto colorOf = [&](int x) {
            const TColor c = m_colors[size_t(x)];
            return c == kNoColor ? GraphColor : c;
        };
        // The curve starts at slot 0's own point, so its first segment has length zero.
        QPoint last(0, ValueRow(m_values[0], H));
        // Only columns that are both slots and picture columns are drawn; a picture narrower than
        // the slots leaves out the newest ones at the right.
        for (int x = 0; x < capacity && x < W; ++x) {
            const int y = ValueRow(m_values[size_t(x)], H);
            switch (Kind) {
            case 0:
                painter.setPen(solid(colorOf(x), pen));
                painter.drawLine(last, QPoint(x, y));
                last = QPoint(x, y);
                break;
            case 1:
                painter.setPen(solid(FillColor));
                // Kind 1 draws the fill line from the bottom up to the value first, then the curve
                // over it.
                painter.drawLine(x, b, x, y);
                painter.setPen(solid(colorOf(x), pen));
                painter.drawLine(last, QPoint(x, y));
                last = QPoint(x, y);
                break;
            case 2:
                painter.setPen(solid(colorOf(x), pen));
                painter.drawLine(x, b, x, y);
                break;
            default:
                break;
            }
        }
    }
    // 3. The grid.
    painter.setPen(solid(AxiesColor));
    if (QHorLines != 0) {
        // Worked: height 200 and 4 lines give step 50 and n 4, so lines at rows 50, 100 and 150,
        // leaving the edges to the border. A count above the height gives step 0, which becomes
        // 10.
        int step = H / QHorLines;
        if (step == 0)
            step = 10;
        const int n = H / step;
        for (int i = 1; n >= 2 && i <= n - 1; ++i)
            painter.drawLine(1, i * step, W - 1, i * step);
    }
    if (QVerLines != 0) {
        int step = W / QVerLines;
        if (step == 0)
            step = 10;
        const int n = W / step;
        for (int i = 1; n >= 2 && i <= n - 1; ++i)
            painter.drawLine(i * step, 1, i * step, b);
    }
    // 4. The labels.
    const std::vector<TLabelPlace> places = LabelPlaces(H);
    const QFontMetrics metrics(painter.font());
    for (size_t i = 0; i < places.size(); ++i) {
        // A LabelText callback turns the value and LabelUserData into bytes; without one the
        // decimal number is used. Either way the bytes go through AnsiToString.
        const QString text = AnsiToString(LabelText ? LabelText(places[i].Value, LabelUserData)
                                                    : QByteArray::number(places[i].Value));
        const int tw = metrics.horizontalAdvance(text);
        const int th = metrics.height();
        int top = places[i].Row - th / 2;
        // Box 0, the minimum, sits above its row and box 1, the maximum, below it, so both stay
        // inside the picture; the others are centred on their rows.
        if (i == 0)
            top = places[i].Row - th;
        else if (i == 1)
            top = places[i].Row;
        // The box runs from x 2 to the text width plus 5; the text is drawn 1 pixel inside it.
        const QRect box(QPoint(2, top), QPoint(tw + 5, top + th));
        painter.fillRect(box, ColorToQColor(TextBackgroundColor));
        painter.setPen(solid(TextColor));
        painter.drawText(QRect(3, top, tw + 2, th), Qt::AlignLeft | Qt::AlignTop, text);
        painter.setPen(solid(TextFrameColor));
        painter.drawRect(box);
    }
    // 5. The newest sample's line.
    if (capacity > 0) {
        const int p = m_newest;
        painter.setPen(solid(CurLineColor));
        // Runs from the bottom at the column after the newest up to the top at the newest; when
        // the newest is the last slot the line stands straight at that column.
        painter.drawLine(p == capacity - 1 ? p : p + 1, b, p, 0);
    }
}
