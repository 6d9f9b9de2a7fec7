#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// The network variables the program knows: numbered 32-bit values that
// controllers and the program broadcast over UDP, keyed by (Index, Group).
// The list is kept per project in "netvars.ini", which the FBD editor also
// receives. Used on the user-interface thread only: the exchange thread hands
// received values to the network variables window, which updates the list.

class TNetVar
{
public:
    qint32 Index = 0;
    quint16 Group = 0;
    quint32 Serial = 0;  // serial number of the last sender
    quint32 Updates = 0; // values received since loaded or created; 0: none yet
    qint32 Value = 0;    // last received value
    QString SenderIp;    // dotted IPv4 of the last sender, at most 63 characters
    QString PlcName;     // controller expected to send it; may be empty
    QString Description; // may be empty

    // "12.1": index signed, group unsigned.
    QString KeyText() const;
    // Description, else "Сетевая переменная " + KeyText().
    QString DisplayName() const;
    bool SameKey(const TNetVar &other) const { return Index == other.Index && Group == other.Group; }
    // Forgets everything but the key.
    void Reset();
};

// Ordered as the window shows it and as the sections of netvars.ini follow.
class TNetVarList
{
public:
    TNetVarList() = default;
    TNetVarList(const TNetVarList &) = delete;
    TNetVarList &operator=(const TNetVarList &) = delete;

    int Count() const { return int(m_items.size()); }
    // Null when the position is below 0 or not below Count().
    TNetVar *Get(int position) const;
    // The first entry with that key; null when none.
    TNetVar *Find(qint32 index, quint16 group) const;
    // Find, else a new entry with that key appended at the end; never null.
    TNetVar *FindOrAdd(qint32 index, quint16 group);
    // Nothing when the position is out of range.
    void Delete(int position);
    // Nothing when a position is out of range or both are the same.
    void Exchange(int a, int b);
    void Clear() { m_items.clear(); }

    // Gives the entry at position a new key. Refused (false, nothing changes)
    // when the position is out of range or another entry holds that key:
    // two entries with one key would merge into one at the next load and the
    // values of the second would never be shown.
    bool SetKey(int position, qint32 index, quint16 group);

    // Writes netvars.ini: a section "NETVAR_<position>" per entry with
    // "Index", "Group" and, when not empty, "Plc" and "Description". The file
    // is replaced whole through a temporary file; an empty list removes it and
    // leaves no file. False: LastError() says why and the old file is kept.
    bool SaveToFile(const QString &path);
    // Empties the list, then reads "NETVAR_0" onward until a number is
    // missing; a key already read takes the texts of the later section. A
    // missing file gives an empty list. False (list empty) when the file is
    // there but cannot be read, so that a caller does not save the empty list
    // over it.
    bool LoadFromFile(const QString &path);

    const QString &LastError() const { return m_lastError; }

private:
    bool Fail(QString why)
    {
        m_lastError = std::move(why);
        return false;
    }

    std::vector<std::unique_ptr<TNetVar>> m_items;
    QString m_lastError;
};

// The program's one list: empty at start, freed at exit; not emptied when a
// project closes (LoadFromFile empties it when the window opens for a project).
extern TNetVarList NetVars;
