#include "shell/Ufviewtext.h"

#include "shell/Codepage.h"
#include "shell/Funcpos.h"

#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

bool ReadTextFileTail(const QString &path, QByteArray &text)
{
    text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size when opened bounds the read: lines appended meanwhile are left
    // for the next viewer, and a device that reports no size gives nothing.
    const qint64 size = file.size();
    const qint64 start = std::max<qint64>(0, size - kViewTextMaxBytes);
    if (start > 0 && !file.seek(start))
        return false;
    QByteArray tail = file.read(size - start);
    if (file.error() != QFileDevice::NoError)
        return false;
    if (start > 0) {
        // Begin at a line start when one lies within the first bytes of the
        // tail; else cut just those bytes.
        const qsizetype search = std::min<qsizetype>(kViewTextLineSearch, tail.size());
        const qsizetype lf = QByteArrayView(tail).first(search).indexOf('\n');
        tail.remove(0, lf >= 0 ? lf + 1 : search);
    }
    text = std::move(tail);
    return true;
}

TFormViewText::TFormViewText(QWidget *owner, const QString &fileName, const QString &caption, bool oem)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    // No parent: a window with a parent is kept above it and gets no task-bar
    // button of its own. It still goes with its owner.
    setObjectName(QStringLiteral("FormViewText"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    resize(760, 480);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    Memo->setFont(font);
    Memo->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);

    PrepareForm(this);
    setWindowTitle(caption + QStringLiteral("  [") + fileName + QStringLiteral("]"));
    LoadFile(fileName, oem);
    RestoreFormPosition(this);
}

TFormViewText::~TFormViewText()
{
    SaveFormPosition(this);
}

void TFormViewText::ShowFrom(QWidget *opener)
{
    // A window whose transient parent is the modal window is not held by
    // it, and the window manager keeps it above that window. Only the
    // stacking and the modal hold go by it: the owner still frees the
    // viewer, so it stays open when the window it came from closes.
    QWidget *from = opener ? opener->window() : nullptr;
    if (from && from != this && from->windowHandle()) {
        create();
        if (QWindow *handle = windowHandle())
            handle->setTransientParent(from->windowHandle());
    }
    show();
    raise();
    activateWindow();
}

void TFormViewText::LoadFile(const QString &fileName, bool oem)
{
    QByteArray bytes;
    if (!ReadTextFileTail(fileName, bytes))
        return;
    bytes.replace('\0', ' ');
    QString text = oem ? OemToString(bytes) : AnsiToString(bytes);
    // The editor breaks lines at LF only.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo->setPlainText(text);
    Memo->moveCursor(QTextCursor::End);
}

void TFormViewText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The memo knows its height only now: bring the last lines into view.
    if (!event->spontaneous())
        Memo->ensureCursorVisible();
}

bool TFormViewText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
