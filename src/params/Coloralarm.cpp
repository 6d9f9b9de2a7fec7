/*
 * Implements colour alarm conditions and their ordered list: each condition compares a value using
 * its operation, and ColorFor walks the list and takes the colour of the first condition that
 * holds. The list owns its conditions and Assign copies them by value. It stores them as numbered
 * key triples, so Save and Load must agree on the names that Key builds.
 */
#include "params/Coloralarm.h"

#include "shell/Fastini.h"

namespace {

// The key of condition n, such as "O3", "V3" or "C3" for the fourth condition; the letter names
// the field.
QString Key(char16_t letter, int n)
{
    return QChar(letter) + QString::number(n);
}

} // namespace

QString ColorAlarmOpText(int op)
{
    switch (op) {
    case coNone:
        return QStringLiteral("Нет");
    case coEqual:
        return QStringLiteral("=");
    case coNotEqual:
        return QStringLiteral("!=");
    case coGreater:
        return QStringLiteral(">");
    case coGreaterOrEqual:
        return QStringLiteral(">=");
    case coLess:
        return QStringLiteral("<");
    case coLessOrEqual:
        return QStringLiteral("<=");
    default:
        return QString();
    }
}

bool TColorAlarm::Holds(double x) const
{
    // IEEE comparisons with a NaN are false, except "!=", which is true:
    // exactly the rule that an unknown value meets only "not equal".
    switch (Operation) {
    case coEqual:
        return x == Value;
    case coNotEqual:
        return x != Value;
    case coGreater:
        return x > Value;
    case coGreaterOrEqual:
        return x >= Value;
    case coLess:
        return x < Value;
    case coLessOrEqual:
        return x <= Value;
    default:
        return false;
    }
}

// Both bounds are checked, so an index of -1 gives null rather than reaching into the vector.
TColorAlarm *TColorAlarmList::Get(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

TColorAlarm *TColorAlarmList::Add()
{
    m_items.push_back(std::make_unique<TColorAlarm>());
    return m_items.back().get();
}

void TColorAlarmList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
}

void TColorAlarmList::Assign(const TColorAlarmList &other)
{
    // Without this check, Clear would empty the source before it is copied.
    if (&other == this)
        return;
    Clear();
    for (const auto &item : other.m_items)
        m_items.push_back(std::make_unique<TColorAlarm>(*item));
}

bool TColorAlarmList::Equals(const TColorAlarmList &other) const
{
    if (Count() != other.Count())
        return false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const TColorAlarm &a = *m_items[i];
        const TColorAlarm &b = *other.m_items[i];
        // Written as !(==) so that a NaN value on either side counts as a difference.
        if (!(a.Value == b.Value) || a.Operation != b.Operation || a.Color != b.Color)
            return false;
    }
    return true;
}

bool TColorAlarmList::Exchange(int i, int j)
{
    TColorAlarm *a = Get(i);
    TColorAlarm *b = Get(j);
    // A coNone condition is never moved by an exchange, and neither is its partner.
    if (!a || !b || a->Operation == coNone || b->Operation == coNone)
        return false;
    std::swap(m_items[size_t(i)], m_items[size_t(j)]);
    return true;
}

void TColorAlarmList::Save(TFastIni &ini, const QString &section) const
{
    for (int n = 0; n < Count(); ++n) {
        const TColorAlarm &alarm = *m_items[size_t(n)];
        ini.WriteInteger(section, Key(u'O', n), alarm.Operation);
        ini.WriteFloat(section, Key(u'V', n), alarm.Value);
        ini.WriteInteger(section, Key(u'C', n), alarm.Color);
    }
}

void TColorAlarmList::Load(const TFastIni &ini, const QString &section)
{
    Clear();
    // Reading stops at the first missing "O<n>": with O0, O1 and O3 present, only two conditions
    // load and O3 is ignored.
    for (int n = 0; ini.ValueExists(section, Key(u'O', n)); ++n) {
        TColorAlarm *alarm = Add();
        alarm->Operation = ini.ReadInteger(section, Key(u'O', n), coNone);
        alarm->Value = ini.ReadFloat(section, Key(u'V', n), 0.0);
        alarm->Color = ini.ReadInteger(section, Key(u'C', n), clWhite);
    }
}

TColor TColorAlarmList::ColorFor(double x, TColor def) const
{
    // Order matters: with "> 10 red" before "> 50 blue", the value 60 gives red.
    for (const auto &item : m_items) {
        if (item->Holds(x))
            return item->Color;
    }
    return def;
}
