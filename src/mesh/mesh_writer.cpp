// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/mesh_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

namespace quiltra {

namespace {

// Turns mesh units into decimal text, gathers output bytes into blocks, and drives a mesh from its
// source through a format writer. A mesh already in memory is replayed in batches by stored_mesh,
// while write_mesh_scene takes any source: it asks for the totals first, tests them against a
// ceiling, lets the chosen format write, and can then stream the mesh again into a collector.
// Sources and sinks meet only through numbered vertices, so vertex order must be the same in every
// pass.
static_assert(mesh_units == 256);

// 1/256 = 0.00390625: eight places hold any fraction of 256ths exactly.
constexpr int64_t place_value = 390625;

// The places each fraction of 256ths takes once its trailing zeros go.
constexpr auto fraction_places = [] {
  // The length counts leading zeros of the fraction too: 1 gives 390625, no trailing zero, so 8
  // places (00390625); 64 gives 25000000 and drops six zeros, leaving 2. Entry 0 stays 0 and is
  // skipped because stripping zeros from 0 would never end.
  std::array<uint8_t, mesh_units> places{};
  for (int32_t k = 1; k < mesh_units; ++k) {
    int64_t digits = k * place_value;
    uint8_t length = 8;
    while (digits % 10 == 0) {
      digits /= 10;
      --length;
    }
    places[static_cast<size_t>(k)] = length;
  }
  return places;
}();

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value in decimal, length digits; returns the length.
size_t write_decimal(uint64_t value, size_t length, char* out) {
  // Fills from the right, two digits a step, so length must be exactly decimal_length(value):
  // 12345 with length 5 places 45, then 23, then the single 1 at out[0].
  char* at = out + length;
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, digit_pairs + (value % 100) * 2, 2);
    value /= 100;
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, digit_pairs + value * 2, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  return length;
}

}  // namespace

// Null means the language has no mesh format, so callers must test for it before writing.
const mesh_format* mesh_format_for(scene_language language) {
  switch (language) {
    case scene_language::stl:
      return &stl_mesh_format;
    case scene_language::obj:
      return &obj_mesh_format;
    case scene_language::threemf:
      return &threemf_mesh_format;
    default:
      return nullptr;
  }
}

// No terminator is written, and the longest result is 17 characters (-8388607.99609375). For -320
// the magnitude 320 splits into 1 whole and 64 units, giving -1.25. Widening to 64 bits first lets
// the smallest int32_t be negated without overflow.
size_t format_mesh_units(int32_t value, char* out) {
  char* p = out;
  int64_t magnitude = value;
  if (magnitude < 0) {
    *p++ = '-';
    magnitude = -magnitude;
  }
  const auto whole = static_cast<uint64_t>(magnitude / mesh_units);
  p += write_decimal(whole, decimal_length(whole), p);
  const auto units = static_cast<size_t>(magnitude % mesh_units);
  if (units == mesh_units / 2) {  // the half pixels of every /S0 corner
    p[0] = '.';
    p[1] = '5';
    return static_cast<size_t>(p + 2 - out);
  }
  if (units != 0) {
    const size_t places = fraction_places[units];
    int64_t fraction = static_cast<int64_t>(units) * place_value;
    // Drops the trailing zeros the table has already counted: 64 units make 25000000, and six
    // divisions leave 25 for its two places.
    for (size_t k = places; k < 8; ++k) fraction /= 10;
    *p++ = '.';
    // With its leading zeros (0.00390625).
    for (size_t k = places; k-- > 0;) {
      p[k] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += places;
  }
  return static_cast<size_t>(p - out);
}

size_t decimal_length(uint64_t value) {
  // From the number's bits, without a division or a loop: the writers ask
  // it of every number. 1233 / 4096 is just over log10(2).
  static constexpr auto powers = [] {
    std::array<uint64_t, 20> p{};
    p[0] = 1;
    for (size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
  }();
  // Setting the lowest bit gives 0 one digit and keeps __builtin_clzll away from 0, where it is
  // undefined. It never changes the digit count, since every power of ten above 1 is even.
  const uint64_t at_least_one = value | 1;
  const auto bits = static_cast<size_t>(64 - __builtin_clzll(at_least_one));
  // The guess is the digit count or one less, and the table settles which. Both 999 and 1001 have
  // 10 bits and guess 3; only 1001 reaches powers[3] = 1000, so it gets 4. At 64 bits the guess is
  // 19, the table's last entry.
  const size_t guess = bits * 1233 >> 12;
  return guess + (at_least_one >= powers[guess] ? 1 : 0);
}

size_t format_decimal(uint64_t value, char* out) { return write_decimal(value, decimal_length(value), out); }

// Must agree with format_mesh_units for every value: -320 counts a sign, one whole digit, a point
// and two places, 5 in all. The half-pixel shortcut there matches the table's single place for
// 128.
size_t mesh_units_length(int32_t value) {
  const int64_t magnitude = value < 0 ? -int64_t{value} : value;
  const int32_t fraction = static_cast<int32_t>(magnitude % mesh_units);
  return (value < 0 ? 1 : 0) + decimal_length(static_cast<uint64_t>(magnitude / mesh_units)) +
         (fraction != 0 ? 1 + fraction_places[static_cast<size_t>(fraction)] : 0);
}

void mesh_bytes::flush() {
  if (used_ == 0) return;
  if (used_ < sizeof out_.buffer) {
    write_scene_text(out_, buffer_.get(), used_);
  } else {
    // A block at least as large as the scene's own buffer goes straight to the destination. Text
    // still waiting in that buffer must leave first, or it would land after this block.
    flush_scene_output(out_);
    if (out_.file != nullptr) {
      if (std::fwrite(buffer_.get(), 1, used_, out_.file) != used_) out_.failed = true;
    } else if (out_.memory != nullptr) {
      out_.memory->append(buffer_.get(), used_);
    }
  }
  used_ = 0;
}

int16_t stored_mesh::totals(mesh_totals& totals) {
  totals = mesh_totals{mesh_.vertices.size(), mesh_.triangles.size(), {0, 0, 0}};
  // Starts from a real vertex, not from 0: with x values 300 and 512 the least is 300, which a
  // start at 0 would hide.
  if (!mesh_.vertices.empty()) totals.low = mesh_.vertices[0];
  for (const mesh_vertex& v : mesh_.vertices) {
    totals.low = {std::min(totals.low.x, v.x), std::min(totals.low.y, v.y), std::min(totals.low.z, v.z)};
  }
  return ST_OK;
}

// Triangle indices are used unchecked to look up corners, so each must be below the vertex count.
int16_t stored_mesh::stream(mesh_sink& sink, mesh_pass pass) {
  const auto triangles = [&](size_t first, size_t end) {
    if (pass == mesh_pass::vertices) return;
    std::vector<placed_triangle> batch;
    batch.reserve(std::min<size_t>(end - first, 1024));
    for (size_t t = first; t < end; ++t) {
      const mesh_triangle& triangle = mesh_.triangles[t];
      batch.push_back(placed_triangle{triangle,
                                      {mesh_.vertices[triangle.v[0]], mesh_.vertices[triangle.v[1]],
                                       mesh_.vertices[triangle.v[2]]}});
      // The second condition sends the short last batch; an empty range sends nothing.
      if (batch.size() == 1024 || t + 1 == end) {
        sink.add_triangles(batch.data(), batch.size());
        batch.clear();
      }
    }
  };
  const auto vertices = [&](size_t first, size_t end) {
    if (pass != mesh_pass::triangles && end > first) sink.add_vertices(mesh_.vertices.data() + first, end - first);
  };
  if (mesh_.parts.empty()) {
    vertices(0, mesh_.vertices.size());
    triangles(0, mesh_.triangles.size());
    return ST_OK;
  }
  // Each part's vertices before its triangles: those up to the last its
  // triangles use, so that every vertex keeps its number.
  size_t given = 0;
  for (size_t k = 0; k < mesh_.parts.size(); ++k) {
    const mesh_part& part = mesh_.parts[k];
    sink.begin_part(k);
    // Starting at given means a part that uses only earlier vertices adds none. With 8 given and a
    // highest index of 11, end becomes 12 and vertices 8 to 11 go out, including any among them
    // that no triangle uses.
    size_t end = given;
    for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
      for (uint32_t v : mesh_.triangles[t].v) end = std::max<size_t>(end, size_t{v} + 1);
    }
    vertices(given, end);
    given = end;
    triangles(part.first_triangle, size_t{part.first_triangle} + part.triangle_count);
  }
  // Vertices beyond the last one used still go out, so the stream matches the count from totals.
  vertices(given, mesh_.vertices.size());
  return ST_OK;
}

namespace {

// The status of totals can be ignored here because stored_mesh always returns ST_OK. The frame is
// left at its default.
mesh_header header_of(const triangle_mesh& mesh, mesh_source& source) {
  mesh_header header{mesh.picture_width, mesh.picture_height, {}, source.parts()};
  source.totals(header.totals);
  return header;
}

}  // namespace

int16_t write_mesh(const mesh_format& format, scene_output& out, const triangle_mesh& mesh) {
  stored_mesh source(mesh);
  return format.write(source, header_of(mesh, source), out);
}

// The format must have a write_with_materials; STL's is null, and nothing here tests for it.
int16_t write_mesh_with_materials(const mesh_format& format, scene_output& out,
                                  scene_output& materials, const char* library_name,
                                  const triangle_mesh& mesh) {
  stored_mesh source(mesh);
  return format.write_with_materials(source, header_of(mesh, source), out, materials, library_name);
}

mesh_collector::mesh_collector(triangle_mesh& mesh) : mesh_(mesh) {
  mesh_.vertices.clear();
  mesh_.triangles.clear();
  mesh_.parts.clear();
  mesh_.shells = 0;
}

void mesh_collector::add_vertices(const mesh_vertex* vertices, size_t count) {
  mesh_.vertices.insert(mesh_.vertices.end(), vertices, vertices + count);
}

// Corner positions are dropped, since the indices find them in the collected vertices. That needs
// a pass that delivers both kinds.
void mesh_collector::add_triangles(const placed_triangle* triangles, size_t count) {
  for (size_t t = 0; t < count; ++t) mesh_.triangles.push_back(triangles[t].t);
}

// Counts shells by joining the three vertices of each triangle into one set. Triangles (0,1,2),
// (2,1,3) and (4,5,6) give two shells, and a vertex no triangle uses gives none. An index out of
// range ends the count early, with shells still 0 from the constructor.
void mesh_collector::finish(std::vector<mesh_part> parts) {
  mesh_.parts = std::move(parts);
  std::vector<uint32_t> parent(mesh_.vertices.size());
  std::iota(parent.begin(), parent.end(), 0u);
  // Finds a set's root, pointing vertices at their grandparents on the way so later searches are
  // shorter.
  const auto find = [&](uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  std::vector<bool> used(parent.size(), false);
  for (const mesh_triangle& t : mesh_.triangles) {
    for (uint32_t v : t.v) {
      // An index past the vertices is the checker's to report.
      if (v >= parent.size()) return;
      used[v] = true;
    }
    parent[find(t.v[1])] = find(t.v[0]);
    parent[find(t.v[2])] = find(t.v[0]);
  }
  mesh_.shells = 0;
  for (uint32_t v = 0; v < parent.size(); ++v) mesh_.shells += used[v] && find(v) == v;
}

namespace {

// Counts what the sink is given, to hold the stream to the count made
// before it.
class counting_sink final : public mesh_sink {
 public:
  explicit counting_sink(mesh_sink& sink) : sink_(sink) {}
  void begin_part(size_t part) override { sink_.begin_part(part); }
  void add_vertices(const mesh_vertex* vertices, size_t count) override {
    vertices_ += count;
    sink_.add_vertices(vertices, count);
  }
  void add_triangles(const placed_triangle* triangles, size_t count) override {
    triangles_ += count;
    sink_.add_triangles(triangles, count);
  }
  bool made(const mesh_totals& totals) const {
    return vertices_ == totals.vertices && triangles_ == totals.triangles;
  }

 private:
  mesh_sink& sink_;
  uint64_t vertices_ = 0;
  uint64_t triangles_ = 0;
};

}  // namespace

int16_t write_mesh_scene(mesh_source& source, const mesh_scene& scene, scene_output& out) {
  mesh_header header{scene.picture_width, scene.picture_height, {}, source.parts(), scene.frame};
  int16_t status = source.totals(header.totals);
  if (status < 0) return status;
  // Filled in before the ceiling test, so a mesh refused as too complex still reports its totals.
  if (scene.report != nullptr) *scene.report = mesh_report{true, header.totals, false};
  // A max_triangles of 0 selects the built-in ceiling.
  const uint64_t ceiling = scene.max_triangles != 0 ? scene.max_triangles : max_mesh_triangles;
  if (header.totals.triangles > ceiling) return ST_TOO_COMPLEX;
  if (scene.before_writing != nullptr) scene.before_writing(scene.progress_context);
  // Materials are used only if the format can write them; otherwise the plain writer runs, as for
  // STL.
  status = scene.materials != nullptr && scene.format->write_with_materials != nullptr
               ? scene.format->write_with_materials(source, header, out, *scene.materials,
                                                    scene.library_name)
               : scene.format->write(source, header, out);
  if (status < 0 || scene.keep == nullptr) return status;
  // The checks' copy: the same stream once more, kept.
  mesh_collector collector(*scene.keep);
  counting_sink counter(collector);
  status = source.stream(counter, mesh_pass::both);
  // Runs even when the second stream failed, so keep then holds whatever arrived, and the failing
  // status is still returned.
  collector.finish(header.parts);
  scene.keep->picture_width = header.picture_width;
  scene.keep->picture_height = header.picture_height;
  if (scene.report != nullptr) scene.report->kept_to_count = counter.made(header.totals);
  return status;
}

}  // namespace quiltra
