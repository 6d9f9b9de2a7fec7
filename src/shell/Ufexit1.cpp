/*
 * Builds the quit confirmation asked after unsaved changes: a 128-pixel warning picture beside
 * three centred black lines, with "Да" and "Нет" buttons below. "Да" ends the dialog with mrOk and
 * "Нет" with mrCancel; the caller reads that code.
 */
#include "shell/Ufexit1.h"

#include "shell/Dialogs.h"
#include "shell/Funcpos.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFormExit1 *FormExit1 = nullptr;

TFormExit1::TFormExit1(QWidget *owner) : TDialogForm(owner, QStringLiteral("FormExit1"), false)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Подтверждение выхода..."));
    resize(511, 277);

    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    Image1 = MakePicture(PanelTop, QStringLiteral("Image1"), style()->standardIcon(QStyle::SP_MessageBoxWarning), 128);
    const QFont labelFont = PixelFont(QStringLiteral("Arial"), 20);
    auto *texts = new QVBoxLayout;
    texts->addStretch();
    // Makes one label in the shared font and appends it to texts, so the order of the calls below
    // is the order of the lines from top to bottom.
    const auto makeLabel = [&](const QString &name, const QString &text) {
        auto *label = new QLabel(text, PanelTop);
        label->setObjectName(name);
        label->setFont(labelFont);
        QPalette palette = label->palette();
        // WindowText is forced to black, so the lines stay black whatever palette the style
        // supplies.
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
        texts->addWidget(label, 0, Qt::AlignHCenter);
        return label;
    };
    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("ВНИМАНИЕ !"));
    Label2 = makeLabel(QStringLiteral("Label2"), QStringLiteral("Изменения не сохранены !"));
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("Выйти из программы?"));
    texts->addStretch();
    auto *top = new QHBoxLayout(PanelTop);
    top->setContentsMargins(16, 8, 16, 8);
    // The picture is vertically centred, and the text column takes the remaining width.
    top->addWidget(Image1, 0, Qt::AlignVCenter);
    top->addLayout(texts, 1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    sBitBtn1 = MakeButton(PanelBot, QStringLiteral("sBitBtn1"), QStringLiteral("Да"));
    // As the default button, "Да" is pressed by Enter in the dialog and so answers mrOk.
    sBitBtn1->setDefault(true);
    sBitBtn2 = MakeButton(PanelBot, QStringLiteral("sBitBtn2"), QStringLiteral("Нет"));
    auto *buttons = new QHBoxLayout(PanelBot);
    // Both buttons get one fixed 177 x 45 size; no font is set, so they use the dialog's font.
    for (QPushButton *b : {sBitBtn1, sBitBtn2}) {
        b->setFixedSize(177, 45);
        buttons->addWidget(b);
    }

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(PanelTop, 1);
    form->addWidget(PanelBot);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { done(mrCancel); });
    PrepareForm(this);
}
