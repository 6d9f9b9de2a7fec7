// libFuzzer target: the check of a discovery answer and the decoding of its
// items into device records. Built and run by tools/fuzz/find_answer.sh
// (clang only; not a test).
//
// Input: byte 0 says how many datagrams follow (1 + its low 2 bits); each is
// preceded by one byte of its size in units of the rest (so several answers
// of one device meet in one record). Every datagram is copied into a buffer
// of exactly its size, so a read past its end is caught.

#include "search/Findv2.h"
#include "search/Founddevice.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int count = 1 + (data[0] & 3);
    size_t pos = 1;
    TFoundDeviceList list;
    for (int i = 0; i < count && pos < size; ++i) {
        size_t length = size - pos - 1;
        if (i + 1 < count && pos < size) {
            length = std::min<size_t>(data[pos], size - pos - 1);
        }
        ++pos;
        std::vector<char> exact(data + pos, data + pos + length);
        pos += length;
        TFindV2Head head;
        const QByteArrayView view(exact.data(), qsizetype(exact.size()));
        TFoundDevice *device = AcceptFindAnswer(list, view, "127.0.0.1", head);
        const bool ok = head.Check == TFindV2Check::Ok;
        if ((device != nullptr) != ok)
            std::abort();
        if (head.Size != int(exact.size()))
            std::abort();
        if (exact.size() < size_t(kFindV2HeadSize) && (head.Check != TFindV2Check::Short || head.LengthField != -1))
            std::abort();
        if (!device)
            continue;
        if (device->Key != head.Mac || list.FindByMac(head.Mac) != device)
            std::abort();
        // The texts of every holder can be made.
        volatile qsizetype sink = 0;
        sink += MacHolderText(device->Mac).size() + IpHolderText(device->Ip).size()
            + AnsiHolderText(device->NetName).size() + WideHolderText(device->Description).size()
            + UnixTimeToText(device->Clock.Value).size();
        (void)sink;
    }
    if (list.Count() > count)
        std::abort();
    return 0;
}
