#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

class QIODevice;

// The compiled FBD program file "scheme.fbdbin", written by the FBD editor
// into a controller's folder and only read here (all numbers little-endian):
//
//   offset  size    contents
//   0       6       "fbdbin", no terminator
//   6       ...     segments, one after another, to the end of the file
//
// A segment:
//
//   offset  size    contents
//   0       4       type (TFbdBinSegmentType)
//   4       4       data length in bytes
//   8       length  data
enum TFbdBinSegmentType : quint32 {
    fbsProgram = 0,  // at most kMaxProgramSize bytes; must be present and not empty
    fbsPictures = 1, // at most kMaxPicturesSize bytes; may be absent
    fbsSettings = 2, // no own limit; may be absent; the program write does not use it
    // Any other type is skipped.
};

// The result of a load; GetFbdBinErrorText gives its text.
enum TFbdBinError : int {
    fbeNone = 0,
    fbeNoFile = 1,          // also: the path cannot be opened for reading
    fbeBadFile = 2,         // wrong magic, or the file ends inside a segment
    fbeProgramTwice = 3,
    fbeProgramTooLong = 4,
    fbePicturesTwice = 5,
    fbePicturesTooLong = 6,
    fbeSettingsTwice = 7,
    fbeNoProgram = 8,       // no program segment, or an empty one
};

// Codes outside 0 to 8 give the text for an unknown error.
QString GetFbdBinErrorText(int code);

// The loaded file. A load that fails keeps the segments read before the
// failure. The map page loads one to check the file, the map thread loads
// another to write it; an object belongs to one thread.
class TFbdBinFile
{
public:
    static constexpr qsizetype kMaxProgramSize = 0x3F00;
    static constexpr qsizetype kMaxPicturesSize = 0x5FF80;
    // The pictures flash area and the first 124 bytes of the check block
    // behind it, whose last 4 bytes hold PicturesCrc in the controller.
    static constexpr qsizetype kPicturesCrcSpan = 0x5FFFC;

    TFbdBinFile() = default;

    // Never throws: the map thread loads files too. A segment whose length
    // runs past the end of the file, and a tail too short for a segment
    // header, give fbeBadFile before anything is allocated for them.
    TFbdBinError LoadFromFile(const QString &path);
    // The same checks over bytes already in memory; FileName becomes name.
    TFbdBinError LoadFromBytes(QByteArrayView bytes, const QString &name = QString());

    QString FileName;                  // the path last loaded
    std::optional<QByteArray> Program;  // absent: no program segment
    std::optional<QByteArray> Pictures; // absent: no pictures segment
    std::optional<QByteArray> Settings; // absent: no settings segment
    // The CRC the controller keeps for the pictures as they will stand in its
    // flash: the register (without the final inversion) over the pictures
    // followed by 0xFF up to kPicturesCrcSpan bytes; 0 without pictures.
    quint32 PicturesCrc = 0;

private:
    void Clear(const QString &name);
    TFbdBinError Load(QIODevice &in);
};
