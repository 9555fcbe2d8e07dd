// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wuffs cases of the benchmark, next to giflib's: present when wuffs is
// built in (QUILTRA_HAVE_WUFFS), else empty.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_pictures.h"

namespace quiltra_bench {

extern const bool wuffs_built;

// wuffs decoding the picture's first frame from memory into a frame buffer
// of palette indices, its decoder and buffer kept from one decode to the
// next.
void run_wuffs(benchmark::State& state, const bench_picture& picture);

// True when wuffs is not built in, or its pixels hash to hash (the hash of
// the first image's rows, see giflib_pixel_hash); else false, with why.
bool wuffs_check(const bench_picture& picture, uint64_t hash, std::string& why);

}  // namespace quiltra_bench
