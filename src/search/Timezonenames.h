#pragma once

#include <array>

// The IANA time-zone names the search window offers for a device, in the
// order of its list.
extern const std::array<const char *, 433> TimeZoneNames;
