/*
 * Writes a time-stamped byte log of serial traffic through a TWinFile. Open sets up appending and
 * enables the log. Every write method first checks CanWrite, builds its whole text from Timestamp,
 * SentLine or ReceivedLine, and hands it to Put as one write. OpenAppend is a separate helper for
 * one-line appends by other writers.
 */
#include "shell/Serlog.h"

#include "shell/Codepage.h"

#include <cstdio>

namespace {

const char kHex[] = "0123456789ABCDEF";

char Shown(quint8 byte)
{
    // Control bytes and the blank both show as a blank, so the line layout stays fixed.
    return byte <= 0x20 ? ' ' : char(byte);
}

} // namespace

void OpenAppend(TWinFile &file, const QString &path)
{
    file = TWinFile(false);
    if (file.Open(path, TWinFile::kAppendData, 0, TWinFile::kOpenAlways, TWinFile::kAttributeNormal))
        file.Seek(0, TWinFile::kFromEnd);
}

void TSerLog::SetEnabled(bool on)
{
    if (on) {
        Open();
        return;
    }
    m_file.Close();
    m_enabled = false;
}

bool TSerLog::Open()
{
    // Closes and disables first, so a failed open leaves the log disabled rather than still
    // writing to the old file.
    m_file.Close();
    m_enabled = false;
    if (m_fileName.isEmpty())
        return false;
    if (!m_file.Open(m_fileName, TWinFile::kAppendData, TWinFile::kShareRead | TWinFile::kShareWrite,
                     TWinFile::kOpenAlways, TWinFile::kAttributeNormal))
        return false;
    m_file.Seek(0, TWinFile::kFromEnd);
    m_enabled = true;
    return true;
}

QByteArray TSerLog::Timestamp() const
{
    const QTime t = m_clock ? m_clock() : QTime::currentTime();
    char text[32];
    // Milliseconds are printed with four digits, so 12:03:07.045 comes out as 12:03:07:0045.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%04d:  ", t.hour(), t.minute(), t.second(), t.msec());
    return QByteArray(text);
}

QByteArray TSerLog::SentLine(quint8 byte) const
{
    QByteArray line = Timestamp();
    line += ' ';
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
    line += ' ';
    // A blank stands in for the character, so the arrow column stays in place whether characters
    // are shown or not.
    line += m_showCharacters ? Shown(byte) : ' ';
    line += " >  \r\n";
    return line;
}

QByteArray TSerLog::ReceivedLine(quint8 byte) const
{
    QByteArray line = Timestamp();
    line += "      <  ";
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
    if (m_showCharacters) {
        line += ' ';
        line += Shown(byte);
    }
    line += "\r\n";
    return line;
}

// One write per call keeps each line whole in the file.
void TSerLog::Put(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_file.Write(bytes.constData(), bytes.size());
}

void TSerLog::WriteTimestamp()
{
    if (CanWrite())
        Put(Timestamp());
}

void TSerLog::WriteLine(const QString &text)
{
    if (CanWrite())
        Put(Timestamp() + StringToAnsi(text) + "\r\n");
}

void TSerLog::LogSentByte(quint8 byte)
{
    if (CanWrite())
        Put(SentLine(byte));
}

void TSerLog::LogReceivedByte(quint8 byte)
{
    if (CanWrite())
        Put(ReceivedLine(byte));
}

void TSerLog::LogSent(const void *buffer, qsizetype length)
{
    if (!CanWrite() || !buffer || length <= 0)
        return;
    const auto *bytes = static_cast<const quint8 *>(buffer);
    QByteArray lines;
    // All lines of the buffer are joined and written with one Put, so the lines of a buffer stay
    // together in the file.
    for (qsizetype i = 0; i < length; ++i)
        lines += SentLine(bytes[i]);
    Put(lines);
}

void TSerLog::LogReceived(const void *buffer, qsizetype length)
{
    if (!CanWrite() || !buffer || length <= 0)
        return;
    const auto *bytes = static_cast<const quint8 *>(buffer);
    QByteArray lines;
    for (qsizetype i = 0; i < length; ++i)
        lines += ReceivedLine(bytes[i]);
    Put(lines);
}
