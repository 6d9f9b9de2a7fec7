/*
 * Builds the three-way warning shown when project data has changed. A top panel holds a 48-pixel
 * warning picture beside two centred lines of large text, and a bottom panel holds three equal
 * buttons. Each button ends the dialog through done with its own result code, and that code is all
 * the caller gets back.
 */
#include "shell/Ufexit.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Starts null; nothing in this file assigns it.
TFormExit *FormExit = nullptr;

TFormExit::TFormExit(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormExit"), false)
{
    // Title bar only: with CustomizeWindowHint, the system menu and the close button are left out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Предупреждение"));
    resize(579, 322);

    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    Image1 = MakePicture(PanelTop, QStringLiteral("Image1"), style()->standardIcon(QStyle::SP_MessageBoxWarning), 48);
    const QFont labelFont = PixelFont(QStringLiteral("Arial"), 20);
    Label1 = new QLabel(QStringLiteral("ВНИМАНИЕ !"), PanelTop);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(labelFont);
    Label2 = new QLabel(QStringLiteral("Данные проекта изменены !"), PanelTop);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(labelFont);
    // The stretches above and below keep the two lines in the vertical middle beside the picture.
    auto *texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(Label1, 0, Qt::AlignHCenter);
    texts->addWidget(Label2, 0, Qt::AlignHCenter);
    texts->addStretch();
    auto *top = new QHBoxLayout(PanelTop);
    top->setContentsMargins(24, 16, 24, 16);
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    const QFont buttonFont = PixelFont(QStringLiteral("Tahoma"), 17);
    BitBtnSave = MakeButton(PanelBot, QStringLiteral("BitBtnSave"), QStringLiteral("      Сохранить"));
    BitBtnSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BitBtnCancel = MakeButton(PanelBot, QStringLiteral("BitBtnCancel"), QStringLiteral("Отмена"));
    BitBtnOk = MakeButton(PanelBot, QStringLiteral("BitBtnOk"), QStringLiteral("Не сохранять"));
    auto *buttons = new QHBoxLayout(PanelBot);
    for (QPushButton *b : {BitBtnSave, BitBtnCancel, BitBtnOk}) {
        b->setFixedSize(177, 45);
        b->setFont(buttonFont);
        buttons->addWidget(b);
    }

    // There are no outer margins. PanelTop takes all extra height, and PanelBot keeps its own
    // height.
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(PanelTop, 1);
    form->addWidget(PanelBot);

    // "Сохранить" gives mrYes and "Не сохранять" gives mrOk, so a caller must read mrOk as
    // discarding the changes, not as saving them.
    connect(BitBtnSave, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(BitBtnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    PrepareForm(this);
}
