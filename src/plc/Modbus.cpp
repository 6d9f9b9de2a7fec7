/*
 * Builds Modbus TCP requests in fixed-size TModbusAdu buffers, checks each answer against the
 * request it answers, and converts device records carried in the user function's data. Every
 * builder leaves the ADU cleared (Length 0) when it refuses. Otherwise StartRequest zeroes the
 * buffer and writes the header, function and length, and the builder then adds its fields in
 * big-endian order. The checks test transaction id, protocol, length, function and answer size in
 * a fixed order, and write the first failure's text to the optional why. DecodeFrameLength cuts
 * frames out of a byte stream using the header's length field.
 */
#include "plc/Modbus.h"

#include "plc/Recordbytes.h"
#include "shell/Codepage.h"

#include <algorithm>

namespace {

// Modbus header and PDU fields are big-endian: bytes 0x01 0x02 give 0x0102.
quint16 Be16(const quint8 *p) { return quint16((p[0] << 8) | p[1]); }

void PutBe16(quint8 *p, quint16 v)
{
    p[0] = quint8(v >> 8);
    p[1] = quint8(v);
}

// why may be null. The function always returns false, so a caller can refuse with one return
// statement.
bool Refuse(QString *why, QString text)
{
    if (why)
        *why = std::move(text);
    return false;
}

// MBAP header and function code of a request of size bytes (length field =
// size - 6); the rest of the buffer is zeroed so that no byte of an earlier
// frame survives.
quint8 *StartRequest(TModbusAdu &adu, quint16 tid, quint8 function, int size)
{
    // For a 12-byte request the length field is 6: unit id, function and four bytes of fields.
    adu.Bytes.fill(0);
    PutBe16(&adu.Bytes[0], tid);
    PutBe16(&adu.Bytes[4], quint16(size - 6));
    adu.Bytes[6] = 0; // unit id
    adu.Bytes[7] = function;
    adu.Length = size;
    return adu.Bytes.data();
}

// Longer answers pass. Only a shortfall is refused.
bool Present(const TModbusAdu &answer, int size, QString *why)
{
    if (answer.Length < size)
        return Refuse(why, QStringLiteral("в ответе %1 байт, ожидалось %2").arg(answer.Length).arg(size));
    return true;
}

bool SameFunction(const TModbusAdu &answer, quint8 function, QString *why)
{
    if (answer.Function() != function)
        return Refuse(why, QStringLiteral("в ответе функция %1, ожидалась %2").arg(answer.Function()).arg(function));
    return true;
}

} // namespace

const std::array<TFileRecordRef, kProjectTextCount> kProjectTextRecords = {{
    {0xFFFE, 256}, {0xFFFE, 257}, {0xFFFE, 258}, {0xFFFE, 259}, {0xFFFE, 260},
    {0xFFFE, 261}, {0xFFFE, 262}, {0xFFFE, 263}, {0xFFFE, 264}, {0xFFFE, 265},
    {0xFFFF, 256}, {0xFFFF, 257}, {0xFFFF, 258}, {0xFFFF, 259}, {0xFFFF, 260},
    {0xFFFF, 261}, {0xFFFF, 262}, {0xFFFF, 263}, {0xFFFF, 264}, {0xFFFF, 265},
    {0xFFFF, 266},
    {16, 0}, {18, 0}, {20, 0}, {22, 0}, {24, 0}, {26, 0}, {28, 0}, {31, 0}, {33, 0},
}};

namespace {

// FindUserCommand looks rows up by their first field, and the first matching row wins.
constexpr TUserCommandInfo kUserCommands[] = {
    {kCmdReadRunMode, TUserForm::Command, 0, 3, 0},
    {kCmdReadControlPointCount, TUserForm::Command, 0, 4, 0},
    {kCmdReadSetPointCount, TUserForm::Command, 0, 4, 0},
    {kCmdReadControlPoint, TUserForm::Indexed, 2, 86, 0},
    {kCmdReadSetPoint, TUserForm::Indexed, 2, 94, 0},
    {kCmdReadNtp, TUserForm::Command, 0, TNtpSettings::kSize, 0},
    {kCmdWriteNtp, TUserForm::Write, TNtpSettings::kWriteSize, 3, kUserWriteTimeoutMs},
    {kCmdReadUserTable, TUserForm::Command, 0, 134, 0},
    {kCmdWriteUserTable, TUserForm::Write, 132, 3, kUserWriteTimeoutMs},
    {kCmdReadSensorFilter, TUserForm::Command, 0, TSensorFilter::kSize, 0},
    {kCmdWriteSensorFilter, TUserForm::Write, TSensorFilter::kWriteSize, 3, kUserWriteTimeoutMs},
    {kCmdReadProjectInfo, TUserForm::Command, 0, TFbdProjectInfo::kSize, 0},
    {kCmdClearPicturesFlash, TUserForm::Command, 0, 3, kFlashTimeoutMs},
    {kCmdWritePicturesFlash, TUserForm::Write, 4 + kFlashBlockSize, 3, kFlashTimeoutMs},
    {kCmdClearProgramFlash, TUserForm::Command, 0, 3, kFlashTimeoutMs},
    {kCmdWriteProgramFlash, TUserForm::Write, 4 + kFlashBlockSize, 3, kFlashTimeoutMs},
    {kCmdReadFlashBlock, TUserForm::Write, 4, kFlashBlockSize + 2, kFlashTimeoutMs},
    {kCmdRestartFbd, TUserForm::Command, 0, 3, kFlashTimeoutMs},
};

} // namespace

// Linear search. It returns null for an unknown command, otherwise a pointer into the static table
// that stays valid for the whole run.
const TUserCommandInfo *FindUserCommand(quint8 command)
{
    for (const auto &info : kUserCommands)
        if (info.Command == command)
            return &info;
    return nullptr;
}

// ---------------------------------------------------------------------------

QByteArrayView TModbusAdu::Slice(int offset, int size) const
{
    // Testing size against Length - offset avoids overflow in offset + size. With Length 12 and
    // offset 8, size 4 is returned, while size 5 gives an empty view.
    if (offset < 0 || size < 0 || offset > Length || size > Length - offset)
        return {};
    return QByteArrayView(Bytes.data() + offset, size);
}

bool TModbusAdu::Assign(QByteArrayView frame)
{
    // The buffer is zeroed even when the frame is refused, and a refused frame leaves Length 0.
    Bytes.fill(0);
    if (frame.size() > kAduSize) {
        Length = 0;
        return false;
    }
    std::copy(frame.begin(), frame.end(), reinterpret_cast<char *>(Bytes.data()));
    Length = int(frame.size());
    return true;
}

void TModbusAdu::Clear()
{
    Bytes.fill(0);
    Length = 0;
}

TDecode DecodeFrameLength(QByteArrayView in, int &frameLength, QString &why)
{
    // Six bytes reach the end of the length field, and fewer cannot be judged yet.
    if (in.size() < 6)
        return TDecode::NeedMore;
    const auto *p = reinterpret_cast<const quint8 *>(in.data());
    const quint16 protocol = Be16(p + 2);
    if (protocol != 0) {
        why = QStringLiteral("идентификатор протокола %1").arg(protocol);
        return TDecode::Bad;
    }
    const quint16 length = Be16(p + 4);
    // A nonzero high byte means more than 255 bytes. The minimum of 2 covers the unit id and
    // function. For example, header bytes 00 01 00 00 00 06 give a frameLength of 12.
    if (p[4] != 0 || length < 2 || 6 + length > kAduSize) {
        why = QStringLiteral("длина %1").arg(length);
        return TDecode::Bad;
    }
    frameLength = 6 + length;
    return TDecode::Ok;
}

// ---------------------------------------------------------------------------
// Builders

bool BuildRead(TModbusAdu &adu, quint16 tid, quint8 function, quint16 address, quint16 count, QString *why)
{
    // Clearing first means a refused build leaves no earlier request behind.
    adu.Clear();
    int limit = 0;
    if (function == kFnReadCoils || function == kFnReadDiscreteInputs)
        limit = kMaxReadBits;
    else if (function == kFnReadHoldingRegisters)
        limit = kMaxReadRegisters;
    else
        return Refuse(why, QStringLiteral("функция %1 не является чтением").arg(function));
    if (count < 1 || count > limit)
        return Refuse(why, QStringLiteral("чтение %1 элементов, допустимо от 1 до %2").arg(count).arg(limit));
    // The range must end by 0xFFFF: address 0xFFF0 with count 16 passes, while count 17 is
    // refused.
    if (int(address) + int(count) > 0x10000)
        return Refuse(why, QStringLiteral("чтение %1 элементов с адреса %2 выходит за адрес 0xFFFF").arg(count).arg(address));

    // 7 function | 8 address | 10 quantity
    quint8 *p = StartRequest(adu, tid, function, 12);
    PutBe16(p + 8, address);
    PutBe16(p + 10, count);
    return true;
}

// StartRequest zeroes the buffer itself, and any address is accepted, so this build always
// succeeds.
bool BuildWriteCoil(TModbusAdu &adu, quint16 tid, quint16 address, bool on)
{
    // 7 function 5 | 8 address | 10 value FF00 / 0000
    quint8 *p = StartRequest(adu, tid, kFnWriteCoil, 12);
    PutBe16(p + 8, address);
    PutBe16(p + 10, on ? kCoilOn : kCoilOff);
    return true;
}

bool BuildWriteRegisters(TModbusAdu &adu, quint16 tid, quint16 address, QByteArrayView data, QString *why)
{
    adu.Clear();
    if (data.size() % 2 != 0)
        return Refuse(why, QStringLiteral("%1 байт данных не составляют целых регистров").arg(data.size()));
    const qsizetype n = data.size() / 2;
    if (n < 1 || n > kMaxWriteRegisters)
        return Refuse(why, QStringLiteral("запись %1 регистров, допустимо от 1 до %2").arg(n).arg(kMaxWriteRegisters));
    if (int(address) + int(n) > 0x10000)
        return Refuse(why, QStringLiteral("запись %1 регистров с адреса %2 выходит за адрес 0xFFFF").arg(n).arg(address));

    // 7 function 16 | 8 address | 10 quantity | 12 byte count | 13 data, raw
    quint8 *p = StartRequest(adu, tid, kFnWriteRegisters, int(13 + data.size()));
    PutBe16(p + 8, address);
    PutBe16(p + 10, quint16(n));
    p[12] = quint8(data.size());
    std::copy(data.begin(), data.end(), reinterpret_cast<char *>(p + 13));
    return true;
}

// One register starting at any 16-bit address always passes the checks, so this never fails.
bool BuildWriteOneRegister(TModbusAdu &adu, quint16 tid, quint16 address, quint16 value)
{
    const quint8 be[2] = {quint8(value >> 8), quint8(value)};
    return BuildWriteRegisters(adu, tid, address, QByteArrayView(be, 2));
}

bool BuildReadFileRecord(TModbusAdu &adu, quint16 tid, quint16 file, quint16 record, quint16 length, QString *why)
{
    adu.Clear();
    // The answer (11 + 2 × length bytes) must fit one frame.
    if (length < 1 || 11 + 2 * int(length) > kAduSize)
        return Refuse(why, QStringLiteral("запись файла из %1 регистров").arg(length));

    // 7 function 20 | 8 byte count 7 | 9 reference type 6 | 10 file | 12 record | 14 length
    quint8 *p = StartRequest(adu, tid, kFnReadFileRecord, 16);
    // Byte count 7 covers one sub-request: reference type, file, record and length.
    p[8] = 7;
    p[9] = kFileRecordReferenceType;
    PutBe16(p + 10, file);
    PutBe16(p + 12, record);
    PutBe16(p + 14, length);
    return true;
}

bool BuildUserCommand(TModbusAdu &adu, quint16 tid, quint8 command)
{
    // 7 function 0x68 | 8 command
    quint8 *p = StartRequest(adu, tid, kFnUser, 9);
    p[8] = command;
    return true;
}

bool BuildUserCommandIndexed(TModbusAdu &adu, quint16 tid, quint8 command, quint16 index)
{
    // 7 function 0x68 | 8 command | 9 index, little-endian
    quint8 *p = StartRequest(adu, tid, kFnUser, 11);
    p[8] = command;
    plcbytes::Put16(p + 9, index);
    return true;
}

bool BuildUserWrite(TModbusAdu &adu, quint16 tid, quint8 command, QByteArrayView data, QString *why)
{
    adu.Clear();
    if (data.size() > kMaxUserData)
        return Refuse(why, QStringLiteral("%1 байт данных, допустимо не больше %2").arg(data.size()).arg(kMaxUserData));

    // 7 function 0x68 | 8 command | 9 data
    quint8 *p = StartRequest(adu, tid, kFnUser, int(9 + data.size()));
    p[8] = command;
    std::copy(data.begin(), data.end(), reinterpret_cast<char *>(p + 9));
    return true;
}

// Only the first 12 bytes are zeroed, so later data bytes stay as they were.
void ClearHeader(TModbusAdu &adu)
{
    std::fill(adu.Bytes.begin(), adu.Bytes.begin() + 12, quint8(0));
    adu.Length = 0;
}

// 9 counts the 7 header bytes, the function and the byte count. For example, 10 registers give 29
// bytes and 10 coils give 9 + 2 = 11. An unknown function or a negative count gives 0, which
// callers read as "not a read".
int ReadAnswerLength(quint8 function, int count)
{
    if (count < 0)
        return 0;
    if (function == kFnReadHoldingRegisters)
        return 9 + 2 * count;
    if (function == kFnReadCoils || function == kFnReadDiscreteInputs)
        return 9 + (count + 7) / 8;
    return 0;
}

// ---------------------------------------------------------------------------
// Checks

bool SameTransaction(const TModbusAdu &request, const TModbusAdu &answer, QString *why)
{
    // 8 bytes cover the header and the function.
    if (!Present(answer, 8, why))
        return false;
    if (answer.TransactionId() != request.TransactionId())
        return Refuse(why, QStringLiteral("номер транзакции %1, ожидался %2")
                               .arg(answer.TransactionId()).arg(request.TransactionId()));
    if (Be16(&answer.Bytes[2]) != 0)
        return Refuse(why, QStringLiteral("идентификатор протокола %1").arg(Be16(&answer.Bytes[2])));
    // Only the length's high byte is tested, the same rule DecodeFrameLength applies.
    if (answer.Bytes[4] != 0)
        return Refuse(why, QStringLiteral("длина %1").arg(Be16(&answer.Bytes[4])));
    return true;
}

// An exception answer has the fixed size kExceptionAnswerSize, the request's function with
// kExceptionFlag set, and the exception code at byte 8. code is left unchanged when this returns
// false.
bool IsExceptionAnswer(const TModbusAdu &request, const TModbusAdu &answer, quint8 &code)
{
    if (answer.Length != kExceptionAnswerSize || !SameTransaction(request, answer))
        return false;
    if (answer.Function() != (request.Function() | kExceptionFlag))
        return false;
    code = answer.Bytes[8];
    return true;
}

bool CheckReadAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why)
{
    const quint8 function = request.Function();
    // The expected size comes from the quantity in the request at byte 10, so the answer must hold
    // as many items as were asked for.
    const int size = ReadAnswerLength(function, Be16(&request.Bytes[10]));
    if (size == 0)
        return Refuse(why, QStringLiteral("запрос не является чтением"));
    return SameTransaction(request, answer, why) && SameFunction(answer, function, why)
        && Present(answer, size, why);
}

// The answer must echo the request byte for byte over kWriteAnswerSize bytes, including the
// transaction id and header.
bool CheckWriteCoilAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why)
{
    if (!Present(answer, kWriteAnswerSize, why))
        return false;
    for (int i = 0; i < kWriteAnswerSize; ++i)
        if (answer.Bytes[i] != request.Bytes[i])
            return Refuse(why, QStringLiteral("байт %1 ответа не совпадает с запросом").arg(i));
    return true;
}

bool CheckWriteAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why)
{
    if (!SameTransaction(request, answer, why) || !SameFunction(answer, kFnWriteRegisters, why)
        || !Present(answer, kWriteAnswerSize, why))
        return false;
    // Compares the address bytes, then the quantity's low byte at byte 11.
    if (answer.Bytes[8] != request.Bytes[8] || answer.Bytes[9] != request.Bytes[9])
        return Refuse(why, QStringLiteral("в ответе адрес %1, ожидался %2")
                               .arg(Be16(&answer.Bytes[8])).arg(Be16(&request.Bytes[8])));
    if (answer.Bytes[11] != request.Bytes[11])
        return Refuse(why, QStringLiteral("в ответе количество %1, ожидалось %2")
                               .arg(answer.Bytes[11]).arg(request.Bytes[11]));
    return true;
}

bool CheckReadFileRecordAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why)
{
    // 7 function 20 | 8 data length | 9 file answer length | 10 reference type 6 | 11 record data
    const int size = 11 + 2 * Be16(&request.Bytes[14]);
    if (!SameTransaction(request, answer, why) || !SameFunction(answer, kFnReadFileRecord, why)
        || !Present(answer, size, why))
        return false;
    if (answer.Bytes[10] != kFileRecordReferenceType)
        return Refuse(why, QStringLiteral("тип ссылки %1").arg(answer.Bytes[10]));
    return true;
}

bool CheckUserAnswer(const TModbusAdu &request, const TModbusAdu &answer, int dataLength, QString *why)
{
    if (dataLength < 0 || dataLength > kMaxUserData)
        return Refuse(why, QStringLiteral("ответа с %1 байтами данных быть не может").arg(dataLength));
    if (!SameTransaction(request, answer, why) || !SameFunction(answer, kFnUser, why)
        || !Present(answer, UserAnswerLength(dataLength), why))
        return false;
    if (answer.Bytes[8] != request.Bytes[8])
        return Refuse(why, QStringLiteral("в ответе команда %1, ожидалась %2").arg(answer.Bytes[8]).arg(request.Bytes[8]));
    // Byte 5 is the low byte of the length field: unit id, function, command and data. For
    // example, 4 data bytes give 7.
    if (answer.Bytes[5] != dataLength + 3)
        return Refuse(why, QStringLiteral("длина %1, ожидалась %2").arg(answer.Bytes[5]).arg(dataLength + 3));
    return true;
}

int GetBit(const TModbusAdu &answer, quint16 index)
{
    // Bit data starts at byte 9, with the lowest bit first: index 10 is byte 10, bit 2. An index
    // past the answer reads as 0.
    const int byte = 9 + index / 8;
    if (byte >= answer.Length)
        return 0;
    return (answer.Bytes[byte] >> (index % 8)) & 1;
}

// ---------------------------------------------------------------------------
// Records

QString ZeroPaddedText(QByteArrayView field)
{
    // The text ends at the first zero byte, or is the whole field when there is none.
    const qsizetype end = field.indexOf('\0');
    return AnsiToString(end < 0 ? field : field.first(end));
}

namespace {

bool ExactSize(QByteArrayView data, int size, const char *what, QString *why)
{
    if (data.size() != size)
        return Refuse(why, QStringLiteral("%1: %2 байт, ожидалось %3").arg(QString::fromUtf8(what)).arg(data.size()).arg(size));
    return true;
}

} // namespace

bool DecodeNtpSettings(QByteArrayView data, TNtpSettings &out, QString *why)
{
    if (!ExactSize(data, TNtpSettings::kSize, "настройки NTP", why))
        return false;
    const auto *p = reinterpret_cast<const quint8 *>(data.data());
    TNtpSettings ntp;
    // Layout: a two-byte enable flag at 0, the server name field from 2, the time zone at 26 and
    // the reserved word at 30. out is written only after every field is read.
    ntp.Enabled = plcbytes::Get16(p) != 0;
    ntp.Server = ZeroPaddedText(data.sliced(2, TNtpSettings::kServerField));
    ntp.TimeZoneSeconds = qint32(plcbytes::Get32(p + 26));
    ntp.Reserved = plcbytes::Get16(p + 30);
    out = ntp;
    return true;
}

bool EncodeNtpSettings(const TNtpSettings &settings, QByteArray &out, QString *why)
{
    const QByteArray server = StringToAnsi(settings.Server);
    // One byte of the field stays free for the terminating zero. A name with an embedded zero is
    // refused because decoding would cut it short.
    if (server.size() > TNtpSettings::kServerField - 1)
        return Refuse(why, QStringLiteral("имя NTP сервера из %1 символов, допустимо не больше %2")
                               .arg(server.size()).arg(TNtpSettings::kServerField - 1));
    if (server.contains('\0'))
        return Refuse(why, QStringLiteral("имя NTP сервера содержит нулевой символ"));
    // The buffer is zero-filled, which pads the server field. Reserved is not written.
    QByteArray bytes(TNtpSettings::kWriteSize, '\0');
    auto *p = reinterpret_cast<quint8 *>(bytes.data());
    plcbytes::Put16(p, settings.Enabled ? 1 : 0);
    std::copy(server.begin(), server.end(), bytes.begin() + 2);
    plcbytes::Put32(p + 26, quint32(settings.TimeZoneSeconds));
    out = bytes;
    return true;
}

bool DecodeSensorFilter(QByteArrayView data, TSensorFilter &out, QString *why)
{
    if (!ExactSize(data, TSensorFilter::kSize, "фильтр датчика", why))
        return false;
    const auto *p = reinterpret_cast<const quint8 *>(data.data());
    TSensorFilter filter;
    // The floats sit at 4 × k, the corrections at 32 + 4 × k and the reserved word at 64.
    for (int k = 0; k < TSensorFilter::kInputs; ++k) {
        filter.Filter[k] = GetRegisterData<float>(p + 4 * k);
        filter.CorrectionOhm[k] = qint32(plcbytes::Get32(p + 32 + 4 * k));
    }
    filter.Reserved = plcbytes::Get16(p + 64);
    out = filter;
    return true;
}

QByteArray EncodeSensorFilter(const TSensorFilter &filter)
{
    // Only filters and corrections are written. The rest of the kWriteSize buffer stays zero.
    QByteArray bytes(TSensorFilter::kWriteSize, '\0');
    auto *p = reinterpret_cast<quint8 *>(bytes.data());
    for (int k = 0; k < TSensorFilter::kInputs; ++k) {
        PutRegisterData<float>(filter.Filter[k], p + 4 * k);
        plcbytes::Put32(p + 32 + 4 * k, quint32(filter.CorrectionOhm[k]));
    }
    return bytes;
}

bool DecodeFbdProjectInfo(QByteArrayView data, TFbdProjectInfo &out, QString *why)
{
    if (!ExactSize(data, TFbdProjectInfo::kSize, "описание проекта", why))
        return false;
    TFbdProjectInfo info;
    // The name occupies bytes 0..31, the version 32..39 and the date 40..65.
    info.Name = ZeroPaddedText(data.sliced(0, 32));
    info.Version = ZeroPaddedText(data.sliced(32, 8));
    info.Date = ZeroPaddedText(data.sliced(40, 26));
    out = info;
    return true;
}
