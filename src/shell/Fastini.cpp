#include "shell/Fastini.h"

#include "shell/Codepage.h"
#include "shell/FileUtil.h"
#include "shell/Syserror.h"

#include <QFile>

#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <new>
#include <string>

namespace {

const QByteArray kNoName = QByteArrayLiteral("NONAMED");

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// Byte-wise comparison folding A-Z only: the user's locale must not decide
// whether two names are one (code page 1251 Cyrillic must match exactly).
bool SameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// A line break inside a name or value would end the line when the file is
// read again and let the rest pose as a key or a section of its own.
QByteArray ToIniText(const QString &text)
{
    QByteArray bytes = StringToAnsi(text);
    for (char &c : bytes) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return bytes;
}

QByteArray ToSectionName(const QString &section)
{
    QByteArray name = ToIniText(section);
    return name.isEmpty() ? kNoName : name;
}

bool IsIntSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Integer reading of a value: white space, optional sign, decimal digits up to
// the first other character. No overflow check: the low 32 bits count.
int IntegerReading(QByteArrayView v)
{
    qsizetype i = 0;
    while (i < v.size() && IsIntSpace(v[i]))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    quint32 result = 0; // unsigned: wrapping is defined
    for (; i < v.size() && IsDigit(v[i]); ++i)
        result = result * 10u + quint32(v[i] - '0');
    if (negative)
        result = 0u - result;
    return int(result);
}

locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Number reading of a value: white space, then the longest prefix in decimal
// notation (sign, digits with at most one ".", optional exponent). The point
// is always "."; no number gives 0.0.
double NumberReading(QByteArrayView v)
{
    qsizetype i = 0;
    while (i < v.size() && IsIntSpace(v[i]))
        ++i;
    const qsizetype start = i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < v.size() && IsDigit(v[i])) {
        ++i;
        ++digits;
    }
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && IsDigit(v[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    qsizetype end = i;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-'))
            ++j;
        if (j < v.size() && IsDigit(v[j])) {
            while (j < v.size() && IsDigit(v[j]))
                ++j;
            end = j;
        }
    }
    // strtod_l in the "C" locale: the same rounding and overflow as the C
    // library, independent of the process locale.
    const std::string prefix(v.data() + start, size_t(end - start));
    return strtod_l(prefix.c_str(), nullptr, CLocale());
}

QByteArray FloatText(double value)
{
    // "%f" in the "C" locale whatever the process locale is.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        return QByteArrayLiteral("0.000000");
    return QByteArray(buffer, r.ptr - buffer);
}

} // namespace

// ---------------------------------------------------------------------------
// TIniSection

const TIniEntry *TIniSection::Find(QByteArrayView key) const
{
    for (const TIniEntry &entry : m_entries) {
        if (!entry.Key().isEmpty() && SameName(entry.Key(), key))
            return &entry;
    }
    return nullptr;
}

TIniEntry *TIniSection::FindMutable(QByteArrayView key)
{
    return const_cast<TIniEntry *>(Find(key));
}

QByteArray TIniSection::ReadString(QByteArrayView key, const QByteArray &def) const
{
    const TIniEntry *entry = Find(key);
    return entry ? entry->Value() : def;
}

int TIniSection::ReadInteger(QByteArrayView key, int def) const
{
    const TIniEntry *entry = Find(key);
    return entry ? IntegerReading(entry->Value()) : def;
}

bool TIniSection::ReadBool(QByteArrayView key, bool def) const
{
    const TIniEntry *entry = Find(key);
    return entry ? IntegerReading(entry->Value()) != 0 : def;
}

double TIniSection::ReadFloat(QByteArrayView key, double def) const
{
    const TIniEntry *entry = Find(key);
    return entry ? NumberReading(entry->Value()) : def;
}

void TIniSection::WriteString(QByteArrayView key, const QByteArray &value)
{
    if (TIniEntry *entry = FindMutable(key))
        entry->SetValue(value);
    else
        Append(key.toByteArray(), value);
}

void TIniSection::WriteInteger(QByteArrayView key, int value)
{
    WriteString(key, QByteArray::number(value));
}

void TIniSection::WriteBool(QByteArrayView key, bool value)
{
    WriteString(key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

void TIniSection::WriteFloat(QByteArrayView key, double value)
{
    WriteString(key, FloatText(value));
}

void TIniSection::Append(QByteArray key, QByteArray value)
{
    m_entries.emplace_back(std::move(key), std::move(value));
}

// ---------------------------------------------------------------------------
// TFastIni

TFastIni::TFastIni(const QString &fileName, bool noLoad) : m_fileName(fileName)
{
    if (!noLoad)
        Load();
}

TFastIni::~TFastIni()
{
    if (!m_modified)
        return;
    try {
        Save();
    } catch (...) {
        // A destructor has nobody to tell; the file stays as it was.
    }
}

// A missing file is not created here: a read-only look at a settings or
// project file must not leave empty files behind (an empty "project.ini"
// would make any folder look like a project). The first save creates it.
void TFastIni::Load()
{
    try {
        QFile file(m_fileName);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(m_fileName + QStringLiteral(": ") + FileErrorText(file));
            return;
        }
        const QByteArray text = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            Fail(m_fileName + QStringLiteral(": ") + FileErrorText(file));
            return;
        }

        qsizetype current = -1; // index of the section that key lines go to
        qsizetype pos = 0;
        const qsizetype size = text.size();
        while (pos < size) {
            // Any run of CR and LF ends a line; a line may be of any length.
            qsizetype end = pos;
            while (end < size && text[end] != '\r' && text[end] != '\n')
                ++end;
            const QByteArrayView lineAll(text.constData() + pos, end - pos);
            pos = end;
            while (pos < size && (text[pos] == '\r' || text[pos] == '\n'))
                ++pos;

            qsizetype first = 0; // leading blanks only; a tab is text
            while (first < lineAll.size() && lineAll[first] == ' ')
                ++first;
            const QByteArrayView line = lineAll.sliced(first);
            if (line.isEmpty())
                continue;

            if (line[0] == '[') {
                const qsizetype close = line.indexOf(']');
                if (close > 1) {
                    m_sections.emplace_back(line.sliced(1, close - 1).toByteArray());
                    current = qsizetype(m_sections.size()) - 1;
                }
                continue; // "[]" and "[abc" are ignored
            }

            if (current < 0)
                continue;
            const qsizetype eq = line.indexOf('=');
            if (eq <= 0)
                continue; // no "=", or "=" first
            qsizetype keyLength = eq;
            while (keyLength > 0 && line[keyLength - 1] == ' ')
                --keyLength;
            QByteArrayView value = line.sliced(eq + 1);
            // Trailing blanks go, but never the value's first character: a
            // value of blanks only keeps one.
            qsizetype valueLength = value.size();
            while (valueLength > 1 && value[valueLength - 1] == ' ')
                --valueLength;
            m_sections[size_t(current)].Append(line.first(keyLength).toByteArray(),
                                               value.first(valueLength).toByteArray());
        }
    } catch (const std::bad_alloc &) {
        // What was read so far stays.
        Fail(m_fileName + QStringLiteral(": не хватает памяти, чтобы прочитать файл"));
    }
    m_modified = false;
}

QByteArray TFastIni::BuildText() const
{
    QByteArray text;
    for (const TIniSection &section : m_sections) {
        text.append('[');
        text.append(section.Name());
        text.append("]\r\n");
        for (qsizetype i = 0; i < section.Count(); ++i) {
            const TIniEntry &entry = section.Entry(i);
            text.append(entry.Key());
            text.append('=');
            text.append(entry.Value());
            text.append("\r\n");
        }
    }
    return text;
}

bool TFastIni::Save()
{
    try {
        QString why;
        if (!WriteWholeFile(m_fileName, BuildText(), &why))
            return Fail(why);
    } catch (const std::bad_alloc &) {
        return Fail(m_fileName + QStringLiteral(": не хватает памяти, чтобы записать файл"));
    }
    m_modified = false;
    m_lastError.clear();
    return true;
}

const TIniSection *TFastIni::FindSection(QByteArrayView name) const
{
    for (const TIniSection &section : m_sections) {
        if (SameName(section.Name(), name))
            return &section;
    }
    return nullptr;
}

TIniSection &TFastIni::SectionForWrite(const QString &section)
{
    m_modified = true;
    const QByteArray name = ToSectionName(section);
    if (const TIniSection *found = FindSection(name))
        return const_cast<TIniSection &>(*found);
    return m_sections.emplace_back(name);
}

bool TFastIni::SectionExists(const QString &section) const
{
    return FindSection(ToSectionName(section)) != nullptr;
}

bool TFastIni::ValueExists(const QString &section, const QString &key) const
{
    const TIniSection *found = FindSection(ToSectionName(section));
    return found && found->ValueExists(ToIniText(key));
}

void TFastIni::EraseSection(const QString &section)
{
    const QByteArray name = ToSectionName(section);
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (SameName(it->Name(), name)) {
            m_sections.erase(it);
            m_modified = true;
            return;
        }
    }
}

QString TFastIni::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const TIniSection *found = FindSection(ToSectionName(section));
    if (!found)
        return def;
    const TIniEntry *entry = found->Find(ToIniText(key));
    return entry ? AnsiToString(entry->Value()) : def;
}

int TFastIni::ReadInteger(const QString &section, const QString &key, int def) const
{
    const TIniSection *found = FindSection(ToSectionName(section));
    return found ? found->ReadInteger(ToIniText(key), def) : def;
}

bool TFastIni::ReadBool(const QString &section, const QString &key, bool def) const
{
    const TIniSection *found = FindSection(ToSectionName(section));
    return found ? found->ReadBool(ToIniText(key), def) : def;
}

double TFastIni::ReadFloat(const QString &section, const QString &key, double def) const
{
    const TIniSection *found = FindSection(ToSectionName(section));
    return found ? found->ReadFloat(ToIniText(key), def) : def;
}

void TFastIni::WriteString(const QString &section, const QString &key, const QString &value)
{
    SectionForWrite(section).WriteString(ToIniText(key), ToIniText(value));
}

void TFastIni::WriteInteger(const QString &section, const QString &key, int value)
{
    SectionForWrite(section).WriteInteger(ToIniText(key), value);
}

void TFastIni::WriteBool(const QString &section, const QString &key, bool value)
{
    SectionForWrite(section).WriteBool(ToIniText(key), value);
}

void TFastIni::WriteFloat(const QString &section, const QString &key, double value)
{
    SectionForWrite(section).WriteFloat(ToIniText(key), value);
}
