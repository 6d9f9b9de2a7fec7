/*
 * A modal dialog that edits the display name, author, version and description of the project
 * record it is given and shows its creation text. The constructor builds the controls and calls
 * FormCreate once, which copies the record into them; later shows do not reload. ButtonOkClick
 * copies back only the fields whose text differs and marks the maps list modified for each one;
 * Cancel just closes. MemoDescriptionChange holds the description to kDescriptionMax characters,
 * and FormResize keeps the two buttons centred in the bottom panel on every resize.
 */
#include "app/Ufprojprop.h"

#include "maps/Mapslist.h"
#include "shell/Codepage.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Funcpos.h"
#include "shell/Funcval.h"
#include "shell/Project.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextCursor>
#include <QVBoxLayout>

TFormProjProp *FormProjProp = nullptr;

namespace {

// Fixed height of the bottom button panel; FormResize centres the 30-pixel buttons vertically
// within it.
constexpr int kPanelBotHeight = 61;

// What project.ini can hold of a text: it is stored in code page 1251.
QString ThroughAnsi(const QString &text)
{
    // Any character that code page 1251 cannot encode does not survive the round trip. The loaded
    // description and the typed one are therefore compared in the form the file can hold.
    return AnsiToString(StringToAnsi(text));
}

QLabel *MakeCaption(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

TFormProjProp::TFormProjProp(QWidget *owner, TProjectInfo &info)
    : TDialogForm(owner, QStringLiteral("FormProjProp"), true), m_info(info)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Свойства проекта"));
    resize(502, 293);

    auto *fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("Panel1"));
    LabelLoc = MakeCaption(fields, QStringLiteral("LabelLoc"), QStringLiteral("Расположение"));
    EditLoc = MakeEdit(fields, QStringLiteral("EditLoc"));
    LabelUser = MakeCaption(fields, QStringLiteral("LabelUser"), QStringLiteral("Создатель"));
    EditUser = MakeEdit(fields, QStringLiteral("EditUser"));
    LabelVersion = MakeCaption(fields, QStringLiteral("LabelVersion"), QStringLiteral("Версия"));
    EditVersion = MakeEdit(fields, QStringLiteral("EditVersion"));
    LabelDescription = MakeCaption(fields, QStringLiteral("LabelDescription"), QStringLiteral("Описание"));
    LabelDescription->setAlignment(Qt::AlignRight | Qt::AlignTop);
    MemoDescription = new QPlainTextEdit(fields);
    MemoDescription->setObjectName(QStringLiteral("MemoDescription"));
    LabelCreatedCaption = MakeCaption(fields, QStringLiteral("LabelCreatedCaption"), QStringLiteral("Создан"));
    LabelCreated = new QLabel(QStringLiteral("----"), fields);
    LabelCreated->setObjectName(QStringLiteral("LabelCreated"));
    // Plain text, so a creation text that looks like markup is shown literally.
    LabelCreated->setTextFormat(Qt::PlainText);

    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(12, 12, 12, 4);
    grid->setHorizontalSpacing(8);
    grid->addWidget(LabelLoc, 0, 0);
    grid->addWidget(EditLoc, 0, 1);
    grid->addWidget(LabelUser, 1, 0);
    grid->addWidget(EditUser, 1, 1);
    grid->addWidget(LabelVersion, 2, 0);
    grid->addWidget(EditVersion, 2, 1);
    grid->addWidget(LabelDescription, 3, 0);
    grid->addWidget(MemoDescription, 3, 1);
    grid->addWidget(LabelCreatedCaption, 4, 0);
    grid->addWidget(LabelCreated, 4, 1);
    // The description row takes all extra height and the edit column all extra width.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);

    // The buttons are placed by FormResize, centred on the panel.
    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(kPanelBotHeight);
    ButtonOk = MakeButton(PanelBot, QStringLiteral("ButtonOk"), QStringLiteral("OK"));
    // Enter in a line edit triggers OK.
    ButtonOk->setDefault(true);
    ButtonCancel = MakeButton(PanelBot, QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"));
    for (QPushButton *button : {ButtonOk, ButtonCancel})
        button->resize(100, 30);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fields, 1);
    layout->addWidget(PanelBot);

    connect(ButtonOk, &QPushButton::clicked, this, &TFormProjProp::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(MemoDescription, &QPlainTextEdit::textChanged, this, &TFormProjProp::MemoDescriptionChange);

    PrepareForm(this);
    // The controls are filled here, once, not on each show, so the dialog must be built anew for
    // every edit.
    FormCreate();
}

TFormProjProp::~TFormProjProp() = default;

void TFormProjProp::FormCreate()
{
    // The title is taken once; the project name is not followed later.
    setWindowTitle(QStringLiteral("Свойства проекта \"") + CurrentProjectName() + QLatin1Char('"'));
    EditLoc->setText(m_info.DisplayName);
    EditUser->setText(m_info.User);
    LabelCreated->setText(m_info.Created);
    EditVersion->setText(m_info.Version);
    // Every "$" of the stored line is a line break.
    QString lines = IniTextToLines(QStringView(ThroughAnsi(m_info.Description)));
    // Any carriage returns are dropped so that the memo holds bare "\n" line breaks.
    lines.remove(QLatin1Char('\r'));
    MemoDescription->setPlainText(lines);
}

void TFormProjProp::ButtonOkClick()
{
    // Exact comparisons: a change of letter case is a change. No text is
    // trimmed, and Created is never touched.
    const auto take = [](const QString &typed, QString &field) {
        if (typed == field)
            return;
        field = typed;
        TMapsList::SetModified(true);
    };
    take(EditLoc->text(), m_info.DisplayName);
    take(EditUser->text(), m_info.User);
    take(EditVersion->text(), m_info.Version);
    // The description goes the reverse way of FormCreate: memo lines to one stored line, then
    // through code page 1251. The comparison with the record then sees the text as project.ini
    // would hold it.
    take(ThroughAnsi(LinesToIniText(QStringView(MemoDescription->toPlainText()))), m_info.Description);
    // Every field is copied before the dialog closes, so the caller reads the updated record after
    // exec returns mrOk.
    done(mrOk);
}

void TFormProjProp::MemoDescriptionChange()
{
    const QString text = MemoDescription->toPlainText();
    // At or below the limit nothing happens. This check also ends the second textChanged signal
    // that setPlainText below emits.
    if (text.size() <= kDescriptionMax)
        return;
    // Typing or pasting beyond the limit: the excess is cut off.
    MemoDescription->setPlainText(text.left(kDescriptionMax));
    // Without this the cursor would be at the start after setPlainText.
    MemoDescription->moveCursor(QTextCursor::End);
}

void TFormProjProp::resizeEvent(QResizeEvent *event)
{
    // Layouts update first, so PanelBot already has its new width when FormResize reads it.
    TDialogForm::resizeEvent(event);
    FormResize();
}

void TFormProjProp::FormResize()
{
    // Example: a 502-pixel panel gives half 251, so OK lands at 251 - 100 - 8 = 143 and Cancel at
    // 259, both at top (61 - 30) / 2 = 15.
    const int half = PanelBot->width() / 2;
    const int top = (PanelBot->height() - ButtonOk->height()) / 2;
    ButtonOk->move(half - ButtonOk->width() - 8, top);
    ButtonCancel->move(half + 8, top);
}
