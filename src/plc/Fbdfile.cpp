#include "plc/Fbdfile.h"

#include "plc/Recordbytes.h"
#include "shell/Crc32.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr char kMagic[] = "fbdbin";
constexpr qint64 kMagicSize = 6;
constexpr qint64 kSegmentHeaderSize = 8;

// Exactly count bytes, or false. QIODevice::read may return fewer than asked
// (a file cut short while it is read); that is a failure, not a short segment.
bool ReadExactly(QIODevice &in, char *to, qint64 count)
{
    while (count > 0) {
        const qint64 got = in.read(to, count);
        if (got <= 0)
            return false;
        to += got;
        count -= got;
    }
    return true;
}

quint32 PicturesCrcOf(QByteArrayView pictures)
{
    quint32 crc = Crc32Buffer(pictures);
    for (qsizetype i = pictures.size(); i < TFbdBinFile::kPicturesCrcSpan; ++i)
        crc = Crc32Step(crc, 0xFF);
    return crc;
}

} // namespace

QString GetFbdBinErrorText(int code)
{
    switch (code) {
    case fbeNone: return QStringLiteral("Нет ошибок");
    case fbeNoFile: return QStringLiteral("Нет файла");
    case fbeBadFile: return QStringLiteral("Неправильный файл");
    case fbeProgramTwice: return QStringLiteral("Повторно сегмент программы");
    case fbeProgramTooLong: return QStringLiteral("Слишком длинный сегмент программы");
    case fbePicturesTwice: return QStringLiteral("Повторно сегмент картиинок");
    case fbePicturesTooLong: return QStringLiteral("Слишком длинный сегмент картиинок");
    case fbeSettingsTwice: return QStringLiteral("Повторно сегмент настроек");
    case fbeNoProgram: return QStringLiteral("Не найден сегмент программы");
    }
    // The "p" is a Latin letter in the text users have always seen.
    return QStringLiteral("Неиpвестная ошибка");
}

void TFbdBinFile::Clear(const QString &name)
{
    FileName = name;
    Program.reset();
    Pictures.reset();
    Settings.reset();
    // A CRC left from an earlier load must not describe pictures that are gone.
    PicturesCrc = 0;
}

TFbdBinError TFbdBinFile::LoadFromFile(const QString &path)
{
    Clear(path);
    // A folder or a device at the path is no program file either.
    if (!QFileInfo(path).isFile())
        return fbeNoFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fbeNoFile;
    return Load(file); // QFile closes in its destructor, on every path
}

TFbdBinError TFbdBinFile::LoadFromBytes(QByteArrayView bytes, const QString &name)
{
    Clear(name);
    QByteArray copy = bytes.toByteArray();
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Load(buffer);
}

TFbdBinError TFbdBinFile::Load(QIODevice &in)
{
    const qint64 size = in.size();
    char magic[kMagicSize];
    if (size < kMagicSize || !ReadExactly(in, magic, kMagicSize)
        || QByteArrayView(magic, kMagicSize) != QByteArrayView(kMagic, kMagicSize))
        return fbeBadFile;

    qint64 pos = kMagicSize;
    while (pos < size) {
        // A tail too short for a header is a file cut short.
        if (size - pos < kSegmentHeaderSize)
            return fbeBadFile;
        char head[kSegmentHeaderSize];
        if (!ReadExactly(in, head, kSegmentHeaderSize))
            return fbeBadFile;
        pos += kSegmentHeaderSize;
        const auto *headBytes = reinterpret_cast<const std::uint8_t *>(head);
        const quint32 type = plcbytes::Get32(headBytes);
        const qint64 length = plcbytes::Get32(headBytes + 4);

        std::optional<QByteArray> *target = nullptr;
        switch (type) {
        case fbsProgram:
            if (Program)
                return fbeProgramTwice;
            if (length > kMaxProgramSize)
                return fbeProgramTooLong;
            target = &Program;
            break;
        case fbsPictures:
            if (Pictures)
                return fbePicturesTwice;
            if (length > kMaxPicturesSize)
                return fbePicturesTooLong;
            target = &Pictures;
            break;
        case fbsSettings:
            if (Settings)
                return fbeSettingsTwice;
            target = &Settings;
            break;
        default:
            break;
        }

        // The length must fit in what the file holds before any byte is
        // allocated for it: a wild length field costs nothing.
        if (length > size - pos)
            return fbeBadFile;

        if (!target) {
            if (!in.seek(pos + length))
                return fbeBadFile;
            pos += length;
            continue;
        }

        QByteArray data(qsizetype(length), Qt::Uninitialized);
        if (!ReadExactly(in, data.data(), length))
            return fbeBadFile;
        pos += length;
        *target = std::move(data);
        if (type == fbsPictures)
            PicturesCrc = PicturesCrcOf(*Pictures);
    }

    if (!Program || Program->isEmpty())
        return fbeNoProgram;
    return fbeNone;
}
