#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// Why a poll of a controller failed, as far as its link can tell: the map
// thread's session finds it out, the poll's result carries it to the user
// interface, and the controller windows name it on their status line.
enum class TPollFaultKind : quint8 {
    None,      // no failure seen (or the poll succeeded)
    Timeout,   // no answer within the time-out (a connect included)
    Exception, // a Modbus exception answer; its code in ExceptionCode
    Refused,   // the connection was refused: nothing listens there
    Closed,    // the controller closed (or reset) the connection
    Other,     // anything else: a wrong answer, a failing system call, ...
};

struct TPollFault
{
    TPollFaultKind Kind = TPollFaultKind::None;
    quint8 ExceptionCode = 0;

    static TPollFault Of(TPollFaultKind kind, quint8 exceptionCode = 0) { return {kind, exceptionCode}; }
    friend bool operator==(const TPollFault &, const TPollFault &) = default;
};

// The status-line text of a failed poll: "Ошибка опроса контроллера", with
// the reason after a colon when one is known.
QString PollErrorText(const TPollFault &fault);

Q_DECLARE_METATYPE(TPollFault)
