#pragma once

#include "shell/Winfile.h"

#include <QString>
#include <QTime>

#include <functional>

// Opens path for appending one line: file becomes a TWinFile without throw
// mode, opened for writing (created when missing) with every write going to
// the end. The caller writes its line with Write() and lets the object close
// the file. A file that cannot be opened makes those writes fail.
// Each Write() is one append, so two writers of one log (the UI thread and a
// map thread) never overwrite each other's lines.
void OpenAppend(TWinFile &file, const QString &path);

// The time-stamped traffic log of one controller session ("plc.log" in the
// controller's folder). Written only by the thread that owns the session;
// other readers may open the file at the same time. Writes while disabled or
// closed are dropped, write failures are ignored.
class TSerLog
{
public:
    explicit TSerLog(const QString &fileName) : m_fileName(fileName) {}

    // On: Open(). Off: the file is closed and the log disabled.
    void SetEnabled(bool on);
    // (Re)opens the file for appending; enables the log on success.
    bool Open();
    bool IsEnabled() const { return m_enabled; }
    const QString &FileName() const { return m_fileName; }

    // Adds each byte's character to the byte lines (bytes 0x00..0x20 as a blank).
    void SetShowCharacters(bool on) { m_showCharacters = on; }
    bool ShowCharacters() const { return m_showCharacters; }
    // The clock of the time stamps (local time of day); tests replace it.
    void SetClock(std::function<QTime()> clock) { m_clock = std::move(clock); }

    // "hh:mm:ss:zzzz:  " (four digits of milliseconds, no line end).
    void WriteTimestamp();
    // Time stamp, the text in code page 1251, CR LF.
    void WriteLine(const QString &text);
    // Time stamp, " 41 A >  " (or " 41   >  "), CR LF.
    void LogSentByte(quint8 byte);
    // Time stamp, "      <  41 A" (or "      <  41"), CR LF.
    void LogReceivedByte(quint8 byte);
    // One byte line per byte; nothing for a length of 0 or less.
    void LogSent(const void *buffer, qsizetype length);
    void LogReceived(const void *buffer, qsizetype length);

private:
    bool CanWrite() const { return m_enabled && m_file.IsOpen(); }
    QByteArray Timestamp() const;
    QByteArray SentLine(quint8 byte) const;
    QByteArray ReceivedLine(quint8 byte) const;
    void Put(const QByteArray &bytes);

    QString m_fileName;
    bool m_enabled = false;
    bool m_showCharacters = false;
    TWinFile m_file;
    std::function<QTime()> m_clock;
};
