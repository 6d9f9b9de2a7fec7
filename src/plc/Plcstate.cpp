/*
 * Implements the locked accessors of the per-controller block shared with the map thread, plus its
 * id. Each getter returns a copy taken under the one mutex, and each setter replaces the whole
 * value under it, so neither thread ever reads a half-written block. The event count is the only
 * state handled here through an atomic rather than the lock.
 */
#include "plc/Plcstate.h"

#include <algorithm>

namespace {

// The counter is shared by all blocks and atomic, so ids stay distinct whichever thread makes a
// block. The pre-increment makes the first id 1.
std::uint64_t NextPlcId()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

} // namespace

TPlcSharedState::TPlcSharedState()
    : m_id(NextPlcId())
{
}

QString TPlcSharedState::Ip() const
{
    std::lock_guard lock(m_mutex);
    return m_ip;
}

void TPlcSharedState::SetIp(const QString &ip)
{
    std::lock_guard lock(m_mutex);
    m_ip = ip;
}

void TPlcSharedState::RequestEvents(int count)
{
    // A request of -5 stores 0, and one of 300 stores 280. A new request replaces any pending
    // count instead of adding to it.
    m_eventCount.store(std::clamp(count, 0, kMaxEvents));
}

TPlcSharedState::TCVarArea TPlcSharedState::CVarArea() const
{
    std::lock_guard lock(m_mutex);
    return m_cvarArea;
}

void TPlcSharedState::SetCVarArea(TCVarArea area)
{
    std::lock_guard lock(m_mutex);
    m_cvarArea = area;
}

TPlcSharedState::TIdentBytes TPlcSharedState::Ident() const
{
    std::lock_guard lock(m_mutex);
    return m_ident;
}

void TPlcSharedState::SetIdent(const TIdentBytes &ident)
{
    std::lock_guard lock(m_mutex);
    m_ident = ident;
}

void TPlcSharedState::ClearIdent()
{
    std::lock_guard lock(m_mutex);
    // An all-zero block decodes to serial number 0, which means not identified.
    m_ident.fill(0);
}

TPlcSharedState::TEventBytes TPlcSharedState::EventBits() const
{
    std::lock_guard lock(m_mutex);
    return m_eventBits;
}

void TPlcSharedState::SetEventBits(const TEventBytes &bits)
{
    std::lock_guard lock(m_mutex);
    m_eventBits = bits;
}

std::vector<TPlcSharedState::TLmrItemBytes> TPlcSharedState::LmrValueItems(std::uint64_t *generation) const
{
    std::lock_guard lock(m_mutex);
    // Reading the generation under the same lock as the list ensures the snapshot pairs the items
    // with the generation stored beside them.
    if (generation)
        *generation = m_lmrValueGeneration;
    return m_lmrValueItems;
}

void TPlcSharedState::SetLmrValueItems(std::vector<TLmrItemBytes> items, std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    m_lmrValueItems = std::move(items);
    m_lmrValueGeneration = generation;
}

QString TPlcSharedState::LogPath() const
{
    std::lock_guard lock(m_mutex);
    return m_logPath;
}

void TPlcSharedState::SetLogPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_logPath = path;
}
