#pragma once

#include <QtGlobal>

#include <cstddef>

// MD5 exactly as RFC 1321. The caller owns the context; the functions keep no
// state of their own and may run on any thread. The network variables sign
// their datagrams with it (their key is mixed into the data by the caller).

struct TMd5Context
{
    quint32 state[4];   // A, B, C, D
    quint32 count[2];   // message length in bits modulo 2^64, low word first
    quint8 buffer[64];  // input not yet compressed
};

void Md5Init(TMd5Context &context);
// Adds bytes to the message; each complete 64-byte block is compressed at once.
void Md5Update(TMd5Context &context, const void *data, std::size_t length);
// Pads, compresses the last block(s) and writes the 16-byte digest (the state
// words in order, each little-endian). The whole context is then zeroed.
void Md5Final(quint8 digest[16], TMd5Context &context);
