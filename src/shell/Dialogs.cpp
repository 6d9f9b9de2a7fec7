/*
 * Shows the program's message boxes, prompts and standard choosers through a replaceable service.
 * Each free function asks DialogService() at call time, which gives the installed service or else
 * a built-in TFormDialogService. The real service shows each program form through TModalForm: the
 * form is made under its owner and published in its global pointer. Any override cursors are put
 * aside while it runs, and afterwards the global is cleared and the form deleted. The Qt colour,
 * font and file dialogs are local objects run by exec(). TLongStepCursor sets the wait cursor and
 * first lets pending non-input events run for a moment.
 */
#include "shell/Dialogs.h"

#include "shell/Ufexit.h"
#include "shell/Ufexit1.h"
#include "shell/Ufinptext.h"
#include "shell/Ufmsg.h"
#include "shell/Ufpassword.h"
#include "shell/Ufyesno.h"

#include "shell/ColorPaint.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QEventLoop>
#include <QFontDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace {

// A function-local static, so it is null before any SetDialogService call; SetDialogService writes
// it and DialogService reads it.
TDialogService *&CurrentService()
{
    static TDialogService *service = nullptr;
    return service;
}

// The override cursors (an hourglass set for a long step) put aside while a
// box waits for its answer, and set again afterwards: a box under an
// hourglass looks as if the program still worked.
class TOverrideCursorPause
{
public:
    TOverrideCursorPause()
    {
        // restoreOverrideCursor removes only the top cursor, so the loop pops until none is left,
        // storing them top first.
        while (const QCursor *cursor = QApplication::overrideCursor()) {
            m_cursors.push_back(*cursor);
            QApplication::restoreOverrideCursor();
        }
    }
    ~TOverrideCursorPause()
    {
        // Walking the list backwards sets the bottom cursor first, so the stack ends in its old
        // order with the old top on top.
        for (auto it = m_cursors.rbegin(); it != m_cursors.rend(); ++it)
            QApplication::setOverrideCursor(*it);
    }
    TOverrideCursorPause(const TOverrideCursorPause &) = delete;
    TOverrideCursorPause &operator=(const TOverrideCursorPause &) = delete;

private:
    std::vector<QCursor> m_cursors;  // the top one first
};

// One modal showing of a dialog: made with its owner, named by its global
// while it exists, freed afterwards. The owner may delete the dialog (its
// child) while it runs; the guard notices and exec() then gives mrNone.
template <class TForm>
class TModalForm
{
public:
    TModalForm(TForm *&global, QWidget *owner) : m_global(global), m_form(new TForm(owner))
    {
        // While the form exists, other code can reach it through its global.
        m_global = m_form;
    }
    ~TModalForm()
    {
        // The global is cleared before the delete. If the owner already destroyed the form, the
        // QPointer is null and the delete does nothing.
        m_global = nullptr;
        delete m_form.data();
    }
    TModalForm(const TModalForm &) = delete;
    TModalForm &operator=(const TModalForm &) = delete;

    TForm *Form() const { return m_form.data(); }
    int Exec()
    {
        // A form already destroyed is not shown; the result is mrNone.
        if (!m_form)
            return mrNone;
        // The cursors stay aside only for the exec() call and come back when Exec returns.
        const TOverrideCursorPause pause;
        return m_form->exec();
    }

private:
    TForm *&m_global;
    QPointer<TForm> m_form;
};

// How long a long step waits for the screen to follow: the window manager
// takes a closed box's frame away and the windows under it are painted again
// in a few milliseconds.
constexpr int kScreenSettleMs = 100;

void ShowMessage(QWidget *owner, const QString &text, const QString &caption, bool error)
{
    TModalForm<TFormMsg> dialog(FormMsg, owner);
    dialog.Form()->setWindowTitle(caption);
    dialog.Form()->Label1->setText(text);
    if (error)
        dialog.Form()->ShowErrorPicture();
    dialog.Exec();
}

} // namespace

TLongStepCursor::TLongStepCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop settle;
    QTimer::singleShot(kScreenSettleMs, &settle, &QEventLoop::quit);
    // The wait cursor is set before the pause so it shows while the window system catches up. The
    // local loop ends when the timer fires after kScreenSettleMs, and keys and clicks are not
    // handled meanwhile.
    settle.exec(QEventLoop::ExcludeUserInputEvents);
}

TLongStepCursor::~TLongStepCursor()
{
    // Removes only the one cursor the constructor set, leaving any set earlier.
    QApplication::restoreOverrideCursor();
}

TDialogService &DialogService()
{
    static TFormDialogService real;
    // An installed test service takes precedence; the real one is made on the first call and
    // reused.
    return CurrentService() ? *CurrentService() : real;
}

void SetDialogService(TDialogService *service)
{
    CurrentService() = service;
}

void TFormDialogService::MessageOk(QWidget *owner, const QString &text, const QString &caption)
{
    ShowMessage(owner, text, caption, false);
}

void TFormDialogService::MessageError(QWidget *owner, const QString &text, const QString &caption)
{
    ShowMessage(owner, text, caption, true);
}

bool TFormDialogService::YesNo(QWidget *owner, const QString &question, const QString &caption)
{
    TModalForm<TFormYesNo> dialog(FormYesNo, owner);
    dialog.Form()->Label1->setText(question);
    dialog.Form()->setWindowTitle(caption);
    // Anything but mrOk, including mrNone from a destroyed form, counts as no.
    return dialog.Exec() == mrOk;
}

bool TFormDialogService::InputText(QWidget *owner, QString &text, const QString &prompt)
{
    TModalForm<TFormInputText> dialog(FormInputText, owner);
    dialog.Form()->LabelHdr->setText(prompt);
    dialog.Form()->EditText->setText(text);
    const int result = dialog.Exec();
    // If the form was destroyed while it ran, text keeps its value from before the call.
    if (dialog.Form())
        text = dialog.Form()->EditText->text();
    return result == mrOk;
}

int TFormDialogService::Exit(QWidget *owner)
{
    TModalForm<TFormExit> dialog(FormExit, owner);
    // The form's result is returned unchanged, or mrNone if the form was destroyed.
    return dialog.Exec();
}

int TFormDialogService::Exit1(QWidget *owner)
{
    TModalForm<TFormExit1> dialog(FormExit1, owner);
    return dialog.Exec();
}

int TFormDialogService::Password(QWidget *owner)
{
    TModalForm<TFormPassword> dialog(FormPassword, owner);
    return dialog.Exec();
}

bool TFormDialogService::ChooseColor(QWidget *owner, TColor &color)
{
    // A local object: freed whatever the answer, also when the owner goes.
    QColorDialog dialog(ColorToQColor(color), owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Keeping only the low 24 bits makes the result a plain 0x00BBGGRR colour, never a system
    // colour or clNone.
    color = QColorToColor(dialog.selectedColor()) & 0xFFFFFF;
    return true;
}

bool TFormDialogService::ChooseFont(QWidget *owner, TFontChoice &font)
{
    QFont start(font.Name);
    // A size of 0 or less leaves the default size of QFont.
    if (font.Size > 0)
        start.setPointSize(font.Size);
    start.setBold(font.Bold);
    start.setItalic(font.Italic);
    start.setUnderline(font.Underline);
    start.setStrikeOut(font.StrikeOut);
    QFontDialog dialog(start, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont chosen = dialog.selectedFont();
    font.Name = chosen.family();
    // pointSize() is -1 for a font given in pixels; the old size then stays.
    if (chosen.pointSize() > 0)
        font.Size = chosen.pointSize();
    font.Bold = chosen.bold();
    font.Italic = chosen.italic();
    font.Underline = chosen.underline();
    font.StrikeOut = chosen.strikeOut();
    return true;
}

QString TFormDialogService::ChooseFolder(QWidget *owner, const QString &caption, const QString &folder)
{
    // A folder that does not exist yet is made with the dialog's own "new
    // folder" button, which asks for its name first.
    QFileDialog dialog(owner, caption, folder);
    // Directory mode with ShowDirsOnly lets only folders be picked.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog without a selection gives an empty string, the same as a cancel.
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString TFormDialogService::ChooseOpenFile(QWidget *owner, const QString &caption, const QString &folder,
                                           const QString &filter)
{
    // Never changes the current folder; only an existing file is accepted.
    QFileDialog dialog(owner, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString TFormDialogService::ChooseSaveFile(QWidget *owner, const QString &caption, const QString &folder,
                                           const QString &filter, const QString &defaultExtension)
{
    // Never changes the current folder; no overwrite question.
    QFileDialog dialog(owner, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The suffix is added only to a name typed without one.
    dialog.setDefaultSuffix(defaultExtension);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

void ShowMessageOk(QWidget *owner, const QString &text, const QString &caption)
{
    // Each wrapper looks up the service when called, so a service installed later takes effect on
    // the next call.
    DialogService().MessageOk(owner, text, caption);
}

void ShowMessageError(QWidget *owner, const QString &text, const QString &caption)
{
    DialogService().MessageError(owner, text, caption);
}

bool AskYesNo(QWidget *owner, const QString &question, const QString &caption)
{
    return DialogService().YesNo(owner, question, caption);
}

bool InputText(QWidget *owner, QString &text, const QString &prompt)
{
    return DialogService().InputText(owner, text, prompt);
}

int ExecFormExit(QWidget *owner)
{
    return DialogService().Exit(owner);
}

int ExecFormExit1(QWidget *owner)
{
    return DialogService().Exit1(owner);
}

int ExecFormPassword(QWidget *owner)
{
    return DialogService().Password(owner);
}

bool ExecColorDialog(QWidget *owner, TColor &color)
{
    return DialogService().ChooseColor(owner, color);
}

bool ExecFontDialog(QWidget *owner, TFontChoice &font)
{
    return DialogService().ChooseFont(owner, font);
}

QString SelectFolder(QWidget *owner, const QString &caption, const QString &folder)
{
    return DialogService().ChooseFolder(owner, caption, folder);
}

QString SelectOpenFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter)
{
    return DialogService().ChooseOpenFile(owner, caption, folder, filter);
}

QString SelectSaveFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter,
                       const QString &defaultExtension)
{
    return DialogService().ChooseSaveFile(owner, caption, folder, filter, defaultExtension);
}
