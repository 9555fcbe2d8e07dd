// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_builder.h"



#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <unordered_map>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "mesh/guarded.h"
#include "mesh/outline.h"
#include "mesh/parallel.h"
#include "mesh/parts_mesh.h"
#include "mesh/plate.h"
#include "mesh/rectilinear.h"
#include "mesh/region_face.h"

namespace quiltra {

namespace {

// The outline mesh's shared work goes out in eight ranges of items, each
// with a triangulator of its own that keeps its memory from region to
// region; a window or a mesh of fewer corners is done by the caller's
// thread alone, where a thread would cost more than it saves.
constexpr size_t ranges = 8;
constexpr uint64_t threaded_corners = 8192;

// work(first, last) for consecutive ranges of items, on a few threads where
// corners make it worth it.
template <typename Work>
void share_out(size_t items, uint64_t corners, Work&& work) {
  const size_t items_a_chunk = std::max<size_t>(1, (items + ranges - 1) / ranges);
  const size_t chunks = (items + items_a_chunk - 1) / items_a_chunk;
  const unsigned threads = corners < threaded_corners ? 1 : worker_threads(chunks);
  for_each_item(chunks, threads, [&](size_t chunk) {
    work(chunk * items_a_chunk, std::min(items, (chunk + 1) * items_a_chunk));
  });
}

uint64_t position_key(int32_t x, int32_t y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

// What the pieces of a cut region share on their cut lines: the corners
// that both the piece above and the piece below still have once settled
// (cleaning may have taken a sliver away, or straightened it onto the
// line), and the sides along the line that both have, by position.
struct shared_cuts {
  std::unordered_set<uint64_t> corners;
  std::set<std::tuple<int32_t, int32_t, int32_t>> sides;  // y, then both x in order

  bool corner(const outline_point& p) const { return corners.count(position_key(p.x, p.y)) != 0; }
  static std::tuple<int32_t, int32_t, int32_t> side_key(const outline_point& a, const outline_point& b) {
    return {a.y, std::min(a.x, b.x), std::max(a.x, b.x)};
  }
};

bool on_cut(const outline_region& region, const outline_point& p) {
  return p.y == region.cut_above || p.y == region.cut_below;
}

// Whether the side from a to b joins the piece across a cut line, and so
// has no wall.
bool along_cut(const outline_region& region, const shared_cuts& shared, const outline_point& a,
               const outline_point& b) {
  return a.y == b.y && on_cut(region, a) && shared.sides.count(shared_cuts::side_key(a, b)) != 0;
}

// Builds one region's shell: its face on top and, turned over, at the
// bottom, and a wall of two triangles on each side. The triangulator is
// kept from region to region.
class shell_builder {
 public:
  explicit shell_builder(const shared_cuts& on_cuts) : on_cuts_(on_cuts) {}

  // The shell into mesh, which starts empty.
  int16_t add_region(outline_region& region, triangle_mesh& mesh) {
    mesh.vertices.clear();
    mesh.triangles.clear();
    // Every region was settled first.
    const int16_t status = triangulator_.triangulate(region, face_, true);
    if (status < 0) return status;
    mesh_ = &mesh;
    write_shell(region);
    return ST_OK;
  }

 private:
  // Each sector c gives two vertices: 2c at the bottom, 2c + 1 at the top.
  // A side along a cut line has no wall: the piece across the line goes
  // on there.
  void write_shell(const outline_region& region) {
    triangle_mesh& mesh_ = *this->mesh_;
    const uint32_t base = static_cast<uint32_t>(mesh_.vertices.size());
    for (const std::vector<outline_point>& ring : region.rings) {
      for (const outline_point& p : ring) {
        mesh_.vertices.push_back(mesh_vertex{p.x, p.y, -mesh_half_thickness});
        mesh_.vertices.push_back(mesh_vertex{p.x, p.y, mesh_half_thickness});
      }
    }
    const auto bottom = [&](uint32_t c) { return base + 2 * c; };
    const auto top = [&](uint32_t c) { return base + 2 * c + 1; };
    for (const mesh_triangle& t : face_.triangles) {
      const uint32_t a = t.v[0];
      const uint32_t b = t.v[1];
      const uint32_t c = t.v[2];
      mesh_.triangles.push_back(mesh_triangle{{top(a), top(b), top(c)}});
      mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(c), bottom(b)}});
    }
    uint32_t first = 0;
    for (const std::vector<outline_point>& ring : region.rings) {
      const uint32_t n = static_cast<uint32_t>(ring.size());
      for (uint32_t k = 0; k < n; ++k) {
        if (along_cut(region, on_cuts_, ring[k], ring[(k + 1) % n])) continue;
        // The side leaves sector a and arrives in the sector its end closes.
        const uint32_t a = first + k;
        const uint32_t b = face_.arrival[first + (k + 1) % n];
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), bottom(b), top(b)}});
        mesh_.triangles.push_back(mesh_triangle{{bottom(a), top(b), top(a)}});
      }
      first += n;
    }
  }

  triangle_mesh* mesh_ = nullptr;
  const shared_cuts& on_cuts_;
  face_triangulator triangulator_;
  region_face face_;
};

// The general path: regions of any outline, each counted first and
// triangulated as it is streamed, by the constrained Delaunay
// triangulation.
class outline_mesh final : public mesh_source {
 public:
  int16_t prepare(std::vector<outline_region>& regions, bool uncrossed) {
    regions_.swap(regions);
    triangles_.resize(regions_.size());
    // Each region settled on its own, on several threads where there are
    // many; the first failure in order is the run's.
    uint64_t corners = 0;
    for (const outline_region& region : regions_) {
      for (const std::vector<outline_point>& ring : region.rings) corners += ring.size();
    }
    std::vector<int16_t> settled(regions_.size(), ST_OK);
    share_out(regions_.size(), corners, [&](size_t first, size_t last) {
      for (size_t r = first; r < last; ++r) {
        settled[r] = guarded([&]() { return settle_region(regions_[r], triangles_[r], uncrossed); });
      }
    });
    for (const int16_t status : settled) {
      if (status < 0) return status;
    }
    find_shared_cuts();
    for (size_t r = 0; r < regions_.size(); ++r) {
      const outline_region& region = regions_[r];
      for (const std::vector<outline_point>& ring : region.rings) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const outline_point& p = ring[k];
          // A shared corner on the line above is the piece above's, and a
          // side joining the piece across a cut has no wall.
          if (!(p.y == region.cut_above && shared_.corner(p))) totals_.vertices += 2;
          if (along_cut(region, shared_, p, ring[(k + 1) % ring.size()])) triangles_[r] -= 2;
          if (!any_vertex_) totals_.low = {p.x, p.y, -mesh_half_thickness};
          any_vertex_ = true;
          totals_.low.x = std::min(totals_.low.x, p.x);
          totals_.low.y = std::min(totals_.low.y, p.y);
        }
      }
      totals_.triangles += triangles_[r];
    }
    return ST_OK;
  }

  int16_t totals(mesh_totals& totals) override {
    totals = totals_;
    return ST_OK;
  }

  int16_t stream(mesh_sink& sink, mesh_pass pass) override {
    const auto batcher = std::make_unique<mesh_batcher>(sink, pass);
    // The vertices of the shared corners, made by the piece above and
    // taken by the piece below, by position.
    std::unordered_map<uint64_t, uint32_t> on_cuts;
    std::vector<uint32_t> numbers;
    // The shells are built a window of regions at a time, the regions of
    // a window on a few threads, and go out in order: the same stream
    // whatever the threads.
    std::vector<built_shell> window;
    for (size_t first = 0; first < regions_.size();) {
      size_t last = first;
      uint64_t corners = 0;
      for (; last < regions_.size() && (last == first || corners < window_corners); ++last) {
        for (const std::vector<outline_point>& ring : regions_[last].rings) corners += ring.size();
      }
      window.resize(last - first);
      build_shells(first, last, corners, window);
      for (size_t r = first; r < last; ++r) {
        built_shell& built = window[r - first];
        if (regions_[r].rings.empty()) continue;
        if (built.status < 0) return built.status;
        const int16_t emitted = emit_shell(built, triangles_[r], *batcher, on_cuts, numbers);
        if (emitted < 0) return emitted;
      }
      first = last;
    }
    batcher->flush();
    // Every corner a cut made has been taken by the piece below.
    return on_cuts.empty() ? ST_OK : ST_TOO_COMPLEX;
  }

 private:
  struct built_shell {
    // A copy: the triangulation could still add corners, and the next
    // pass must start from the same rings.
    outline_region region;
    triangle_mesh shell;
    int16_t status = ST_OK;
  };

  // Corners of a window: enough for each thread to have several regions,
  // few enough for the window's shells to stay small beside the regions.
  static constexpr uint64_t window_corners = uint64_t{1} << 16;

  // The shells of regions first to last into window, on a few threads.
  void build_shells(size_t first, size_t last, uint64_t corners, std::vector<built_shell>& window) const {
    share_out(last - first, corners, [&](size_t from, size_t to) {
      std::unique_ptr<shell_builder> builder;
      for (size_t r = first + from; r < first + to; ++r) {
        built_shell& built = window[r - first];
        built.status = ST_OK;
        if (regions_[r].rings.empty()) continue;
        built.status = guarded([&]() -> int16_t {
          if (!builder) builder = std::make_unique<shell_builder>(shared_);
          built.region = regions_[r];
          return builder->add_region(built.region, built.shell);
        });
      }
    });
  }

  // One region's shell into the stream, its corners on cut lines numbered
  // with the piece across.
  int16_t emit_shell(const built_shell& built, uint64_t counted, mesh_batcher& batcher,
                     std::unordered_map<uint64_t, uint32_t>& on_cuts, std::vector<uint32_t>& numbers) const {
    const outline_region& region = built.region;
    const triangle_mesh& shell = built.shell;
    // The count came from the rings alone: a shell of another count would
    // make a header that lies, so the run fails instead.
    if (shell.triangles.size() != counted) return ST_TOO_COMPLEX;
    // Each corner's two vertices, bottom and top, are numbered together.
    numbers.resize(shell.vertices.size() / 2);
    for (size_t c = 0; c < numbers.size(); ++c) {
      const mesh_vertex& v = shell.vertices[2 * c];
      const uint64_t key = position_key(v.x, v.y);
      const bool shared = (v.y == region.cut_above || v.y == region.cut_below) && shared_.corners.count(key) != 0;
      if (shared && v.y == region.cut_above) {
        const auto found = on_cuts.find(key);
        if (found == on_cuts.end()) return ST_TOO_COMPLEX;
        numbers[c] = found->second;
        on_cuts.erase(found);
        continue;
      }
      numbers[c] = batcher.vertex(v);
      batcher.vertex(shell.vertices[2 * c + 1]);
      if (shared && !on_cuts.emplace(key, numbers[c]).second) return ST_TOO_COMPLEX;
    }
    for (const mesh_triangle& t : shell.triangles) {
      placed_triangle placed{};
      for (int k = 0; k < 3; ++k) {
        placed.t.v[k] = numbers[t.v[k] / 2] + t.v[k] % 2;
        placed.corner[k] = shell.vertices[t.v[k]];
      }
      batcher.triangle(placed);
    }
    return ST_OK;
  }

  // A corner or a side on a cut line is shared when exactly one piece has
  // it on its line below and exactly one on its line above.
  void find_shared_cuts() {
    using counts = std::pair<uint32_t, uint32_t>;  // (as the piece above, as the piece below)
    std::unordered_map<uint64_t, counts> corners;
    std::map<std::tuple<int32_t, int32_t, int32_t>, counts> sides;
    for (const outline_region& region : regions_) {
      if (region.cut_above == no_cut && region.cut_below == no_cut) continue;
      for (const std::vector<outline_point>& ring : region.rings) {
        for (size_t k = 0; k < ring.size(); ++k) {
          const outline_point& p = ring[k];
          const outline_point& q = ring[(k + 1) % ring.size()];
          if (p.y == region.cut_below) {
            ++corners[position_key(p.x, p.y)].first;
            if (q.y == p.y) ++sides[shared_cuts::side_key(p, q)].first;
          }
          if (p.y == region.cut_above) {
            ++corners[position_key(p.x, p.y)].second;
            if (q.y == p.y) ++sides[shared_cuts::side_key(p, q)].second;
          }
        }
      }
    }
    for (const auto& [key, seen] : corners) {
      if (seen.first == 1 && seen.second == 1) shared_.corners.insert(key);
    }
    for (const auto& [key, seen] : sides) {
      if (seen.first == 1 && seen.second == 1) shared_.sides.insert(key);
    }
  }

  std::vector<outline_region> regions_;
  shared_cuts shared_;
  std::vector<uint64_t> triangles_;
  mesh_totals totals_{};
  bool any_vertex_ = false;
};

}  // namespace

int16_t make_outline_mesh(std::vector<outline_region>& regions, std::unique_ptr<mesh_source>& source,
                          bool uncrossed) {
  source.reset();
  return guarded([&]() -> int16_t {
    auto mesh = std::make_unique<outline_mesh>();
    const int16_t status = mesh->prepare(regions, uncrossed);
    if (status < 0) return status;
    source = std::move(mesh);
    return ST_OK;
  });
}

int16_t make_picture_mesh(const shape_state& state, std::span<const mesh_part_input> parts,
                          const run_settings& settings, std::unique_ptr<mesh_source>& source,
                          const mesh_plate& plate) {
  source.reset();
  if (plate.there && parts.empty()) {
    // The outlines of the solid, whatever the level, for the plate's top
    // face to be cut from: united in one band, since the plate's faces
    // are cut from whole regions and its shell is built in memory anyway.
    std::vector<outline_region> regions;
    const int16_t traced = settings.smooth_level == 0
                               ? trace_pixel_outlines(state.shapes, regions)
                               : build_outlines(state.shapes, settings, regions, SIZE_MAX);
    if (traced < 0) return traced;
    return make_plated_mesh(regions, plate, source);
  }
  // A picture with nothing solid has no extents.
  const bool empty = state.shapes.shape_count == 0;
  const int32_t width = empty ? 0 : static_cast<int32_t>(state.picture_width);
  const int32_t height = empty ? 0 : static_cast<int32_t>(state.picture_height);
  // The silhouette is the one part, without a colour.
  const mesh_part_input silhouette{&state.shapes, 0};
  const bool coloured = !parts.empty();
  return make_parts_mesh(coloured ? parts : std::span<const mesh_part_input>(&silhouette, 1), coloured,
                         width, height, settings, plate, source);
}

}  // namespace quiltra
