#pragma once

// Result of decoding bytes from a wire or a file: a whole valid frame (Ok),
// a frame whose bytes have not all arrived yet (NeedMore), or bytes that can
// never become a valid frame (Bad). A datagram is Ok or Bad, never NeedMore.
enum class TDecode { Ok, NeedMore, Bad };
