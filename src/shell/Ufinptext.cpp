/*
 * Builds the text prompt: a wrapped plain-text header above a one-line field, with OK and Cancel
 * buttons placed by hand in a 61-pixel bottom panel. An event filter on that panel recentres the
 * two buttons whenever the panel is resized. OK ends the dialog with mrOk and Cancel with
 * mrCancel.
 */
#include "shell/Ufinptext.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormInputText *FormInputText = nullptr;

TFormInputText::TFormInputText(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormInputText"), true)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QString());
    resize(453, 220);

    LabelHdr = new QLabel(this);
    LabelHdr->setObjectName(QStringLiteral("LabelHdr"));
    // Plain text, so any characters in a prompt are shown as they are and never read as markup.
    LabelHdr->setTextFormat(Qt::PlainText);
    LabelHdr->setWordWrap(true);
    EditText = new QLineEdit(this);
    EditText->setObjectName(QStringLiteral("EditText"));
    EditText->setFixedWidth(385);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(61);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    // The buttons get no layout: both start at x 0, y 12. Only FormResize moves them across, and
    // their y stays 12.
    ButtonOk->setGeometry(0, 12, 121, 37);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    ButtonCancel->setGeometry(0, 12, 121, 37);
    // Without this filter, the panel's Resize events never reach FormResize, and both buttons
    // would stay stacked at x 0.
    PanelBot->installEventFilter(this);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->addStretch();
    form->addWidget(LabelHdr, 0, Qt::AlignHCenter);
    form->addWidget(EditText, 0, Qt::AlignHCenter);
    form->addStretch();
    form->addWidget(PanelBot);
    LabelHdr->setFixedWidth(385);

    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    PrepareForm(this);
    EditText->setFocus();
}

bool TFormInputText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    return TDialogForm::eventFilter(watched, event);
}

void TFormInputText::FormResize()
{
    // For a panel 453 wide, h is 226: OK goes to 226 - 121 - 16 = 89 and Cancel to 242, leaving 32
    // pixels between them around the middle.
    const int h = PanelBot->width() / 2;
    ButtonOk->move(h - ButtonOk->width() - 16, ButtonOk->y());
    ButtonCancel->move(h + 16, ButtonCancel->y());
}
