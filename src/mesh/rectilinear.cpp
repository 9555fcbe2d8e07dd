// SPDX-License-Identifier: GPL-3.0-or-later
#include "mesh/rectilinear.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace quiltra {

namespace {

constexpr uint32_t none = UINT32_MAX;

// The four pixels around a corner of the pixel grid, as bits: above-left,
// above-right, below-left, below-right.
constexpr uint8_t above_left = 8;
constexpr uint8_t above_right = 4;
constexpr uint8_t below_left = 2;
constexpr uint8_t below_right = 1;

// A lattice line y between rows y - 1 (above) and y (below). The
// rectangles that end above it and those that begin below it, both by
// left column, walked together from left to right: every point where
// one of them begins or ends, with the pixels around it. A rectangle that
// goes on across the line changes nothing there and is not looked at.
struct line_point {
  int32_t x;
  uint8_t pixels;
  uint32_t ending;     // the rectangle above whose side is at x, or none
  uint32_t beginning;  // the rectangle below whose side is at x, or none
  int32_t ending_left;     // and their left columns
  int32_t beginning_left;
};

constexpr uint32_t box_flag = uint32_t{1} << 31;

// With skip_boxes, the rectangles flagged as boxes are not seen: their
// sides touch nothing on this line but at a point, so the others' pixels
// around a point stay what they are.
template <bool skip_boxes, typename Visit>
void walk_line(const line_entry* ending, size_t ending_count, const line_entry* beginning,
               size_t beginning_count, Visit&& visit) {
  const line_entry* const ending_end = ending + ending_count;
  const line_entry* const beginning_end = beginning + beginning_count;
  bool in_ending = false;
  bool in_beginning = false;
  for (;;) {
    if constexpr (skip_boxes) {
      while (ending != ending_end && !in_ending && (ending->rectangle & box_flag) != 0) ++ending;
      while (beginning != beginning_end && !in_beginning && (beginning->rectangle & box_flag) != 0) ++beginning;
    }
    if (ending == ending_end && beginning == beginning_end) break;
    const int32_t xe = ending != ending_end ? (in_ending ? ending->right : ending->left) : INT32_MAX;
    const int32_t xb = beginning != beginning_end ? (in_beginning ? beginning->right : beginning->left) : INT32_MAX;
    line_point point{std::min(xe, xb), 0, none, none, 0, 0};
    if (in_ending) point.pixels |= above_left;
    if (in_beginning) point.pixels |= below_left;
    if (xe == point.x) {
      point.ending = ending->rectangle & ~box_flag;
      point.ending_left = ending->left;
      if (in_ending) ++ending;
      in_ending = !in_ending;
    }
    if (xb == point.x) {
      point.beginning = beginning->rectangle & ~box_flag;
      point.beginning_left = beginning->left;
      if (in_beginning) ++beginning;
      in_beginning = !in_beginning;
    }
    if (in_ending) point.pixels |= above_right;
    if (in_beginning) point.pixels |= below_right;
    visit(point);
  }
}

// The corners of the outline: a point with one solid pixel around it is a
// convex corner, with three a concave one, and two diagonally opposite
// pixels are two convex corners, one for each (the two solids touch at a
// point and get a vertex each). Two pixels side by side are a straight
// side.
struct corner_count {
  uint64_t convex = 0;
  uint64_t concave = 0;

  // By the four pixels around a point: its convex and concave corners.
  static constexpr uint8_t convex_at[16] = {0, 1, 1, 0, 1, 0, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0};
  static constexpr uint8_t concave_at[16] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};

  void operator()(const line_point& point) {
    convex += convex_at[point.pixels];
    concave += concave_at[point.pixels];
  }
};

// A corner of the outline as a vertex pair: its bottom vertex, and the top
// vertex numbered just after it.
struct corner {
  int32_t x;  // mesh units
  int32_t y;
  uint32_t vertex;
};

// Which side of its piece a corner is on: the piece lies to its right
// (left chain) or to its left (right chain).
enum : uint8_t { left_chain, right_chain };

struct stack_node {
  corner at;
  uint32_t below;  // the node under it, or none
  uint8_t chain;
};

// The part of a face that the sweep line crosses in one solid run, with
// what lies above it and is not yet triangulated: one piece, or two with
// the corner where they meet (a merge) on top of both, until the next
// corner in the run joins it by a diagonal. A piece is a stack of corners:
// the last one seen on top, with a chain below it whose every turn faces
// away from the piece, so that the next corner fans to all of it or cuts
// off what it can see.
struct run_state {
  uint32_t piece[2];
  bool pending;
  corner left_top;   // the top corner of the run's left side
  corner right_top;  // and of its right side
};

class sweep {
 public:
  sweep(int32_t width, int32_t height, mesh_sink& sink, mesh_pass pass)
      : width_(width),
        height_(height),
        batcher_(sink, pass),
        runs_(static_cast<size_t>(width) + 1) {}

  void line(int32_t y, const line_entry* ending, size_t ending_count, const line_entry* beginning,
            size_t beginning_count) {
    y_ = y;
    walk_line<true>(ending, ending_count, beginning, beginning_count,
                    [this](const line_point& point) { this->point(point); });
  }

  // A rectangle that touches no other along a side: a box of two
  // triangles a face.
  void box(const pixel_rectangle& r) {
    y_ = r.top;
    const corner top_left = make_corner(r.left);
    const corner top_right = make_corner(r.right);
    y_ = r.bottom;
    const corner bottom_left = make_corner(r.left);
    const corner bottom_right = make_corner(r.right);
    plain_face(top_left, bottom_left, bottom_right);
    plain_face(top_left, bottom_right, top_right);
    wall(top_left, bottom_left);
    wall(bottom_left, bottom_right);
    wall(bottom_right, top_right);
    wall(top_right, top_left);
  }

  void finish() { batcher_.flush(); }
  bool faulty() const { return faulty_; }
  uint64_t triangles_made() const { return batcher_.triangles_made(); }

 private:
  corner make_corner(int32_t x) {
    corner c{x * mesh_units - width_ * (mesh_units / 2), height_ * (mesh_units / 2) - y_ * mesh_units, 0};
    c.vertex = batcher_.vertex(mesh_vertex{c.x, c.y, -mesh_half_thickness});
    batcher_.vertex(mesh_vertex{c.x, c.y, mesh_half_thickness});
    return c;
  }

  static mesh_vertex bottom(const corner& c) { return {c.x, c.y, -mesh_half_thickness}; }
  static mesh_vertex top(const corner& c) { return {c.x, c.y, mesh_half_thickness}; }

  // One triangle of the top face, counter-clockwise, and its mirror in the
  // bottom face.
  void plain_face(const corner& p, const corner& q, const corner& r) {
    batcher_.triangle(
        placed_triangle{{{p.vertex + 1, q.vertex + 1, r.vertex + 1}}, {top(p), top(q), top(r)}});
    batcher_.triangle(placed_triangle{{{p.vertex, r.vertex, q.vertex}}, {bottom(p), bottom(r), bottom(q)}});
  }

  // The same for a triangle of either turn.
  void face(const corner& p, corner q, corner r) {
    const int64_t turn = (static_cast<int64_t>(q.x) - p.x) * (static_cast<int64_t>(r.y) - p.y) -
                         (static_cast<int64_t>(q.y) - p.y) * (static_cast<int64_t>(r.x) - p.x);
    if (turn == 0) {
      faulty_ = true;
      return;
    }
    if (turn < 0) std::swap(q, r);
    plain_face(p, q, r);
  }

  // The wall on the side from a to b, the solid on its left.
  void wall(const corner& a, const corner& b) {
    batcher_.triangle(
        placed_triangle{{{a.vertex, b.vertex, b.vertex + 1}}, {bottom(a), bottom(b), top(b)}});
    batcher_.triangle(
        placed_triangle{{{a.vertex, b.vertex + 1, a.vertex + 1}}, {bottom(a), top(b), top(a)}});
  }

  uint32_t new_node(const corner& at, uint8_t chain, uint32_t below) {
    uint32_t n;
    if (free_ != none) {
      n = free_;
      free_ = nodes_[n].below;
    } else {
      n = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
    }
    nodes_[n] = stack_node{at, below, chain};
    return n;
  }

  void free_from(uint32_t n) {
    while (n != none) {
      const uint32_t below = nodes_[n].below;
      nodes_[n].below = free_;
      free_ = n;
      n = below;
    }
  }

  // Fans w to every pair of neighbours on the stack.
  void fan(uint32_t top_node, const corner& w) {
    for (uint32_t a = top_node, b = nodes_[a].below; b != none; a = b, b = nodes_[b].below) {
      face(w, nodes_[a].at, nodes_[b].at);
    }
  }

  // The next corner of a piece, on the given chain.
  void add(uint32_t& piece, const corner& w, uint8_t chain) {
    if (nodes_[piece].chain != chain) {
      // The other chain's corner sees the whole stack; its top stays, as
      // the corner opposite w.
      fan(piece, w);
      free_from(nodes_[piece].below);
      nodes_[piece].below = none;
    } else {
      // Cut off the corners that turn towards the piece, while w sees the
      // one below.
      while (nodes_[piece].below != none) {
        const corner& a = nodes_[nodes_[piece].below].at;
        const corner& b = nodes_[piece].at;
        const int64_t turn = (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(w.y) - b.y) -
                             (static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(w.x) - b.x);
        if (chain == left_chain ? turn <= 0 : turn >= 0) break;
        face(w, b, a);
        const uint32_t below = nodes_[piece].below;
        nodes_[piece].below = free_;
        free_ = piece;
        piece = below;
      }
    }
    piece = new_node(w, chain, piece);
  }

  // w is the lowest corner of the piece: the rest of it fans to w.
  void close(uint32_t piece, const corner& w) {
    fan(piece, w);
    free_from(piece);
  }

  void point(const line_point& p) {
    switch (p.pixels) {
      case below_right:  // a solid begins: the top-left corner of a run
        begin_run(p.x);
        break;
      case above_left:  // a solid ends: the bottom-right corner of a run
        end_run(p.x);
        break;
      case above_left | below_right:  // two solids touch at a point
        end_run(p.x);
        begin_run(p.x);
        break;
      case above_right | below_left:
        close_below(p.x, p.beginning_left);
        enter_above_alone(p.x, p.ending_left);
        break;
      case above_left | above_right | below_left:  // the run below ends inside the run above
        split(p.x, p.beginning_left);
        break;
      case above_right | below_left | below_right:  // the run below reaches a run above
        merge(p.x, p.ending_left);
        break;
      case above_right:  // the bottom-left corner of a run above
        enter_above_alone(p.x, p.ending_left);
        break;
      case above_left | above_right | below_right:  // a run below begins inside the run above
        begin_below(p.x);
        break;
      case below_left:  // the top-right corner of a run below
        close_below(p.x, p.beginning_left);
        break;
      case above_left | below_left | below_right:  // the run above ends inside the run below
        leave_above(p.x);
        break;
      case above_right | below_right: {  // a side that goes on straight down
        const run_state& above = runs_[p.ending_left];
        current_ = above;
        above_right_top_ = above.right_top;
        break;
      }
      case above_left | below_left: {  // and the run's other side
        store(p.beginning_left, current_.left_top, above_right_top_);
        break;
      }
      default:
        break;
    }
  }

  // Keeps the run below, by its left column, for the line where it ends.
  void store(int32_t left, const corner& left_top, const corner& right_top) {
    run_state& state = runs_[left];
    state = current_;
    state.left_top = left_top;
    state.right_top = right_top;
  }

  void begin_run(int32_t x) {
    const corner v = make_corner(x);
    current_.piece[0] = new_node(v, left_chain, none);
    current_.pending = false;
    current_.left_top = v;
    edge_start_ = v;
  }

  void end_run(int32_t x) {
    const corner v = make_corner(x);
    close(current_.piece[0], v);
    if (current_.pending) close(current_.piece[1], v);
    wall(edge_start_, v);
    wall(v, above_right_top_);
  }

  void split(int32_t x, int32_t left) {
    const corner v = make_corner(x);
    uint32_t left_piece;
    uint32_t right_piece;
    if (current_.pending) {
      left_piece = current_.piece[0];
      right_piece = current_.piece[1];
      add(left_piece, v, right_chain);
      add(right_piece, v, left_chain);
    } else {
      // A diagonal from the piece's last corner h to v parts it: the side
      // of the diagonal away from h's chain gets a new piece of h and v.
      uint32_t piece = current_.piece[0];
      const stack_node h = nodes_[piece];
      if (h.chain == left_chain) {
        left_piece = new_node(h.at, left_chain, none);
        left_piece = new_node(v, right_chain, left_piece);
        add(piece, v, left_chain);
        right_piece = piece;
      } else {
        add(piece, v, right_chain);
        left_piece = piece;
        right_piece = new_node(h.at, right_chain, none);
        right_piece = new_node(v, left_chain, right_piece);
      }
    }
    current_.piece[0] = left_piece;
    current_.pending = false;
    store(left, current_.left_top, v);
    current_.piece[0] = right_piece;
    edge_start_ = v;
  }

  // The bottom-left corner v of the run above, where its left side ends:
  // the piece the run above goes on in (its left one closes at v when two
  // meet there), with v on its left chain.
  uint32_t enter_above(const corner& v, int32_t left) {
    const run_state above = runs_[left];
    uint32_t piece = above.piece[0];
    if (above.pending) {
      close(above.piece[0], v);
      piece = above.piece[1];
    }
    add(piece, v, left_chain);
    wall(above.left_top, v);
    above_right_top_ = above.right_top;
    return piece;
  }

  void merge(int32_t x, int32_t left) {
    const corner v = make_corner(x);
    const uint32_t above_piece = enter_above(v, left);
    add(current_.piece[0], v, right_chain);
    wall(v, edge_start_);
    current_.piece[1] = above_piece;
    current_.pending = true;
  }

  void enter_above_alone(int32_t x, int32_t left) {
    const corner v = make_corner(x);
    current_.piece[0] = enter_above(v, left);
    current_.pending = false;
    edge_start_ = v;
  }

  void begin_below(int32_t x) {
    const corner v = make_corner(x);
    add(current_.piece[0], v, left_chain);
    wall(edge_start_, v);
    current_.left_top = v;
  }

  void close_below(int32_t x, int32_t left) {
    const corner v = make_corner(x);
    add(current_.piece[0], v, right_chain);
    wall(v, edge_start_);
    store(left, current_.left_top, v);
  }

  void leave_above(int32_t x) {
    const corner v = make_corner(x);
    if (current_.pending) {
      close(current_.piece[1], v);
      current_.pending = false;
    }
    add(current_.piece[0], v, right_chain);
    wall(v, above_right_top_);
    edge_start_ = v;
  }

  const int32_t width_;
  const int32_t height_;
  int32_t y_ = 0;
  mesh_batcher batcher_;
  // The state of each run between lines, by its left column.
  std::vector<run_state> runs_;
  std::vector<stack_node> nodes_;
  uint32_t free_ = none;
  // The run the walk along the line is in, the corner where the
  // horizontal side it is on began, and the top of the right side of the
  // run above it.
  run_state current_{};
  corner edge_start_{};
  corner above_right_top_{};
  bool faulty_ = false;
};

}  // namespace

rectilinear_mesh::rectilinear_mesh() = default;
rectilinear_mesh::~rectilinear_mesh() = default;

int16_t rectilinear_mesh::prepare(const shape_table& shapes, int32_t width, int32_t height) {
  try {
    std::vector<pixel_rectangle> rectangles(shapes.shape_count);
    const double half_width = width * 0.5;
    const double half_height = height * 0.5;
    for (uint32_t i = 0; i < shapes.shape_count; ++i) {
      const double left = shapes.x[i] - shapes.width[i] * 0.5 + half_width;
      const double top = half_height - (shapes.y[i] + shapes.height[i] * 0.5);
      // Whole numbers, exactly: centred coordinates are half pixels.
      const auto l = static_cast<int16_t>(left);
      const auto t = static_cast<int16_t>(top);
      rectangles[i] = pixel_rectangle{l, static_cast<int16_t>(l + shapes.width[i]), t,
                                      static_cast<int16_t>(t + shapes.height[i])};
    }
    return prepare(std::move(rectangles), width, height);
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  }
}

int16_t rectilinear_mesh::prepare(std::vector<pixel_rectangle> rectangles, int32_t width,
                                  int32_t height) {
  rectangles_ = std::move(rectangles);
  width_ = width;
  height_ = height;
  try {
    return index();
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  }
}

int16_t rectilinear_mesh::index() {
  const size_t count = rectangles_.size();
  const auto lines = static_cast<size_t>(height_) + 2;
  // Counting sorts: by left column, then (keeping that order) by top row
  // and by bottom row, so that the rectangles of each row come by their
  // left columns.
  std::vector<uint32_t> by_left(count);
  {
    std::vector<uint32_t> first(static_cast<size_t>(width_) + 2, 0);
    for (const pixel_rectangle& r : rectangles_) ++first[static_cast<size_t>(r.left) + 1];
    for (size_t x = 1; x < first.size(); ++x) first[x] += first[x - 1];
    for (uint32_t i = 0; i < count; ++i) by_left[first[static_cast<size_t>(rectangles_[i].left)]++] = i;
  }
  const auto by_row = [&](auto row_of, std::vector<uint32_t>& first, std::vector<line_entry>& order) {
    first.assign(lines, 0);
    for (const pixel_rectangle& r : rectangles_) ++first[static_cast<size_t>(row_of(r)) + 1];
    for (size_t y = 1; y < lines; ++y) first[y] += first[y - 1];
    order.resize(count);
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (uint32_t i : by_left) {
      const pixel_rectangle& r = rectangles_[i];
      order[next[static_cast<size_t>(row_of(r))]++] = line_entry{r.left, r.right, i};
    }
  };
  by_row([](const pixel_rectangle& r) { return r.top; }, first_top_, by_top_);
  by_row([](const pixel_rectangle& r) { return r.bottom; }, first_bottom_, by_bottom_);

  // A rectangle is a box of its own when nothing above its top and nothing
  // below its bottom shares a stretch of side with it: on each line, the
  // rectangles ending and beginning there that overlap are not. The same
  // walk along each line counts the outline's corners, for the totals.
  std::vector<bool> box(count, true);
  corner_count corners;
  for (size_t y = 0; y + 1 < lines; ++y) {
    const line_entry* ending = by_bottom_.data() + first_bottom_[y];
    const line_entry* beginning = by_top_.data() + first_top_[y];
    const size_t ending_count = first_bottom_[y + 1] - first_bottom_[y];
    const size_t beginning_count = first_top_[y + 1] - first_top_[y];
    if (ending_count + beginning_count == 0) continue;
    // The rectangles above and below the stretch after the point walked.
    uint32_t above = none;
    uint32_t below = none;
    walk_line<false>(ending, ending_count, beginning, beginning_count, [&](const line_point& point) {
      corners(point);
      if (point.ending != none) above = point.ending;
      if (point.beginning != none) below = point.beginning;
      if ((point.pixels & above_right) != 0 && (point.pixels & below_right) != 0) {
        box[above] = false;
        box[below] = false;
      }
    });
  }
  for (std::vector<line_entry>* order : {&by_top_, &by_bottom_}) {
    for (line_entry& entry : *order) {
      if (box[entry.rectangle]) entry.rectangle |= box_flag;
    }
  }
  vertices_ = 2 * (corners.convex + corners.concave);
  triangles_ = 3 * corners.convex + 5 * corners.concave;
  return ST_OK;
}

int16_t rectilinear_mesh::totals(mesh_totals& totals) {
  totals.vertices = vertices_;
  totals.triangles = triangles_;
  // The solid pixels' bounding box is the picture's.
  totals.low = rectangles_.empty()
                   ? mesh_vertex{0, 0, 0}
                   : mesh_vertex{-width_ * (mesh_units / 2), -height_ * (mesh_units / 2), -mesh_half_thickness};
  return ST_OK;
}

int16_t rectilinear_mesh::stream(mesh_sink& sink, mesh_pass pass) {
  try {
    const auto walk = std::make_unique<sweep>(width_, height_, sink, pass);
    for (int32_t y = 0; y <= height_; ++y) {
      const size_t ending = first_bottom_[y];
      const size_t beginning = first_top_[y];
      const size_t ending_count = first_bottom_[y + 1] - ending;
      const size_t beginning_count = first_top_[y + 1] - beginning;
      if (ending_count + beginning_count == 0) continue;
      // The boxes are written whole on their top line.
      for (size_t b = 0; b < beginning_count; ++b) {
        const line_entry& entry = by_top_[beginning + b];
        if ((entry.rectangle & box_flag) != 0) walk->box(rectangles_[entry.rectangle & ~box_flag]);
      }
      walk->line(y, by_bottom_.data() + ending, ending_count, by_top_.data() + beginning, beginning_count);
    }
    walk->finish();
    // Every turn of a rectilinear outline is a right angle, so no triangle
    // the sweep makes is flat; a flat one would be a fault of the sweep,
    // which the run reports rather than write.
    if (walk->faulty()) return ST_TOO_COMPLEX;
  } catch (const std::bad_alloc&) {
    return ST_NO_MEMORY;
  }
  return ST_OK;
}

}  // namespace quiltra
