#pragma once

// The actions of a map button: what a click on the button does, in list
// order (a set point written, stepped up or down, a controller switched off
// or on, a controller given a new IP address). No widgets here.
//
//   TButtonAction            kind, controller name, set point caption, value
//   ButtonActionToString     "kind;PlcName;PointName;Value;" (one ini value)
//   ButtonActionFromString   reads such a line back, whatever it holds
//   ButtonActionText         the line the button dialog shows
//   TButtonActionList        the ordered actions of one button; keys "A0",
//                            "A1", ... of the button's section of map.ini
//
// User-interface thread only; nothing here reports an error.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TFastIni;

// Stored as its number. Numbers outside 0..5 are kept as read (a newer
// program may know them): saved back unchanged, shown as an empty line and
// skipped when the button runs.
enum TButtonActionKind : int {
    akWriteSetPoint = 0, // write Value into the set point
    akIncSetPoint = 1,   // add Value, at most the set point's upper limit
    akDecSetPoint = 2,   // subtract Value, at least its lower limit
    akPlcOff = 3,        // the controller's Active flag false
    akPlcOn = 4,         // Active true
    akSetPlcIp = 5,      // the controller takes the IP address in Value
};

// The kinds' names as the action editor lists them, index = kind number.
extern const QStringList ButtonActionKindNames;

struct TButtonAction
{
    qint32 Kind = akWriteSetPoint;
    QString PlcName;   // TPlc::Name, matched over all maps when the action runs
    QString PointName; // set point caption (kinds 0..2), carried by the others
    QString Value;     // as typed: value, step, IP address; "0" when unused

    // The line this action was read from; none for an action made here.
    // While the fields still read the same from it, it is saved instead of a
    // line built anew, so that a line this program cannot represent (empty,
    // no closing ";", blanks before the kind, more fields than four) survives
    // a load and a save byte for byte.
    std::optional<QString> StoredLine;
};

// Kind and the three texts (and the line the action came from).
void AssignButtonAction(TButtonAction &dest, const TButtonAction &source);
// Kind and all three texts equal, texts compared exactly.
bool SameButtonAction(const TButtonAction &a, const TButtonAction &b);

// The kind in decimal, then PlcName, PointName and Value, each of the four
// followed by ";". Nothing is escaped: a ";" inside a text is written as it
// is (see ButtonActionTextsStorable).
QString ButtonActionToString(const TButtonAction &action);
// One field cut off the front: everything before the first ";" (text keeps
// what follows it). Without a ";" the result is empty and text stays.
QString NextActionField(QString &text);
// Four NextActionField cuts: the kind by TextToInt (blanks before it
// skipped, digits up to the first other character, none gives 0), then
// PlcName, PointName and Value; whatever follows the fourth ";" is ignored.
// StoredLine := line.
TButtonAction ButtonActionFromString(const QString &line);
// The line to store for the action: its StoredLine while that still reads
// as the action, else ButtonActionToString.
QString ButtonActionLine(const TButtonAction &action);
// False when a text holds a ";" or a line break: the stored line cannot
// carry it (a ";" shifts the later fields on reading, a line break ends the
// ini line). An editor refuses such texts instead of losing them.
bool ButtonActionTextsStorable(const TButtonAction &action);

// The number a set point action's Value stands for: decimal digits with at
// most one decimal point or comma, an optional sign, blanks around; the
// result rounded to single precision must be finite. false for anything
// else (empty, letters, a second separator, an exponent): such a value is
// refused, never taken as 0.
bool ButtonActionNumber(const QString &text, float &value);

// The line shown for the action (kinds 0..5); empty for any other kind.
QString ButtonActionText(const TButtonAction &action);

class TButtonActionList
{
public:
    TButtonActionList() = default;
    // Copies are deep: every action is a fresh record of the new list.
    TButtonActionList(const TButtonActionList &other);
    TButtonActionList &operator=(const TButtonActionList &other);
    ~TButtonActionList() = default;

    int Count() const { return int(m_items.size()); }
    // None for an index below 0 or not below Count().
    TButtonAction *Get(int index) const;
    // Appends a copy and returns it.
    TButtonAction *Add(const TButtonAction &action);
    // Out of range: nothing.
    void Delete(int index);
    void Clear();
    // Swaps two different actions that both exist; false, nothing changed,
    // otherwise.
    bool Exchange(int i, int j);
    // Clear, then a copy of each of other's actions in its order.
    void Assign(const TButtonActionList &other);

    // "A0", "A1", ... in list order. Erases nothing: the button's writer
    // erases its whole section first.
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Clear, then one action per key from "A0" upward until the first
    // missing number; every present key adds an action, however its text
    // reads.
    void LoadFromIni(const TFastIni &ini, const QString &section);

    // strings := one display line per action; numbered: "1. ", "2. ", ...
    // before each.
    void FillStrings(QStringList &strings, bool numbered) const;

private:
    std::vector<std::unique_ptr<TButtonAction>> m_items;
};
