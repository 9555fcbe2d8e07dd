// SPDX-License-Identifier: GPL-3.0-or-later
// Mesh scenes written by the built program and read by the tools people
// use: admesh finds nothing to fix and measures the volume, PrusaSlicer
// slices a logo and the lettering without a repair, from STL and 3MF, and
// opens a 3MF of colour parts as one object with a part on each extruder,
// in place; Blender imports the OBJ and the STL and renders the solid
// pixels' silhouette, and takes an OBJ's colour parts with their materials.
// The same for the traced meshes. Each tool's test skips with a reason
// where the tool is not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "mesh/mesh_writer.h"
#include "support/console_texts.h"
#include "support/in_process.h"
#include "support/mesh_pictures.h"
#include "support/part_meshes.h"
#include "support/program_runner.h"
#include "support/scene_capture.h"
#include "support/threemf_package.h"

namespace {

using quiltra_test::pixel_picture;

bool installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// A tool's console and exit status.
struct tool_run {
  std::string output;
  int status = -1;
};

tool_run run_tool(const std::string& command) {
  tool_run result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The number after label and the spaces and colon that follow it, or NaN.
double reported(const std::string& output, const std::string& label) {
  const size_t at = output.find(label);
  if (at == std::string::npos) return NAN;
  const char* p = output.c_str() + at + label.size();
  while (*p == ' ' || *p == ':') ++p;
  char* end = nullptr;
  const double value = std::strtod(p, &end);
  return end == p ? NAN : value;
}

// A logo: a ring around a square with a notch, a dot and a bar that meets
// the ring at a corner.
pixel_picture logo() {
  pixel_picture p;
  p.width = p.height = 32;
  p.pixels.assign(32 * 32, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const double r = std::hypot(x - 15.5, y - 15.5);
      uint8_t& pixel = p.pixels[static_cast<size_t>(y * 32 + x)];
      if (r >= 11 && r < 15) pixel = 1;
      if (x >= 11 && x < 21 && y >= 11 && y < 21 && !(x >= 14 && x < 17 && y >= 18)) pixel = 2;
      if (x >= 15 && x < 17 && y >= 6 && y < 8) pixel = 3;
    }
  }
  return p;
}

const pixel_picture& lettering = quiltra_test::pure_lettering;

const pixel_picture corners = quiltra_test::picture_of({
    ".......",
    ".1.1.1.",
    "..1.1..",
    ".1.1.1.",
    "..111..",
    ".1.1.1.",
    ".......",
});

class MeshTools : public quiltra_test::scratch_test {
 protected:
  MeshTools() : scratch_test("quiltra-mesh-tools") {}

  // Converts picture by the program into name, with the long options
  // given; true on success.
  bool convert(const pixel_picture& p, int level, const std::string& name,
               const std::vector<std::string>& options = {}) {
    write("picture.gif", gif_test::simple_gif(p.width, p.height, p.pixels, 2));
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"/S" + std::to_string(level), "picture.gif", name});
    const quiltra_test::outcome run = this->run(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.console;
    return run.exit_code == 0;
  }
};

TEST_F(MeshTools, ProgramPicksTheFormatByName) {
  const pixel_picture p = quiltra_test::picture_of({"......", ".11.2.", ".1....", "......"});
  write("picture.gif", gif_test::simple_gif(p.width, p.height, p.pixels, 2));
  const struct {
    const char* name;
    const char* line;
  } cases[] = {{"a.STL", "Writing STL mesh to output file...\n"},
               {"b.Obj", "Writing OBJ mesh to output file...\n"},
               {"c.stl.dat", "Writting DKB lines to output file...\n"}};
  for (const auto& c : cases) {
    const quiltra_test::outcome run = this->run({"/S1", "/N", "picture.gif", c.name});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.console, quiltra_test::banner + quiltra_test::reading +
                               "Determining bound areas with nesting...\n" + c.line +
                               "\nSuccessful conversion\n");
  }
  EXPECT_EQ(read("a.STL").substr(0, 40), "quiltra mesh of a 4 x 2 pixel picture, 1");
  EXPECT_NE(read("b.Obj").find("\no quiltra_object\nv "), std::string::npos);
  EXPECT_EQ(entries(), (quiltra_test::names{"a.STL", "b.Obj", "c.stl.dat", "picture.gif"}));
}

// The program loads its mesh builder from beside itself or from where it is
// installed; a copy of the program that has neither still writes text
// scenes, and refuses a mesh scene before anything is written.
TEST_F(MeshTools, ProgramWithoutItsMeshBuilder) {
  const pixel_picture p = quiltra_test::picture_of({"....", ".11.", "...."});
  write("picture.gif", gif_test::simple_gif(p.width, p.height, p.pixels, 2));
  write("quiltra", quiltra_test::read_file(QUILTRA_BINARY));
  ASSERT_EQ(::chmod(path("quiltra").c_str(), 0755), 0);
  const std::string program = path("quiltra");
  quiltra_test::child_options copy;
  copy.program = program.c_str();

  const quiltra_test::outcome text = this->run({"picture.gif", "a.dat"}, copy);
  EXPECT_EQ(text.exit_code, 0) << text.console;
  for (const char* name : {"b.stl", "c.obj"}) {
    const quiltra_test::outcome mesh = this->run({"/S1", "picture.gif", name}, copy);
    EXPECT_EQ(mesh.exit_code, 255);
    EXPECT_EQ(mesh.console, quiltra_test::banner + quiltra_test::reading +
                                "Determining bound areas with nesting...\n" +
                                (name[0] == 'b' ? "Writing STL mesh to output file...\n"
                                                : "Writing OBJ mesh to output file...\n") +
                                "Error: The mesh builder cannot be loaded: no STL or OBJ scenes\n");
  }
  EXPECT_EQ(entries(), (quiltra_test::names{"a.dat", "picture.gif", "quiltra"}));
}

TEST_F(MeshTools, AdmeshFindsNothingToFix) {
  if (!installed("admesh")) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
  const std::vector<std::pair<std::string, pixel_picture>> pictures = {
      {"logo", logo()}, {"lettering", lettering}, {"corners", corners}};
  for (const auto& [what, p] : pictures) {
    const quiltra_test::solid_facts solid = quiltra_test::solid_facts_of(p);
    for (int level : {0, 1, 2, 5, 9}) {
      SCOPED_TRACE(what + " at /S" + std::to_string(level));
      const std::string name = what + std::to_string(level) + ".stl";
      if (!convert(p, level, name)) continue;
      const tool_run admesh = run_tool("admesh " + path(name));
      ASSERT_EQ(admesh.status, 0) << admesh.output;
      for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                                "Facets reversed", "Backwards edges", "Normals fixed"}) {
        EXPECT_EQ(reported(admesh.output, label), 0.0) << label << "\n" << admesh.output;
      }
      const double volume = reported(admesh.output, "Volume");
      if (level == 0) {
        EXPECT_NEAR(volume, static_cast<double>(solid.pixels), 1e-3 + 1e-6 * solid.pixels);
      } else if (level <= 2) {
        const quiltra_test::converted run = quiltra_test::convert(
            gif_test::simple_gif(p.width, p.height, p.pixels, 2), {static_cast<int16_t>(level), 0},
            quiltra::scene_language::stl);
        const double area = quiltra_test::sampled_area(run.run->shapes.shapes, level);
        EXPECT_NEAR(volume, area, area * 0.01);
      }
    }
  }
}

// Sized meshes and plates: admesh finds nothing to fix, and its volume,
// bounding box and parts are those worked out from the pixels and the
// options.
TEST_F(MeshTools, AdmeshMeasuresSizesAndPlates) {
  if (!installed("admesh")) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
  struct sized_case {
    const char* what;
    const pixel_picture* picture;
    int level;
    std::vector<std::string> options;
    double pixel_x, pixel_y, thickness, base;  // worked out by hand from the options
  };
  const pixel_picture the_logo = logo();
  // logo is 32 x 32 pixels, lettering 24 x 7.
  const sized_case cases[] = {
      {"lettering 60 mm wide, 2 thick, on a 1 mm plate", &lettering, 0,
       {"--width=60mm", "--thickness=2", "--base=1"}, 2.5, 2.5, 2, 1},
      {"a logo 4 cm high", &the_logo, 0, {"--height=4cm"}, 1.25, 1.25, 1.25, 0},
      {"a logo in inches on a plate", &the_logo, 0, {"--pixel=0.03125in", "--base=0.5"}, 0.79375,
       0.79375, 0.79375, 0.5},
      {"corners on a plate, stretched", &corners, 0, {"--width=14", "--height=21", "--base=2"}, 2, 3,
       2, 2},
      {"smooth lettering on a plate", &lettering, 2, {"--pixel=0.5", "--thickness=1.5", "--base=0.8"},
       0.5, 0.5, 1.5, 0.8},
      {"a smooth logo on a plate", &the_logo, 1, {"--width=64", "--base=1"}, 2, 2, 2, 1},
  };
  for (const sized_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "sized.stl";
    if (!convert(*c.picture, c.level, name, c.options)) continue;
    const tool_run admesh = run_tool("admesh " + path(name));
    ASSERT_EQ(admesh.status, 0) << admesh.output;
    for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                              "Facets reversed", "Backwards edges", "Normals fixed"}) {
      EXPECT_EQ(reported(admesh.output, label), 0.0) << label << "\n" << admesh.output;
    }
    const quiltra_test::plain_measures want =
        quiltra_test::measures_of(*c.picture, c.pixel_x, c.pixel_y, c.thickness, c.base, c.level);
    const char* const labels[6] = {"Min X =", "Min Y =", "Min Z =", "Max X =", "Max Y =", "Max Z ="};
    for (int k = 0; k < 6; ++k) {
      // admesh prints six places; a smooth level's arcs keep within 0.01
      // pixels of their circles.
      const double slack = c.level == 0 || k % 3 == 2 ? 2e-6 : 0.01 * std::max(c.pixel_x, c.pixel_y);
      EXPECT_NEAR(reported(admesh.output, labels[k]), want.box[k], slack + 1e-6 * std::fabs(want.box[k]))
          << labels[k] << "\n" << admesh.output;
    }
    if (c.level == 0) {
      EXPECT_NEAR(reported(admesh.output, "Volume"), want.volume, 1e-3 + 1e-6 * want.volume) << admesh.output;
    }
    if (c.level == 0 || c.base > 0) {
      EXPECT_EQ(reported(admesh.output, "Number of parts"), want.shells) << admesh.output;
    }
  }
}

// PrusaSlicer's own check of the mesh (--info) must need no repair, and
// the slicing must end in G-code with neither an error nor a warning, from
// an STL and from a 3MF.
TEST_F(MeshTools, PrusaSlicerSlicesWithoutRepair) {
  if (!installed("prusa-slicer")) GTEST_SKIP() << "PrusaSlicer is not installed (Debian: prusa-slicer)";
  const std::vector<std::pair<std::string, pixel_picture>> pictures = {{"logo", logo()},
                                                                       {"lettering", lettering}};
  for (const auto& [what, p] : pictures) {
    for (const auto& [level, kind] : {std::pair{0, ".stl"}, std::pair{2, ".stl"}, std::pair{0, ".3mf"},
                                      std::pair{2, ".3mf"}}) {
      SCOPED_TRACE(what + " at /S" + std::to_string(level) + " in " + kind);
      const std::string name = what + std::to_string(level) + kind;
      if (!convert(p, level, name)) continue;
      const tool_run info = run_tool("prusa-slicer --info " + path(name));
      EXPECT_EQ(info.status, 0) << info.output;
      EXPECT_NE(info.output.find("manifold = yes"), std::string::npos) << info.output;
      for (const char* repair : {"edges_fixed", "degenerate_facets", "facets_removed", "facets_added",
                                 "facets_reversed", "backwards_edges"}) {
        EXPECT_EQ(info.output.find(repair), std::string::npos) << info.output;
      }
      const tool_run slice = run_tool("prusa-slicer --loglevel 3 --export-gcode " + path(name) +
                                      " --output " + path(what + ".gcode"));
      EXPECT_EQ(slice.status, 0) << slice.output;
      EXPECT_NE(slice.output.find("Slicing result exported"), std::string::npos) << slice.output;
      for (const char* complaint : {"[error]", "[warning]", "repair", "mobius"}) {
        EXPECT_EQ(slice.output.find(complaint), std::string::npos) << slice.output;
      }
      EXPECT_NE(read(what + ".gcode").find("G1 "), std::string::npos);
    }
  }
}

// A plate under the picture, with and without colours, from STL and 3MF:
// PrusaSlicer finds it closed and slices it without a repair, laying
// filament up to the plate and the picture's height together.
TEST_F(MeshTools, PrusaSlicerSlicesPlates) {
  if (!installed("prusa-slicer")) GTEST_SKIP() << "PrusaSlicer is not installed (Debian: prusa-slicer)";
  struct plate_case {
    const char* what;
    const pixel_picture* picture;
    int level;
    const char* kind;
    std::vector<std::string> options;
    double height;  // the thickness and the base
  };
  const pixel_picture the_logo = logo();
  const pixel_picture colours = quiltra_test::scaled(quiltra_test::colour_blocks, 3);
  const plate_case cases[] = {
      {"lettering", &lettering, 0, ".stl", {"--width=60mm", "--thickness=2", "--base=1"}, 3},
      {"a smooth logo", &the_logo, 2, ".3mf", {"--width=50", "--thickness=1.6", "--base=1.2"}, 2.8},
      {"colours", &colours, 0, ".3mf", {"--colours", "--pixel=1", "--thickness=2", "--base=1"}, 3},
      {"smooth colours", &colours, 1, ".3mf", {"--colours", "--pixel=1", "--thickness=2", "--base=1"}, 3},
  };
  for (const plate_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("plate") + c.kind;
    if (!convert(*c.picture, c.level, name, c.options)) continue;
    const tool_run info = run_tool("prusa-slicer --info " + path(name));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("manifold = yes"), std::string::npos) << info.output;
    for (const char* repair : {"edges_fixed", "degenerate_facets", "facets_removed", "facets_added",
                               "facets_reversed", "backwards_edges"}) {
      EXPECT_EQ(info.output.find(repair), std::string::npos) << info.output;
    }
    const tool_run slice = run_tool("prusa-slicer --loglevel 3 --export-gcode " + path(name) +
                                    " --output " + path("plate.gcode"));
    EXPECT_EQ(slice.status, 0) << slice.output;
    for (const char* complaint : {"[error]", "[warning]", "repair", "mobius"}) {
      EXPECT_EQ(slice.output.find(complaint), std::string::npos) << slice.output;
    }
    // The highest layer PrusaSlicer prints, from its layer comments.
    std::istringstream lines(read("plate.gcode"));
    double top = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(";Z:")) top = std::max(top, std::stod(line.substr(3)));
    }
    EXPECT_NEAR(top, c.height, 0.2);
  }
}

// Where each extruder laid filament: the corners of the box around its
// extrusions, skirt and start and end code left out, from absolute G-code
// (G90, M82) as PrusaSlicer writes it.
struct tool_extents {
  std::map<int, std::array<double, 4>> boxes;  // tool -> low x, low y, high x, high y
  std::vector<double> filament_mm;             // "; filament used [mm]", by tool
};

tool_extents extrusions_by_tool(const std::string& gcode) {
  tool_extents result;
  std::istringstream lines(gcode);
  std::string line;
  int tool = 0;
  bool counted = true;
  double x = 0, y = 0, e = 0;
  const auto take = [&](double px, double py) {
    auto [at, fresh] = result.boxes.try_emplace(tool, std::array<double, 4>{px, py, px, py});
    std::array<double, 4>& box = at->second;
    box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px), std::max(box[3], py)};
  };
  while (std::getline(lines, line)) {
    if (line.size() >= 2 && line[0] == 'T' && std::isdigit(static_cast<unsigned char>(line[1]))) {
      tool = std::stoi(line.substr(1));
    } else if (line.starts_with(";TYPE:")) {
      counted = line != ";TYPE:Skirt/Brim" && line != ";TYPE:Custom";
    } else if (line.starts_with("; filament used [mm] =")) {
      std::istringstream values(line.substr(line.find('=') + 1));
      std::string value;
      while (std::getline(values, value, ',')) result.filament_mm.push_back(std::stod(value));
    } else if (line.starts_with("G92")) {
      if (line.find(" E") != std::string::npos) e = std::stod(line.substr(line.find(" E") + 2));
    } else if (line.starts_with("G1 ") || line.starts_with("G0 ")) {
      double nx = x, ny = y, ne = e;
      std::istringstream words(line.substr(3));
      std::string word;
      bool moves = false, extrudes = false;
      while (words >> word && word[0] != ';') {
        const double value = word.size() > 1 ? std::stod(word.substr(1)) : 0;
        if (word[0] == 'X') nx = value, moves = true;
        if (word[0] == 'Y') ny = value, moves = true;
        if (word[0] == 'E') extrudes = value > e, ne = value;
      }
      if (moves && extrudes && counted) {
        take(x, y);
        take(nx, ny);
      }
      x = nx, y = ny, e = ne;
    }
  }
  return result;
}

// The parts of a mesh as boxes in millimetres (low x, low y, high x,
// high y).
std::vector<std::array<double, 4>> part_boxes(const quiltra::triangle_mesh& mesh) {
  std::vector<std::array<double, 4>> boxes;
  for (const quiltra::mesh_part& part : mesh.parts) {
    std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
    for (uint32_t t = part.first_triangle; t < part.first_triangle + part.triangle_count; ++t) {
      for (uint32_t v : mesh.triangles[t].v) {
        const double px = static_cast<double>(mesh.vertices[v].x) / quiltra::mesh_units;
        const double py = static_cast<double>(mesh.vertices[v].y) / quiltra::mesh_units;
        box = {std::min(box[0], px), std::min(box[1], py), std::max(box[2], px), std::max(box[3], py)};
      }
    }
    boxes.push_back(box);
  }
  return boxes;
}

std::array<double, 4> union_of(const std::vector<std::array<double, 4>>& boxes) {
  std::array<double, 4> all = boxes.at(0);
  for (const auto& b : boxes) {
    all = {std::min(all[0], b[0]), std::min(all[1], b[1]), std::max(all[2], b[2]), std::max(all[3], b[3])};
  }
  return all;
}

// A 3MF of colour parts (a block, a ring and a bar, a pixel three
// millimetres, each part a mesh of its own): PrusaSlicer finds it closed,
// opens one object whose volumes are the parts, in place, named by their
// colours, each on its own extruder (its own export shows them), and its
// G-code lays every part with that part's extruder alone.
TEST_F(MeshTools, PrusaSlicerPutsEachColourOnItsExtruder) {
  if (!installed("prusa-slicer")) GTEST_SKIP() << "PrusaSlicer is not installed (Debian: prusa-slicer)";
  const pixel_picture p = quiltra_test::scaled(quiltra_test::colour_blocks, 3);
  for (int16_t level : {0, 1}) {
    SCOPED_TRACE("/S" + std::to_string(level));
    const quiltra::triangle_mesh mesh = quiltra_test::parts_mesh(p, level, quiltra_test::colour_blocks_rgb);
    ASSERT_EQ(mesh.parts.size(), 3u);
    const std::string name = "colours" + std::to_string(level) + ".3mf";
    write(name, quiltra_test::written([&](quiltra::scene_output& out) {
            EXPECT_EQ(quiltra::write_mesh(quiltra::threemf_mesh_format, out, mesh), 0);
          }));

    const tool_run info = run_tool("prusa-slicer --info " + path(name));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("manifold = yes"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("facets_"), std::string::npos) << info.output;

    // PrusaSlicer's own 3MF of what it opened.
    const tool_run saved = run_tool("prusa-slicer --export-3mf " + path(name) + " --output " + path("saved.3mf"));
    ASSERT_EQ(saved.status, 0) << saved.output;
    const quiltra_test::threemf_package package = quiltra_test::read_threemf(read("saved.3mf"));
    ASSERT_EQ(package.fault, "");
    ASSERT_EQ(package.objects.size(), 1u);
    ASSERT_EQ(package.config.size(), 1u);
    const auto& object = package.objects[0];
    const auto& volumes = package.config[0].volumes;
    ASSERT_EQ(volumes.size(), mesh.parts.size());
    const std::vector<std::array<double, 4>> boxes = part_boxes(mesh);
    std::vector<std::array<double, 4>> saved_boxes;
    for (size_t k = 0; k < volumes.size(); ++k) {
      const quiltra_test::config_volume& volume = volumes[k];
      EXPECT_EQ(volume.metadata.at("name"), quiltra_test::colour_name(mesh.parts[k].colour));
      EXPECT_EQ(volume.metadata.at("extruder"), std::to_string(k + 1));
      EXPECT_EQ(volume.last - volume.first + 1, mesh.parts[k].triangle_count);
      std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
      for (uint64_t t = volume.first; t <= volume.last && t < object.triangles.size(); ++t) {
        for (uint32_t v : object.triangles[t].v) {
          const auto& point = object.points.at(v);
          box = {std::min(box[0], point[0]), std::min(box[1], point[1]), std::max(box[2], point[0]),
                 std::max(box[3], point[1])};
        }
      }
      saved_boxes.push_back(box);
    }
    // In place: each part where it was against the others.
    const std::array<double, 4> all = union_of(boxes);
    const std::array<double, 4> saved_all = union_of(saved_boxes);
    for (size_t k = 0; k < boxes.size(); ++k) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(saved_boxes[k][c] - saved_all[c % 2], boxes[k][c] - all[c % 2], 1e-3)
            << "part " << k << " side " << c;
      }
    }

    // As many extruders as parts: each lays its own part and no other. At
    // a smooth level the parts made here overlap where they meet (the
    // colour conversion gives such overlaps to one part), and PrusaSlicer
    // prints an overlap with one of the extruders: only /S0 is compared.
    if (level != 0) continue;
    const std::string gcode = path("colours.gcode");
    const tool_run slice = run_tool("prusa-slicer --loglevel 3 --export-gcode " + path(name) +
                                    " --nozzle-diameter 0.4,0.4,0.4 --output " + gcode);
    ASSERT_EQ(slice.status, 0) << slice.output;
    const tool_extents laid = extrusions_by_tool(read("colours.gcode"));
    ASSERT_EQ(laid.filament_mm.size(), 3u);
    for (double used : laid.filament_mm) EXPECT_GT(used, 0.0);
    ASSERT_EQ(laid.boxes.size(), 3u);
    std::vector<std::array<double, 4>> tool_boxes;
    for (int tool = 0; tool < 3; ++tool) tool_boxes.push_back(laid.boxes.count(tool) ? laid.boxes.at(tool) : all);
    const std::array<double, 4> laid_all = union_of(tool_boxes);
    const double shift[2] = {(laid_all[0] + laid_all[2] - all[0] - all[2]) / 2,
                             (laid_all[1] + laid_all[3] - all[1] - all[3]) / 2};
    for (size_t k = 0; k < boxes.size(); ++k) {
      for (int c = 0; c < 4; ++c) {
        // Paths run half a width inside the part's outline, a little more
        // at a rounded corner.
        EXPECT_NEAR(tool_boxes[k][c] - shift[c % 2], boxes[k][c], 0.6) << "extruder " << k + 1 << " side " << c;
      }
    }
  }
}

// At /S0 the silhouette is the solid pixels; at /S2 the files still import
// and render.
TEST_F(MeshTools, BlenderImportsAndRenders) {
  if (!installed("blender")) GTEST_SKIP() << "Blender is not installed (Debian: blender)";
  const std::vector<std::pair<std::string, pixel_picture>> pictures = {{"logo", logo()},
                                                                       {"corners", corners}};
  for (const auto& [what, p] : pictures) {
    for (int level : {0, 2}) {
      SCOPED_TRACE(what + " at /S" + std::to_string(level));
      const std::string base = what + std::to_string(level);
      if (!convert(p, level, base + ".obj") || !convert(p, level, base + ".stl")) continue;
      // The solid pixels inside their bounding box, top row first.
      int low_x = p.width, high_x = -1, low_y = p.height, high_y = -1;
      const auto solid = [&](int x, int y) { return p.pixels[static_cast<size_t>(y * p.width + x)] != p.pixels[0]; };
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          if (!solid(x, y)) continue;
          low_x = std::min(low_x, x), high_x = std::max(high_x, x);
          low_y = std::min(low_y, y), high_y = std::max(high_y, y);
        }
      }
      std::string mask;
      for (int y = low_y; y <= high_y; ++y) {
        for (int x = low_x; x <= high_x; ++x) mask += solid(x, y) ? '1' : '0';
        mask += '\n';
      }
      write(base + "-mask.txt", mask);
      const tool_run blender = run_tool("blender -b --factory-startup --python " QUILTRA_SOURCE_DIR
                                        "/tests/mesh_blender_check.py -- " +
                                        path(base + ".obj") + " " + path(base + ".stl") + " " +
                                        path(base + "-mask.txt") + " " + path(base));
      EXPECT_EQ(blender.status, 0) << blender.output;
      for (const char* format : {"obj", "stl"}) {
        const std::string label = std::string("IOU ") + format;
        const double iou = reported(blender.output, label);
        ASSERT_FALSE(std::isnan(iou)) << blender.output;
        const size_t line = blender.output.find(label);
        EXPECT_EQ(blender.output.substr(blender.output.find(" objects ", line), 11), " objects 1\n");
        if (level == 0) {
          EXPECT_GE(iou, 0.99) << format;
        }
      }
    }
  }
}

// An OBJ of colour parts with its material library beside it: Blender
// makes an object of each part, named as the part, with its triangles and
// one material, named by the colour, of the colour the library gives.
TEST_F(MeshTools, BlenderTakesEachPartsMaterial) {
  if (!installed("blender")) GTEST_SKIP() << "Blender is not installed (Debian: blender)";
  const quiltra::triangle_mesh mesh =
      quiltra_test::parts_mesh(quiltra_test::colour_blocks, 0, quiltra_test::colour_blocks_rgb);
  ASSERT_EQ(mesh.parts.size(), 3u);
  std::string materials;
  write("colours.obj", quiltra_test::written([&](quiltra::scene_output& out) {
          auto library = std::make_unique<quiltra::scene_output>();
          quiltra::open_scene_memory(*library, &materials);
          EXPECT_EQ(quiltra::write_mesh_with_materials(quiltra::obj_mesh_format, out, *library, "colours.mtl", mesh), 0);
          quiltra::flush_scene_output(*library);
        }));
  write("colours.mtl", materials);
  const tool_run blender = run_tool("blender -b --factory-startup --python " QUILTRA_SOURCE_DIR
                                    "/tests/mesh_blender_materials.py -- " + path("colours.obj"));
  ASSERT_EQ(blender.status, 0) << blender.output;
  std::vector<std::string> objects;
  std::map<std::string, std::array<double, 3>> colours;
  std::istringstream lines(blender.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    if (kind == "OBJECT") {
      objects.push_back(line.substr(7));
    } else if (kind == "MATERIAL") {
      std::array<double, 3> rgb{};
      words >> rgb[0] >> rgb[1] >> rgb[2];
      colours[name] = rgb;
    }
  }
  std::vector<std::string> expected;
  for (const quiltra::mesh_part& part : mesh.parts) {
    const std::string name = quiltra_test::colour_name(part.colour);
    expected.push_back("quiltra_part_" + name.substr(8) + " " + std::to_string(part.triangle_count) + " " + name);
    ASSERT_TRUE(colours.count(name)) << blender.output;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(colours[name][static_cast<size_t>(c)], (part.colour >> (16 - 8 * c) & 0xff) / 255.0, 1e-5) << name;
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(objects, expected) << blender.output;
}

// Traced meshes (--trace), made in memory: each tool takes them as it
// takes the others.
class TracedMeshTools : public MeshTools {
 protected:
  // The picture's traced mesh written into name; its mesh for checks.
  quiltra::triangle_mesh write_traced(const pixel_picture& p, const std::string& name) {
    const gif_test::bytes gif = gif_test::simple_gif(p.width, p.height, p.pixels, 2);
    quiltra::model_settings model{};
    model.trace = true;
    const bool obj = name.ends_with(".obj");
    const quiltra_test::converted run =
        quiltra_test::convert(gif.data(), gif.size(), {}, obj ? quiltra::scene_language::obj : quiltra::scene_language::stl,
                              {}, model);
    EXPECT_EQ(run.status, 0) << run.console;
    write(name, run.scene);
    return run.run->mesh;
  }
};

TEST_F(TracedMeshTools, AdmeshFindsNothingToFix) {
  if (!installed("admesh")) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
  const std::vector<std::pair<std::string, pixel_picture>> pictures = {
      {"logo", logo()}, {"lettering", lettering}, {"corners", corners}};
  for (const auto& [what, p] : pictures) {
    SCOPED_TRACE(what);
    const quiltra::triangle_mesh mesh = write_traced(p, what + ".stl");
    quiltra::mesh_facts facts{};
    ASSERT_EQ(quiltra::check_mesh(mesh, &facts), "");
    const tool_run admesh = run_tool("admesh " + path(what + ".stl"));
    ASSERT_EQ(admesh.status, 0) << admesh.output;
    for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                              "Facets reversed", "Backwards edges", "Normals fixed"}) {
      EXPECT_EQ(reported(admesh.output, label), 0.0) << label << "\n" << admesh.output;
    }
    EXPECT_NEAR(reported(admesh.output, "Volume"), facts.volume(), 1e-3 * facts.volume());
  }
}

TEST_F(TracedMeshTools, PrusaSlicerSlicesWithoutRepair) {
  if (!installed("prusa-slicer")) GTEST_SKIP() << "PrusaSlicer is not installed (Debian: prusa-slicer)";
  const std::vector<std::pair<std::string, pixel_picture>> pictures = {{"logo", logo()}, {"lettering", lettering}};
  for (const auto& [what, p] : pictures) {
    SCOPED_TRACE(what);
    const std::string name = what + ".stl";
    write_traced(p, name);
    const tool_run info = run_tool("prusa-slicer --info " + path(name));
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("manifold = yes"), std::string::npos) << info.output;
    for (const char* repair : {"edges_fixed", "degenerate_facets", "facets_removed", "facets_added",
                               "facets_reversed", "backwards_edges"}) {
      EXPECT_EQ(info.output.find(repair), std::string::npos) << info.output;
    }
    const tool_run slice = run_tool("prusa-slicer --loglevel 3 --export-gcode " + path(name) + " --output " +
                                    path(what + ".gcode"));
    EXPECT_EQ(slice.status, 0) << slice.output;
    EXPECT_NE(slice.output.find("Slicing result exported"), std::string::npos) << slice.output;
    for (const char* complaint : {"[error]", "[warning]", "repair", "mobius"}) {
      EXPECT_EQ(slice.output.find(complaint), std::string::npos) << slice.output;
    }
    EXPECT_NE(read(what + ".gcode").find("G1 "), std::string::npos);
  }
}

// Blender imports both files and renders the traced outline: its
// silhouette against the pixels whose centres the flattened outline holds.
TEST_F(TracedMeshTools, BlenderImportsAndRenders) {
  if (!installed("blender")) GTEST_SKIP() << "Blender is not installed (Debian: blender)";
  const std::vector<std::pair<std::string, pixel_picture>> pictures = {{"logo", logo()}, {"lettering", lettering}};
  for (const auto& [what, p] : pictures) {
    SCOPED_TRACE(what);
    const quiltra::triangle_mesh mesh = write_traced(p, what + ".obj");
    write_traced(p, what + ".stl");
    // The top face's triangles, for the test of which pixel centres they
    // cover.
    std::vector<std::array<quiltra::mesh_vertex, 3>> top;
    for (const quiltra::mesh_triangle& t : mesh.triangles) {
      const quiltra::mesh_vertex& a = mesh.vertices[t.v[0]];
      if (a.z > 0 && mesh.vertices[t.v[1]].z > 0 && mesh.vertices[t.v[2]].z > 0) {
        top.push_back({a, mesh.vertices[t.v[1]], mesh.vertices[t.v[2]]});
      }
    }
    const auto covered = [&](double x, double y) {
      for (const auto& [a, b, c] : top) {
        const auto side = [&](const quiltra::mesh_vertex& u, const quiltra::mesh_vertex& v) {
          return (v.x - u.x) * (y - u.y) - (v.y - u.y) * (x - u.x);
        };
        if (side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0) return true;
      }
      return false;
    };
    const int width = mesh.picture_width, height = mesh.picture_height;
    std::string mask;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const double x = (col + 0.5 - width / 2.0) * quiltra::mesh_units;
        const double y = (height / 2.0 - row - 0.5) * quiltra::mesh_units;
        mask += covered(x, y) ? '1' : '0';
      }
      mask += '\n';
    }
    write(what + "-mask.txt", mask);
    const tool_run blender = run_tool("blender -b --factory-startup --python " QUILTRA_SOURCE_DIR
                                      "/tests/mesh_blender_check.py -- " +
                                      path(what + ".obj") + " " + path(what + ".stl") + " " +
                                      path(what + "-mask.txt") + " " + path(what));
    EXPECT_EQ(blender.status, 0) << blender.output;
    for (const char* format : {"obj", "stl"}) {
      const std::string label = std::string("IOU ") + format;
      const double iou = reported(blender.output, label);
      ASSERT_FALSE(std::isnan(iou)) << blender.output;
      // A pixel whose centre the outline just holds may be covered less
      // than half: the two measures part at the curves alone.
      EXPECT_GE(iou, 0.95) << format;
    }
  }
}

}  // namespace
