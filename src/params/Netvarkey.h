#pragma once

#include <array>
#include <cstdint>

// The key of the network-variable packet signature: 16 bytes of ours, the
// same in every sender and receiver that exchange network variables with the
// program, and never sent. A packet's signature is the MD5 digest of the
// packet taken while its last 16 bytes hold this key.
//
// Defined here once and used by the program and by the controller simulator
// (tests/sim), which otherwise shares no code with the program; so this
// header holds the constant alone and needs nothing but the standard library.
inline constexpr std::array<std::uint8_t, 16> kNetVarPacketKey = {
    0xA8, 0x78, 0xFE, 0x28, 0xF2, 0x14, 0xF4, 0x1B, 0xDF, 0x81, 0xB8, 0x94, 0xD6, 0xB6, 0x70, 0x4E,
};
