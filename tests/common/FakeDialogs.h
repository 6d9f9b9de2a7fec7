#pragma once

#include "shell/Dialogs.h"

#include <QString>

#include <deque>
#include <vector>

namespace kortest {

// A dialog service for tests. While it lives it is the current service: every
// message, question and prompt is recorded and answered from the prepared
// queues, in order. A question with no prepared answer is answered as if the
// user cancelled (false, mrCancel; an input prompt leaves the text as it is).
class TFakeDialogs : public TDialogService
{
public:
    enum class TKind { MessageOk, MessageError, YesNo, InputText, Exit, Exit1, Password };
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

    void MessageOk(QWidget *owner, const QString &text, const QString &caption) override
    {
        calls.push_back({TKind::MessageOk, owner, text, caption});
    }
    void MessageError(QWidget *owner, const QString &text, const QString &caption) override
    {
        calls.push_back({TKind::MessageError, owner, text, caption});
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
