/*
 * Keeps the program's network variable list as heap-owned entries in display order and reads and
 * writes it as ini sections numbered by position. Entries are found by a linear search on (Index,
 * Group). FindOrAdd and SetKey keep that key unique, and LoadFromFile goes through FindOrAdd, so a
 * key repeated in the file merges into one entry. Failures are stored through Fail for LastError.
 */
#include "params/Viewnetvar.h"

#include "shell/Fastini.h"
#include "shell/Syserror.h"

#include <QFile>

TNetVarList NetVars;

namespace {

QString SectionName(int position)
{
    return QStringLiteral("NETVAR_") + QString::number(position);
}

const QString kIndex = QStringLiteral("Index");
const QString kGroup = QStringLiteral("Group");
const QString kPlc = QStringLiteral("Plc");
const QString kDescription = QStringLiteral("Description");

} // namespace

// ---------------------------------------------------------------------------
// TNetVar

QString TNetVar::KeyText() const
{
    // Index -3 and Group 7 give "-3.7"; the group, being unsigned, never shows a sign.
    return QString::number(Index) + u'.' + QString::number(Group);
}

QString TNetVar::DisplayName() const
{
    if (!Description.isEmpty())
        return Description;
    return QStringLiteral("Сетевая переменная ") + KeyText();
}

void TNetVar::Reset()
{
    // Index and Group are left alone; FindOrAdd sets them right after.
    Serial = 0;
    Updates = 0;
    Value = 0;
    SenderIp.clear();
    PlcName.clear();
    Description.clear();
}

// ---------------------------------------------------------------------------
// TNetVarList

TNetVar *TNetVarList::Get(int position) const
{
    if (position < 0 || position >= Count())
        return nullptr;
    // Each entry lives on the heap, so the pointer stays valid through appends and Exchange until
    // that entry is deleted or the list is cleared.
    return m_items[size_t(position)].get();
}

TNetVar *TNetVarList::Find(qint32 index, quint16 group) const
{
    // Since keys are kept unique, the first match is the only one.
    for (const auto &item : m_items) {
        if (item->Index == index && item->Group == group)
            return item.get();
    }
    return nullptr;
}

TNetVar *TNetVarList::FindOrAdd(qint32 index, quint16 group)
{
    if (TNetVar *found = Find(index, group))
        return found;
    auto var = std::make_unique<TNetVar>();
    var->Reset();
    var->Index = index;
    var->Group = group;
    m_items.push_back(std::move(var));
    return m_items.back().get();
}

void TNetVarList::Delete(int position)
{
    if (position < 0 || position >= Count())
        return;
    m_items.erase(m_items.begin() + position);
}

void TNetVarList::Exchange(int a, int b)
{
    if (a == b || !Get(a) || !Get(b))
        return;
    // Only the owning pointers move, so pointers held to the two entries still reach the same
    // variables at their new positions.
    std::swap(m_items[size_t(a)], m_items[size_t(b)]);
}

bool TNetVarList::SetKey(int position, qint32 index, quint16 group)
{
    TNetVar *var = Get(position);
    if (!var)
        return false;
    // The entry itself is skipped, so giving it its own key again succeeds.
    for (const auto &item : m_items) {
        if (item.get() != var && item->Index == index && item->Group == group)
            return false;
    }
    var->Index = index;
    var->Group = group;
    return true;
}

bool TNetVarList::SaveToFile(const QString &path)
{
    if (m_items.empty()) {
        // An empty list leaves no file; the external editor then finds none.
        QFile file(path);
        if (file.exists() && !file.remove())
            return Fail(QStringLiteral("Не удаётся удалить файл ") + path + QStringLiteral(": ") + FileErrorText(file));
        return true;
    }

    TFastIni ini(path, true);
    // Sections are renumbered from 0 on each save, so a deleted entry leaves no gap that would end
    // a later load early.
    for (int position = 0; position < Count(); ++position) {
        const TNetVar &var = *m_items[size_t(position)];
        const QString section = SectionName(position);
        ini.WriteInteger(section, kIndex, var.Index);
        ini.WriteInteger(section, kGroup, var.Group);
        if (!var.PlcName.isEmpty())
            ini.WriteString(section, kPlc, var.PlcName);
        if (!var.Description.isEmpty())
            ini.WriteString(section, kDescription, var.Description);
    }
    if (!ini.Save())
        return Fail(ini.LastError());
    return true;
}

bool TNetVarList::LoadFromFile(const QString &path)
{
    Clear();
    // TFastIni reads an unreadable file as empty and keeps the reason; tell
    // that apart from a missing file, or the window would later save the
    // empty list over the file.
    const TFastIni ini(path);
    if (!ini.LastError().isEmpty())
        return Fail(ini.LastError());
    // The read stops at the first missing number: with only NETVAR_0 and NETVAR_2 present, just
    // NETVAR_0 is read.
    for (int position = 0;; ++position) {
        const QString section = SectionName(position);
        if (!ini.SectionExists(section))
            break;
        const qint32 index = ini.ReadInteger(section, kIndex, 0);
        // The group is 16 bits wide: a larger number keeps its low 16 bits.
        const quint16 group = quint16(ini.ReadInteger(section, kGroup, 0));
        // A repeated key reuses the earlier entry at its earlier position and overwrites its
        // texts; a missing key reads as empty.
        TNetVar *var = FindOrAdd(index, group);
        var->PlcName = ini.ReadString(section, kPlc, QString());
        var->Description = ini.ReadString(section, kDescription, QString());
    }
    return true;
}
