#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class TFastIni;

// The open project's record and its file "project.ini": section "PROJECT"
// with the record, section "MAPS" with the folder names of the maps in page
// order ("0", "1", ... without gaps). Core code: no windows here.

// The project record the main window holds. Pict is the icon style of the
// controllers (TPlcIconStyle: 0 simple, 1 picture, 2 photo, 3 bright).
struct TProjectInfo
{
    QString DisplayName;
    QString User;
    QString Created;     // "hh:nn:ss  dd/mm/yyyy" when the program wrote it
    QString Version;     // "1.0" for projects the program made
    QString Description; // one line
    int Pict = 0;

    // The five texts empty and Pict 0.
    void Clear();

    // The "PROJECT" keys; a missing text reads as empty, a missing "Pict"
    // keeps the value held before.
    void LoadFromIni(const TFastIni &ini);
    // Every "PROJECT" key, in the order of the record, also when empty.
    void SaveToIni(TFastIni &ini) const;
};

inline constexpr char kProjectFileName[] = "project.ini";
inline constexpr char kParamsFileName[] = "params.ini";

// The creation time as the program writes it: "hh:nn:ss  dd/mm/yyyy" with the
// system's separators (two blanks between time and date).
QString FormatProjectCreated(const QDateTime &when);

// "Project " followed by the first n = 1, 2, ... for which no folder of that
// name exists in the projects folder (a file of that name does not count).
QString GetNextAutoProjectName();

// The "MAPS" values "0", "1", ... up to the first key that is missing or
// empty, as they stand (the caller checks each with IsValidMapFolder of
// maps/Mapfile.h before it becomes a path).
QStringList ReadMapFolders(const TFastIni &ini);
// Replaces section "MAPS" with the non-empty names, numbered without gaps.
void WriteMapFolders(TFastIni &ini, const QStringList &folders);

// Reads path whole: the record (Pict keeps info's value when missing) and the
// map folders. False when the file does not exist or cannot be read (*error
// says why); info and folders are then left as they were.
bool ReadProjectFile(const QString &path, TProjectInfo &info, QStringList &folders, QString *error = nullptr);
// Writes path whole (temporary file renamed over the old one): the record,
// then the non-empty folder names. False when the write failed (*error says
// why); the old file is then as it was.
bool WriteProjectFile(const QString &path, const TProjectInfo &info, const QStringList &folders,
                      QString *error = nullptr);
// A map's folder was renamed on disk: the project file on disk names the new
// folder in place of the old one, and nothing else in it changes (changes of
// the open project that are not saved stay unsaved). True when the file now
// agrees with the disk: also when there is no such file or it does not list
// the old folder. False when it could not be read or written (*error says
// why); it is then as it was.
bool RenameMapFolderInProjectFile(const QString &path, const QString &oldFolder, const QString &newFolder,
                                  QString *error = nullptr);
