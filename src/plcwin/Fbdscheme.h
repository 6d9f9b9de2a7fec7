#pragma once

#include <QString>

#include <vector>

#include "plc/Fbdevents.h"

class TPlc;

// The text description of a compiled FBD scheme, "scheme.fbdtxt", which the
// FBD editor writes into a controller's folder beside "scheme.fbdbin". This
// program only reads it. It is ini text in code page 1251 (read through
// TFastIni, so section and key names are compared without regard to the case
// of Latin letters, and the first of two equal names counts):
//
//   [PROJECT]       DESCR, VER, TIME: project name, version and date texts
//                   NVUSE (0/1), NVPORT, NVGROUP: the network-variable exchange
//   [ELEM1]         one section per element of the scheme, numbered from 1
//   [ELEM2] ...     without gaps; TYPE says the element's kind, NAME its name
//
// Elements after the first missing number are never read, and neither is a
// section "ELEM0". Of the element kinds only three mean something here:
//   14  network-variable output  NAME, VAR (counts only when VAR is present)
//   16  network-variable input   NAME, VAR (likewise)
//   37  event                    NAME, TEXT, SET (bits 8-9 kind, 12-13
//                                condition), VAL (the compare value)
// Events are numbered 0, 1, 2, ... over the TYPE 37 elements only, in rising
// element number; event i is the controller's event coil 512 + i. That order
// is the only link between the file and the coils.

inline constexpr char kFbdSchemeFileName[] = "scheme.fbdtxt";

enum TFbdSchemeElementType : int {
    fetNetVarOutput = 14,
    fetNetVarInput = 16,
    fetEvent = 37,
};

// The "PROJECT" section; a missing section or key keeps these defaults.
struct TFbdSchemeProject
{
    QString Descr;
    QString Ver;
    QString Time;
    bool NvUse = false;
    int NvPort = 0;
    int NvGroup = -1;  // negative: the scheme is in no group
};

// A network-variable element that holds the key "VAR".
struct TFbdSchemeNetVar
{
    int Type = fetNetVarOutput;  // fetNetVarOutput or fetNetVarInput
    QString Name;
    QString Var;

    // "ВЫХОД" for an output, "Вход" for an input.
    QString TypeText() const;
    // "<group>.<VAR>" for a group of 0 or more, "<VAR>" alone for a
    // negative group.
    QString NetVarText(int group) const;
};

struct TFbdScheme
{
    TFbdSchemeProject Project;
    TFbdEventList Events;                   // event i = row i = coil 512 + i
    std::vector<TFbdSchemeNetVar> NetVars;  // in element order
};

// The scheme description of a controller: its folder path followed by the
// file name; empty when the controller has no folder (it then has no scheme,
// and nothing may look for one in the working folder).
QString FbdSchemePath(const TPlc *plc);

// Reads the file at path whole. False when path is empty or names no file
// (the callers' "Не найден файл" case); scheme is then left empty. A file
// that cannot be read counts as one without sections. Nothing is ever
// written to the file.
bool ReadFbdScheme(const QString &path, TFbdScheme &scheme);

// The two-line text of the error box the windows show for a missing file.
QString FbdSchemeMissingText();
