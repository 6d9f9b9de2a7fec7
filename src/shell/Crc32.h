#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <cstddef>

// CRC-32 over the reflected polynomial 0xEDB88320, started at 0xFFFFFFFF and
// returned WITHOUT the final inversion of the zlib/ZIP CRC-32: the value is
// the bitwise complement of the usual one ("123456789" gives 0x340BC6D9, not
// 0xCBF43926). The compiled FBD program file carries this form.

// Zero bytes give 0xFFFFFFFF.
quint32 Crc32Buffer(const void *data, std::size_t length);
quint32 Crc32Buffer(QByteArrayView data);

// One step of the same computation, for continuing a value that Crc32Buffer
// returned with further bytes (a run of filler bytes, say) without a buffer.
quint32 Crc32Step(quint32 crc, quint8 byte);
