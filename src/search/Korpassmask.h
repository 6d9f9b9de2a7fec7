#pragma once

// The 9-byte mask with which a KOR-500 unit keeps its access password in its
// status record: stored byte i = password byte i XOR mask byte i. It is ours:
// the units' own mask is not known here, so a real unit's password read
// through it is not the real one. The program and the simulator (korsim) both
// use this one definition; nothing here may depend on anything else.

#include <array>
#include <cstdint>

inline constexpr std::array<std::uint8_t, 9> kKorPasswordMask{0x5A, 0xC3, 0x17, 0x8E, 0x21, 0xB4, 0x6D, 0xF0, 0x39};
