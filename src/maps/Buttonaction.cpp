/*
 * Stores, compares and describes button actions, each made of a kind, PLC name, point name and
 * value. An action is saved as one line of four fields, each ended by ';', under keys A0, A1 and
 * so on of an ini section by list position, and loading stops at the first missing key. A loaded
 * action keeps the line it came from. Saving writes that line back unchanged as long as it still
 * parses to the same fields, so any text after the fourth field is kept. TButtonActionList owns
 * its own copies of the actions it is given.
 */
#include "maps/Buttonaction.h"

#include "shell/Fastini.h"
#include "shell/Funcval.h"

#include <QRegularExpression>

#include <cmath>
#include <utility>

const QStringList ButtonActionKindNames = {
    QStringLiteral("Запись значения точки регулирования"),
    QStringLiteral("Увеличение значения точки регулирования"),
    QStringLiteral("Уменьшение значения точки регулирования"),
    QStringLiteral("Выключить PLC"),
    QStringLiteral("Включить PLC"),
    QStringLiteral("Задать IP адрес PLC"),
};

namespace {

QString ActionKey(int n)
{
    return QStringLiteral("A") + QString::number(n);
}

QString Quoted(const QString &text)
{
    return u'"' + text + u'"';
}

bool StorableText(const QString &text)
{
    // A ';' would split a field and a line break would end the ini line, so texts containing
    // either cannot be stored as they are.
    return !text.contains(u';') && !text.contains(u'\r') && !text.contains(u'\n');
}

} // namespace

void AssignButtonAction(TButtonAction &dest, const TButtonAction &source)
{
    dest = source;
}

bool SameButtonAction(const TButtonAction &a, const TButtonAction &b)
{
    return a.Kind == b.Kind && a.PlcName == b.PlcName && a.PointName == b.PointName && a.Value == b.Value;
}

QString ButtonActionToString(const TButtonAction &action)
{
    // Kind 0, PLC "P1", point "T" and value "5" give "0;P1;T;5;".
    return QString::number(action.Kind) + u';' + action.PlcName + u';' + action.PointName + u';' + action.Value
           + u';';
}

QString NextActionField(QString &text)
{
    // The text up to the first ';' is returned and removed together with the separator. Without a
    // ';' the result is empty and text stays as it is, so "2;P1" gives kind 2 and an empty PLC
    // name.
    const qsizetype at = text.indexOf(u';');
    if (at < 0)
        return QString();
    QString field = text.left(at);
    text.remove(0, at + 1);
    return field;
}

TButtonAction ButtonActionFromString(const QString &line)
{
    TButtonAction action;
    QString rest = line;
    action.Kind = TextToInt(NextActionField(rest));
    action.PlcName = NextActionField(rest);
    action.PointName = NextActionField(rest);
    action.Value = NextActionField(rest);
    // The whole line is kept so that ButtonActionLine can write it back as it was.
    action.StoredLine = line;
    return action;
}

QString ButtonActionLine(const TButtonAction &action)
{
    // The stored line is reused only while it parses to the same four fields; after any edit a
    // fresh line is built.
    if (action.StoredLine && SameButtonAction(ButtonActionFromString(*action.StoredLine), action))
        return *action.StoredLine;
    return ButtonActionToString(action);
}

bool ButtonActionTextsStorable(const TButtonAction &action)
{
    return StorableText(action.PlcName) && StorableText(action.PointName) && StorableText(action.Value);
}

bool ButtonActionNumber(const QString &text, float &value)
{
    // An optional sign plus digits with a '.' or ',' separator: "12", "-3.", ",5" and "1,25" pass,
    // while "1e3" and "1.2.3" do not.
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    const QString trimmed = TrimControl(text);
    if (!kNumber.match(trimmed).hasMatch())
        return false;
    const float number = float(TextToFloat(trimmed));
    // A long digit string can exceed the float range and become infinite, which is rejected. value
    // is written only on success.
    if (!std::isfinite(number))
        return false;
    value = number;
    return true;
}

QString ButtonActionText(const TButtonAction &a)
{
    // The PLC suffix is built for every kind but used only by the three set-point kinds. An
    // unknown kind gives an empty text.
    const QString plc = QStringLiteral(" (PLC: ") + a.PlcName + u')';
    switch (a.Kind) {
    case akWriteSetPoint:
        return QStringLiteral("Записать в точку регулирования ") + Quoted(a.PointName) + QStringLiteral(" значения ")
               + Quoted(a.Value) + plc;
    case akIncSetPoint:
        return QStringLiteral("Увеличение точки регулирования ") + Quoted(a.PointName)
               + QStringLiteral(" на величину ") + Quoted(a.Value) + plc;
    case akDecSetPoint:
        return QStringLiteral("Уменьшение точки регулирования ") + Quoted(a.PointName)
               + QStringLiteral(" на величину ") + Quoted(a.Value) + plc;
    case akPlcOff:
        return QStringLiteral("Выключить PLC ") + Quoted(a.PlcName);
    case akPlcOn:
        return QStringLiteral("Включить PLC ") + Quoted(a.PlcName);
    case akSetPlcIp:
        return QStringLiteral("Установить для PLC ") + Quoted(a.PlcName) + QStringLiteral(" IP адрес ")
               + Quoted(a.Value);
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------
// TButtonActionList

TButtonActionList::TButtonActionList(const TButtonActionList &other)
{
    // Copies every action through Assign, so the new list owns its own copies.
    Assign(other);
}

TButtonActionList &TButtonActionList::operator=(const TButtonActionList &other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

TButtonAction *TButtonActionList::Get(int index) const
{
    // nullptr for any out-of-range index.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

TButtonAction *TButtonActionList::Add(const TButtonAction &action)
{
    // The list stores a copy. The returned pointer stays valid until that item is deleted or the
    // list is cleared.
    auto copy = std::make_unique<TButtonAction>();
    AssignButtonAction(*copy, action);
    m_items.push_back(std::move(copy));
    return m_items.back().get();
}

void TButtonActionList::Delete(int index)
{
    // Out-of-range indexes are ignored.
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
}

void TButtonActionList::Clear()
{
    m_items.clear();
}

bool TButtonActionList::Exchange(int i, int j)
{
    // False when either index is out of range or both indexes are equal. Swapping the owners keeps
    // pointers to the items valid.
    if (i < 0 || j < 0 || i == j || i >= Count() || j >= Count())
        return false;
    std::swap(m_items[size_t(i)], m_items[size_t(j)]);
    return true;
}

void TButtonActionList::Assign(const TButtonActionList &other)
{
    // Without this check, Clear would empty the source before it was copied.
    if (&other == this)
        return;
    Clear();
    for (const auto &action : other.m_items)
        Add(*action);
}

void TButtonActionList::SaveToIni(TFastIni &ini, const QString &section) const
{
    for (int i = 0; i < Count(); ++i)
        ini.WriteString(section, ActionKey(i), ButtonActionLine(*m_items[size_t(i)]));
}

void TButtonActionList::LoadFromIni(const TFastIni &ini, const QString &section)
{
    Clear();
    // Keys are read from A0 upward until the first gap, so actions after a missing key are not
    // loaded.
    for (int n = 0; ini.ValueExists(section, ActionKey(n)); ++n)
        Add(ButtonActionFromString(ini.ReadString(section, ActionKey(n), QString())));
}

void TButtonActionList::FillStrings(QStringList &strings, bool numbered) const
{
    strings.clear();
    for (int i = 0; i < Count(); ++i) {
        const QString line = ButtonActionText(*m_items[size_t(i)]);
        // Numbering starts at 1, so the first line reads "1. " followed by its text.
        strings.append(numbered ? QString::number(i + 1) + QStringLiteral(". ") + line : line);
    }
}
