#pragma once

#include "plc/Localaddr.h"

#include <QStringList>

#include <vector>

// The adapter report of the network interfaces window: for every adapter in
// the list's order the lines below, with labels whose trailing blanks align
// the values in the window's font, closed by a line of sixty asterisks.
//
//   "Описание: "        "Название: "        "Адрес:      " MAC as 00-1A-...
//   "Тип:         ..."  "IP адрес:  "       "IP маска:   "  "Шлюз:      "
//   "DHCP включён: Yes\n" + "DHCP сервер:   ..." or "DHCP включён: No"
//   "Have Wins: Yes" + both servers, or "Have Wins: No"
//
// An empty list gives the one failure line the report has always shown for a
// PC without adapters.
QStringList ReportNetAdapterLines(const std::vector<TNetAdapter> &adapters);

// The type line of an adapter type ("Тип:         Ethernet").
QString AdapterTypeLine(int type);

// A line whose label ends in two or more blanks (the blanks that align the
// values in the font the report was made for): the label up to and with its
// colon, and the value after the blanks. False for any other line, which is
// shown as it is. The window puts the values of neighbouring such lines in
// one column whatever font it has; the line's text stays as it is.
bool SplitAlignedReportLine(const QString &line, QString &label, QString &value);

// The code the report names when there is no adapter at all.
inline constexpr int kNoAdapterDataError = 232;
