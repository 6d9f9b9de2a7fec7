/*
 * Turns the downloaded version history into the versions newer than the installed one.
 * DecodeHistoryBody picks the encoding and HistoryLines normalises tabs and line breaks.
 * ParseHistory then reads each line that starts with a digit as a version header and attaches each
 * marked line after it as a change. UpdateServerUrl builds the server address and checks it.
 */
#include "shell/Upgradehistory.h"

#include "shell/Codepage.h"

#include <QStringDecoder>

namespace {

// The C library's atoi on text from pos: leading white space, a sign, the
// digits; but the value is kept modulo 65536 as it grows, so that no number
// of any length can overflow.
quint16 Atoi16(const QString &text, qsizetype pos)
{
    const qsizetype size = text.size();
    while (pos < size) {
        const char16_t c = text.at(pos).unicode();
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r')
            break;
        ++pos;
    }
    bool negative = false;
    if (pos < size && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }
    quint16 value = 0;
    for (; pos < size; ++pos) {
        const char16_t c = text.at(pos).unicode();
        if (c < u'0' || c > u'9')
            break;
        // Wraps modulo 65536: "70000" gives 4464.
        value = quint16(value * 10u + unsigned(c - u'0'));
    }
    // A minus sign negates modulo 65536, so "-1" gives 65535.
    return negative ? quint16(0u - value) : value;
}

QString TrimControl(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every character with a code of 32 or less is stripped from both ends, control characters
    // included.
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

int PictureOf(QChar marker)
{
    switch (marker.unicode()) {
    case u'+':
        return hpAdded;
    case u'*':
        return hpChanged;
    case u'-':
        return hpRemoved;
    case u'!':
        return hpImportant;
    default:
        return hpOther;
    }
}

} // namespace

QUrl UpdateServerUrl(const QString &host, const char *path, QString *error)
{
    QString server = host.trimmed();
    if (server.isEmpty())
        server = QLatin1String(kDefaultUpdateHost);
    const QUrl url(QStringLiteral("http://") + server + QLatin1String(path), QUrl::StrictMode);
    // Anything beside a host and a port (a path, a user, a query) would send
    // the request somewhere the setting does not plainly say.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != QLatin1String(path)
        || url.hasQuery() || url.hasFragment() || url.port() == 0) {
        if (error)
            *error = QStringLiteral("Неверный адрес сервера обновлений: ") + server;
        return {};
    }
    return url;
}

QString DecodeHistoryBody(const QByteArray &body)
{
    // Only a byte-order mark is recognised here; a body without one is read in the code page
    // through AnsiToString.
    if (const auto encoding = QStringConverter::encodingForData(body)) {
        // The mark names the encoding and is not part of the text; what does
        // not decode becomes the replacement character.
        QStringDecoder decoder(*encoding);
        return decoder.decode(body);
    }
    return AnsiToString(body);
}

QStringList HistoryLines(const QString &text)
{
    QString normal = text;
    normal.replace(QLatin1Char('\t'), QLatin1String("    "));
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normal.split(QLatin1Char('\n'));
    // A line break at the end starts no further line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString THistoryVersion::NodeText() const
{
    return QStringLiteral("Версия: ") + FormatFullVersion(version) + QStringLiteral("  Дата: ") + date;
}

quint64 VersionKey(const TFileVersion &version)
{
    return (quint64(version.verMajor) << 48) | (quint64(version.verMinor) << 32)
           | (quint64(version.verRelease) << 16) | quint64(version.verBuild);
}

std::vector<THistoryVersion> ParseHistory(const QStringList &lines, const TFileVersion &installed)
{
    std::vector<THistoryVersion> versions;
    for (const QString &line : lines) {
        // mid(2) drops the marker and the character after it, so a line of fewer than two
        // characters holds nothing.
        if (line.size() < 2)
            continue;
        const QChar first = line.at(0);
        if (first < QLatin1Char('0') || first > QLatin1Char('9')) {
            // Change lines that come before the first version are dropped.
            if (!versions.empty())
                versions.back().changes.push_back({line.mid(2), PictureOf(first)});
            continue;
        }
        // Only the first 63 characters are read for the numbers and the date.
        const QString buffer = line.left(63);
        THistoryVersion entry;
        entry.version.verMajor = Atoi16(buffer, 0);
        const qsizetype dot1 = buffer.indexOf(QLatin1Char('.'));
        // A line that starts with a digit but has fewer than three dots ends the whole parse.
        if (dot1 < 0)
            break;
        entry.version.verMinor = Atoi16(buffer, dot1 + 1);
        const qsizetype dot2 = buffer.indexOf(QLatin1Char('.'), dot1 + 1);
        if (dot2 < 0)
            break;
        entry.version.verRelease = Atoi16(buffer, dot2 + 1);
        const qsizetype dot3 = buffer.indexOf(QLatin1Char('.'), dot2 + 1);
        if (dot3 < 0)
            break;
        entry.version.verBuild = Atoi16(buffer, dot3 + 1);
        const qsizetype bracket = buffer.indexOf(QLatin1Char('('), dot3 + 1);
        if (bracket >= 0)
            entry.date = TrimControl(buffer.mid(bracket));
        // Parsing stops at the first version that is not newer than the installed one, so no line
        // after it is read.
        if (VersionKey(installed) >= VersionKey(entry.version))
            break;
        versions.push_back(std::move(entry));
    }
    return versions;
}
