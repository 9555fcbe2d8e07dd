// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word QUILTRA in a 5 x 7 font, '#' for ink: the bundled example, the
// large-picture tests and the benchmarks all letter with it.

namespace quiltra_test {

inline constexpr int glyph_width = 5;
inline constexpr int glyph_height = 7;

// By letter (Q U I L T R A), then by row from the top.
inline constexpr const char* quiltra_glyphs[7][glyph_height] = {
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
};

}  // namespace quiltra_test
