// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/tracer.h"

#include <potracelib.h>

#include <new>
#include <type_traits>

#include "common/loaded_library.h"
#include "trace/trace_mask.h"

namespace quiltra {

namespace {

// Traces a stack of shape tables into curve outlines with libpotrace. trace_parts draws the parts
// from last to first into one growing mask, and does so twice: first to count corners, then, after
// the library is opened and the mask cleared, to trace. In the second pass tracer hands each mask
// to the library and take_paths copies the resulting list into plain regions. trace_stack turns a
// refused allocation into ST_NO_MEMORY and leaves the stack empty on any failure.
static_assert(std::is_same_v<potrace_word, unsigned long>, "the mask's words are potrace's");

// Opened when a traced run needs it, never linked; the build names it.
constexpr const char* potrace_soname = QUILTRA_POTRACE_SONAME;

class potrace_library {
 public:
  // decltype takes only the types from the header, so no symbol has to be linked. The pointers may
  // be called only after open() has returned true.
  decltype(&potrace_param_default) param_default = nullptr;
  decltype(&potrace_param_free) param_free = nullptr;
  decltype(&potrace_trace) trace = nullptr;
  decltype(&potrace_state_free) state_free = nullptr;

  // False when the library or one of its functions is missing.
  bool open() {
    return library_.open(potrace_soname) && library_.find(param_default, "potrace_param_default") &&
           library_.find(param_free, "potrace_param_free") &&
           library_.find(trace, "potrace_trace") && library_.find(state_free, "potrace_state_free");
  }

 private:
  loaded_library library_;
};

// potrace's paths come as a list in which each hole follows the outline
// it lies in; its points are bitmap pixels from the lower left corner.
void take_paths(const potrace_path_t* paths, const trace_mask& mask, traced_outline& outline) {
  const auto place = [&](const potrace_dpoint_t& p) {
    return trace_point{p.x + mask.left, p.y + mask.bottom};
  };
  for (const potrace_path_t* path = paths; path != nullptr; path = path->next) {
    // A '+' path begins a region and any other joins the last one: signs +, -, -, + give two
    // regions, of three rings and one. The test for empty keeps back() valid.
    if (path->sign == '+' || outline.regions.empty()) outline.regions.emplace_back();
    trace_ring& ring = outline.regions.back().rings.emplace_back();
    const potrace_curve_t& curve = path->curve;
    ring.segments.reserve(static_cast<size_t>(curve.n));
    for (int k = 0; k < curve.n; ++k) {
      // A corner has no first control point, so zero is stored instead of a meaningless value.
      const bool corner = curve.tag[k] == POTRACE_CORNER;
      ring.segments.push_back(trace_segment{corner,
                                            {corner ? trace_point{0, 0} : place(curve.c[k][0]),
                                             place(curve.c[k][1]), place(curve.c[k][2])}});
    }
  }
}

// Owns param and frees it once; a copy would free it again. The library object is only referred to
// and must outlive the tracer.
class tracer {
 public:
  tracer(const potrace_library& potrace, potrace_param_t* param)
      : potrace_(potrace), param_(param) {}
  tracer(const tracer&) = delete;
  tracer& operator=(const tracer&) = delete;
  ~tracer() {
    if (param_ != nullptr) potrace_.param_free(param_);
  }

  int16_t trace(const trace_mask& mask, traced_outline& outline) {
    outline.regions.clear();
    if (mask.width == 0) return ST_OK;
    const potrace_bitmap_t bitmap{mask.width, mask.height, mask.words_per_row, mask.words.get()};
    potrace_state_t* state = potrace_.trace(param_, &bitmap);
    if (state == nullptr) return ST_NO_MEMORY;
    int16_t status = ST_NO_MEMORY;
    if (state->status == POTRACE_STATUS_OK) {
      // Caught here so that state_free below still runs; rings copied before the failure are
      // dropped.
      try {
        take_paths(state->plist, mask, outline);
        status = ST_OK;
      } catch (const std::bad_alloc&) {
        outline.regions.clear();
      }
    }
    potrace_.state_free(state);
    return status;
  }

 private:
  const potrace_library& potrace_;
  potrace_param_t* param_;
};

// The stack's traces into stack, sized to the parts.
int16_t trace_parts(std::span<const shape_table* const> parts, std::vector<traced_outline>& stack,
                    uint64_t max_corners) {
  trace_mask mask;
  if (!frame_trace_mask(mask, parts)) return ST_NO_MEMORY;

  // The outline has a corner at no point but a rectangle's corner: only a
  // bitmap of enough rectangles can be past the limit.
  uint64_t rectangles = 0;
  for (size_t i = parts.size(); i-- > 0;) {
    add_to_trace_mask(mask, *parts[i]);
    rectangles += parts[i]->shape_count;
    // The cheap product spares most pictures the count: with a limit of 2000000 it starts at
    // 500001 rectangles.
    if (4 * rectangles > max_corners && count_outline_corners(mask) > max_corners) {
      return ST_TOO_COMPLEX;
    }
  }

  potrace_library potrace;
  if (!potrace.open()) return ST_NO_TRACE_LIBRARY;
  potrace_param_t* param = potrace.param_default();
  if (param == nullptr) return ST_NO_MEMORY;
  param->turdsize = 0;
  tracer traces(potrace, param);
  // The first pass left every part in the mask; without clearing, the last part's trace would show
  // the whole picture.
  clear_trace_mask(mask);
  for (size_t i = parts.size(); i-- > 0;) {
    add_to_trace_mask(mask, *parts[i]);
    const int16_t status = traces.trace(mask, stack[i]);
    if (status < 0) return status;
  }
  return ST_OK;
}

}  // namespace

int16_t trace_stack(std::span<const shape_table* const> parts, std::vector<traced_outline>& stack,
                    uint64_t max_corners) {
  stack.clear();
  int16_t status = ST_NO_MEMORY;
  try {
    stack.resize(parts.size());
    status = trace_parts(parts, stack, max_corners);
  } catch (const std::bad_alloc&) {
  }
  if (status < 0) stack.clear();
  return status;
}

// stack[0] may be read only after the status check, since a failed trace_stack leaves the stack
// empty.
int16_t trace_shapes(const shape_table& shapes, traced_outline& outline, uint64_t max_corners) {
  const shape_table* const parts[] = {&shapes};
  std::vector<traced_outline> stack;
  const int16_t status = trace_stack(parts, stack, max_corners);
  if (status < 0) {
    outline.regions.clear();
    return status;
  }
  outline = std::move(stack[0]);
  return status;
}

}  // namespace quiltra
