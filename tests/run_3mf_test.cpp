// SPDX-License-Identifier: GPL-3.0-or-later
// 3MF scenes: whole conversions in memory and by the program. The package
// read back by the tests' own reader holds exactly the mesh the run built,
// with or without colour parts; lib3mf (Debian lib3mf-dev, where found)
// reads it in its strict mode. The program picks the kind by the name,
// loads minizip for a 3MF scene alone, and fails the usual way where
// minizip is missing or the scene cannot be gone back into.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mesh/mesh_check.h"
#include "mesh/mesh_writer.h"
#include "support/console_texts.h"
#include "support/gif_builder.h"
#include "support/in_process.h"
#include "support/mesh_pictures.h"
#include "support/part_meshes.h"
#include "support/program_runner.h"
#include "support/scene_capture.h"
#include "support/threemf_package.h"

#if QUILTRA_HAVE_LIB3MF
#include <Model/COM/NMR_DLLInterfaces.h>

// lib3mf 1.8 leaves a few hundred bytes of libzip's behind with every
// package it reads, the smallest reading program too: not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libzip.so\n"; }
#endif

namespace {

using quiltra::scene_language;
using quiltra_test::pixel_picture;

quiltra_test::converted convert(const pixel_picture& p, int16_t level, scene_language language,
                                int16_t nested = 0) {
  return quiltra_test::convert(gif_test::simple_gif(p.width, p.height, p.pixels, 2),
                               {level, nested}, language);
}

const std::vector<std::pair<std::string, pixel_picture>> pictures = {
    {"lone pixel", quiltra_test::picture_of({"...", ".1.", "..."})},
    {"ring", quiltra_test::picture_of({"......", ".1111.", ".1..1.", ".1111.", "......"})},
    {"corners", quiltra_test::picture_of({".......", ".1.1.1.", "..1.1..", ".1.1.1.", "..111..", "......."})},
    {"lettering", quiltra_test::pure_lettering},
};

const pixel_picture& colours = quiltra_test::colour_blocks;
const std::vector<uint32_t>& colour_rgb = quiltra_test::colour_blocks_rgb;

std::string written_3mf(const quiltra::triangle_mesh& mesh) {
  return quiltra_test::written(
      [&](quiltra::scene_output& out) { EXPECT_EQ(quiltra::write_mesh(quiltra::threemf_mesh_format, out, mesh), 0); });
}

// A conversion's package holds its mesh exactly, and the mesh is the one
// an STL run of the same picture builds: a 3MF run is a mesh run.
TEST(ThreeMfScenes, PackageHoldsTheRunsMesh) {
  for (const auto& [what, p] : pictures) {
    for (int16_t level : {0, 1, 2, 9}) {
      SCOPED_TRACE(what + " at /S" + std::to_string(level));
      const quiltra_test::converted run = convert(p, level, scene_language::threemf);
      ASSERT_EQ(run.status, 0);
      EXPECT_EQ(run.console, quiltra_test::reading + "Determining bound areas with nesting...\n" +
                                 "Writing 3MF mesh to output file...\n");
      const quiltra::triangle_mesh& mesh = run.run->mesh;
      EXPECT_EQ(quiltra_test::check_threemf(run.scene, mesh), "");
      const quiltra_test::converted stl = convert(p, level, scene_language::stl);
      ASSERT_EQ(stl.run->mesh.vertices.size(), mesh.vertices.size());
      ASSERT_EQ(stl.run->mesh.triangles.size(), mesh.triangles.size());
      EXPECT_EQ(std::memcmp(stl.run->mesh.vertices.data(), mesh.vertices.data(),
                            mesh.vertices.size() * sizeof(quiltra::mesh_vertex)),
                0);
      // The same bytes again, and /N changes nothing.
      EXPECT_EQ(convert(p, level, scene_language::threemf).scene, run.scene);
      EXPECT_EQ(convert(p, level, scene_language::threemf, 1).scene, run.scene);
    }
  }
}

// A mesh of colour parts, each closed on its own: every triangle names its
// part's colour, each part is a volume on its own extruder.
TEST(ThreeMfScenes, ColourParts) {
  for (int16_t level : {0, 2}) {
    SCOPED_TRACE("/S" + std::to_string(level));
    const quiltra::triangle_mesh mesh = quiltra_test::parts_mesh(colours, level, colour_rgb);
    ASSERT_EQ(mesh.parts.size(), 3u);
    // Most pixels first: the block (30), the bar (14), the ring (12).
    EXPECT_EQ(mesh.parts[0].colour, 0xd02020u);
    EXPECT_EQ(mesh.parts[1].colour, 0x10a040u);
    EXPECT_EQ(mesh.parts[2].colour, 0x2040e0u);
    const std::string bytes = written_3mf(mesh);
    EXPECT_EQ(quiltra_test::check_threemf(bytes, mesh), "");
    EXPECT_EQ(written_3mf(mesh), bytes);
  }
}

// A picture without a solid pixel: a model with no object and no item,
// which the core schema allows, and a config without an object.
TEST(ThreeMfScenes, NothingSolid) {
  const quiltra_test::converted run = convert(quiltra_test::picture_of({"...", "..."}), 0, scene_language::threemf);
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.run->mesh.triangles.empty());
  EXPECT_EQ(quiltra_test::check_threemf(run.scene, run.run->mesh), "");
  const quiltra_test::threemf_package package = quiltra_test::read_threemf(run.scene);
  EXPECT_TRUE(package.objects.empty());
  EXPECT_TRUE(package.items.empty());
}

// A failed reading writes nothing, as for the other scenes.
TEST(ThreeMfScenes, FailureWritesNothing) {
  const gif_test::bytes cut(quiltra_test::small_gif.begin(), quiltra_test::small_gif.end() - 8);
  const quiltra_test::converted run = quiltra_test::convert(cut, {}, scene_language::threemf);
  EXPECT_EQ(run.status, quiltra::ST_READ_GIF);
  EXPECT_EQ(run.console, quiltra_test::reading);
  EXPECT_EQ(run.scene, "");
}

#if QUILTRA_HAVE_LIB3MF
// lib3mf's reading of a package, in its strict mode, where warnings are
// errors: what it finds, or why it refused.
struct lib3mf_view {
  std::string fault;
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
  std::vector<int64_t> colours;  // per triangle: 0xRRGGBB, or -1 without a colour
  bool manifold = false;
  int objects = 0;
  int items = 0;
};

lib3mf_view read_with_lib3mf(const std::string& bytes) {
  using namespace NMR;
  lib3mf_view view;
  PLib3MFModel* model = nullptr;
  PLib3MFModelReader* reader = nullptr;
  if (lib3mf_createmodel(&model) != 0 || lib3mf_model_queryreader(model, "3mf", &reader) != 0) {
    view.fault = "lib3mf does not start";
    return view;
  }
  lib3mf_reader_setstrictmodeactive(reader, true);
  std::vector<BYTE> copy(bytes.begin(), bytes.end());
  DWORD warnings = 0;
  if (lib3mf_reader_readfrombuffer(reader, copy.data(), copy.size()) != 0) {
    DWORD code = 0;
    LPCSTR message = nullptr;
    lib3mf_getlasterror(reader, &code, &message);
    view.fault = "refused: " + std::to_string(code) + " " + (message != nullptr ? message : "");
  } else if (lib3mf_reader_getwarningcount(reader, &warnings) == 0 && warnings != 0) {
    view.fault = std::to_string(warnings) + " warnings";
  }
  PLib3MFModelResourceIterator* objects = nullptr;
  BOOL more = false;
  if (view.fault.empty() && lib3mf_model_getmeshobjects(model, &objects) == 0) {
    while (lib3mf_resourceiterator_movenext(objects, &more) == 0 && more) {
      ++view.objects;
      PLib3MFModelResource* object = nullptr;
      lib3mf_resourceiterator_getcurrent(objects, &object);
      DWORD vertex_count = 0, triangle_count = 0;
      lib3mf_meshobject_getvertexcount(object, &vertex_count);
      lib3mf_meshobject_gettrianglecount(object, &triangle_count);
      BOOL manifold = false;
      lib3mf_meshobject_ismanifoldandoriented(object, &manifold);
      view.manifold = manifold;
      for (DWORD v = 0; v < vertex_count; ++v) {
        MODELMESHVERTEX vertex;
        lib3mf_meshobject_getvertex(object, v, &vertex);
        view.vertices.push_back({vertex.m_fPosition[0], vertex.m_fPosition[1], vertex.m_fPosition[2]});
      }
      PLib3MFPropertyHandler* properties = nullptr;
      lib3mf_meshobject_createpropertyhandler(object, &properties);
      for (DWORD t = 0; t < triangle_count; ++t) {
        MODELMESHTRIANGLE triangle;
        lib3mf_meshobject_gettriangle(object, t, &triangle);
        view.triangles.push_back({triangle.m_nIndices[0], triangle.m_nIndices[1], triangle.m_nIndices[2]});
        eModelPropertyType type = MODELPROPERTYTYPE_NONE;
        MODELMESH_TRIANGLECOLOR_SRGB colour{};
        lib3mf_propertyhandler_getpropertytype(properties, t, &type);
        if (type == MODELPROPERTYTYPE_COLOR && lib3mf_propertyhandler_getcolor(properties, t, &colour) == 0) {
          const MODELMESHCOLOR_SRGB& c = colour.m_Colors[0];
          view.colours.push_back(c.m_Red << 16 | c.m_Green << 8 | c.m_Blue);
        } else {
          view.colours.push_back(-1);
        }
      }
      lib3mf_release(properties);
      lib3mf_release(object);
    }
    lib3mf_release(objects);
  }
  PLib3MFModelBuildItemIterator* items = nullptr;
  if (view.fault.empty() && lib3mf_model_getbuilditems(model, &items) == 0) {
    while (lib3mf_builditemiterator_movenext(items, &more) == 0 && more) ++view.items;
    lib3mf_release(items);
  }
  lib3mf_release(reader);
  lib3mf_release(model);
  return view;
}

void expect_lib3mf_reads(const quiltra::triangle_mesh& mesh, const std::string& bytes) {
  const lib3mf_view view = read_with_lib3mf(bytes);
  ASSERT_EQ(view.fault, "");
  ASSERT_EQ(view.objects, mesh.triangles.empty() ? 0 : 1);
  EXPECT_EQ(view.items, view.objects);
  if (mesh.triangles.empty()) return;
  EXPECT_TRUE(view.manifold);
  ASSERT_EQ(view.vertices.size(), mesh.vertices.size());
  ASSERT_EQ(view.triangles.size(), mesh.triangles.size());
  quiltra::mesh_vertex low = mesh.vertices[0];
  for (const quiltra::mesh_vertex& v : mesh.vertices) {
    low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
  }
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const quiltra::mesh_vertex& m = mesh.vertices[v];
    const std::array<float, 3> expected = {static_cast<float>(m.x - low.x) / quiltra::mesh_units,
                                           static_cast<float>(m.y - low.y) / quiltra::mesh_units,
                                           static_cast<float>(m.z - low.z) / quiltra::mesh_units};
    ASSERT_EQ(view.vertices[v], expected) << "vertex " << v;
  }
  const quiltra::mesh_part whole{0, static_cast<uint32_t>(mesh.triangles.size()), 0};
  const std::vector<quiltra::mesh_part> parts =
      mesh.parts.empty() ? std::vector<quiltra::mesh_part>{whole} : mesh.parts;
  size_t t = 0;
  for (const quiltra::mesh_part& part : parts) {
    for (uint32_t k = 0; k < part.triangle_count; ++k, ++t) {
      const quiltra::mesh_triangle& m = mesh.triangles[part.first_triangle + k];
      ASSERT_EQ(view.triangles[t], (std::array<uint32_t, 3>{m.v[0], m.v[1], m.v[2]})) << "triangle " << t;
      ASSERT_EQ(view.colours[t], mesh.parts.empty() ? -1 : int64_t{part.colour}) << "triangle " << t;
    }
  }
}

TEST(ThreeMfScenes, Lib3mfReadsThemStrictly) {
  for (int16_t level : {0, 2}) {
    SCOPED_TRACE("/S" + std::to_string(level));
    const quiltra_test::converted run = convert(pictures[3].second, level, scene_language::threemf);
    expect_lib3mf_reads(run.run->mesh, run.scene);
    const quiltra::triangle_mesh parts = quiltra_test::parts_mesh(colours, level, colour_rgb);
    expect_lib3mf_reads(parts, written_3mf(parts));
  }
  const quiltra_test::converted blank = convert(quiltra_test::picture_of({"..", ".."}), 0, scene_language::threemf);
  expect_lib3mf_reads(blank.run->mesh, blank.scene);
}
#else
TEST(ThreeMfScenes, Lib3mfReadsThemStrictly) {
  GTEST_SKIP() << "lib3mf was not found when the tests were configured (Debian: lib3mf-dev)";
}
#endif

// ---- The program ----------------------------------------------------------

class ThreeMfProgram : public quiltra_test::scratch_test {
 protected:
  ThreeMfProgram() : scratch_test("quiltra-3mf") {
    const pixel_picture p = pictures[1].second;
    write("picture.gif", gif_test::simple_gif(p.width, p.height, p.pixels, 2));
  }
  const std::string success = quiltra_test::banner + quiltra_test::reading +
                              "Determining bound areas with nesting...\n"
                              "Writing 3MF mesh to output file...\n"
                              "\nSuccessful conversion\n";
};

// .3mf in any case; the program writes what the conversion in memory
// writes.
TEST_F(ThreeMfProgram, NamesInAnyCase) {
  const pixel_picture p = pictures[1].second;
  const std::string expected = convert(p, 1, scene_language::threemf).scene;
  for (const char* name : {"a.3mf", "b.3MF", "c.x.3Mf"}) {
    const quiltra_test::outcome run = this->run({"/S1", "picture.gif", name});
    EXPECT_EQ(run.exit_code, 0) << name;
    EXPECT_EQ(run.console, success) << name;
    EXPECT_TRUE(read(name) == expected) << name;
  }
  const quiltra_test::outcome text = this->run({"picture.gif", "d.3mf.dat"});
  EXPECT_EQ(text.console, quiltra_test::success);
  EXPECT_EQ(entries(), (quiltra_test::names{"a.3mf", "b.3MF", "c.x.3Mf", "d.3mf.dat", "picture.gif"}));
}

// A FIFO cannot be gone back into: the run fails as a failed write does,
// and the reader gets nothing at all, not the start of a broken zip.
TEST_F(ThreeMfProgram, FifoFailsBeforeAByte) {
  ASSERT_EQ(::mkfifo(path("pipe.3mf").c_str(), 0600), 0);
  const int reader = ::open(path("pipe.3mf").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const quiltra_test::outcome run = this->run({"picture.gif", "pipe.3mf"});
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.console, quiltra_test::banner + quiltra_test::reading +
                             "Determining bound areas with nesting...\n"
                             "Writing 3MF mesh to output file...\n"
                             "Error: Error writing scene file\n");
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// What the dynamic loader loads during a run, from its own report.
std::string loaded_by(const quiltra_test::scratch_dir& dir, const std::vector<std::string>& arguments) {
  const std::string report = dir.path("loader");
  ::setenv("LD_DEBUG", "files", 1);
  ::setenv("LD_DEBUG_OUTPUT", report.c_str(), 1);
  const quiltra_test::outcome run = dir.run(arguments);
  ::unsetenv("LD_DEBUG");
  ::unsetenv("LD_DEBUG_OUTPUT");
  EXPECT_EQ(run.exit_code, 0);
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(dir.dir())) {
    if (entry.path().filename().string().starts_with("loader.")) {
      text += quiltra_test::read_file(entry.path().string());
      std::filesystem::remove(entry.path());
    }
  }
  return text;
}

// A text scene's run starts as a C program's: neither zlib nor minizip is
// loaded; a 3MF scene loads minizip when it writes.
TEST_F(ThreeMfProgram, MinizipOnlyForA3mfScene) {
  const std::string text = loaded_by(*this, {"picture.gif", "a.dat"});
  ASSERT_NE(text.find("file="), std::string::npos) << "the loader reported nothing";
  EXPECT_EQ(text.find("libz.so"), std::string::npos) << text;
  EXPECT_EQ(text.find("libminizip"), std::string::npos) << text;
  const std::string threemf = loaded_by(*this, {"picture.gif", "a.3mf"});
  EXPECT_NE(threemf.find("libminizip.so"), std::string::npos) << threemf;
}

// Without minizip (its library file hidden in a mount namespace of the
// test's own), a 3MF run says so and leaves no file; a text run converts.
TEST_F(ThreeMfProgram, WithoutMinizip) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding a library needs root's mount namespaces";
  // The file the program would load, found the way it finds it.
  void* minizip = ::dlopen(QUILTRA_MINIZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  Dl_info where{};
  char library[4096];
  ASSERT_NE(minizip, nullptr);
  ASSERT_NE(::dladdr(::dlsym(minizip, "zipOpen2_64"), &where), 0);
  ASSERT_NE(::realpath(where.dli_fname, library), nullptr);
  ::dlclose(minizip);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t helper = ::fork();
  if (helper == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("/dev/null", library, nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(125);
    }
    std::string said;
    for (const char* scene : {"a.3mf", "b.dat"}) {
      const quiltra_test::outcome run = quiltra_test::run_program({"picture.gif", scene}, dir());
      said += std::to_string(run.exit_code) + "\n" + run.console + "\f";
    }
    const ssize_t sent = ::write(report[1], said.data(), said.size());
    ::_exit(sent == static_cast<ssize_t>(said.size()) ? 0 : 124);
  }
  ::close(report[1]);
  std::string said;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<size_t>(got));
  ::close(report[0]);
  int status = 0;
  ::waitpid(helper, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(said, "255\n" + quiltra_test::banner + quiltra_test::reading +
                      "Determining bound areas with nesting...\n"
                      "Writing 3MF mesh to output file...\n"
                      "Error: minizip cannot be loaded: no 3MF scenes\n\f" +
                      "0\n" + quiltra_test::success + "\f");
  EXPECT_EQ(entries(), (quiltra_test::names{"b.dat", "picture.gif"}));
}

}  // namespace
