/*
 * Builds and runs the time-setting dialog: six line edits placed at fixed positions, an error
 * line, a button that reloads the clock, and OK/Cancel in a bottom panel. Each edit change runs
 * ShowValidity, which parses all six texts with ParseSetTime. Its result shows the reason in
 * LabelError and turns OK on or off. m_filling holds this check back while
 * SpeedButtonDateTimeClick writes all six fields, and one check runs after them. An event filter
 * on PanelBot re-centres the two buttons whenever the panel is resized.
 */
#include "plcwin/Ufsettime.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

// Stays null unless a caller sets it while the dialog is open.
TFormSetTime *FormSetTime = nullptr;

namespace {

constexpr int kClientWidth = 464;
constexpr int kClientHeight = 295;
constexpr int kPanelBotHeight = 61;
constexpr int kEditWidth = 41;
constexpr int kEditYearWidth = 57;
constexpr int kEditHeight = 25;

TSetTimeClock &Clock()
{
    // A function-local static exists from the first call on, so SetSetTimeClock can be used before
    // or after any dialog is made.
    static TSetTimeClock clock;
    return clock;
}

QDateTime Now()
{
    // An empty std::function tests false, so with no clock installed the local time of the
    // computer is used.
    return Clock() ? Clock()() : QDateTime::currentDateTime();
}

QLineEdit *NewEdit(QWidget *parent, const QString &name, int x, int y, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(x, y, width, kEditHeight);
    edit->setAlignment(Qt::AlignCenter);
    // No field takes more than six characters; whether the digits make sense is judged only by
    // ParseSetTime.
    edit->setMaxLength(6);
    return edit;
}

QLabel *NewLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int width)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, y, width, 19);
    return label;
}

} // namespace

void SetSetTimeClock(TSetTimeClock clock)
{
    // Moving in an empty function puts the computer's clock back in use.
    Clock() = std::move(clock);
}

TFormSetTime::TFormSetTime(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormSetTime"), false)
{
    // These flags give a title bar with a close button and system menu, but no minimize or
    // maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Установка времени"));
    setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    resize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    layout->addWidget(Panel1, 1);

    Label2 = NewLabel(Panel1, QStringLiteral("Label2"), QStringLiteral("Время:"), 104, 48, 52);
    EditHour = NewEdit(Panel1, QStringLiteral("EditHour"), 160, 45, kEditWidth);
    EditMin = NewEdit(Panel1, QStringLiteral("EditMin"), 207, 45, kEditWidth);
    EditSec = NewEdit(Panel1, QStringLiteral("EditSec"), 255, 45, kEditWidth);
    Label1 = NewLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Дата:"), 104, 88, 52);
    EditDay = NewEdit(Panel1, QStringLiteral("EditDay"), 160, 85, kEditWidth);
    EditMonth = NewEdit(Panel1, QStringLiteral("EditMonth"), 207, 85, kEditWidth);
    EditYear = NewEdit(Panel1, QStringLiteral("EditYear"), 255, 85, kEditYearWidth);

    // The error line starts empty and hidden; only ShowValidity fills it and shows it.
    LabelError = NewLabel(Panel1, QStringLiteral("LabelError"), QString(), 104, 128, 340);
    QPalette errorPalette = LabelError->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    LabelError->setPalette(errorPalette);
    // Plain text keeps the parser's reason from being read as markup.
    LabelError->setTextFormat(Qt::PlainText);
    LabelError->hide();

    SpeedButtonDateTime = MakeButton(Panel1, QStringLiteral("SpeedButtonDateTime"),
                                     QStringLiteral("Текущие дата/время"));
    SpeedButtonDateTime->setFlat(true);
    // With autoDefault off, Enter in a field goes to OK and does not press this button.
    SpeedButtonDateTime->setAutoDefault(false);
    SpeedButtonDateTime->setGeometry(16, 184, 161, 30);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(kPanelBotHeight);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    // Both buttons start at x 0; FormResize sets their real x positions.
    ButtonOk->setGeometry(0, 14, 105, 33);
    ButtonOk->setDefault(true);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setGeometry(0, 14, 105, 33);
    ButtonCancel->setAutoDefault(false);
    layout->addWidget(PanelBot);
    // The filter catches PanelBot's resize events, which drive FormResize.
    PanelBot->installEventFilter(this);

    for (QLineEdit *edit : {EditHour, EditMin, EditSec, EditDay, EditMonth, EditYear})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            // While the fields are being filled, each setText would check a mix of old and new
            // values, so the check waits until the fill is done.
            if (!m_filling)
                ShowValidity();
        });
    connect(SpeedButtonDateTime, &QPushButton::clicked, this, &TFormSetTime::SpeedButtonDateTimeClick);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // Enter reaches the default button even while it is disabled.
        if (ButtonOk->isEnabled())
            done(mrOk);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    PrepareForm(this);
    // The fields start from the clock and are validated, so OK is already enabled or disabled
    // before the first showing.
    SpeedButtonDateTimeClick();
    // The layout may not have sized PanelBot yet; the resize filter places the buttons again once
    // it does.
    FormResize();
}

void TFormSetTime::SpeedButtonDateTimeClick()
{
    const TSetTimeTexts t = SetTimeTextsOf(Now());
    m_filling = true;
    EditHour->setText(t.Hour);
    EditMin->setText(t.Minute);
    EditSec->setText(t.Second);
    EditDay->setText(t.Day);
    EditMonth->setText(t.Month);
    EditYear->setText(t.Year);
    m_filling = false;
    ShowValidity();
}

TSetTimeTexts TFormSetTime::Texts() const
{
    // The fields are listed in the order TSetTimeTexts takes them: date first, then time.
    return {EditDay->text(), EditMonth->text(), EditYear->text(), EditHour->text(), EditMin->text(), EditSec->text()};
}

bool TFormSetTime::GetEnteredDateTime(TSetTimeRecord &record) const
{
    QString why;
    // Only the success flag matters here; the reason goes to ErrorText.
    return ParseSetTime(Texts(), record, why);
}

QString TFormSetTime::ErrorText() const
{
    TSetTimeRecord record;
    QString why;
    // The record is parsed only to get the verdict and is thrown away.
    return ParseSetTime(Texts(), record, why) ? QString() : why;
}

void TFormSetTime::ShowValidity()
{
    const QString why = ErrorText();
    LabelError->setText(why);
    LabelError->setVisible(!why.isEmpty());
    // OK is enabled exactly when the parser reports no error.
    ButtonOk->setEnabled(why.isEmpty());
}

void TFormSetTime::FormResize()
{
    // The buttons sit 8 px either side of the panel's middle. For a width of 464, half is 232, so
    // OK (105 wide) goes to x 119 and Cancel to x 240.
    const int half = PanelBot->width() / 2;
    ButtonOk->move(half - ButtonOk->width() - 8, ButtonOk->y());
    ButtonCancel->move(half + 8, ButtonCancel->y());
}

bool TFormSetTime::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    // The event is handed on to the base filter, so PanelBot still gets its resize.
    return TDialogForm::eventFilter(watched, event);
}
