// SPDX-License-Identifier: GPL-3.0-or-later
#include "pixels/despeckle.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/status.h"
#include "pixels/pod_array.h"

namespace quiltra {

bool make_bitmap(bitmap& map, int32_t width, int32_t height) {
  map.width = width;
  map.height = 0;
  map.words_per_row = (static_cast<size_t>(width) + 63) / 64;
  map.capacity_rows = 0;
  map.words.reset();
  for (int32_t y = 0; y < height; ++y) {
    if (!add_bitmap_row(map)) return false;
  }
  return true;
}

bool add_bitmap_row(bitmap& map) {
  const auto rows = static_cast<size_t>(map.height);
  if (rows == map.capacity_rows) {
    const size_t capacity = rows < 64 ? 64 : rows * 2;
    const size_t words = (map.words_per_row == 0 ? 1 : map.words_per_row) * capacity;
    void* grown = std::realloc(map.words.get(), words * sizeof(uint64_t));
    if (grown == nullptr) return false;
    (void)map.words.release();
    map.words.reset(static_cast<uint64_t*>(grown));
    map.capacity_rows = capacity;
  }
  std::memset(map.row(map.height), 0, map.words_per_row * sizeof(uint64_t));
  ++map.height;
  return true;
}

void fill_bits(bitmap& map, int32_t y, int32_t start, int32_t stop, bool solid) {
  uint64_t* row = map.row(y);
  while (start < stop) {
    const int32_t word = start >> 6;
    const int first = start & 63;
    const int last = std::min<int32_t>(stop - (word << 6), 64);
    const uint64_t mask =
        (last == 64 ? ~uint64_t{0} : (uint64_t{1} << last) - 1) & ~((uint64_t{1} << first) - 1);
    if (solid) {
      row[word] |= mask;
    } else {
      row[word] &= ~mask;
    }
    start = (word + 1) << 6;
  }
}

namespace {

struct pixel_run {
  int32_t start;
  int32_t stop;
  uint32_t label;
};

constexpr uint32_t no_label = ~uint32_t{0};

// The runs of pixels of the given kind in row y, left to right.
bool row_runs(const bitmap& map, int32_t y, bool solid, pod_array<pixel_run>& runs) {
  runs.clear();
  const uint64_t* row = map.row(y);
  bool open = false;
  int32_t start = 0;
  for (size_t w = 0; w < map.words_per_row; ++w) {
    uint64_t word = solid ? row[w] : ~row[w];
    const auto base = static_cast<int32_t>(w * 64);
    if (base + 64 > map.width) word &= (uint64_t{1} << (map.width - base)) - 1;
    // Bit i set where pixel base + i is not like the one before it.
    uint64_t edges = word ^ (word << 1 | static_cast<uint64_t>(open));
    while (edges != 0) {
      const int32_t at = base + std::countr_zero(edges);
      edges &= edges - 1;
      if (!open) {
        start = at;
      } else if (!runs.push({start, at, no_label})) {
        return false;
      }
      open = !open;
    }
    // A run reaching the word's end stays open: the next word's edges
    // start from it.
  }
  return !open || runs.push({start, map.width, no_label});
}

// The regions met so far, as a forest of labels joined by size; each root
// keeps the region's pixels, whether it touches the border, the last row it
// has a run on, and the list of its labels, so that they are all given back
// once the region is complete.
class region_forest {
 public:
  bool make(uint32_t pixels, bool border, int32_t row, uint32_t& label) {
    if (free_.size() != 0) {
      label = free_.pop();
    } else {
      label = static_cast<uint32_t>(nodes_.size());
      if (!nodes_.push({})) return false;
    }
    nodes_[label] = {label, pixels, row, no_label, label, border, false};
    return true;
  }

  uint32_t find(uint32_t label) {
    while (nodes_[label].parent != label) {
      nodes_[label].parent = nodes_[nodes_[label].parent].parent;
      label = nodes_[label].parent;
    }
    return label;
  }

  uint32_t unite(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return a;
    if (nodes_[a].pixels < nodes_[b].pixels) std::swap(a, b);
    node& big = nodes_[a];
    node& small = nodes_[b];
    small.parent = a;
    big.pixels += small.pixels;
    big.border = big.border || small.border;
    big.last_row = std::max(big.last_row, small.last_row);
    nodes_[big.tail].next = b;
    big.tail = small.tail;
    return a;
  }

  void grow(uint32_t root, uint32_t pixels, bool border, int32_t row) {
    node& n = nodes_[root];
    n.pixels += pixels;
    n.border = n.border || border;
    n.last_row = row;
  }

  // Every label of a complete region goes back.
  bool release(uint32_t root) {
    for (uint32_t label = root; label != no_label; label = nodes_[label].next) {
      if (!free_.push(label)) return false;
    }
    return true;
  }

  uint32_t pixels(uint32_t root) { return nodes_[root].pixels; }
  bool border(uint32_t root) { return nodes_[root].border; }
  int32_t last_row(uint32_t root) { return nodes_[root].last_row; }
  bool& decided(uint32_t root) { return nodes_[root].decided; }

 private:
  struct node {
    uint32_t parent;
    uint32_t pixels;
    int32_t last_row;
    uint32_t next;  // the next label of the region's list
    uint32_t tail;  // a root's last label
    bool border;
    bool decided;
  };
  pod_array<node> nodes_;
  pod_array<uint32_t> free_;
};

struct point {
  int32_t x;
  int32_t y;
};

// A region found complete, and the first pixel of one of its runs.
struct complete_region {
  uint32_t root;
  int32_t x;
};

// One despeckle pass: the regions of pixels of one kind, each decided as
// soon as a row without it shows that it is complete.
class region_pass {
 public:
  region_pass(bitmap& picture, uint32_t n, bool solid, const despeckle_changes* changes)
      : picture_(picture), n_(n), solid_(solid), changes_(changes) {}

  int16_t run() {
    const int32_t height = picture_.height;
    for (int32_t y = 0; y < height; ++y) {
      if (!row_runs(picture_, y, solid_, here_)) return ST_NO_MEMORY;
      if (!connect(y)) return ST_NO_MEMORY;
      if (!complete_regions(y)) return ST_NO_MEMORY;
      above_.swap(here_);
    }
    return complete_regions(height) ? ST_OK : ST_NO_MEMORY;
  }

 private:
  // Each run of row y joins the regions of the runs above it that it
  // overlaps, or starts a region.
  bool connect(int32_t y) {
    const size_t above_count = above_.size();
    const size_t here_count = here_.size();
    for (size_t i = 0, j = 0; i < above_count && j < here_count;) {
      const pixel_run& up = above_[i];
      pixel_run& run = here_[j];
      if (up.stop <= run.start) {
        ++i;
        continue;
      }
      if (run.stop <= up.start) {
        ++j;
        continue;
      }
      run.label = run.label == no_label ? forest_.find(up.label) : forest_.unite(run.label, up.label);
      if (up.stop < run.stop) {
        ++i;
      } else {
        ++j;
      }
    }
    const int32_t last = picture_.height - 1;
    for (size_t j = 0; j < here_count; ++j) {
      pixel_run& run = here_[j];
      const auto pixels = static_cast<uint32_t>(run.stop - run.start);
      const bool border = y == 0 || y == last || run.start == 0 || run.stop == picture_.width;
      if (run.label == no_label) {
        if (!forest_.make(pixels, border, y, run.label)) return false;
      } else {
        forest_.grow(forest_.find(run.label), pixels, border, y);
      }
    }
    return true;
  }

  // The regions of the row above that row y does not continue are
  // complete: a small one changes kind, and their labels go back.
  bool complete_regions(int32_t y) {
    complete_.clear();
    for (size_t i = 0; i < above_.size(); ++i) {
      const uint32_t root = forest_.find(above_[i].label);
      if (forest_.last_row(root) >= y || forest_.decided(root)) continue;
      forest_.decided(root) = true;
      if (!complete_.push({root, above_[i].start})) return false;
    }
    for (size_t k = 0; k < complete_.size(); ++k) {
      const uint32_t root = complete_[k].root;
      const bool changes = forest_.pixels(root) < n_ && (solid_ || !forest_.border(root));
      if (changes && !flood({complete_[k].x, y - 1})) return false;
      if (!forest_.release(root)) return false;
    }
    return true;
  }

  bool is_kind(int32_t x, int32_t y) const { return picture_.get(x, y) == solid_; }

  // Turns the region of seed into the other kind, span by span.
  bool flood(point seed) {
    if (!solid_ && changes_ != nullptr && changes_->filled_region != nullptr &&
        !changes_->filled_region(changes_->context, seed.x, seed.y)) {
      return false;
    }
    stack_.clear();
    if (!stack_.push(seed)) return false;
    while (stack_.size() != 0) {
      const point p = stack_.pop();
      if (!is_kind(p.x, p.y)) continue;
      int32_t left = p.x;
      int32_t right = p.x + 1;
      while (left > 0 && is_kind(left - 1, p.y)) --left;
      while (right < picture_.width && is_kind(right, p.y)) ++right;
      fill_bits(picture_, p.y, left, right, !solid_);
      if (changes_ != nullptr) {
        if (changes_->changed_rows != nullptr) changes_->changed_rows[p.y] = 1;
        if (!solid_ && changes_->filled != nullptr) fill_bits(*changes_->filled, p.y, left, right, true);
      }
      for (const int32_t y : {p.y - 1, p.y + 1}) {
        if (y < 0 || y >= picture_.height) continue;
        for (int32_t x = left; x < right; ++x) {
          if (is_kind(x, y) && (x == left || !is_kind(x - 1, y)) && !stack_.push({x, y})) {
            return false;
          }
        }
      }
    }
    return true;
  }

  bitmap& picture_;
  const uint32_t n_;
  const bool solid_;
  const despeckle_changes* changes_;
  region_forest forest_;
  pod_array<pixel_run> above_;
  pod_array<pixel_run> here_;
  pod_array<complete_region> complete_;
  pod_array<point> stack_;
};

}  // namespace

int16_t despeckle(bitmap& picture, uint32_t n, const despeckle_changes* changes) {
  if (n <= 1) return ST_OK;
  for (const bool solid : {true, false}) {
    region_pass pass(picture, n, solid, changes);
    const int16_t status = pass.run();
    if (status != ST_OK) return status;
  }
  return ST_OK;
}

}  // namespace quiltra
