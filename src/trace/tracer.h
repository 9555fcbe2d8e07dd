// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The solid pixels traced by libpotrace into curves: its defaults but
// turdsize 0, so that no speck is dropped. libpotrace is opened only for a
// traced run, so that every other run starts without it.
#include <cstdint>
#include <span>
#include <vector>

#include "common/status.h"
#include "shapes/shape_table.h"
#include "trace/traced_outline.h"

namespace quiltra {

// libpotrace's memory follows the outline (gigabytes for a few million
// corners): a bitmap whose outline has more corners is refused before it is
// traced.
inline constexpr uint64_t max_trace_corners = 2000000;

// The outline of the shapes' pixels (centred), placed so that it covers
// what their boxes cover. ST_TOO_COMPLEX past max_corners, ST_NO_TRACE_LIBRARY
// when libpotrace cannot be loaded, ST_NO_MEMORY when memory is refused.
int16_t trace_shapes(const shape_table& shapes, traced_outline& outline,
                     uint64_t max_corners = max_trace_corners);

// The parts of a picture as a stack, parts[0] first: stack[i] is the trace
// of the pixels of parts i to the last, every part in the same frame. The
// corners of every bitmap are counted before anything is traced.
int16_t trace_stack(std::span<const shape_table* const> parts, std::vector<traced_outline>& stack,
                    uint64_t max_corners = max_trace_corners);

}  // namespace quiltra
