/*
 * Reads and writes the "MAP" section of a map file through TFastIni, checks map folder names,
 * picks a free map name, turns a stored picture scale into a drawn width, and builds the question
 * asked before a map is deleted. ForeignMapFolderEntries lists what in a map folder is neither
 * map.ini nor a controller folder. Its result fills TMapContents::ForeignEntries, which
 * MapDeleteQuestion reads together with the element counts. IsValidMapFolder adds a refusal text
 * to IsOnePathComponent, and MapDeleteQuestion uses it to drop the folder part for a bad name.
 * Apart from the section name, made once at static initialization, the functions keep no state.
 */
#include "maps/Mapfile.h"

#include "shell/Fastini.h"

#include <QDir>

#include <cmath>

namespace {

// Converted once from the char16_t constant, so each read and write below reuses the same QString.
const QString kSection = QString::fromUtf16(kMapSection);

// A question that lists a folder full of files names only the first few.
constexpr int kMaxListedEntries = 10;

} // namespace

void SaveMapHeader(TFastIni &ini, const TMapHeader &header)
{
    ini.WriteString(kSection, QStringLiteral("Name"), header.Name);
    ini.WriteString(kSection, QStringLiteral("Picture"), header.Picture);
    // The scale is written even when Picture is empty; LoadMapHeader then ignores it.
    ini.WriteFloat(kSection, QStringLiteral("PictureScale"), header.PictureScale);
    ini.WriteString(kSection, QStringLiteral("User"), header.User);
    ini.WriteString(kSection, QStringLiteral("Created"), header.Created);
    ini.WriteString(kSection, QStringLiteral("Version"), header.Version);
    ini.WriteString(kSection, QStringLiteral("Description"), header.Description);
}

void LoadMapHeader(const TFastIni &ini, TMapHeader &header)
{
    header.Picture = ini.ReadString(kSection, QStringLiteral("Picture"), QString());
    header.PictureScale = ini.ReadFloat(kSection, QStringLiteral("PictureScale"), kNaturalPictureScale);
    // A scale left in the file without a picture is dropped: Picture empty with PictureScale=50
    // loads as 100.
    if (header.Picture.isEmpty())
        header.PictureScale = kNaturalPictureScale;
    header.User = ini.ReadString(kSection, QStringLiteral("User"), QString());
    header.Created = ini.ReadString(kSection, QStringLiteral("Created"), QString());
    header.Version = ini.ReadString(kSection, QStringLiteral("Version"), QString());
    header.Description = ini.ReadString(kSection, QStringLiteral("Description"), QString());
}

QString ReadMapName(const TFastIni &ini)
{
    return ini.ReadString(kSection, QStringLiteral("Name"), QString());
}

bool IsOnePathComponent(const QString &name)
{
    // "." and ".." would name the folder itself or its parent once joined to a known folder path.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Both slash kinds are refused on every platform, as are the control characters below 0x20
        // and DEL.
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

bool IsValidMapFolder(const QString &folder, QString *why)
{
    if (IsOnePathComponent(folder))
        return true;
    // why is filled only on refusal; on success it keeps whatever it held.
    if (why) {
        *why = folder.isEmpty()
                   ? QStringLiteral("Не задано имя каталога карты! Задайте имя каталога ...")
                   : QStringLiteral("Недопустимое имя каталога карты: \"%1\"\n"
                                    "Имя каталога не может быть \".\" или \"..\" и не может "
                                    "содержать разделители пути.")
                         .arg(folder);
    }
    return false;
}

QString MakeUniqueMapName(const QString &name, const std::function<bool(const QString &)> &used)
{
    if (!used(name))
        return name;
    // Numbering starts at 2: with "Plan" and "Plan (2)" taken, the result is "Plan (3)". The loop
    // returns only once used gives false.
    for (int n = 2;; ++n) {
        const QString candidate = name + QStringLiteral(" (%1)").arg(n);
        if (!used(candidate))
            return candidate;
    }
}

double EffectivePictureScale(double scale)
{
    // NaN fails both comparisons and so also gives 100.
    if (scale > 0.0 && scale <= 1000.0)
        return scale;
    return kNaturalPictureScale;
}

int ScaledPictureWidth(int naturalWidth, double scale)
{
    const double s = EffectivePictureScale(scale);
    // Exactly 100 returns the natural width untouched, without a round trip through double.
    if (s == kNaturalPictureScale)
        return naturalWidth;
    // For example, 333 pixels at 50 gives 166.5, cut to 166; at 250 it gives 832.5, cut to 832.
    return int(std::trunc(s * naturalWidth / 100.0));
}

QStringList ForeignMapFolderEntries(const QString &folderPath, const QStringList &ownFolders)
{
    QStringList foreign;
    // QDir with an empty path stands for the current directory, so without this check its entries
    // would be listed.
    if (folderPath.isEmpty())
        return foreign;
    const QDir dir(folderPath);
    // Hidden and special entries go with the folder as well: they count.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString mapFile = QString::fromUtf16(kMapFileName);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // A link is never one of the map's own, whatever it points to.
        const bool isDir = entry.isDir() && !entry.isSymLink();
        if (isDir ? ownFolders.contains(name) : name == mapFile && entry.isFile() && !entry.isSymLink())
            continue;
        foreign << (isDir ? name + QLatin1Char('/') : name);
    }
    return foreign;
}

QString MapDeleteQuestion(const QString &mapName, const QString &folder, const TMapContents &contents,
                          bool deleteFolder)
{
    // A folder whose name is not one path component is never deleted.
    deleteFolder = deleteFolder && IsValidMapFolder(folder);
    // Only the four counts decide this; foreign entries matter only when the folder goes.
    const bool hasElements = contents.Plcs > 0 || contents.Params > 0 || contents.Buttons > 0 || contents.Captions > 0;
    const bool losesFiles = deleteFolder && !contents.ForeignEntries.isEmpty();
    // A map with no elements whose folder stays gives an empty question, even if the folder holds
    // foreign entries.
    if (!hasElements && !losesFiles)
        return {};
    QString question = QStringLiteral("Карта \"") + mapName + QLatin1Char('"');
    if (hasElements) {
        question += QStringLiteral(" содержит:");
        const struct {
            const char16_t *label;
            int count;
        } kCounts[] = {{u"контроллеров", contents.Plcs},
                       {u"параметров", contents.Params},
                       {u"кнопок", contents.Buttons},
                       {u"надписей", contents.Captions}};
        // The lines follow the table's order, and kinds with a count of 0 get no line.
        for (const auto &c : kCounts)
            if (c.count > 0)
                question += QStringLiteral("\n  ") + QString::fromUtf16(c.label) + QStringLiteral(": ")
                            + QString::number(c.count);
    } else {
        question += QStringLiteral(" пуста.");
    }
    if (deleteFolder) {
        question += QStringLiteral("\nКаталог карты \"") + folder + QStringLiteral("\" будет удалён со всеми файлами.");
        const QStringList &foreign = contents.ForeignEntries;
        if (!foreign.isEmpty()) {
            question += QStringLiteral("\nВ нём есть файлы, которые не относятся к карте (")
                        + QString::number(foreign.size()) + QStringLiteral("):");
            // With 13 foreign entries, the first 10 are listed, followed by one line counting the
            // remaining 3.
            for (int i = 0; i < foreign.size() && i < kMaxListedEntries; ++i)
                question += QStringLiteral("\n  ") + foreign[i];
            if (foreign.size() > kMaxListedEntries)
                question += QStringLiteral("\n  ... и ещё ") + QString::number(foreign.size() - kMaxListedEntries);
        }
    }
    question += QStringLiteral("\n\nУдалить карту?");
    return question;
}
