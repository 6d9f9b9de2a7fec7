#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// What a map thread may read or write of one controller, kept apart from the
// controller object (`TPlc`, user-interface thread) so that deleting or moving
// a controller can never leave a thread holding a dangling pointer: the
// controller and its session each hold a std::shared_ptr to one block.
//
// Flags and counts are atomics: the user interface sets a request, the thread
// takes it with an exchange. Byte blocks are copied in and out under a small
// mutex; nobody ever gets a pointer into them.
class TPlcSharedState
{
public:
    static constexpr int kIdentSize = 72;       // holding registers 0x400..0x423
    static constexpr int kMaxEvents = 280;      // event coils that fit the bits below
    static constexpr int kEventBytes = 35;      // 280 / 8
    static constexpr int kLmrItemSize = 32;     // one KOR channel description

    using TIdentBytes = std::array<std::uint8_t, kIdentSize>;
    using TEventBytes = std::array<std::uint8_t, kEventBytes>;
    using TLmrItemBytes = std::array<std::uint8_t, kLmrItemSize>;

    TPlcSharedState();

    // Stable identity of the controller for as long as the program runs; the
    // receiver of a worker result finds the controller again by it.
    std::uint64_t Id() const { return m_id; }

    // --- identity, set by the user interface -------------------------------
    std::atomic<int> Type{0};          // 0 FBD, 1 Z-Urirez, 2 KOR
    std::atomic<bool> Active{true};
    // Set once when the controller object is destroyed or leaves its map:
    // a thread that still holds the block treats the controller as gone.
    std::atomic<bool> Removed{false};

    QString Ip() const;
    void SetIp(const QString &ip);

    // --- requests: set by windows, taken by the map thread ----------------
    std::atomic<bool> ReadControlPoints{false};
    std::atomic<int> ControlPointValueCount{0};
    std::atomic<bool> ReadSetPoints{false};
    std::atomic<int> SetPointValueCount{0};
    std::atomic<bool> ReadProjectTexts{false};
    std::atomic<bool> ReadLmrItems{false};
    std::atomic<bool> ReadLmrValues{false};

    // A request for more event coils than the event bits hold is clamped.
    void RequestEvents(int count);
    int TakeEventCount() { return m_eventCount.exchange(0); }
    int PendingEventCount() const { return m_eventCount.load(); }

    static bool TakeFlag(std::atomic<bool> &flag) { return flag.exchange(false); }
    static int TakeCount(std::atomic<int> &count) { return count.exchange(0); }

    // --- Z-Urirez C variable area -----------------------------------------
    struct TCVarArea
    {
        std::uint32_t Start = 0;
        std::uint16_t Length = 0;
    };
    TCVarArea CVarArea() const;
    void SetCVarArea(TCVarArea area);

    // --- data written by the thread, read by the user interface ----------
    TIdentBytes Ident() const;
    void SetIdent(const TIdentBytes &ident);
    void ClearIdent();

    TEventBytes EventBits() const;
    void SetEventBits(const TEventBytes &bits);

    // Channels whose values a KOR window wants: the window replaces the
    // list, the thread works on a snapshot taken here. The generation names
    // the channel catalogue the list was made from; it travels with the
    // snapshot to the values read, so the window can tell values of a
    // catalogue it has replaced since.
    std::vector<TLmrItemBytes> LmrValueItems(std::uint64_t *generation = nullptr) const;
    void SetLmrValueItems(std::vector<TLmrItemBytes> items, std::uint64_t generation = 0);

    // --- traffic log --------------------------------------------------------
    // The path of plc.log is decided on the user-interface thread (it needs
    // the maps); empty = the controller has no folder and writes no log.
    QString LogPath() const;
    void SetLogPath(const QString &path);
    std::atomic<bool> UseLog{false};

private:
    const std::uint64_t m_id;
    std::atomic<int> m_eventCount{0};

    mutable std::mutex m_mutex;
    QString m_ip;
    TCVarArea m_cvarArea;
    TIdentBytes m_ident{};
    TEventBytes m_eventBits{};
    std::vector<TLmrItemBytes> m_lmrValueItems;
    std::uint64_t m_lmrValueGeneration = 0;
    QString m_logPath;
};

using TPlcSharedStatePtr = std::shared_ptr<TPlcSharedState>;
