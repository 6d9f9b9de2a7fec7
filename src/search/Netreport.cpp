/*
 * Turns the adapter list into the report's text lines, and splits aligned lines back into a label
 * and a value for display. ReportNetAdapterLines writes a fixed block of lines for each adapter,
 * using AdapterTypeLine, MacText and Dotted for the values. SplitAlignedReportLine works later, on
 * one finished line at a time.
 */
#include "search/Netreport.h"

#include "plc/Ansiformat.h"

namespace {

// Dotted text of an address of the report; 0.0.0.0 stands for none, as the
// adapter list has always shown it.
QString Dotted(const TIpAddress &ip)
{
    return IpToDottedText(ip);
}

// Writes each byte as two upper-case hex digits joined by '-', so 0x00, 0x1A, 0x2B give
// "00-1A-2B". No bytes give an empty text.
QString MacText(const QByteArray &bytes)
{
    QByteArray text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text.append('-');
        text.append(FormatAnsiText("%.2X", int(quint8(bytes[i]))));
    }
    return QString::fromLatin1(text);
}

} // namespace

QString AdapterTypeLine(int type)
{
    const QString label = QStringLiteral("Тип:         ");
    switch (type) {
    case kAdapterOther:
        return label + QStringLiteral("Other");
    case kAdapterEthernet:
        return label + QStringLiteral("Ethernet");
    case kAdapterTokenRing:
        return label + QStringLiteral("Token Ring");
    case kAdapterFddi:
        return label + QStringLiteral("FDDI");
    case kAdapterPpp:
        return label + QStringLiteral("PPP");
    case kAdapterLoopback:
        return label + QStringLiteral("Lookback");
    case kAdapterSlip:
        return label + QStringLiteral("Slip");
    default:
        // A type not listed above shows its number.
        return label + QString::fromLatin1(FormatAnsiText("Unknown type %d", type));
    }
}

QStringList ReportNetAdapterLines(const std::vector<TNetAdapter> &adapters)
{
    QStringList lines;
    if (adapters.empty()) {
        lines.append(QString::fromLatin1(FormatAnsiText("GetAdaptersInfo failed with error: %d", kNoAdapterDataError)));
        return lines;
    }
    for (const TNetAdapter &a : adapters) {
        // Only the first address is reported. An adapter without addresses shows the zero address
        // for both address and mask.
        const TIfAddress first = a.Addresses.empty() ? TIfAddress{} : a.Addresses.front();
        lines.append(QStringLiteral("Описание: ") + a.Description);
        lines.append(QStringLiteral("Название: ") + a.Name);
        lines.append(QStringLiteral("Адрес:      ") + MacText(a.HardwareAddress));
        lines.append(AdapterTypeLine(a.Type));
        lines.append(QStringLiteral("IP адрес:  ") + Dotted(first.Address));
        lines.append(QStringLiteral("IP маска:   ") + Dotted(first.Mask));
        lines.append(QStringLiteral("Шлюз:      ") + Dotted(a.Gateway));
        if (a.DhcpEnabled) {
            lines.append(QStringLiteral("DHCP включён: Yes\n"));
            // A zero DHCP server gives the label with an empty value.
            lines.append(QStringLiteral("DHCP сервер:   ") + (a.DhcpServer.IsZero() ? QString() : Dotted(a.DhcpServer)));
        } else {
            lines.append(QStringLiteral("DHCP включён: No"));
        }
        if (a.HaveWins) {
            lines.append(QStringLiteral("Have Wins: Yes"));
            lines.append(QStringLiteral("Первичный Wins сервер:    ") + Dotted(a.PrimaryWins));
            lines.append(QStringLiteral("Вторичный Wins сервер:  ") + Dotted(a.SecondaryWins));
        } else {
            lines.append(QStringLiteral("Have Wins: No"));
        }
        lines.append(QString(60, QLatin1Char('*')));
    }
    return lines;
}

bool SplitAlignedReportLine(const QString &line, QString &label, QString &value)
{
    // Only the first colon counts, so a colon inside the value does not move the split.
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    qsizetype end = colon + 1;
    while (end < line.size() && line[end] == QLatin1Char(' '))
        ++end;
    if (end - colon - 1 < 2)
        return false;
    label = line.left(colon + 1);
    value = line.mid(end);
    return true;
}
