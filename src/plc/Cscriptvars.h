#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TFastIni;

// Variables of a Z-Urirez controller's C program. The Z-urirez editor writes
// "main.map" (one "VAR<k>" section per global variable: name, type text,
// element count, byte address in the controller's C data memory); this unit
// reads it, keeps the controller's watch list in its "map.ini" section and
// decodes values from the image of the C memory that the map thread reads.
// Everything here runs on the user-interface thread.

// The type codes as they are stored in every record and file (an int).
enum TCScriptVarType : int
{
    ctNone = 0,
    ctChar = 1,
    ctUChar = 2,
    ctShort = 3,
    ctUShort = 4,
    ctInt = 5,
    ctUInt = 6,
    ctCharPtr = 7,
    ctUCharPtr = 8,
    ctShortPtr = 9,
    ctUShortPtr = 10,
    ctIntPtr = 11,
    ctUIntPtr = 12,
    ctVoidPtr = 13,
};

// The controller's C memory as the map thread reads it: byte a of the image is
// the byte at address a. A variable may be watched only when it ends at or
// below kCScriptAreaEnd; the map thread places the same bound on the area.
constexpr int kCScriptImageSize = 16386;
constexpr qint64 kCScriptAreaEnd = 0x3FFF;

// Element size of a type code: 1..13 as in the type table, 0 for any other.
int CScriptElementSize(int type);

// Type text of main.map to code: blanks and control characters around it are
// dropped, letter case does not matter, inner blanks must be single blanks.
// No match gives ctNone.
TCScriptVarType CScriptTypeFromText(QStringView text);
// "unsigned short int" for ctUShort; empty for ctNone and unknown codes.
QString CScriptTypeText(int type);

// One variable of the controller's program. Name is the key of the variable
// in every list and in the links of map parameters and chart lines.
class TCScriptVar
{
public:
    int Type = ctNone;
    int Size = 0; // element count: 0 for a scalar, n for an array of n
    int Adr = 0;  // byte address of the first element in the C data memory
    QString Name; // 8-bit (code page 1251) identifier in the C program

    TCScriptVar() { Init(); }

    void Init() { Clear(); }
    void Clear();

    // Element size times the element count (a scalar counts one element); 0
    // for an unknown type. Taken in 64 bits so that no count wraps: a negative
    // count (only a damaged file gives one) gives a negative size, which
    // IsValidForWatch refuses.
    qint64 ByteSize() const;

    // A variable that may enter a stored watch list and the area the map
    // thread reads: a name, a known type, a non-negative address and count,
    // and its last byte below kCScriptAreaEnd.
    bool IsValidForWatch() const;

    // "short int buf[10]"; "int counter" for a scalar.
    QString DisplayText() const;

    // "counter;6;0;256;": the stored form of watch-list entries and of the
    // links of map parameters and chart lines.
    QString ToString() const;
    // Reads the stored form back. False, with the variable left empty, when
    // fewer than four fields are there or one of the first four is empty.
    // The numbers are read leniently (no number gives 0); a type outside
    // 1..13 is accepted here, the readers of the lists decide validity.
    bool FromString(QStringView text);

    void Assign(const TCScriptVar &other);
    bool Equals(const TCScriptVar &other) const;

    // Value of a single 32-bit little-endian read at Adr (a map parameter or a
    // chart line); of an array only the first element counts. 0 for an unknown
    // type.
    double DecodeRaw(quint32 raw) const;
};

// The part of the C memory that the map thread reads for a watch list.
struct TCScriptVarArea
{
    quint32 Start = 0;
    quint16 Length = 0;

    friend bool operator==(const TCScriptVarArea &, const TCScriptVarArea &) = default;
};

// An owning list of variables in order of first insertion. Variables enter it
// only through FindOrAdd and AddCopy, so a name occurs at most once.
class TCScriptVarList
{
public:
    TCScriptVarList() = default;
    TCScriptVarList(const TCScriptVarList &) = delete;
    TCScriptVarList &operator=(const TCScriptVarList &) = delete;

    int Count() const { return int(m_items.size()); }
    // Null when the index is negative or not below Count().
    TCScriptVar *Get(int index) const;

    void Clear() { m_items.clear(); }

    // Exact compare: letter case matters.
    TCScriptVar *FindByName(const QString &name) const;
    // The variable of that name; appended empty (with only the name) when absent.
    TCScriptVar *FindOrAdd(const QString &name);
    // Null and nothing added for a variable without a name; else the list's
    // variable of that name (appended when absent) with the fields copied.
    TCScriptVar *AddCopy(const TCScriptVar &var);
    // Clear, then AddCopy of every variable of other in its order. Assigning a
    // list to itself keeps it as it is.
    void Assign(const TCScriptVarList &other);

    // Reads main.map. A missing file leaves the list empty without a message;
    // the callers report it. Blanks and control characters around a name are
    // dropped; a variable whose name still holds a blank, a control
    // character or ";" is left out with a log line, since its watch-list
    // entry would read back as another variable or none.
    void LoadMapFile(const QString &path);

    // The watch list as keys "VAR0", "VAR1", ... of a controller's section.
    // Variables of type ctNone are not written and the keys stay consecutive;
    // old keys are not removed (the caller erases the section first).
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Clear, then reads "VAR0" onward until a key is missing. Entries that do
    // not parse or are not valid for watching are dropped silently.
    void LoadFromIni(const TFastIni &ini, const QString &section);

    // The area of the C memory that holds every variable valid for watching:
    // from the lowest address to the highest end (address plus byte size).
    // Variables that are not valid for watching (type ctNone from the
    // selection dialog, a damaged address) are left out, so one of them
    // cannot push the area past the bound, at which the map thread would read
    // nothing at all. {0, 0} when no variable counts.
    TCScriptVarArea Area() const;

private:
    std::vector<std::unique_ptr<TCScriptVar>> m_items;
};

// A view of the map thread's image of the C memory during one call: the area
// [Base, Base + Length) was read, Data is the whole image indexed by absolute
// address. The block refers to the image only for as long as the call that
// received it runs.
struct TCScriptMemBlock
{
    int Base = 0;
    quint16 Length = 0;
    QByteArrayView Data;

    // Element index of a variable (a scalar always reads element 0). False
    // with value 0 when the element does not lie wholly inside the area read
    // and inside the image, when the address or the index is negative, or
    // when the type is unknown (no value can be produced for it).
    bool ReadElement(const TCScriptVar &var, int index, double &value) const;
    // The decimal integer of ReadElement's value; empty when it fails.
    QString ElementText(const TCScriptVar &var, int index) const;
};
