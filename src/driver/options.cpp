// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/options.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quiltra {

namespace {

// Reads the command line into one option_scan and judges whether the result can be used.
// scan_options walks argv from the front, handing slash options to take_slash_option, which fills
// settings, and dashed ones to take_long_option, which fills model through the small parsers. The
// first argument that is no option stops the walk and is taken as the picture's name; the file
// test here lets an absolute path do so although it begins with a slash. usage_needed and then
// refusal_for_scene read the finished scan, the latter once the scene's language is known. A
// length of 0 in the model means the option was not given.
bool names_existing_file(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

// The second character is read only after the first proved to be a dash, so an empty argument is
// not read past its terminator.
bool starts_with_dashes(const char* argument) {
  return argument[0] == '-' && argument[1] == '-';
}

// The classic options: /S# and /N. False for anything else.
bool take_slash_option(const char* argument, run_settings& settings) {
  // The caller has already seen the slash, so this is at worst the terminator: a lone "/" matches
  // no letter and is refused.
  const char letter = argument[1];
  if (letter == 'N' || letter == 'n') {
    settings.nested_bounds = 1;
    return true;
  }
  if ((letter == 'S' || letter == 's') && argument[2] != '\0') {
    // Any character counts by its code (/Sa is 49); only the one right
    // after the letter is read. A level below 0 would make every bounding
    // box some 65 thousand units wide, so it is refused like /S alone.
    const int16_t level = static_cast<int16_t>(static_cast<int8_t>(argument[2]) - '0');
    // '0' gives 0 and '/' (code 47) gives -1. A byte from 128 up turns negative in the int8_t
    // cast, so the first byte of a non-ASCII UTF-8 character is refused too.
    if (level < 0) return false;
    settings.smooth_level = level;
    return true;
  }
  return false;
}

// A whole number of digits only, within [low, high].
bool parse_whole(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" fails the end test, and a
  // number too big for 64 bits comes back as an error. A number outside the range has already been
  // written to value, so callers use it only after true.
  return error == std::errc() && end == text.data() + text.size() && value >= low &&
         value <= high;
}

// A plain decimal number (digits, a point, an exponent): no sign, no
// "inf" or "nan", no hexadecimal.
bool parse_number(std::string_view text, double& value) {
  // from_chars itself would take a minus sign, "inf" and "nan"; testing the first character shuts
  // them out.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
    return false;
  }
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // "0x10" parses as 0 and stops at the x, which the end test turns into a refusal.
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// A length above 0 with an optional unit, in millimetres.
bool parse_length(std::string_view text, double& millimetres) {
  double factor = 1.0;
  const auto ends_with = [&](std::string_view unit) {
    // The text must be longer than the unit: a bare "mm" keeps its letters and then fails as a
    // number.
    return text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit;
  };
  if (ends_with("mm")) {
    text.remove_suffix(2);
  } else if (ends_with("cm")) {
    factor = 10.0;
    text.remove_suffix(2);
  } else if (ends_with("in")) {
    // "2.5in" becomes 2.5 * 25.4 = 63.5 mm.
    factor = 25.4;
    text.remove_suffix(2);
  }
  double value;
  // Zero is refused because the model uses it for a length that was not given.
  if (!parse_number(text, value) || !(value > 0)) return false;
  millimetres = value * factor;
  // A finite number can still overflow when scaled: 1e308cm would be 1e309 mm.
  return std::isfinite(millimetres);
}

// From 0 to 1, or a percentage from 0% to 100%.
bool parse_fraction(std::string_view text, double& fraction) {
  double scale = 1.0;
  if (!text.empty() && text.back() == '%') {
    text.remove_suffix(1);
    scale = 100.0;
  }
  double value;
  // The limit is in the unit as typed: "45%" is checked against 100 and gives 0.45, while "1.5" is
  // checked against 1 and refused. No lower check is needed, since parse_number takes no sign.
  if (!parse_number(text, value) || value > scale) return false;
  fraction = value / scale;
  return true;
}

// Decides in take_long_option whether a value is forbidden, optional or required, and which parser
// reads it.
enum class value_kind : unsigned char { none, optional_count, fraction, count, length };

// The name is stored without its dashes. A null needs is allowed only for kind none, whose
// complaint does not print it.
struct long_option {
  const char* name;
  value_kind kind;
  const char* needs;  // what a value must be, for the complaint
};

// An option of kind none or length also needs its own assignment in take_long_option's switch;
// with a row here alone it would be accepted and change nothing.
constexpr long_option long_options[] = {
    {"colours", value_kind::optional_count, "a whole number from 1 to 256"},
    {"colors", value_kind::optional_count, "a whole number from 1 to 256"},
    {"invert", value_kind::none, nullptr},
    {"threshold", value_kind::fraction, "a number from 0 to 1 or a percentage"},
    {"despeckle", value_kind::count, "a whole number from 1 up"},
    {"width", value_kind::length, "a length above 0 (mm, cm or in)"},
    {"height", value_kind::length, "a length above 0 (mm, cm or in)"},
    {"pixel", value_kind::length, "a length above 0 (mm, cm or in)"},
    {"thickness", value_kind::length, "a length above 0 (mm, cm or in)"},
    {"base", value_kind::length, "a length above 0 (mm, cm or in)"},
    {"trace", value_kind::none, nullptr},
};

// Reads one "--name" or "--name=value" into the scan; the complaint when
// it names nothing or its value does not fit.
std::string take_long_option(const char* argument, option_scan& scan) {
  const std::string_view whole(argument);
  const size_t equals = whole.find('=');
  // For "--width=60" the equals sign is at 7, so 5 characters from 2 on give "width".
  const std::string_view name = whole.substr(2, equals == std::string_view::npos ? whole.npos
                                                                                 : equals - 2);
  // Kept apart from an empty value: "--width" lacks a value, whereas "--width=" has an empty one,
  // which the parser refuses and the complaint quotes as ''.
  const bool has_value = equals != std::string_view::npos;
  const std::string_view value = has_value ? whole.substr(equals + 1) : std::string_view();
  const long_option* option = nullptr;
  for (const long_option& candidate : long_options) {
    if (name == candidate.name) option = &candidate;
  }
  // Without an equals sign the count is npos and the whole argument is quoted; otherwise the value
  // is left out.
  if (option == nullptr) return "Unknown option " + std::string(whole.substr(0, equals));
  const std::string dashed = "--" + std::string(name);
  if (option->kind == value_kind::none) {
    if (has_value) return dashed + " takes no value";
  } else if (!has_value && option->kind != value_kind::optional_count) {
    return dashed + " needs " + option->needs;
  }
  const auto bad_value = [&]() {
    return dashed + " needs " + option->needs + ", not '" + std::string(value) + "'";
  };
  model_settings& model = scan.model;
  // Stays 0 for a plain --colours, so a colour_limit of 0 means no K was given. A later plain
  // --colours also resets an earlier K.
  uint64_t whole_number = 0;
  double number = 0;
  switch (option->kind) {
    case value_kind::none:
      if (name == "invert") model.invert = true;
      if (name == "trace") model.trace = true;
      break;
    case value_kind::optional_count:
      if (has_value && !parse_whole(value, 1, 256, whole_number)) return bad_value();
      model.colours = true;
      model.colour_limit = static_cast<uint16_t>(whole_number);
      break;
    case value_kind::fraction:
      if (!parse_fraction(value, number)) return bad_value();
      // The flag is needed because 0 is itself a valid threshold and cannot stand for "not given".
      model.has_threshold = true;
      model.threshold = number;
      break;
    case value_kind::count:
      // The upper bound makes the narrowing to 32 bits lossless.
      if (!parse_whole(value, 1, UINT32_MAX, whole_number)) return bad_value();
      model.despeckle = static_cast<uint32_t>(whole_number);
      break;
    case value_kind::length:
      if (!parse_length(value, number)) return bad_value();
      if (name == "width") model.width = number;
      if (name == "height") model.height = number;
      if (name == "pixel") model.pixel = number;
      if (name == "thickness") model.thickness = number;
      if (name == "base") model.base = number;
      break;
  }
  // An empty string tells scan_options that the option was accepted.
  return {};
}

bool is_mesh(scene_language language) {
  return language == scene_language::stl || language == scene_language::obj ||
         language == scene_language::threemf;
}

}  // namespace

option_scan scan_options(int argc, const char* const* argv) {
  // The empty braces matter: request starts as convert, its first enumerator, and rejected as
  // false.
  option_scan scan{};
  // --help and --version win over everything else on the line.
  for (int k = 1; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "--version") == 0) {
      scan.request = argv[k][2] == 'h' ? option_request::help : option_request::version;
      scan.position = k;
      return scan;
    }
  }
  scan.position = 1;
  bool ended = false;
  while (scan.position < argc) {
    const char* argument = argv[scan.position];
    if (starts_with_dashes(argument)) {
      ++scan.position;
      scan.long_options = true;
      if (argument[2] == '\0') {
        // Remembered past the loop, because after "--" a scene name may begin with dashes.
        ended = true;
        break;
      }
      scan.complaint = take_long_option(argument, scan);
      if (!scan.complaint.empty()) {
        scan.rejected = true;
        return scan;
      }
      continue;
    }
    // A path that begins with a slash but names no file falls through to the slash options: a
    // missing /home/a.gif is rejected as an unknown option, not reported as a file that cannot be
    // opened.
    if (argument[0] != '/' || names_existing_file(argument)) break;
    ++scan.position;
    // No complaint is set here, so only the usage text is printed for a bad slash option.
    if (!take_slash_option(argument, scan.settings)) {
      scan.rejected = true;
      return scan;
    }
  }
  // A long option after the picture's name would silently become the
  // scene's name.
  if (!ended && scan.position + 1 < argc && starts_with_dashes(argv[scan.position + 1])) {
    scan.complaint =
        std::string(argv[scan.position + 1]) + ": options go before the picture file name";
    scan.long_options = true;
    scan.rejected = true;
    return scan;
  }
  const model_settings& model = scan.model;
  // Exact comparison with 0 is sound, as an accepted length is above 0. The check waits until the
  // whole line is read, so the order of the options does not matter.
  if (model.pixel != 0 && (model.width != 0 || model.height != 0)) {
    scan.complaint = "--pixel cannot be given with --width or --height";
    scan.rejected = true;
  } else if (model.trace && scan.settings.smooth_level != 0) {
    // An explicit /S0 leaves the level at 0 and so goes together with --trace.
    scan.complaint = "--trace cannot be given with a smooth level (/S1 to /S9): both round";
    scan.rejected = true;
  }
  return scan;
}

bool usage_needed(const option_scan& scan, int argc) {
  // For "quiltra /S1 a.gif b.pov" argc is 4 and position 2, which leaves the two names needed.
  // Further arguments are not counted as an error.
  return scan.rejected || argc - scan.position < 2;
}

std::string refusal_for_scene(const option_scan& scan, scene_language language) {
  const model_settings& model = scan.model;
  // Tested before the early return below, because an .stl scene takes the other long options but
  // not this one.
  if (model.colours && language != scene_language::pov && language != scene_language::obj &&
      language != scene_language::threemf) {
    return "--colours needs a .pov, .obj or .3mf scene";
  }
  if (language == scene_language::pov || is_mesh(language)) return {};
  // Built anew on each call from the scan; the order of the rows decides which refusal is reported
  // when several apply. Options that suit every scene kind, such as --invert, have no row.
  const struct {
    bool given;
    const char* refusal;
  } modern_only[] = {
      {model.width != 0, "--width needs a .pov, .stl, .obj or .3mf scene"},
      {model.height != 0, "--height needs a .pov, .stl, .obj or .3mf scene"},
      {model.pixel != 0, "--pixel needs a .pov, .stl, .obj or .3mf scene"},
      {model.thickness != 0, "--thickness needs a .pov, .stl, .obj or .3mf scene"},
      {model.base != 0, "--base needs a .pov, .stl, .obj or .3mf scene"},
      {model.trace, "--trace needs a .pov, .stl, .obj or .3mf scene"},
  };
  for (const auto& option : modern_only) {
    if (option.given) return option.refusal;
  }
  return {};
}

// One string literal with static lifetime, so the caller must not free it. The ranges and scene
// kinds named in it repeat the checks above and have to change with them.
const char* help_text() {
  return "Usage: quiltra [options] picturefile scenefile\n"
         "\n"
         "Turns a GIF or PNG picture into a 3D object: its solid pixels (by default every\n"
         "pixel whose colour differs from the top-left pixel) become a ray-tracer scene or\n"
         "a mesh. Options come before the picture file; \"--\" ends them.\n"
         "\n"
         "  /S#              smooth level # (0 to 9, 1 and 2 look best): rectangles grown by\n"
         "                   half the level, ends and corners rounded\n"
         "  /N               nested bounding shapes in a DKB scene (speeds its render)\n"
         "  --colours[=K]    one part per colour of the solid pixels; with K, at most K\n"
         "                   parts, other colours merged into the nearest (--colors too)\n"
         "  --invert         solid where the picture is background, and the other way\n"
         "  --threshold=T    solid where the luminance is below T (0 to 1, or 45%)\n"
         "  --despeckle=N    drop solid specks and fill holes of fewer than N pixels\n"
         "  --width=LENGTH   the whole picture's width (LENGTH: 60, 60mm, 6cm, 2.5in)\n"
         "  --height=LENGTH  the whole picture's height (one of the two keeps pixels square)\n"
         "  --pixel=LENGTH   a pixel's side (not with --width or --height)\n"
         "  --thickness=LENGTH  the object's thickness (default: one pixel)\n"
         "  --base=LENGTH    a plate of that thickness behind the whole picture\n"
         "  --trace          smooth outlines traced with curves (not with /S1 to /S9)\n"
         "  --help           this text\n"
         "  --version        the version and the licence\n"
         "\n"
         "The scene kind follows the scene file's extension (in any case):\n"
         "  .pov             POV-Ray 3.7 scene\n"
         "  .stl             binary STL mesh\n"
         "  .obj             Wavefront OBJ mesh (with a .mtl file beside it for --colours)\n"
         "  .3mf             3MF package for slicers, a part and an extruder per colour\n"
         "  any other name   DKB scene, with its limits; takes /S#, /N, --invert,\n"
         "                   --threshold and --despeckle only\n"
         "\n"
         "More in the manual page (man quiltra) and the README.\n";
}

// The version number is also spelled in the banner that quiltra_main prints, so the two must be
// changed together.
const char* version_text() {
  return "quiltra 1.0\n"
         "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace quiltra
