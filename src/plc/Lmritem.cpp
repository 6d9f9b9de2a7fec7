/*
 * Converts a KOR channel description between its 32-byte register image, an ini section and
 * display texts. Decode and Encode use fixed offsets with little-endian numbers, and the name is
 * held to 22 characters. SaveToIni leaves out zero and empty values and LoadFromIni reads missing
 * keys as 0, so an item written by one is restored by the other. The list adds items from a full
 * 32-byte image or as copies.
 */
#include "plc/Lmritem.h"

#include "plc/Recordbytes.h"
#include "shell/Fastini.h"

using namespace plcbytes;

namespace {

const QString kAddressReadKey = QStringLiteral("AddressRead");
const QString kAddressWriteKey = QStringLiteral("AddressWrite");
const QString kLmrNameKey = QStringLiteral("LmrName");
const QString kParamTypeKey = QStringLiteral("ParamType");
const QString kDataTypeKey = QStringLiteral("DataType");
const QString kMaskKey = QStringLiteral("Mask");
const QString kAccessKey = QStringLiteral("Access");

QString CutName(const QString &name)
{
    // Limits a name read from an ini file to the 22 characters that fit the record, so an item
    // loaded from ini encodes without losing text.
    return AnsiToString(StringToAnsi(name).left(TLmrItem::kMaxNameLength));
}

} // namespace

bool TLmrItem::Decode(QByteArrayView in, TLmrItem &out)
{
    if (in.size() < kSize)
        return false;
    const std::uint8_t *p = Bytes(in);
    // Decoded into a local item first, so out is replaced as a whole and only after the size check
    // has passed.
    TLmrItem item;
    item.AddressRead = Get16(p + 0);
    item.AddressWrite = Get16(p + 2);
    // Byte 26 is taken as 0: the name has 22 characters at most.
    item.LmrName = GetText(p + 4, kMaxNameLength);
    item.ParamType = p[27];
    item.DataType = p[28];
    item.Mask = Get16(p + 29);
    item.Access = p[31];
    out = std::move(item);
    return true;
}

TLmrItem::TBytes TLmrItem::Encode() const
{
    // Zero-filled, so unused name bytes and any byte Encode does not write stay 0.
    TBytes b{};
    std::uint8_t *p = b.data();
    Put16(p + 0, AddressRead);
    Put16(p + 2, AddressWrite);
    PutText(p + 4, kNameField, kMaxNameLength, LmrName);
    p[27] = ParamType;
    p[28] = DataType;
    Put16(p + 29, Mask);
    p[31] = Access;
    return b;
}

QString TLmrItem::GetParamTypeName() const
{
    switch (ParamType) {
    case lptDiscreteInput: return QStringLiteral("Дискретный вход");
    case lptDiscreteOutput: return QStringLiteral("Дискретный выход");
    case lptAnalogInput: return QStringLiteral("Аналоговый вход");
    case lptAnalogOutput: return QStringLiteral("Аналоговый выход");
    case lptVariable: return QStringLiteral("Переменная");
    case lptRareVariable: return QStringLiteral("Редко читаемая переменная");
    // The same text as lptDiscreteInput, so the two types cannot be told apart by this name alone.
    case lptInputBit: return QStringLiteral("Дискретный вход");
    case lptCoil: return QStringLiteral("Coil");
    case lptSecondCounter: return QStringLiteral("Счётчик секунд");
    default: return QStringLiteral("?");
    }
}

QString TLmrItem::GetDataTypeName() const
{
    switch (DataType) {
    case ldtBit: return QStringLiteral("Бит");
    case ldtByte: return QStringLiteral("Байт");
    case ldtSignedByte: return QStringLiteral("Знаковый байт");
    case ldtWord: return QStringLiteral("Слово");
    case ldtSignedWord: return QStringLiteral("Знаковое слово");
    case ldtDoubleWord: return QStringLiteral("Двойное слово");
    case ldtSignedDoubleWord: return QStringLiteral("Двойное знаковое слово");
    case ldtFloat: return QStringLiteral("float");
    case ldtString: return QStringLiteral("Строка");
    case ldtTwByte: return QStringLiteral("TWByte");
    case ldtTwSignedByte: return QStringLiteral("TWSByte");
    case ldtTime: return QStringLiteral("Время");
    case ldtDouble: return QStringLiteral("double");
    default: return QStringLiteral("?");
    }
}

std::uint16_t TLmrItem::GetRegisterCount() const
{
    switch (DataType) {
    case ldtBit:
    case ldtByte:
    case ldtSignedByte:
    case ldtWord:
    case ldtSignedWord:
    case ldtTwByte:
    case ldtTwSignedByte:
        return 1;
    case ldtDoubleWord:
    case ldtSignedDoubleWord:
    case ldtFloat:
        return 2;
    case ldtString:
        // A string covers as many registers as its Mask says: Mask 10 means 10 registers.
        return Mask;
    case ldtTime:
    case ldtDouble:
        return 4;
    default:
        return 0;
    }
}

QString TLmrItem::GetAccessText() const
{
    // The third character always stays a space; Access 3 gives "RW " and Access 2 gives " W ".
    QString text = QStringLiteral("   ");
    if (IsReadable())
        text[0] = u'R';
    if (IsWritable())
        text[1] = u'W';
    return text;
}

bool TLmrItem::IsSameChannel(const TLmrItem &other) const
{
    // Two catalogue entries that differ only in name, mask or access count as the same channel.
    return AddressRead == other.AddressRead && AddressWrite == other.AddressWrite
        && ParamType == other.ParamType && DataType == other.DataType;
}

void TLmrItem::SaveToIni(TFastIni &ini, const QString &section) const
{
    // Each key is written only when non-zero; LoadFromIni reads a missing key as 0, so the item
    // reads back the same.
    if (AddressRead != 0)
        ini.WriteInteger(section, kAddressReadKey, AddressRead);
    if (AddressWrite != 0)
        ini.WriteInteger(section, kAddressWriteKey, AddressWrite);
    if (!LmrName.isEmpty())
        ini.WriteString(section, kLmrNameKey, LmrName);
    if (ParamType != 0)
        ini.WriteInteger(section, kParamTypeKey, ParamType);
    if (DataType != 0)
        ini.WriteInteger(section, kDataTypeKey, DataType);
    if (Mask != 0)
        ini.WriteInteger(section, kMaskKey, Mask);
    if (Access != 0)
        ini.WriteInteger(section, kAccessKey, Access);
}

bool TLmrItem::LoadFromIni(const TFastIni &ini, const QString &section)
{
    *this = TLmrItem();
    if (!ini.SectionExists(section))
        return false;
    // Numbers are kept in their field widths, as a record image would hold them.
    AddressRead = static_cast<std::uint16_t>(ini.ReadInteger(section, kAddressReadKey, 0));
    // For example, 70000 in the file becomes 70000 - 65536 = 4464.
    AddressWrite = static_cast<std::uint16_t>(ini.ReadInteger(section, kAddressWriteKey, 0));
    // An overlong name in the file is cut rather than rejected.
    LmrName = CutName(ini.ReadString(section, kLmrNameKey, {}));
    ParamType = static_cast<std::uint8_t>(ini.ReadInteger(section, kParamTypeKey, 0));
    DataType = static_cast<std::uint8_t>(ini.ReadInteger(section, kDataTypeKey, 0));
    Mask = static_cast<std::uint16_t>(ini.ReadInteger(section, kMaskKey, 0));
    Access = static_cast<std::uint8_t>(ini.ReadInteger(section, kAccessKey, 0));
    return true;
}

TLmrItem *TLmrItemList::Add(QByteArrayView bytes)
{
    TLmrItem item;
    if (!TLmrItem::Decode(bytes, item))
        return nullptr;
    // Returns the address of the element stored in the list, not of the local item.
    return &Append(std::move(item));
}
