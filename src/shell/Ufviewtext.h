#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

// How much of a file the viewer shows: at most the last kViewTextMaxBytes
// bytes, moved on to the next line start when one begins within the first
// kViewTextLineSearch bytes of that tail.
inline constexpr qint64 kViewTextMaxBytes = 100000;
inline constexpr qint64 kViewTextLineSearch = 100;

// Reads the part of the file at path that the viewer shows (see above), never
// more than kViewTextMaxBytes bytes whatever the file's size. A file that
// grows meanwhile (a log still being written) is read as long as it was when
// opened. False with text empty when the file is missing or cannot be read.
bool ReadTextFileTail(const QString &path, QByteArray &text);

// The read-only viewer of the end of a text file such as a controller's
// communication log: one memo filling the window, showing the last lines
// (code page 1251 text, or OEM text when asked). The text is read once, when
// the window is made. A missing or unreadable file gives an empty memo and no
// message: callers that want one check the file first.
//
// Non-modal: the caller shows it, with ShowFrom. The window is a top-level window of its own
// (its own task-bar button) that frees itself when closed, and is freed with
// its owner when that goes first. Escape in the memo closes it. It remembers
// its place under "FormViewText". UI thread only.
class TFormViewText : public QWidget
{
    Q_OBJECT
public:
    TFormViewText(QWidget *owner, const QString &fileName, const QString &caption, bool oem);
    ~TFormViewText() override;

    // Shows the viewer above the window it was opened from. A modal dialog
    // holds every other window while it is up; a viewer shown from one is
    // not held by it, so that the log can be read, scrolled and closed
    // before the dialog is. The viewer outlives that window.
    void ShowFrom(QWidget *opener);

    QPlainTextEdit *Memo;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void LoadFile(const QString &fileName, bool oem);
};
