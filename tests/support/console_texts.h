// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program prints, as whole-program tests expect it, and the small
// picture several of them convert.
#include <string>

#include "support/gif_builder.h"

namespace quiltra_test {

// Spells out the expected console output as constants built from one another, so a change to the
// banner or the reading line carries into the longer texts that contain it. The order of
// definition matters: banner and reading must be initialised before the strings that join them.
// The small picture is encoded during the same static initialisation, with code size 2 and so a
// table of four colours, enough for its pixels 0 to 2.
inline const std::string banner = "\nquiltra conversion program. Version 1.0 \n\n";
inline const std::string reading = "Reading and chopping gif file...\n";
// Does not contain the banner. The adjacent literals join with nothing between them, so the space
// that ends the first one stands before the tab of the options line.
inline const std::string usage =
    "Usage: quiltra [options] giffile datfile ( extension required)\n\n "
    "\tOptions - /S# - smooth level # = 1-9 (1 and 2 good values)\n"
    "\t        - /N  - use nested bounding shapes - speeds render\n";
inline const std::string progress = reading +
                                    "Determining bound areas with nesting...\n"
                                    "Writting DKB lines to output file...\n";
// The line before already ends in a newline, so the one added here makes a blank line.
inline const std::string success = banner + progress + "\nSuccessful conversion\n";
// Starts from reading, not progress, because the last line of progress names DKB.
inline const std::string pov_success = banner + reading +
                                       "Determining bound areas with nesting...\n"
                                       "Writing POV-Ray lines to output file...\n"
                                       "\nSuccessful conversion\n";

// A small picture with a hole, two colours and a lone pixel: a few shapes.
inline const gif_test::bytes small_gif = gif_test::simple_gif(8, 6,
                                                              gif_test::picture({
                                                                  "........",
                                                                  ".1111...",
                                                                  ".1..1.2.",
                                                                  ".1111...",
                                                                  "......2.",
                                                                  "........",
                                                              }),
                                                              2);

}  // namespace quiltra_test
