// SPDX-License-Identifier: GPL-3.0-or-later
#include "wuffs_bench.h"

#include "giflib_decode.h"

#ifdef QUILTRA_HAVE_WUFFS
#include "wuffs_decode.h"
#endif

namespace quiltra_bench {

#ifdef QUILTRA_HAVE_WUFFS

// Decodes pictures with wuffs for the benchmark, in one pass to compare the pixels with a given
// hash and in a loop for timing. Both go through wuffs_decode_first_frame and leave the release of
// its memory to frame_owner. Without QUILTRA_HAVE_WUFFS the check accepts every picture and the
// timing case only reports an error.
const bool wuffs_built = true;

namespace {

// The frame must start zeroed, since the decode tests and frees the pointers it finds there.
struct frame_owner {
  wuffs_frame frame{};
  ~frame_owner() { wuffs_frame_free(&frame); }
};

}  // namespace

void run_wuffs(benchmark::State& state, const bench_picture& picture) {
  frame_owner owner;
  for (auto _ : state) {
    const long pixels =
        wuffs_decode_first_frame(&owner.frame, picture.gif.data(), picture.gif.size(), 1);
    if (pixels != static_cast<long>(picture.width) * picture.height) {
      state.SkipWithError("wuffs could not decode the picture");
      return;
    }
    benchmark::DoNotOptimize(owner.frame.memory);
  }
}

bool wuffs_check(const bench_picture& picture, uint64_t hash, std::string& why) {
  frame_owner owner;
  const wuffs_frame& frame = owner.frame;
  if (wuffs_decode_first_frame(&owner.frame, picture.gif.data(), picture.gif.size(), 0) < 0) {
    why = "does not decode with wuffs";
    return false;
  }
  uint64_t wuffs_hash = hash_start;
  for (uint32_t y = 0; y < frame.frame_height; ++y) {
    // Rows lie a full canvas width apart, however narrow the frame: with width 10, left 2 and top
    // 3, row 0 starts at index 32.
    const uint8_t* row = wuffs_frame_pixels(&frame) +
                         static_cast<size_t>(frame.frame_top + y) * frame.width + frame.frame_left;
    wuffs_hash = hash_pixels(wuffs_hash, row, frame.frame_width);
  }
  if (wuffs_hash != hash) {
    why = "decodes to other pixels than wuffs gives";
    return false;
  }
  return true;
}

#else

const bool wuffs_built = false;

void run_wuffs(benchmark::State& state, const bench_picture&) {
  state.SkipWithError("wuffs is not built in");
}

bool wuffs_check(const bench_picture&, uint64_t, std::string&) { return true; }

#endif

}  // namespace quiltra_bench
