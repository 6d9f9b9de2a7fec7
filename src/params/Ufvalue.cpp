/*
 * Implements the value dialog. Each Set call picks one of three modes (switch, integer within
 * limits, or float), shows the matching control and runs one validity check. After that, every
 * edit of EditVal runs the same check through EditValChange, so LabelError and ButtonOk always
 * follow IsTextValid. The integer check compares exact 64-bit values with Minimum and Maximum.
 * GetInt reads the text with ValueTextToInt32, which wraps modulo 2^32, so a valid text beyond 32
 * bits comes back wrapped.
 */
#include "params/Ufvalue.h"

#include "params/Decimaltext.h"
#include "shell/Dialogs.h"
#include "shell/Formatmask.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <optional>

TFormValue *FormValue = nullptr;

namespace {

// The starting client size only; after that the layouts place the controls. PanelBot keeps its
// fixed height, and its resizes re-centre the two buttons.
constexpr int kClientWidth = 371;
constexpr int kClientHeight = 237;
constexpr int kPanelBotHeight = 61;

// A sign and decimal digits, blanks around allowed; the value exactly, or
// none for any other text and for a number beyond the 64-bit range (which
// lies outside every limit the dialog can be given).
std::optional<qint64> StrictInteger(const QString &text)
{
    // Magnitudes up to 2^63 fit; -2^63 is the one value that needs the last.
    constexpr quint64 kLimit = quint64(1) << 63;
    // Any magnitude the parser returns above kLimit is refused on the next line, so only
    // magnitudes up to exactly 2^63 go on to the sign check.
    const std::optional<TDecimalText> parsed = ParseDecimalText(text, kLimit + 1);
    if (!parsed || parsed->Magnitude > kLimit)
        return std::nullopt;
    const quint64 magnitude = parsed->Magnitude;
    // "-9223372036854775808" has magnitude 2^63 and gives the minimum; the same digits without a
    // sign fall through to the check below and are refused.
    if (parsed->Negative)
        return magnitude == kLimit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    if (magnitude == kLimit)
        return std::nullopt;
    return qint64(magnitude);
}

// A finite number with a decimal comma or point (blanks around allowed).
bool IsFiniteNumber(const QString &text)
{
    const QString t = text.trimmed();
    // std::isfinite refuses any infinite or NaN reading that TextToFloat gives for a text that
    // passed IsNumberText.
    return IsNumberText(t) && std::isfinite(TextToFloat(t));
}

} // namespace

// Empty text, or text with no leading digits, gives 0. No range is checked here, so callers that
// need limits check IsTextValid first.
qint64 ValueTextToInt32(const QString &text)
{
    // The 8-bit text read the way the controller's 32-bit reading does:
    // leading white space, an optional sign, digits modulo 2^32 up to the
    // first other character.
    const QByteArray bytes = text.toLatin1();
    qsizetype i = 0;
    // Skips the space and the control characters tab through carriage return. toLatin1 turns a
    // character outside Latin-1 into '?', which ends the digits.
    while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    quint32 value = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = value * 10u + quint32(bytes[i] - '0');
    if (negative)
        value = 0u - value;
    // Values of 2^31 and above come back negative, so 0xFFFFFFFF gives -1.
    return qint64(qint32(value));
}

// Both the text field and the radio group start hidden; the Set call made before exec() decides
// which one shows.
TFormValue::TFormValue(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormValue"), false)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Изменение значения"));
    resize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 16, 24, 8);

    Label1 = new QLabel(QStringLiteral("Задайте записываемое значение"), body);
    Label1->setObjectName(QStringLiteral("Label1"));
    bodyLayout->addWidget(Label1);

    EditVal = new QLineEdit(body);
    EditVal->setObjectName(QStringLiteral("EditVal"));
    EditVal->setFont(PixelFont(QString(), 21));
    EditVal->hide();
    bodyLayout->addWidget(EditVal);

    RadioGroupVal = new QGroupBox(body);
    RadioGroupVal->setObjectName(QStringLiteral("RadioGroupVal"));
    auto *radioLayout = new QVBoxLayout(RadioGroupVal);
    RadioGroupItems = new QButtonGroup(this);
    const QString items[] = {QStringLiteral("Выключено (0)"), QStringLiteral("Включено (1)")};
    for (int i = 0; i < 2; ++i) {
        auto *item = new QRadioButton(items[i], RadioGroupVal);
        // The loop index is the button id, so GetBool's checkedId() > 0 means "Включено (1)". With
        // no button checked, checkedId() is -1 and GetBool gives false.
        RadioGroupItems->addButton(item, i);
        radioLayout->addWidget(item);
    }
    RadioGroupVal->hide();
    bodyLayout->addWidget(RadioGroupVal);

    LabelError = new QLabel(QStringLiteral("Недопустимое значение ..."), body);
    LabelError->setObjectName(QStringLiteral("LabelError"));
    QPalette errorPalette = LabelError->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    LabelError->setPalette(errorPalette);
    LabelError->hide();
    bodyLayout->addWidget(LabelError);
    bodyLayout->addStretch(1);
    layout->addWidget(body, 1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(kPanelBotHeight);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setGeometry(0, 14, 113, 33);
    ButtonOk->setDefault(true);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setGeometry(0, 14, 113, 33);
    ButtonCancel->setAutoDefault(false);
    layout->addWidget(PanelBot);
    // The filter re-centres the buttons whenever the panel changes width.
    PanelBot->installEventFilter(this);

    connect(EditVal, &QLineEdit::textChanged, this, &TFormValue::EditValChange);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // Enter reaches the default button even while it is disabled.
        if (ButtonOk->isEnabled())
            done(mrOk);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    PrepareForm(this);
    // Places the buttons once for the starting size; later resizes reach FormResize through
    // eventFilter.
    FormResize();
}

void TFormValue::SetBool(int value)
{
    // Bool mode comes first in IsTextValid, so the text field and any FloatMode left set play no
    // part while the switch shows.
    m_boolMode = true;
    RadioGroupVal->show();
    EditVal->hide();
    if (QAbstractButton *item = RadioGroupItems->button(value != 0 ? 1 : 0))
        item->setChecked(true);
    ShowValidity();
}

void TFormValue::SetInt(qint64 value, qint64 minimum, qint64 maximum)
{
    m_boolMode = false;
    RadioGroupVal->hide();
    EditVal->show();
    // The limits are stored before the text is written, so the check at the end of this call
    // already uses them.
    Minimum = minimum;
    Maximum = maximum;
    // Filling makes EditValChange return at once for the textChanged that setText emits.
    // ShowValidity then runs once, after the mode and limits are complete.
    Filling = true;
    EditVal->setText(QString::number(value));
    Filling = false;
    ShowValidity();
}

void TFormValue::SetFloat(double value)
{
    m_boolMode = false;
    RadioGroupVal->hide();
    EditVal->show();
    Filling = true;
    // Once set, every later check of this dialog takes the float branch of IsTextValid.
    FloatMode = true;
    EditVal->setText(FormatFloatMask(QStringLiteral("0.###"), value));
    Filling = false;
    ShowValidity();
}

bool TFormValue::GetBool() const
{
    return RadioGroupItems->checkedId() > 0;
}

qint64 TFormValue::GetInt() const
{
    // "4294967295" passes a check with limits up to 4294967295 and comes back as -1.
    return ValueTextToInt32(EditVal->text());
}

double TFormValue::GetFloat() const
{
    return TextToFloat(EditVal->text());
}

bool TFormValue::IsTextValid() const
{
    if (m_boolMode)
        return true;
    const QString text = EditVal->text();
    // Float mode is checked before the integer limits, so Minimum and Maximum are not read in
    // float mode.
    if (FloatMode)
        return IsFiniteNumber(text);
    const std::optional<qint64> value = StrictInteger(text);
    // With Minimum 0 and Maximum 255, "256" gives a value but fails here, while "1.5" gives no
    // value at all.
    return value && *value >= Minimum && *value <= Maximum;
}

void TFormValue::EditValChange()
{
    if (Filling)
        return;
    ShowValidity();
}

void TFormValue::ShowValidity()
{
    const bool error = !IsTextValid();
    LabelError->setVisible(error);
    ButtonOk->setEnabled(!error);
}

void TFormValue::FormResize()
{
    // Each button sits 8 px from the panel's centre. With a width of 371, half is 185, so OK moves
    // to 185 - 113 - 8 = 64 and Cancel to 193.
    const int half = PanelBot->width() / 2;
    ButtonOk->move(half - ButtonOk->width() - 8, ButtonOk->y());
    ButtonCancel->move(half + 8, ButtonCancel->y());
}

bool TFormValue::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    // Every event goes on to the base filter, including the handled resize.
    return TDialogForm::eventFilter(watched, event);
}
