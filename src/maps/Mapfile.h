#pragma once

// The map file "map.ini" as far as the map record itself goes, and the rules
// for map names and map folder names. No widgets here: the map record
// (maps/Mapslist.h) and the dialogs build on this.
//
//   TMapHeader            the keys of section "MAP"
//   SaveMapHeader / LoadMapHeader / ReadMapName
//   IsOnePathComponent / IsValidMapFolder   a folder name is one path component
//   MakeUniqueMapName     "Name", "Name (2)", "Name (3)", ...
//   EffectivePictureScale / ScaledPictureWidth   the background's scale rule
//   ForeignMapFolderEntries / MapDeleteQuestion   what deleting a map loses

#include <QString>
#include <QStringList>

#include <functional>

class TFastIni;

// File name of a map's file inside the map's folder.
inline constexpr char16_t kMapFileName[] = u"map.ini";
// Section of the map's own keys; first in the file.
inline constexpr char16_t kMapSection[] = u"MAP";
// Scale of a background picture drawn at its natural width.
inline constexpr double kNaturalPictureScale = 100.0;

// The map's keys of section "MAP". The last four texts are never set by the
// program; they are only carried through the file.
struct TMapHeader
{
    QString Name;
    // File name inside the project's "Pictures" folder; empty = no background.
    QString Picture;
    // Width of the background in percent of its natural width.
    double PictureScale = kNaturalPictureScale;
    QString User;
    QString Created;
    QString Version;
    QString Description;
};

// Writes all seven keys of "MAP" in their fixed order, also when empty
// ("PictureScale" with six decimals).
void SaveMapHeader(TFastIni &ini, const TMapHeader &header);
// Reads every key but "Name" (the project store reads that one before the map
// exists); missing keys give empty texts and scale 100, and the scale is 100
// whenever "Picture" is empty.
void LoadMapHeader(const TFastIni &ini, TMapHeader &header);
// "MAP"/"Name", empty when missing.
QString ReadMapName(const TFastIni &ini);

// A name that stands for one file or folder inside a known folder: not
// empty, not "." or "..", without "/", "\" or control characters.
bool IsOnePathComponent(const QString &name);
// A map's folder lies directly in the project folder: its name must be one
// path component. why (when given) gets the text to show on refusal.
bool IsValidMapFolder(const QString &folder, QString *why = nullptr);

// name when used(name) is false, else the first of "name (2)", "name (3)", ...
// that is free.
QString MakeUniqueMapName(const QString &name, const std::function<bool(const QString &)> &used);

// The scale a picture is drawn with: the given one in (0, 1000], else 100.
double EffectivePictureScale(double scale);
// The drawn width of a picture naturalWidth pixels wide at that scale, cut
// toward zero (the effective scale is applied first).
int ScaledPictureWidth(int naturalWidth, double scale);

// What deleting a map takes with it: its elements, and the entries of its
// folder that are not the map's own (ForeignMapFolderEntries).
struct TMapContents
{
    int Plcs = 0;
    int Params = 0;
    int Buttons = 0;
    int Captions = 0;
    QStringList ForeignEntries;
};

// The entries of the map folder at folderPath that the map did not make:
// everything but map.ini and the folders of its controllers (ownFolders),
// hidden ones included; a folder's name ends in "/". Sorted by name; empty
// when the folder is missing.
QStringList ForeignMapFolderEntries(const QString &folderPath, const QStringList &ownFolders);

// The question asked before the map is deleted, with the count of every kind
// of element it holds and, when its folder goes too (deleteFolder, and folder
// is a valid map folder name), the entries in it that are not the map's own.
// Empty when nothing the user made would be lost: no element, and no foreign
// entry in a folder that goes.
QString MapDeleteQuestion(const QString &mapName, const QString &folder, const TMapContents &contents,
                          bool deleteFolder);
