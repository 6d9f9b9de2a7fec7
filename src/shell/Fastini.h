#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The program's own ini file: 8-bit (code page 1251) text of "[section]" lines
// and "key=value" lines, read whole when the object is made, changed in
// memory, and written back whole by Save() or, when anything was written, by
// the destructor. Every settings and state file of the program goes through
// it; it knows sections, keys and values only.
//
// Texts are held as the file's own bytes, so a file that is loaded and saved
// unchanged comes back byte for byte; the public operations take and give
// QString and convert at this boundary.
//
// Names are compared ignoring the case of the Latin letters A-Z only: "SETUP"
// and "Setup" are one section, Cyrillic names must match exactly. Of several
// sections or keys with one name only the first is ever found. An empty
// section name stands for "NONAMED".
//
// One object belongs to one thread; there are no locks.

// One key=value line. An empty key is held as absent and never found; an
// empty value reads as the empty text.
class TIniEntry
{
public:
    TIniEntry(QByteArray key, QByteArray value) : m_key(std::move(key)), m_value(std::move(value)) {}

    const QByteArray &Key() const { return m_key; }
    const QByteArray &Value() const { return m_value; }
    void SetValue(QByteArray value) { m_value = std::move(value); }

private:
    QByteArray m_key;
    QByteArray m_value;
};

// One section with its entries in file order, then in order of creation.
// Used by TFastIni only; texts here are the file's 8-bit bytes.
class TIniSection
{
public:
    explicit TIniSection(QByteArray name) : m_name(std::move(name)) {}

    const QByteArray &Name() const { return m_name; }
    qsizetype Count() const { return qsizetype(m_entries.size()); }
    const TIniEntry &Entry(qsizetype index) const { return m_entries[size_t(index)]; }

    // The first entry whose key is present and equal to key; null when none.
    const TIniEntry *Find(QByteArrayView key) const;
    bool ValueExists(QByteArrayView key) const { return Find(key) != nullptr; }

    QByteArray ReadString(QByteArrayView key, const QByteArray &def) const;
    int ReadInteger(QByteArrayView key, int def) const;
    bool ReadBool(QByteArrayView key, bool def) const;
    double ReadFloat(QByteArrayView key, double def) const;

    // Replaces the first matching entry's value, else appends a new entry.
    void WriteString(QByteArrayView key, const QByteArray &value);
    void WriteInteger(QByteArrayView key, int value);
    void WriteBool(QByteArrayView key, bool value);
    void WriteFloat(QByteArrayView key, double value);

    // Appends without looking for a duplicate (loading keeps every line).
    void Append(QByteArray key, QByteArray value);

private:
    TIniEntry *FindMutable(QByteArrayView key);

    QByteArray m_name;
    std::vector<TIniEntry> m_entries;
};

class TFastIni
{
public:
    // Loads fileName at once unless noLoad is true (writers that build a file
    // from nothing). A missing or unreadable file leaves the object empty.
    explicit TFastIni(const QString &fileName, bool noLoad = false);
    // Saves first when anything was written since the last load or save.
    ~TFastIni();

    TFastIni(const TFastIni &) = delete;
    TFastIni &operator=(const TFastIni &) = delete;

    // Writes the whole file now (temporary file renamed over the old one).
    // False: LastError() says why, the old file is as it was and the object
    // stays modified, so the destructor tries once more.
    bool Save();

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // Removes the first section of that name; a later one of the same name
    // becomes the one found. Nothing happens when there is none.
    void EraseSection(const QString &section);

    // Reads never create anything and never set modified. The default comes
    // back only when the section or the key is missing; a key with an empty
    // value reads as "", 0, false and 0.0.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Leading white space, optional sign, decimal digits up to the first other
    // character; no digits give 0; the low 32 bits of a longer number.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // True when the integer reading is not 0 ("true" and "yes" are false).
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // The longest decimal number at the start (point ".", never the locale's
    // separator: "1,5" is 1.0); no number gives 0.0.
    double ReadFloat(const QString &section, const QString &key, double def) const;

    // Writes set modified, also when the value does not change, create the
    // section and the key at the end when missing, else replace the first
    // matching value. A CR or LF in a name or value is written as a blank.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value); // "1" / "0"
    // Six decimals after a "." whatever the locale: 1.5 -> "1.500000".
    void WriteFloat(const QString &section, const QString &key, double value);

    const QString &FileName() const { return m_fileName; }
    bool IsModified() const { return m_modified; }
    // The destructor then writes nothing: a caller that undoes what a failed
    // save stood for must not see it written later after all.
    void DiscardChanges() { m_modified = false; }
    const QString &LastError() const { return m_lastError; }

private:
    void Load();
    QByteArray BuildText() const;
    const TIniSection *FindSection(QByteArrayView name) const;
    TIniSection &SectionForWrite(const QString &section);
    bool Fail(QString why)
    {
        m_lastError = std::move(why);
        return false;
    }

    QString m_fileName;
    std::vector<TIniSection> m_sections;
    bool m_modified = false;
    QString m_lastError;
};
