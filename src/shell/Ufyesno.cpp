/*
 * Builds the yes/no question window: a word-wrapped label above a 64-pixel bottom panel whose two
 * buttons sit outside any layout. An event filter on that panel reruns FormResize on each of its
 * resizes, so the buttons keep splitting the panel between them. Each click ends the dialog with
 * mrOk or mrCancel.
 */
#include "shell/Ufyesno.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFormYesNo *FormYesNo = nullptr;

TFormYesNo::TFormYesNo(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormYesNo"), true)
{
    // Qt::Tool replaces every window flag set before it.
    setWindowFlags(Qt::Tool);
    setFont(QFont(QStringLiteral("Tahoma")));
    resize(586, 270);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFont(PixelFont(QStringLiteral("Tahoma"), 21));
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    auto *question = new QVBoxLayout(Panel1);
    question->addWidget(Label1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(64);
    BitBtnOk = MakeButton(PanelBot, QStringLiteral("BitBtnOk"), QStringLiteral("  Да"));
    BitBtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    BitBtnOk->setIconSize(QSize(48, 48));
    BitBtnCancel = MakeButton(PanelBot, QStringLiteral("BitBtnCancel"), QStringLiteral("  Нет"));
    BitBtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
    BitBtnCancel->setIconSize(QSize(48, 48));
    // The buttons are placed only by FormResize, which this filter calls whenever the panel
    // changes size.
    PanelBot->installEventFilter(this);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(Panel1, 1);
    form->addWidget(PanelBot);

    connect(BitBtnOk, &QPushButton::clicked, this, &TFormYesNo::BitBtnOkClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFormYesNo::BitBtnCancelClick);
    PrepareForm(this);
}

void TFormYesNo::BitBtnOkClick()
{
    done(mrOk);
}

void TFormYesNo::BitBtnCancelClick()
{
    done(mrCancel);
}

bool TFormYesNo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    return TDialogForm::eventFilter(watched, event);
}

void TFormYesNo::FormResize()
{
    // The panel spans the whole form width, so a width of 587 gives "Да" 293 pixels and "Нет" the
    // remaining 294.
    const int half = width() / 2;
    const int height = PanelBot->height();
    BitBtnOk->setGeometry(0, 0, half, height);
    BitBtnCancel->setGeometry(half, 0, PanelBot->width() - half, height);
}
