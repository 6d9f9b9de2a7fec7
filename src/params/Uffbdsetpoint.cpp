/*
 * Builds a set-point dialog from fixed geometry: an upper panel holds the caption, the limit
 * labels, the edit with its two arrow buttons and a red error line, and a lower panel holds OK and
 * cancel. Every change of Edit1's text, whether typed, set by the constructor or set by an arrow
 * step, runs Edit1Change. Edit1Change checks the text against the dialog's own copy of the set
 * point and caches the validity, the value and the register word. OK's enabled state and both
 * accessors read only that cache.
 */
#include "params/Uffbdsetpoint.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

// Defined here as null; nothing in this file assigns it.
TFormFbdSetPoint *FormFbdSetPoint = nullptr;

namespace {

// The client area; 34 pixels taller than the controls alone need, for the
// line that says why OK is disabled.
constexpr int kClientWidth = 346;
constexpr int kClientHeight = 215;
// Panel2 gets the client height minus this value, and Panel1 gets this value, starting at y = 215
// - 55 = 160.
constexpr int kButtonPanelHeight = 55;

// Plain-text format makes a caption or limit text show exactly as given, never as markup.
QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int width, int height)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(x, y, width, height);
    return label;
}

QToolButton *MakeArrow(QWidget *parent, const QString &name, Qt::ArrowType arrow, int y, int height)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);  // held down, the arrow keeps stepping
    button->setFocusPolicy(Qt::NoFocus);
    // Spans the parent's full width, so the parent must already be sized; UpDown1 is 41 wide
    // before both calls, and the two buttons (0..16 and 16..33) fill its 33 pixels of height.
    button->setGeometry(0, y, parent->width(), height);
    return button;
}

} // namespace

// m_setPoint is copied in the initializer list, before any code below formats its limits or value.
TFormFbdSetPoint::TFormFbdSetPoint(QWidget *owner, const TSetPoint &setPoint, bool valueKnown)
    : TDialogForm(owner, QStringLiteral("FormFbdSetPoint"), false), m_setPoint(setPoint)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Точка регулирования"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setFixedSize(kClientWidth, kClientHeight);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 0, kClientWidth, kClientHeight - kButtonPanelHeight);

    Label1 = MakeLabel(Panel2, QStringLiteral("Label1"), QStringLiteral("Название"), 20, 16, 306, 22);
    LabelMax = MakeLabel(Panel2, QStringLiteral("LabelMax"), QString(), 111, 42, 215, 20);

    Edit1 = new QLineEdit(Panel2);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(PixelFont(QStringLiteral("Tahoma"), 21));
    Edit1->setGeometry(111, 64, 106, 33);

    UpDown1 = new QWidget(Panel2);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(219, 64, 41, 33);
    UpDown1Up = MakeArrow(UpDown1, QStringLiteral("UpDown1Up"), Qt::UpArrow, 0, 16);
    UpDown1Down = MakeArrow(UpDown1, QStringLiteral("UpDown1Down"), Qt::DownArrow, 16, 17);

    LabelMin = MakeLabel(Panel2, QStringLiteral("LabelMin"), QString(), 111, 103, 215, 20);

    LabelError = MakeLabel(Panel2, QStringLiteral("LabelError"), QString(), 20, 124, 306, 34);
    LabelError->setWordWrap(true);
    LabelError->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette errorPalette = LabelError->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    LabelError->setPalette(errorPalette);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, kClientHeight - kButtonPanelHeight, kClientWidth, kButtonPanelHeight);
    Button1 = MakeButton(Panel1, QStringLiteral("Button1"), QStringLiteral("OK"));
    Button1->setGeometry(75, 14, 100, 28);
    Button1->setDefault(true);
    Button2 = MakeButton(Panel1, QStringLiteral("Button2"), QStringLiteral("Отмена"));
    Button2->setGeometry(191, 14, 100, 28);

    connect(Button1, &QPushButton::clicked, this, [this] {
        // A disabled button sends no click; the check still keeps any other
        // way of clicking it from handing back text that is not valid.
        if (m_valid)
            done(mrOk);
    });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(UpDown1Up, &QToolButton::clicked, this, [this] { UpDown1Click(true); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { UpDown1Click(false); });
    connect(Edit1, &QLineEdit::textChanged, this, &TFormFbdSetPoint::Edit1Change);

    // The texts are filled only after the connections are made, so setting Edit1's text already
    // reaches Edit1Change.
    PrepareForm(this);

    LabelMax->setText(QStringLiteral("MAX: ") + m_setPoint.FormatUpperLimit());
    LabelMin->setText(QStringLiteral("MIN: ") + m_setPoint.FormatLowLimit());
    Label1->setText(m_setPoint.Caption);
    Edit1->setText(valueKnown ? m_setPoint.FormatValue() : QString());
    Edit1Change();  // also when the text did not change from empty
    Edit1->setFocus();
    // With everything selected, the first keystroke replaces the shown value instead of appending
    // to it.
    Edit1->selectAll();
}

double TFormFbdSetPoint::EnteredValue() const
{
    // Reads the cache from the last Edit1Change; it never parses the text itself.
    return m_valid ? m_value : 0.0;
}

quint32 TFormFbdSetPoint::EnteredRegisterValue() const
{
    return m_valid ? m_register : 0u;
}

void TFormFbdSetPoint::UpDown1Click(bool up)
{
    // Stepping starts from whatever is typed, as the user reads it; text that
    // is no number counts as 0 so the arrows always lead back into range.
    const double typed = TextToFloat(Edit1->text().trimmed());
    // Setting the text fires textChanged, so Edit1Change re-checks the stepped value and OK
    // follows it.
    Edit1->setText(m_setPoint.FormatRaw(StepSetPointRaw(m_setPoint, typed, up ? 1 : -1)));
}

void TFormFbdSetPoint::Edit1Change()
{
    QString why;
    quint32 raw = 0;
    double value = 0;
    // why starts empty on each check, so LabelError shows only the reason from this parse. On
    // failure, the value and register are reset to 0 so that no stale number from an earlier valid
    // text is handed back.
    m_valid = ParseSetPointInput(m_setPoint, Edit1->text(), raw, why, &value);
    m_value = m_valid ? value : 0.0;
    m_register = m_valid ? raw : 0u;
    Button1->setEnabled(m_valid);
    LabelError->setText(why);
}
