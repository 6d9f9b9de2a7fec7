/*
 * Implements the message box. TMessageText is a read-only QTextEdit that shows plain text centred
 * per paragraph and pushes it down with a top viewport margin. CentreDown recomputes that margin
 * after each setText, each widget resize and each document size change. TFormMsg combines a fixed
 * picture column, the message panel and a bottom panel with one OK button; an event filter keeps
 * OK centred as that panel resizes.
 */
#include "shell/Ufmsg.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

TFormMsg *FormMsg = nullptr;

TMessageText::TMessageText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab and the first focus stay with the OK button, which Enter presses.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The form's background and text colour, as the label had.
    viewport()->setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
    setPalette(colours);
    // Any relayout that changes the text's height, such as rewrapping at a new width, recentres
    // the text.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { CentreDown(); });
}

void TMessageText::setText(const QString &text)
{
    // Kept apart so that text() returns exactly what was passed, not the document's copy.
    m_text = text;
    setPlainText(text);
    // setPlainText resets block formats, so centring is merged into every paragraph only after it.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    CentreDown();
}

void TMessageText::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first so the document has rewrapped to the new width before CentreDown
    // measures it.
    QTextEdit::resizeEvent(event);
    CentreDown();
}

void TMessageText::CentreDown()
{
    // The margin moves the viewport, not its width: the text's height, which
    // follows its width alone, stays as it is, and this settles at once.
    const int textHeight = qCeil(document()->size().height());
    // Example: 300 pixels of room and a 100-pixel text give a top margin of 100. A 400-pixel text
    // gives -50, which is clamped to 0, and the text scrolls instead.
    const int top = std::max(0, (contentsRect().height() - textHeight) / 2);
    if (top == m_top)
        return;
    m_top = top;
    setViewportMargins(0, top, 0, 0);
}

TFormMsg::TFormMsg(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormMsg"), true)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Message"));
    setFont(QFont(QStringLiteral("Segoe UI")));
    resize(634, 396);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(161);
    ImageOk = MakePicture(Panel1, QStringLiteral("ImageOk"),
                          style()->standardIcon(QStyle::SP_MessageBoxInformation), 128);
    ImageError = MakePicture(Panel1, QStringLiteral("ImageError"),
                             style()->standardIcon(QStyle::SP_MessageBoxCritical), 128);
    // Only one picture shows at a time. A hidden widget takes no room in the layout, so the
    // visible picture sits at the top.
    ImageError->hide();
    auto *pictures = new QVBoxLayout(Panel1);
    pictures->addWidget(ImageOk, 0, Qt::AlignHCenter | Qt::AlignTop);
    pictures->addWidget(ImageError, 0, Qt::AlignHCenter | Qt::AlignTop);
    pictures->addStretch();

    PanelMsg1 = new QWidget(this);
    PanelMsg1->setObjectName(QStringLiteral("PanelMsg1"));
    // Label1 inherits the pixel font set here.
    PanelMsg1->setFont(PixelFont(QStringLiteral("Segoe UI"), 21));
    Label1 = new TMessageText(PanelMsg1);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto *message = new QVBoxLayout(PanelMsg1);
    message->addWidget(Label1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(61);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    ButtonOk->setDefault(true);
    // OK has no layout: it stays at y 10, and FormResize only sets its x.
    ButtonOk->setGeometry(0, 10, 121, 41);
    PanelBot->installEventFilter(this);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(Panel1);
    top->addWidget(PanelMsg1, 1);
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addLayout(top, 1);
    form->addWidget(PanelBot);

    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    PrepareForm(this);
    // Enter answers the box from the start, however soon the window system
    // makes it active.
    ButtonOk->setFocus();
}

// The switch goes one way only: nothing in this class shows ImageOk again.
void TFormMsg::ShowErrorPicture()
{
    ImageOk->hide();
    ImageError->show();
}

bool TFormMsg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelBot && event->type() == QEvent::Resize)
        FormResize();
    return TDialogForm::eventFilter(watched, event);
}

void TFormMsg::FormResize()
{
    // For a panel 634 wide, OK goes to x (634 - 121) / 2 = 256.
    ButtonOk->move((PanelBot->width() - ButtonOk->width()) / 2, ButtonOk->y());
}
