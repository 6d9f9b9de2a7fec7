/*
 * Builds and updates the input/output page. CreateIoPage lays out labels in group boxes, tags
 * every channel control with its number, and collects the lamp labels into LampImages, DI first
 * and DO after. Later calls only change what the labels show. ShowIoReading turns each reading
 * into lamp pictures and formatted values, while ShowIoUnknown and ResetIoPage set the lamps
 * unknown and the values to "?" or "-". ShowIoChannelNames stores the user names that both the
 * titles and ChannelDisplayName draw on. LampStates remembers the picture each lamp holds, so
 * SetLamp replaces it only on a change and counts each replacement in LampPictureChanges.
 */
#include "plcwin/Uffbdiopage.h"

#include "shell/Formatmask.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <span>

namespace {

// "-" marks a value not read yet (ResetIoPage); "?" marks one whose reading failed
// (ShowIoUnknown).
const QString kNoData = QStringLiteral("-");
const QString kUnknown = QStringLiteral("?");

// The same numbers size the lamp labels, so each picture fills its label exactly.
constexpr int kLampWidth = 33;
constexpr int kLampHeight = 17;

// The three lamp pictures are drawn here.
QPixmap Lamp(const QColor &fill, const QColor &rim, bool mark)
{
    QPixmap pixmap(kLampWidth, kLampHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(rim, 1.5));
    painter.setBrush(fill);
    // The rectangle is inset by 1.5 pixels on each side, giving 30 by 14. The rim, drawn centred
    // on the rectangle's edge, is then not cut off at the pixmap's border.
    painter.drawRoundedRect(QRectF(1.5, 1.5, kLampWidth - 3, kLampHeight - 3), 6, 6);
    // Only the unknown picture carries the mark: a bold "?" in the rim's colour, centred on the
    // whole pixmap.
    if (mark) {
        painter.setPen(rim);
        QFont font = painter.font();
        font.setPixelSize(11);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(0, 0, kLampWidth, kLampHeight), Qt::AlignCenter, QStringLiteral("?"));
    }
    return pixmap;
}

QLabel *NewLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int width, int height = 17)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text, so a channel name read from the controller is shown literally and never taken as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, width, height);
    return label;
}

// A channel's title with its user name, cut with "…" where the label ends;
// a cut text is shown whole as the label's hint.
void SetTitleText(QLabel *label, const QString &text)
{
    // The text is elided to the label's current width, so the label must already have its
    // geometry. A title wider than 181 pixels in a DI row ends in "…" and the hint holds the whole
    // text. A title that fits clears any earlier hint.
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->width());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

QGroupBox *NewGroup(QWidget *parent, const QString &name, const QString &caption, const QRect &bounds)
{
    auto *group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    group->setGeometry(bounds);
    return group;
}

} // namespace

void TFbdIoPage::CreateIoPage(QWidget *page, QObject *channelFilter)
{
    // The three pictures are made once here and shared by every lamp label through SetLamp.
    ImageOn = Lamp(QColor(60, 210, 70), QColor(20, 110, 30), false);
    ImageOff = Lamp(QColor(200, 205, 200), QColor(110, 115, 110), false);
    ImageUnkn = Lamp(QColor(235, 235, 235), QColor(160, 160, 160), true);

    QFont headerFont(QStringLiteral("Tahoma"));
    headerFont.setPixelSize(12);
    // Each tagged control stores its channel in the property kChannelTag and sends its events to
    // channelFilter; channel 0 stands for the page itself.
    const auto tag = [channelFilter](QWidget *control, int value) {
        control->setProperty(kChannelTag, value);
        control->installEventFilter(channelFilter);
    };

    // One row per channel: its lamp, then its title ("DI 1", "DO 1", ...).
    const auto lampRows = [&](QGroupBox *group, const QString &kind, int firstChannel, std::span<QLabel *> lamps,
                              std::span<QLabel *> titles) {
        // lamps and titles must be the same length, since both are indexed up to lamps.size().
        // Rows are 24 pixels apart from y 22, so DI10 (i 9) sits at y 238 and DO11 (i 10) at y
        // 262, inside the group heights of 272 and 296.
        for (size_t i = 0; i < lamps.size(); ++i) {
            const int y = 22 + 24 * int(i);
            lamps[i] = NewLabel(group, QStringLiteral("Image%1%2").arg(kind).arg(i), QString(), 10, y, kLampWidth,
                                kLampHeight);
            // This first title ("DI 1", "DO 1", ...) stays until ShowIoChannelNames replaces it
            // with "DI1: " and the user name.
            titles[i] = NewLabel(group, QStringLiteral("LabelHdr%1%2").arg(kind).arg(i),
                                 QStringLiteral("%1 %2").arg(kind).arg(i + 1), 49, y, 181);
            titles[i]->setFont(headerFont);
            tag(lamps[i], firstChannel + int(i));
            tag(titles[i], firstChannel + int(i));
        }
    };
    QGroupBox *inputs = NewGroup(page, QStringLiteral("GroupBox1"), QStringLiteral("Входы"),
                                 QRect(8, 6, 236, 272));
    lampRows(inputs, QStringLiteral("DI"), kIoChannelDi1, ImageDI, LabelHdrDI);
    QGroupBox *outputs = NewGroup(page, QStringLiteral("GroupBox2"), QStringLiteral("Выходы"),
                                  QRect(252, 6, 236, 296));
    lampRows(outputs, QStringLiteral("DO"), kIoChannelDo1, ImageDO, LabelHdrDO);

    // Value left of its title in the temperature and analog groups.
    const auto valueRow = [&](QGroupBox *group, const QString &valueName, const QString &titleName,
                              const QString &title, int y, int titleX, int channel, QLabel *&value, QLabel *&header) {
        // The value spans from x 10 to 4 pixels before the title, so with titleX 80 it is 66 wide.
        // The title runs to 6 pixels short of the group's right edge: 222 − 80 − 6 = 136.
        value = NewLabel(group, valueName, QStringLiteral("-----"), 10, y, titleX - 14);
        header = NewLabel(group, titleName, title, titleX, y, group->width() - titleX - 6);
        tag(value, channel);
        tag(header, channel);
    };
    QGroupBox *temps = NewGroup(page, QStringLiteral("GroupBox3"), QStringLiteral("Температура"),
                                QRect(496, 6, 222, 144));
    for (int i = 0; i < 5; ++i)
        valueRow(temps, QStringLiteral("LabelT%1").arg(i + 1), QStringLiteral("LabelHdrT%1").arg(i + 1),
                 QStringLiteral("T%1: ").arg(i + 1), 22 + 24 * i, 80, kIoChannelT1 + i, LabelT[size_t(i)],
                 LabelHdrT[size_t(i)]);
    QGroupBox *analogIn = NewGroup(page, QStringLiteral("GroupBox4"), QStringLiteral("Аналоговые входы"),
                                   QRect(496, 156, 222, 70));
    for (int i = 0; i < 2; ++i)
        valueRow(analogIn, QStringLiteral("LabelAI%1").arg(i), QStringLiteral("LabelHdrAI%1").arg(i),
                 QStringLiteral("AI%1: ").arg(i + 1), 22 + 24 * i, 64, kIoChannelAi1 + i, LabelAI[size_t(i)],
                 LabelHdrAI[size_t(i)]);
    QGroupBox *analogOut = NewGroup(page, QStringLiteral("GroupBox5"), QStringLiteral("Аналоговые выходы"),
                                    QRect(496, 232, 222, 70));
    for (int i = 0; i < 2; ++i)
        valueRow(analogOut, QStringLiteral("LabelAO%1").arg(i), QStringLiteral("LabelHdrAO%1").arg(i),
                 QStringLiteral("AO%1: ").arg(i + 1), 22 + 24 * i, 64, kIoChannelAo1 + i, LabelAO[size_t(i)],
                 LabelHdrAO[size_t(i)]);

    QGroupBox *clock = NewGroup(page, QStringLiteral("GroupBox7"), QStringLiteral("Дата/Время"),
                                QRect(726, 6, 150, 70));
    LabelDate = NewLabel(clock, QStringLiteral("LabelDate"), QStringLiteral("-----"), 14, 22, 126);
    LabelTime = NewLabel(clock, QStringLiteral("LabelTime"), QStringLiteral("-----"), 14, 46, 126);
    QGroupBox *battery = NewGroup(page, QStringLiteral("GroupBox6"), QStringLiteral("Батарея"),
                                  QRect(726, 82, 150, 48));
    Label30 = NewLabel(battery, QStringLiteral("Label30"), QStringLiteral("U:"), 10, 22, 24);
    Label30->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelUBat = NewLabel(battery, QStringLiteral("LabelUBat"), QStringLiteral("-----"), 40, 22, 100);
    tag(Label30, kIoChannelUbat);
    tag(LabelUBat, kIoChannelUbat);

    // The page itself opens the channel menu too, with no channel.
    tag(page, 0);
    // Events on these group boxes outside their labels also go to the filter, tagged 0 like the
    // page.
    for (QGroupBox *group : {inputs, outputs, temps, analogIn, analogOut, battery})
        tag(group, 0);

    // This order fixes the lamp indices that SetLamp and ShowIoReading use: 0..9 are DI1..DI10 and
    // 10..20 are DO1..DO11, reached as kDiCount + i.
    LampImages = {ImageDI[0], ImageDI[1], ImageDI[2], ImageDI[3], ImageDI[4], ImageDI[5], ImageDI[6],
                  ImageDI[7], ImageDI[8], ImageDI[9], ImageDO[0], ImageDO[1], ImageDO[2], ImageDO[3],
                  ImageDO[4], ImageDO[5], ImageDO[6], ImageDO[7], ImageDO[8], ImageDO[9], ImageDO[10]};
    // kLampNotDrawn matches no state, so the first SetLamp call on each lamp always sets a
    // picture, even for kLampOff.
    LampStates.fill(kLampNotDrawn);
}

// index must lie in 0..kLampCount − 1, since std::array's operator[] does not check it. Any state
// other than kLampOn and kLampOff, such as kLampUnknown, gets the picture with "?".
void TFbdIoPage::SetLamp(int index, int state)
{
    // An unchanged state leaves the label and the counter alone, so a steady reading causes no
    // repaint.
    if (LampStates[size_t(index)] == state)
        return;
    LampStates[size_t(index)] = state;
    const QPixmap &picture = state == kLampOn ? ImageOn : state == kLampOff ? ImageOff : ImageUnkn;
    LampImages[size_t(index)]->setPixmap(picture);
    ++LampPictureChanges;
}

void TFbdIoPage::ResetIoPage()
{
    // Unlike ShowIoUnknown, this sets "-" on every label without comparing first.
    for (int i = 0; i < kLampCount; ++i)
        SetLamp(i, kLampUnknown);
    for (QLabel *label : {LabelT[0], LabelT[1], LabelT[2], LabelT[3], LabelT[4], LabelAI[0], LabelAI[1], LabelAO[0],
                          LabelAO[1], LabelUBat, LabelDate, LabelTime})
        label->setText(kNoData);
}

void TFbdIoPage::ShowIoUnknown()
{
    for (int i = 0; i < kLampCount; ++i)
        SetLamp(i, kLampUnknown);
    // The comparison skips labels already showing "?", so repeated failed readings repaint
    // nothing.
    for (QLabel *label : {LabelT[0], LabelT[1], LabelT[2], LabelT[3], LabelT[4], LabelAI[0], LabelAI[1], LabelAO[0],
                          LabelAO[1], LabelUBat, LabelDate, LabelTime})
        if (label->text() != kUnknown)
            label->setText(kUnknown);
}

void TFbdIoPage::ShowIoReading(bool ok, const TPlcIoState &state)
{
    // A failed reading shows "?" everywhere rather than leaving the last values, which would look
    // current.
    if (!ok) {
        ShowIoUnknown();
        return;
    }
    // Bit i of DiBits drives DI(i+1), and bit i of DoBits drives DO(i+1) at lamp index 10 + i. For
    // example, DiBits 5 (binary 101) lights DI1 and DI3 and turns the other eight off.
    for (int i = 0; i < kDiCount; ++i)
        SetLamp(i, (state.DiBits >> i) & 1 ? kLampOn : kLampOff);
    for (int i = 0; i < kDoCount; ++i)
        SetLamp(kDiCount + i, (state.DoBits >> i) & 1 ? kLampOn : kLampOff);

    const QString kNumber = QStringLiteral("0.00");
    const auto show = [](QLabel *label, const QString &text) {
        if (label->text() != text)
            label->setText(text);
    };
    // FaultBits bits 0..4 flag T1..T5, bit 5 flags AI1 and bit 6 flags AI2; a flagged channel
    // shows "ERR" instead of its number. The analog outputs and the battery voltage have no fault
    // bit and always show their value.
    for (int i = 0; i < 5; ++i)
        show(LabelT[size_t(i)], (state.FaultBits >> i) & 1 ? QStringLiteral("ERR")
                                                          : FormatFloatMask(QStringLiteral("0.00 °С"), state.T[size_t(i)]));
    show(LabelAI[0], (state.FaultBits >> 5) & 1 ? QStringLiteral("ERR") : FormatFloatMask(kNumber, state.Ai1));
    show(LabelAI[1], (state.FaultBits >> 6) & 1 ? QStringLiteral("ERR") : FormatFloatMask(kNumber, state.Ai2));
    show(LabelAO[0], FormatFloatMask(kNumber, state.Ao1));
    show(LabelAO[1], FormatFloatMask(kNumber, state.Ao2));
    show(LabelUBat, FormatFloatMask(QStringLiteral("0.00 В"), state.Ubat));
    // Day, month and year are zero-padded, and so are hours, minutes and seconds below. For
    // example, Hour 9, Minute 5, Second 0 give "09:05:00".
    show(LabelDate, QString::asprintf("%02u/%02u/%04u", unsigned(state.Day), unsigned(state.Month),
                                      unsigned(state.Year)));
    show(LabelTime, QString::asprintf("%02u:%02u:%02u", unsigned(state.Hour), unsigned(state.Minute),
                                      unsigned(state.Second)));
}

void TFbdIoPage::ShowIoChannelNames(const QStringList &texts)
{
    // Taken as they come: a name that could not be read arrives empty.
    for (int i = 0; i < kDiCount; ++i) {
        // The list is read by position: 0..9 are DI1..DI10, 10..20 are DO1..DO11, and 21..29 are
        // T1..T5, AI1, AI2, AO1, AO2. texts.value returns an empty string past the end, so a short
        // list leaves the remaining names empty rather than failing.
        DiNames[size_t(i)] = texts.value(i);
        // An empty name clears the lamp's hint.
        ImageDI[size_t(i)]->setToolTip(DiNames[size_t(i)]);
        SetTitleText(LabelHdrDI[size_t(i)], QStringLiteral("DI%1: ").arg(i + 1) + DiNames[size_t(i)]);
    }
    for (int i = 0; i < kDoCount; ++i) {
        DoNames[size_t(i)] = texts.value(kDiCount + i);
        ImageDO[size_t(i)]->setToolTip(DoNames[size_t(i)]);
        SetTitleText(LabelHdrDO[size_t(i)], QStringLiteral("DO%1: ").arg(i + 1) + DoNames[size_t(i)]);
    }
    for (int i = 0; i < kAnalogCount; ++i)
        AnalogNames[size_t(i)] = texts.value(kDiCount + kDoCount + i);
    // values, titles and prefixes follow the same order as AnalogNames, so index i matches across
    // all four.
    const std::array<QLabel *, kAnalogCount> values = {LabelT[0], LabelT[1], LabelT[2],  LabelT[3], LabelT[4],
                                                       LabelAI[0], LabelAI[1], LabelAO[0], LabelAO[1]};
    const std::array<QLabel *, kAnalogCount> titles = {LabelHdrT[0],  LabelHdrT[1],  LabelHdrT[2],
                                                       LabelHdrT[3],  LabelHdrT[4],  LabelHdrAI[0],
                                                       LabelHdrAI[1], LabelHdrAO[0], LabelHdrAO[1]};
    const QStringList prefixes = {QStringLiteral("T1: "),  QStringLiteral("T2: "),  QStringLiteral("T3: "),
                                  QStringLiteral("T4: "),  QStringLiteral("T5: "),  QStringLiteral("AI1: "),
                                  QStringLiteral("AI2: "), QStringLiteral("AO1: "), QStringLiteral("AO2: ")};
    for (int i = 0; i < kAnalogCount; ++i) {
        // The analog name's hint goes on the value label, while the title carries the name in its
        // text.
        values[size_t(i)]->setToolTip(AnalogNames[size_t(i)]);
        SetTitleText(titles[size_t(i)], prefixes[i] + AnalogNames[size_t(i)]);
    }
}

QString TFbdIoPage::ChannelDisplayName(TIoChannel channel) const
{
    // An empty title from GetIoChannelTitle ends the lookup with an empty result.
    const QString title = GetIoChannelTitle(channel);
    if (title.isEmpty())
        return QString();
    QString user;
    // DI and DO index their names by offset from their first channel. T1..T5 map to AnalogNames
    // 0..4, AI1 to 5 and AO1 to 7, matching the order ShowIoChannelNames stores them in. UBAT has
    // a fixed name, and any other titled channel gets none.
    if (channel >= kIoChannelDi1 && channel < kIoChannelDi1 + kDiCount)
        user = DiNames[size_t(channel - kIoChannelDi1)];
    else if (channel >= kIoChannelDo1 && channel < kIoChannelDo1 + kDoCount)
        user = DoNames[size_t(channel - kIoChannelDo1)];
    else if (channel >= kIoChannelT1 && channel < kIoChannelT1 + 5)
        user = AnalogNames[size_t(channel - kIoChannelT1)];
    else if (channel == kIoChannelAi1 || channel == kIoChannelAi2)
        user = AnalogNames[size_t(5 + channel - kIoChannelAi1)];
    else if (channel == kIoChannelAo1 || channel == kIoChannelAo2)
        user = AnalogNames[size_t(7 + channel - kIoChannelAo1)];
    else if (channel == kIoChannelUbat)
        user = QStringLiteral("Напряжение батареи UBAT");
    // Without a user name the title stands alone. For example, DI3 named "Pump" gives its title,
    // ": " and "Pump".
    return user.isEmpty() ? title : title + QStringLiteral(": ") + user;
}

