/*
 * Builds the status-line text for a failed poll: the common prefix alone, or with a reason after a
 * colon for the kinds that name one.
 */
#include "plc/Pollfault.h"

QString PollErrorText(const TPollFault &fault)
{
    const QString text = QStringLiteral("Ошибка опроса контроллера");
    switch (fault.Kind) {
    case TPollFaultKind::Timeout:
        return text + QStringLiteral(": нет ответа за время ожидания");
    case TPollFaultKind::Exception:
        return text + QStringLiteral(": ответ с исключением %1").arg(fault.ExceptionCode);
    case TPollFaultKind::Refused:
        return text + QStringLiteral(": соединение отвергнуто");
    case TPollFaultKind::Closed:
        return text + QStringLiteral(": соединение закрыто");
    // None and Other fall through to the bare prefix; only Exception adds a number, the
    // controller's exception code.
    case TPollFaultKind::None:
    case TPollFaultKind::Other:
        break;
    }
    return text;
}
