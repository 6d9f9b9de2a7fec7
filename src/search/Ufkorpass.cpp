/*
 * Builds the access-password dialog and keeps its text between uses. The constructor lays out the
 * widgets and proposes the text last stored in SettingsIni under the section and key below. done
 * writes the field back before the base class ends the dialog, so both buttons store it. The check
 * box only switches the field between hidden and plain echo.
 */
#include "search/Ufkorpass.h"

#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFormKorPass *FormKorPass = nullptr;

namespace {
const QString kSection = QStringLiteral("FormKorPass");
const QString kKey = QStringLiteral("Pass");
} // namespace

TFormKorPass::TFormKorPass(QWidget *owner) : TDialogForm(owner, kSection, false)
{
    // The title bar is asked for without its close button, so the dialog is meant to end through
    // its two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Пароль доступа"));

    Label1 = new QLabel(QStringLiteral("Введите пароль доступа,"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("заданный в настройках прибора..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Image1 = MakePicture(this, QStringLiteral("Image1"), style()->standardIcon(QStyle::SP_MessageBoxWarning), 48);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    CheckBoxShow = new QCheckBox(QStringLiteral("Показать"), this);
    CheckBoxShow->setObjectName(QStringLiteral("CheckBoxShow"));
    Button1 = MakeButton(this, QStringLiteral("Button1"), QStringLiteral("ОК"));
    Button1->setDefault(true);
    Button2 = MakeButton(this, QStringLiteral("Button2"), QStringLiteral("Отмена"));

    auto *texts = new QVBoxLayout;
    texts->addWidget(Label1);
    texts->addWidget(Label2);
    texts->addWidget(Edit1);
    texts->addWidget(CheckBoxShow);
    auto *top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(CheckBoxShow, &QCheckBox::toggled, this, &TFormKorPass::CheckBoxShowClick);
    // Result 1 for ОК and 2 for Отмена; both go through the overridden done, so the text is stored
    // either way.
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(2); });

    PrepareForm(this);
    // With no settings file the field keeps its empty start.
    if (const TFastIni *ini = SettingsIni())
        Edit1->setText(ini->ReadString(kSection, kKey, QString()));
    Edit1->setFocus();
}

void TFormKorPass::CheckBoxShowClick()
{
    Edit1->setEchoMode(CheckBoxShow->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void TFormKorPass::done(int result)
{
    // Written before the base class ends the dialog, even when Отмена closed it; with no settings
    // file nothing is stored.
    if (TFastIni *ini = SettingsIni())
        ini->WriteString(kSection, kKey, Edit1->text());
    TDialogForm::done(result);
}
