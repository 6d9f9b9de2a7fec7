#pragma once

#include "shell/Fileversion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

// The program update's pure parts: the version history release_r.txt as the
// update window lists it, and the addresses on the update server. No widgets.

// Where the files of an update lie on the server.
inline constexpr char kUpdateHistoryPath[] = "/update/korplcstudio/release_r.txt";
inline constexpr char kUpdateSetupPath[] = "/update/korplcstudio/korplcstudiosetup.exe";
// The setup's name in the data root.
inline constexpr char kUpdateSetupFileName[] = "korplcstudiosetup.exe";
// The update server when "Setup"/"UpdateHost" is missing or empty.
inline constexpr char kDefaultUpdateHost[] = "update.korvel-plc.example";
// The most of the history that is read; the rest is not waited for.
inline constexpr qint64 kMaxHistoryBytes = 1024 * 1024;
// The largest setup that is taken. A setup is some tens of megabytes; a
// longer answer is refused as it arrives, so that a broken or hostile server
// cannot fill the disk.
inline constexpr qint64 kMaxSetupBytes = 256LL * 1024 * 1024;

// The URL of path on the update server named by host ("host" or
// "host:port"; empty = kDefaultUpdateHost), plain HTTP. An invalid URL, with
// *error telling why, when host is not one host with an optional port.
QUrl UpdateServerUrl(const QString &host, const char *path, QString *error = nullptr);

// The history's body as text: in the encoding its byte-order mark names,
// else in code page 1251 (any byte sequence decodes).
QString DecodeHistoryBody(const QByteArray &body);
// The text's lines (ending at CR LF, LF or CR) with every tab made four
// spaces.
QStringList HistoryLines(const QString &text);

// Pictures of the history tree, by index.
enum THistoryPicture : int {
    hpVersion = 0,
    hpAdded = 1,    // "+"
    hpChanged = 2,  // "*"
    hpRemoved = 3,  // "-"
    hpOther = 4,
    hpImportant = 5 // "!"
};

struct THistoryChange
{
    QString text;
    int picture = hpOther;
};

struct THistoryVersion
{
    TFileVersion version;
    QString date;  // "(15.09.2024) extra", or empty
    std::vector<THistoryChange> changes;

    // "Версия: 1.14.0.2  Дата: (15.09.2024) extra"
    QString NodeText() const;
};

// The versions of the history newer than installed, newest first as the
// history lists them, each with its change lines. Reading stops at the first
// version that is not newer and at a version line that lacks one of its
// three "."; lines shorter than two characters and change lines above the
// first version are skipped. Version numbers are taken modulo 65536.
std::vector<THistoryVersion> ParseHistory(const QStringList &lines, const TFileVersion &installed);

// The four numbers as one key, major highest, for comparing versions.
quint64 VersionKey(const TFileVersion &version);
