#pragma once
// The network slot an ad adapter serves. Only Admob1 (primary) and Admob2 (secondary) are
// ever given to an adapter.
#include <cstdint>

enum class TypeAds : uint8_t { Facebook = 0, Admob1 = 1, Admob2 = 2, Admob3 = 3 };

inline const char* TypeAdsName(TypeAds t) {
  switch (t) {
    case TypeAds::Facebook: return "Facebook";
    case TypeAds::Admob1: return "Admob1";
    case TypeAds::Admob2: return "Admob2";
    case TypeAds::Admob3: return "Admob3";
  }
  return "Unknown";
}
