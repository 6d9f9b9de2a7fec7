/*
 * Translates C-script variable type codes into element sizes and into the lower-case type texts of
 * a map file, and keeps each variable as name, type, element count and address. TCScriptVarList
 * owns its variables and keeps their names unique. It fills itself from a map file's VAR0, VAR1,
 * ... sections or from a watch-list section's VAR<k> keys in the form "name;type;size;adr;", and
 * writes that form back. It also works out the address span that covers every watchable variable.
 * TCScriptMemBlock decodes one little-endian element of a variable from bytes read for that span.
 */
#include "plc/Cscriptvars.h"

#include "shell/Codepage.h"
#include "shell/Fastini.h"
#include "shell/Funcval.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <array>

// Shows warnings only by default; LoadMapFile reports the names it leaves out here.
Q_LOGGING_CATEGORY(lcCScriptVars, "studio.params.cscriptvars", QtWarningMsg)

namespace {

// Indexed by type code; entry 0 (no type) has no elements.
constexpr std::array<int, 14> kElementSize = {0, 1, 1, 2, 2, 4, 4, 2, 2, 2, 2, 2, 2, 2};

// The texts of main.map in the order of their codes 1..13, lower case.
constexpr std::array<const char *, 14> kTypeText = {
    "",
    "char",
    "unsigned char",
    "short int",
    "unsigned short int",
    "int",
    "unsigned int",
    "char *",
    "unsigned char *",
    "short int *",
    "unsigned short int *",
    "int *",
    "unsigned int *",
    "void *",
};

// Every table lookup goes through this range check, so a code outside ctChar..ctVoidPtr never
// indexes the 14-entry arrays.
bool KnownType(int type)
{
    return type >= ctChar && type <= ctVoidPtr;
}

// Space and every code below it count as blank.
bool IsBlank(QChar ch)
{
    return ch.unicode() <= 0x20;
}

// Drops every character up to and including the blank from both ends.
QStringView TrimBlanks(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// Splits at ";" where blanks and control characters also end a field, so no
// field holds a blank; a ";" that is the very last character adds an empty
// last field. "a;;b" gives three fields, "a b;c" three, "a;b;" three.
std::vector<QStringView> SplitFields(QStringView text)
{
    std::vector<QStringView> fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsBlank(text[i]))
        ++i;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && !IsBlank(text[i]) && text[i] != u';')
            ++i;
        fields.push_back(text.mid(start, i - start));
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i < n && text[i] == u';') {
            // Only a ";" that ends the text adds an empty field here; with ";;" the next pass
            // pushes the empty span between the two.
            if (i + 1 == n)
                fields.push_back(QStringView());
            ++i;
            while (i < n && IsBlank(text[i]))
                ++i;
        }
    }
    return fields;
}

// A name that the watch list stores and reads back as itself: its stored
// form "name;type;size;adr;" ends a field at a blank, a control character
// or ";", so such a name would come back as another variable or none.
bool IsStorableName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (const QChar ch : name) {
        // Other_Control also catches control characters above 0x20, such as 0x7F, that IsBlank
        // lets through.
        if (IsBlank(ch) || ch == u';' || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Gives "VAR0", "VAR1", ...; these are section names in a map file and key names inside a
// watch-list section.
QString VarSection(int k)
{
    return QStringLiteral("VAR") + QString::number(k);
}

} // namespace

int CScriptElementSize(int type)
{
    return KnownType(type) ? kElementSize[size_t(type)] : 0;
}

TCScriptVarType CScriptTypeFromText(QStringView text)
{
    // The trimmed text is compared in lower case against kTypeText, so " Int " finds ctInt; a text
    // that matches nothing gives ctNone.
    const QByteArray key = AnsiLowerCase(StringToAnsi(TrimBlanks(text)));
    for (int code = ctChar; code <= ctVoidPtr; ++code) {
        if (key == kTypeText[size_t(code)])
            return TCScriptVarType(code);
    }
    return ctNone;
}

QString CScriptTypeText(int type)
{
    return KnownType(type) ? QString::fromLatin1(kTypeText[size_t(type)]) : QString();
}

// ---------------------------------------------------------------------------
// TCScriptVar

void TCScriptVar::Clear()
{
    Type = ctNone;
    Size = 0;
    Adr = 0;
    Name.clear();
}

qint64 TCScriptVar::ByteSize() const
{
    // Size 0 is a single value and counts as one element: an int with Size 0 takes 4 bytes, and
    // with Size 10 it takes 40. An unknown type takes 0.
    const qint64 count = Size != 0 ? Size : 1;
    return qint64(CScriptElementSize(Type)) * count;
}

bool TCScriptVar::IsValidForWatch() const
{
    if (Name.isEmpty() || !KnownType(Type) || Adr < 0 || Size < 0)
        return false;
    // The whole span has to end at or below kCScriptAreaEnd, not only its start; the sum is done
    // in qint64 so that a large Size cannot overflow it.
    return qint64(Adr) + ByteSize() <= kCScriptAreaEnd;
}

QString TCScriptVar::DisplayText() const
{
    // Type 5, name "x", Size 3 gives "int x[3]".
    QString text = CScriptTypeText(Type) + u' ' + Name;
    if (Size != 0)
        text += u'[' + QString::number(Size) + u']';
    return text;
}

QString TCScriptVar::ToString() const
{
    // The trailing ";" makes SplitFields return an empty fifth field, which FromString ignores.
    return Name + u';' + QString::number(Type) + u';' + QString::number(Size) + u';' + QString::number(Adr) + u';';
}

bool TCScriptVar::FromString(QStringView text)
{
    // Cleared first, so a text that fails leaves an empty variable.
    Clear();
    const std::vector<QStringView> fields = SplitFields(text);
    // Fewer than four fields, or an empty one among the first four, fails; any fields after the
    // fourth are ignored.
    if (fields.size() < 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        if (fields[i].isEmpty())
            return false;
    }
    Name = fields[0].toString();
    // Type, Size and Adr are not range-checked here; LoadFromIni does that afterwards with
    // IsValidForWatch.
    Type = TextToInt(fields[1]);
    Size = TextToInt(fields[2]);
    Adr = TextToInt(fields[3]);
    return true;
}

void TCScriptVar::Assign(const TCScriptVar &other)
{
    Type = other.Type;
    Size = other.Size;
    Adr = other.Adr;
    Name = other.Name;
}

bool TCScriptVar::Equals(const TCScriptVar &other) const
{
    return Type == other.Type && Size == other.Size && Adr == other.Adr && Name == other.Name;
}

double TCScriptVar::DecodeRaw(quint32 raw) const
{
    // Only the bits the type occupies are kept, and signed types are sign-extended: raw 0xFF
    // decodes to -1 as char and to 255 as unsigned char. Every pointer type decodes as a 16-bit
    // unsigned value.
    switch (Type) {
    case ctChar:
        return qint8(quint8(raw));
    case ctUChar:
        return quint8(raw);
    case ctShort:
        return qint16(quint16(raw));
    case ctUShort:
    case ctCharPtr:
    case ctUCharPtr:
    case ctShortPtr:
    case ctUShortPtr:
    case ctIntPtr:
    case ctUIntPtr:
    case ctVoidPtr:
        return quint16(raw);
    case ctInt:
        return qint32(raw);
    case ctUInt:
        return raw;
    default:
        return 0.0;
    }
}

// ---------------------------------------------------------------------------
// TCScriptVarList

TCScriptVar *TCScriptVarList::Get(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

TCScriptVar *TCScriptVarList::FindByName(const QString &name) const
{
    for (const auto &item : m_items) {
        // Names are compared exactly, with case.
        if (item->Name == name)
            return item.get();
    }
    return nullptr;
}

TCScriptVar *TCScriptVarList::FindOrAdd(const QString &name)
{
    if (TCScriptVar *found = FindByName(name))
        return found;
    auto var = std::make_unique<TCScriptVar>();
    var->Name = name;
    m_items.push_back(std::move(var));
    return m_items.back().get();
}

TCScriptVar *TCScriptVarList::AddCopy(const TCScriptVar &var)
{
    // An empty name gives null. Otherwise an entry with the same name is overwritten or a new one
    // is appended, so names stay unique.
    if (var.Name.isEmpty())
        return nullptr;
    // Copy first: var may be an element of this list.
    TCScriptVar copy;
    copy.Assign(var);
    TCScriptVar *target = FindOrAdd(copy.Name);
    target->Assign(copy);
    return target;
}

void TCScriptVarList::Assign(const TCScriptVarList &other)
{
    // Without this guard, Clear would empty other before anything had been copied from it.
    if (&other == this)
        return;
    Clear();
    for (const auto &item : other.m_items)
        AddCopy(*item);
}

void TCScriptVarList::LoadMapFile(const QString &path)
{
    Clear();
    if (!QFileInfo(path).isFile())
        return;
    const TFastIni ini(path);
    // Sections are read in order until the first one that is missing, so anything after a gap in
    // the numbering is never read.
    for (int k = 0;; ++k) {
        const QString section = VarSection(k);
        if (!ini.SectionExists(section))
            break;
        const QString name = TrimBlanks(ini.ReadString(section, QStringLiteral("Name"), QString())).toString();
        if (name.isEmpty())
            continue;
        if (!IsStorableName(name)) {
            qCWarning(lcCScriptVars) << path << section
                                     << "left out: a name with a blank, a control character or ';' cannot be watched:"
                                     << name;
            continue;
        }
        // A repeated name updates the earlier entry in place: the last section wins, and the entry
        // keeps the first one's position.
        TCScriptVar *var = FindOrAdd(name);
        // A type text that is not recognised gives ctNone, and SaveToIni leaves such an entry out.
        var->Type = CScriptTypeFromText(ini.ReadString(section, QStringLiteral("Type"), QString()));
        var->Size = ini.ReadInteger(section, QStringLiteral("Size"), 0);
        var->Adr = ini.ReadInteger(section, QStringLiteral("Adr"), 0);
    }
}

void TCScriptVarList::SaveToIni(TFastIni &ini, const QString &section) const
{
    int k = 0;
    for (const auto &item : m_items) {
        // Entries without a type are skipped, and keys are renumbered from VAR0 without gaps
        // because LoadFromIni stops at the first missing key.
        if (item->Type == ctNone)
            continue;
        ini.WriteString(section, VarSection(k), item->ToString());
        ++k;
    }
}

void TCScriptVarList::LoadFromIni(const TFastIni &ini, const QString &section)
{
    Clear();
    for (int k = 0;; ++k) {
        const QString key = VarSection(k);
        // A missing key ends the load; a key that exists but is empty is only skipped.
        if (!ini.ValueExists(section, key))
            break;
        const QString value = ini.ReadString(section, key, QString());
        if (value.isEmpty())
            continue;
        TCScriptVar var;
        // A text that does not parse, or a variable that falls outside the area, is dropped; a
        // repeated name replaces the earlier entry.
        if (var.FromString(value) && var.IsValidForWatch())
            AddCopy(var);
    }
}

// Gives the smallest span that covers every watchable variable: an int at 100 and a char[3] at 10
// give start 10 and length 94. With none watchable, the default area is returned.
TCScriptVarArea TCScriptVarList::Area() const
{
    qint64 start = 0;
    qint64 end = 0;
    bool any = false;
    for (const auto &item : m_items) {
        if (!item->IsValidForWatch())
            continue;
        const qint64 first = item->Adr;
        const qint64 last = first + item->ByteSize();
        if (!any) {
            start = first;
            end = last;
            any = true;
        } else {
            start = std::min(start, first);
            end = std::max(end, last);
        }
    }
    if (!any)
        return {};
    // Every counted variable ends at or below kCScriptAreaEnd, so the length
    // fits 16 bits.
    return TCScriptVarArea{quint32(start), quint16(end - start)};
}

// ---------------------------------------------------------------------------
// TCScriptMemBlock

bool TCScriptMemBlock::ReadElement(const TCScriptVar &var, int index, double &value) const
{
    value = 0.0;
    const qint64 elementSize = CScriptElementSize(var.Type);
    // For a single value the index is ignored and element 0 is read.
    const qint64 element = var.Size != 0 ? index : 0;
    if (var.Adr < 0 || element < 0)
        return false;
    const qint64 areaEnd = qint64(Base) + Length;
    if (var.Adr < Base || var.Adr > areaEnd)
        return false;
    const qint64 first = qint64(var.Adr) + elementSize * element;
    const qint64 end = first + elementSize;
    // The element has to end within both Base + Length and the bytes that Data actually holds.
    if (end > areaEnd || end > Data.size())
        return false;
    if (elementSize == 0)
        return false; // unknown type: nothing to decode

    const auto *p = reinterpret_cast<const quint8 *>(Data.data()) + first;
    // Values are little-endian: the bytes 0x34, 0x12 give 0x1234.
    const auto le16 = [p] { return quint16(p[0] | (p[1] << 8)); };
    const auto le32 = [p] {
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    };
    switch (var.Type) {
    case ctChar:
        value = qint8(p[0]);
        break;
    case ctUChar:
        value = p[0];
        break;
    case ctShort:
        value = qint16(le16());
        break;
    case ctInt:
        value = qint32(le32());
        break;
    case ctUInt:
        value = le32();
        break;
    default: // unsigned short and every pointer type
        value = le16();
        break;
    }
    return true;
}

QString TCScriptMemBlock::ElementText(const TCScriptVar &var, int index) const
{
    double value = 0.0;
    if (!ReadElement(var, index, value))
        return QString();
    // Every decoded type is an integer, so converting to qint64 loses nothing; a failed read gives
    // an empty text, not "0".
    return QString::number(qint64(value));
}
