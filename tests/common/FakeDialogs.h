#pragma once

#include "shell/Dialogs.h"

#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace kortest {

// A dialog service for tests. While it lives it is the current service: every
// message, question and prompt is recorded and answered from the prepared
// queues, in order. A question with no prepared answer is answered as if the
// user cancelled (false, mrCancel; an input prompt leaves the text as it is).
class TFakeDialogs : public TDialogService
{
public:
    enum class TKind {
        MessageOk, MessageError, YesNo, InputText, Exit, Exit1, Password, Color, Font, Folder, OpenFile, SaveFile
    };
    struct TCall
    {
        TKind kind;
        QWidget *owner;
        QString text;    // message, question, or the input's text as it came in
        QString caption; // caption, or the input's prompt
    };
    struct TInputAnswer
    {
        bool ok;
        QString text;
    };
    struct TColorAnswer
    {
        bool ok;
        TColor color;
    };

    TFakeDialogs() : m_previous(&DialogService()) { SetDialogService(this); }
    ~TFakeDialogs() override { SetDialogService(m_previous); }
    TFakeDialogs(const TFakeDialogs &) = delete;
    TFakeDialogs &operator=(const TFakeDialogs &) = delete;

    std::vector<TCall> calls;
    std::deque<bool> yesNoAnswers;
    std::deque<TInputAnswer> inputAnswers;
    std::deque<int> exitAnswers;
    std::deque<int> exit1Answers;
    std::deque<int> passwordAnswers;
    // The colour dialog: the colour it showed first is in the call's text as
    // six hex digits BBGGRR. inColorDialog runs while it is "open" (a test
    // looks at or edits the custom colours there).
    std::deque<TColorAnswer> colorAnswers;
    std::function<void()> inColorDialog;
    // Runs while a message box (MessageOk, MessageError) is "open", with its
    // call: a test looks at what the program did before showing it.
    std::function<void(const TCall &)> inMessage;
    // The font dialog: the call's text is the family it showed first; the
    // font it started with is kept in shownFonts. None prepared = cancel.
    struct TFontAnswer
    {
        bool ok;
        TFontChoice font;
    };
    std::deque<TFontAnswer> fontAnswers;
    std::vector<TFontChoice> shownFonts;
    // The folder and file choosers: the path chosen; none prepared = cancel.
    // The call's text is the folder they opened at, its caption the caption
    // (the file chooser's filter is not recorded).
    std::deque<QString> folderAnswers;
    std::deque<QString> fileAnswers;
    // The save chooser: the path chosen; none prepared = cancel. The call's
    // text is the folder it opened at, its caption the caption.
    std::deque<QString> saveFileAnswers;

    void MessageOk(QWidget *owner, const QString &text, const QString &caption) override
    {
        calls.push_back({TKind::MessageOk, owner, text, caption});
        if (inMessage)
            inMessage(calls.back());
    }
    void MessageError(QWidget *owner, const QString &text, const QString &caption) override
    {
        calls.push_back({TKind::MessageError, owner, text, caption});
        if (inMessage)
            inMessage(calls.back());
    }
    bool YesNo(QWidget *owner, const QString &question, const QString &caption) override
    {
        calls.push_back({TKind::YesNo, owner, question, caption});
        return Take(yesNoAnswers, false);
    }
    bool InputText(QWidget *owner, QString &text, const QString &prompt) override
    {
        calls.push_back({TKind::InputText, owner, text, prompt});
        if (inputAnswers.empty())
            return false;
        const TInputAnswer answer = inputAnswers.front();
        inputAnswers.pop_front();
        text = answer.text;
        return answer.ok;
    }
    int Exit(QWidget *owner) override
    {
        calls.push_back({TKind::Exit, owner, {}, {}});
        return Take(exitAnswers, mrCancel);
    }
    int Exit1(QWidget *owner) override
    {
        calls.push_back({TKind::Exit1, owner, {}, {}});
        return Take(exit1Answers, mrCancel);
    }
    int Password(QWidget *owner) override
    {
        calls.push_back({TKind::Password, owner, {}, {}});
        return Take(passwordAnswers, mrCancel);
    }

    bool ChooseColor(QWidget *owner, TColor &color) override
    {
        const QString shown = QStringLiteral("%1").arg(uint(color) & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
        calls.push_back({TKind::Color, owner, shown, {}});
        if (inColorDialog)
            inColorDialog();
        const TColorAnswer answer = Take(colorAnswers, TColorAnswer{false, 0});
        if (answer.ok)
            color = answer.color;
        return answer.ok;
    }
    bool ChooseFont(QWidget *owner, TFontChoice &font) override
    {
        calls.push_back({TKind::Font, owner, font.Name, {}});
        shownFonts.push_back(font);
        const TFontAnswer answer = Take(fontAnswers, TFontAnswer{false, {}});
        if (answer.ok)
            font = answer.font;
        return answer.ok;
    }
    QString ChooseFolder(QWidget *owner, const QString &caption, const QString &folder) override
    {
        calls.push_back({TKind::Folder, owner, folder, caption});
        return Take(folderAnswers, QString());
    }
    QString ChooseOpenFile(QWidget *owner, const QString &caption, const QString &folder, const QString &) override
    {
        calls.push_back({TKind::OpenFile, owner, folder, caption});
        return Take(fileAnswers, QString());
    }

    QString ChooseSaveFile(QWidget *owner, const QString &caption, const QString &folder, const QString &,
                           const QString &) override
    {
        calls.push_back({TKind::SaveFile, owner, folder, caption});
        return Take(saveFileAnswers, QString());
    }

    // The calls of one kind, in order.
    std::vector<TCall> CallsOf(TKind kind) const
    {
        std::vector<TCall> out;
        for (const TCall &call : calls)
            if (call.kind == kind)
                out.push_back(call);
        return out;
    }

private:
    template <class T>
    static T Take(std::deque<T> &queue, T none)
    {
        if (queue.empty())
            return none;
        const T value = queue.front();
        queue.pop_front();
        return value;
    }

    TDialogService *m_previous;
};

} // namespace kortest
