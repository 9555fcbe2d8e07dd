// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a row of values changes: most values are like the one before them
// (flat pictures, parts of one colour), so they are compared sixteen bytes
// at a time.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quiltra {

// The first value at or after at (at least 1) unlike the one before it,
// or end. T is a value of one, two or four bytes.
template <typename T>
inline int32_t next_change(const T* row, int32_t at, int32_t end) {
  // A value differs exactly when one of its bytes does.
  constexpr int32_t step = static_cast<int32_t>(16 / sizeof(T));
#if defined(__SSE2__)
  for (; at + step <= end; at += step) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at - 1));
    const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
    if (same != 0xFFFF) {
      return at + std::countr_zero(~same) / static_cast<int32_t>(sizeof(T));
    }
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + step / 2 <= end; at += step / 2) {
      uint64_t here;
      uint64_t before;
      std::memcpy(&here, row + at, sizeof here);
      std::memcpy(&before, row + at - 1, sizeof before);
      if (const uint64_t differ = here ^ before; differ != 0) {
        return at + std::countr_zero(differ) / static_cast<int32_t>(8 * sizeof(T));
      }
    }
  }
#endif
  for (; at < end; ++at) {
    if (row[at] != row[at - 1]) return at;
  }
  return end;
}

}  // namespace quiltra
