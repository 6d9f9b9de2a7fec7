#pragma once

#include "shell/Colors.h"

#include <QString>

class QWidget;

// A font as the font dialog edits it: family, size in points, styles and
// colour.
struct TFontChoice
{
    QString Name;
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TColor Color = clBlack;
};

// The program's messages, questions and text prompts. Every window uses only
// the functions below; they go through one replaceable dialog service, so
// tests answer the boxes without a display. UI thread only.

// Modal results the dialogs give.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;

class TDialogService
{
public:
    virtual ~TDialogService() = default;

    virtual void MessageOk(QWidget *owner, const QString &text, const QString &caption) = 0;
    virtual void MessageError(QWidget *owner, const QString &text, const QString &caption) = 0;
    // True only for "Да".
    virtual bool YesNo(QWidget *owner, const QString &question, const QString &caption) = 0;
    // text goes in as the field's start and comes back as the field's text,
    // whatever the answer. True only for "OK".
    virtual bool InputText(QWidget *owner, QString &text, const QString &prompt) = 0;
    // The exit question when project data changed: mrYes "Сохранить",
    // mrCancel "Отмена", mrOk "Не сохранять".
    virtual int Exit(QWidget *owner) = 0;
    // The confirmation before quitting without saving: mrOk "Да", else mrCancel.
    virtual int Exit1(QWidget *owner) = 0;
    // The start-up password prompt: mrOk once the stored password was typed.
    virtual int Password(QWidget *owner) = 0;
    // The standard colour dialog, showing color first; its custom colours are
    // the program-wide set of QColorDialog. True only for "OK", and color is
    // then the colour chosen; else color stays.
    virtual bool ChooseColor(QWidget *owner, TColor &color) = 0;
    // The standard font dialog, showing font first. True only for "OK", and
    // font is then the font chosen; else font stays.
    virtual bool ChooseFont(QWidget *owner, TFontChoice &font) = 0;
    // The folder chooser, opened at folder. The folder chosen, empty when
    // cancelled.
    virtual QString ChooseFolder(QWidget *owner, const QString &caption, const QString &folder) = 0;
    // The open dialog for one existing file, started in folder; filter in
    // Qt's form ("name (pattern)"). The file's full path, empty when
    // cancelled.
    virtual QString ChooseOpenFile(QWidget *owner, const QString &caption, const QString &folder,
                                   const QString &filter) = 0;
    // The save dialog for one file, started in folder: the folder must exist,
    // an existing file is not asked about (the writer keeps the old one until
    // the new one is whole), defaultExtension (no dot) is added to a name
    // without one. The file's full path, empty when cancelled.
    virtual QString ChooseSaveFile(QWidget *owner, const QString &caption, const QString &folder,
                                   const QString &filter, const QString &defaultExtension) = 0;
};

// The current service: the real dialogs unless a test installed another.
TDialogService &DialogService();
// Installs service (not owned; it must outlive its use). Null restores the
// real dialogs.
void SetDialogService(TDialogService *service);

// The real dialogs; the default service.
class TFormDialogService : public TDialogService
{
public:
    void MessageOk(QWidget *owner, const QString &text, const QString &caption) override;
    void MessageError(QWidget *owner, const QString &text, const QString &caption) override;
    bool YesNo(QWidget *owner, const QString &question, const QString &caption) override;
    bool InputText(QWidget *owner, QString &text, const QString &prompt) override;
    int Exit(QWidget *owner) override;
    int Exit1(QWidget *owner) override;
    int Password(QWidget *owner) override;
    bool ChooseColor(QWidget *owner, TColor &color) override;
    // Qt's font dialog offers no colour: the colour stays as given.
    bool ChooseFont(QWidget *owner, TFontChoice &font) override;
    QString ChooseFolder(QWidget *owner, const QString &caption, const QString &folder) override;
    QString ChooseOpenFile(QWidget *owner, const QString &caption, const QString &folder,
                           const QString &filter) override;
    QString ChooseSaveFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter,
                           const QString &defaultExtension) override;
};

// The hourglass over the program for a long step that handles no events,
// from its making to its end (a box shown meanwhile puts it aside). What the
// window system is asked to do waits for the event loop: without it, a box
// closed just before the step would stay on the screen, frozen, over windows
// not painted again, and the pointer would not change. So the making first
// handles every event but the user's for a moment.
class TLongStepCursor
{
public:
    TLongStepCursor();
    ~TLongStepCursor();
    TLongStepCursor(const TLongStepCursor &) = delete;
    TLongStepCursor &operator=(const TLongStepCursor &) = delete;
};

// The message box with the information picture; returns when it was closed.
// Callers pass "Сообщение" as caption as a rule; an empty caption leaves the
// window untitled.
void ShowMessageOk(QWidget *owner, const QString &text, const QString &caption);
// The same with the error picture ("Ошибка" as a rule).
void ShowMessageError(QWidget *owner, const QString &text, const QString &caption);
// The yes/no question ("Внимание" as a rule); true only for "Да".
bool AskYesNo(QWidget *owner, const QString &question, const QString &caption);
// The one-line prompt; text is the field's start and gets the field's text
// back also when the user cancels. True only for "OK".
bool InputText(QWidget *owner, QString &text, const QString &prompt);
// The main window's exit dialogs and start-up password prompt (results as in
// TDialogService).
int ExecFormExit(QWidget *owner);
int ExecFormExit1(QWidget *owner);
int ExecFormPassword(QWidget *owner);
// The standard colour, folder and file dialogs (as in TDialogService).
bool ExecColorDialog(QWidget *owner, TColor &color);
bool ExecFontDialog(QWidget *owner, TFontChoice &font);
QString SelectFolder(QWidget *owner, const QString &caption, const QString &folder);
QString SelectOpenFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter);
QString SelectSaveFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter,
                       const QString &defaultExtension);
