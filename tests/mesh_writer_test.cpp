// SPDX-License-Identifier: GPL-3.0-or-later
// The mesh formats on a hand-made mesh: the exact OBJ text (numbers
// without trailing digits), with colour parts also its material library,
// the STL bytes (header, count, normal, corners, attribute) and the 3MF
// package's model and config, with and without colour parts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "mesh/mesh_writer.h"
#include "support/mesh_pictures.h"
#include "support/scene_capture.h"
#include "support/threemf_package.h"

namespace {

using quiltra::mesh_units;

// One triangle, corners at half pixels, whole pixels and a 256th.
quiltra::triangle_mesh one_triangle() {
  // Value-initialised, so parts stays empty unless a test fills it; the writers then take their
  // path for a mesh without colour parts.
  quiltra::triangle_mesh mesh{};
  mesh.picture_width = 90;
  mesh.picture_height = 22;
  mesh.shells = 1;
  // The product comes before the halving: -89 * 256 / 2 is exactly -11392 units, written as -44.5,
  // where 89 / 2 on its own would truncate to 44. The third corner's y is -769 units, or
  // -3.00390625.
  mesh.vertices = {{-89 * mesh_units / 2, 12 * mesh_units, -mesh_units / 2},
                   {1, 12 * mesh_units, -mesh_units / 2},
                   {0, -3 * mesh_units - 1, -mesh_units / 2}};
  // The order 0, 2, 1 sets the facing: it runs counter-clockwise seen from above, and StlBytes
  // relies on it for a normal of +1 along z.
  mesh.triangles = {{{0, 2, 1}}};
  return mesh;
}

TEST(MeshWriter, ObjText) {
  const std::string text = quiltra_test::written(
      [](quiltra::scene_output& out) { quiltra::write_mesh(quiltra::obj_mesh_format, out, one_triangle()); });
  // OBJ counts vertices from one, so the triangle {0, 2, 1} becomes "f 1 3 2". The smallest step,
  // 1 unit, needs eight decimals, while 12 * 256 units is written as a bare 12.
  EXPECT_EQ(text,
            "# quiltra mesh of a 90 x 22 pixel picture, 1 unit per pixel\n"
            "o quiltra_object\n"
            "v -44.5 12 -0.5\n"
            "v 0.00390625 12 -0.5\n"
            "v 0 -3.00390625 -0.5\n"
            "f 1 3 2\n");
  EXPECT_STREQ(quiltra::obj_mesh_format.progress_line, "Writing OBJ mesh to output file...\n");
}

// two_parts(): the one triangle and a second part of two, each part with
// its own vertices.
quiltra::triangle_mesh two_parts() {
  quiltra::triangle_mesh mesh = one_triangle();
  // These three become vertices 3 to 5. They share no index with the first triangle, so the OBJ
  // writer can put each part's vertices under its own object.
  mesh.vertices.push_back({0, 0, mesh_units / 2});
  mesh.vertices.push_back({mesh_units, 0, mesh_units / 2});
  mesh.vertices.push_back({0, mesh_units, mesh_units / 2});
  mesh.triangles.push_back({{3, 4, 5}});
  // The same three corners in the opposite order, so the second part has two faces that look
  // opposite ways.
  mesh.triangles.push_back({{5, 4, 3}});
  // A part is its first triangle, its number of triangles and its colour as 0xRRGGBB. The ranges
  // follow on without a gap: triangle 0, then triangles 1 and 2.
  mesh.parts = {{0, 1, 0xff8000}, {1, 2, 0x00a0ff}};
  return mesh;
}

// With colour parts: the library first, then each part an object of its
// own, its vertices, its material and its faces; the library a material a
// part. Without the library the objects and materials are named alike.
TEST(MeshWriter, ObjWithMaterials) {
  // Declared outside the lambda because the library writes into it and it is read after the lambda
  // has returned.
  std::string materials;
  const std::string text = quiltra_test::written([&](quiltra::scene_output& out) {
    auto library = std::make_unique<quiltra::scene_output>();
    quiltra::open_scene_memory(*library, &materials);
    EXPECT_EQ(quiltra::write_mesh_with_materials(quiltra::obj_mesh_format, out, *library, "logo.mtl", two_parts()), 0);
    // Flushed while the library still exists: the unique_ptr destroys it at the end of the lambda,
    // and materials is compared after that.
    quiltra::flush_scene_output(*library);
  });
  // Vertex numbers run on through the file and do not restart at each object: the second part's
  // triangle {3, 4, 5} is "f 4 5 6" although its object lists just three vertices.
  EXPECT_EQ(text,
            "# quiltra mesh of a 90 x 22 pixel picture, 1 unit per pixel\n"
            "mtllib logo.mtl\n"
            "o quiltra_part_ff8000\n"
            "v -44.5 12 -0.5\n"
            "v 0.00390625 12 -0.5\n"
            "v 0 -3.00390625 -0.5\n"
            "usemtl quiltra_ff8000\n"
            "f 1 3 2\n"
            "o quiltra_part_00a0ff\n"
            "v 0 0 0.5\n"
            "v 1 0 0.5\n"
            "v 0 1 0.5\n"
            "usemtl quiltra_00a0ff\n"
            "f 4 5 6\n"
            "f 6 5 4\n");
  // Each channel is divided by 255 and kept to six digits: 0xff8000 gives 1, 128 / 255 = 0.501961
  // and 0, and the a0 of 0x00a0ff gives 160 / 255 = 0.627451.
  EXPECT_EQ(materials,
            "# quiltra materials, one for each colour part\n"
            "\n"
            "newmtl quiltra_ff8000\n"
            "Ka 0 0 0\n"
            "Kd 1 0.501961 0\n"
            "Ks 0 0 0\n"
            "d 1\n"
            "illum 1\n"
            "\n"
            "newmtl quiltra_00a0ff\n"
            "Ka 0 0 0\n"
            "Kd 0 0.627451 1\n"
            "Ks 0 0 0\n"
            "d 1\n"
            "illum 1\n");
  const std::string alone = quiltra_test::written(
      [](quiltra::scene_output& out) { quiltra::write_mesh(quiltra::obj_mesh_format, out, two_parts()); });
  EXPECT_EQ(alone.find("mtllib"), std::string::npos);
  EXPECT_NE(alone.find("o quiltra_part_00a0ff\n"), std::string::npos);
}

// Every channel value, written over 255, comes back times 255.
TEST(MeshWriter, MaterialChannelsRoundBack) {
  quiltra::triangle_mesh mesh = one_triangle();
  // One part for each channel value, with the value in red and blue and its complement in green: c
  // = 1 gives 0x01fe01. The first part takes the mesh's single triangle and the others are empty,
  // so the counts still add up to the mesh, and an empty part must get its material too.
  for (uint32_t c = 0; c < 256; ++c) mesh.parts.push_back({0, c == 0 ? 1u : 0u, c << 16 | (255 - c) << 8 | c});
  std::string materials;
  // The mesh text is dropped here; what is checked is the library collected in materials.
  quiltra_test::written([&](quiltra::scene_output& out) {
    auto library = std::make_unique<quiltra::scene_output>();
    quiltra::open_scene_memory(*library, &materials);
    quiltra::write_mesh_with_materials(quiltra::obj_mesh_format, out, *library, "m.mtl", mesh);
    quiltra::flush_scene_output(*library);
  });
  std::istringstream lines(materials);
  std::string line;
  uint32_t c = 0;
  while (std::getline(lines, line)) {
    // The trailing space is part of the key. Ka, Ks and the other lines are passed over without
    // advancing c, so c stays the index of the part whose colour is being read.
    if (!line.starts_with("Kd ")) continue;
    double r, g, b;
    // An assertion that ends the test, because r, g and b are uninitialised if the line does not
    // parse.
    ASSERT_EQ(std::sscanf(line.c_str(), "Kd %lf %lf %lf", &r, &g, &b), 3) << line;
    // Six decimals are enough to recover the value: 0.501961 * 255 is 128.000055, which rounds to
    // 128.
    EXPECT_EQ(std::lround(r * 255), c) << line;
    EXPECT_EQ(std::lround(g * 255), 255 - c) << line;
    EXPECT_EQ(std::lround(b * 255), c) << line;
    ++c;
  }
  // Without this count, a library with no Kd lines would pass, as the loop would have compared
  // nothing.
  EXPECT_EQ(c, 256u);
}

TEST(MeshWriter, StlBytes) {
  const std::string bytes = quiltra_test::written(
      [](quiltra::scene_output& out) { quiltra::write_mesh(quiltra::stl_mesh_format, out, one_triangle()); });
  // 80 bytes of header and 4 of count, then 50 for the triangle: twelve 4-byte floats and a 2-byte
  // attribute. A wrong size ends the test before the fixed offsets below are used.
  ASSERT_EQ(bytes.size(), 84u + 50u);
  // Going through c_str() cuts the 80 bytes at the first zero, so the text is compared without its
  // padding.
  EXPECT_EQ(bytes.substr(0, 80).c_str(), std::string("quiltra mesh of a 90 x 22 pixel picture, 1 unit per pixel"));
  // The count is little-endian. The length 4 must be given, since a string built from the literal
  // alone would stop at its first zero byte.
  EXPECT_EQ(bytes.substr(80, 4), std::string("\x01\x00\x00\x00", 4));
  const quiltra_test::stl_file stl = quiltra_test::read_stl(bytes);
  // Ends the test on a file that could not be read, before the normals and vertices are indexed.
  ASSERT_EQ(stl.fault, "");
  // Counter-clockwise seen from above: the normal points up.
  EXPECT_EQ(stl.normals[0][0], 0.0f);
  EXPECT_EQ(stl.normals[0][1], 0.0f);
  EXPECT_EQ(stl.normals[0][2], 1.0f);
  EXPECT_EQ(stl.mesh.vertices[0].x, -89 * mesh_units / 2);
  // Corners come in the triangle's order 0, 2, 1, so the file's second corner is the mesh's vertex
  // 2 and its third is vertex 1.
  EXPECT_EQ(stl.mesh.vertices[1].y, -3 * mesh_units - 1);
  EXPECT_EQ(stl.mesh.vertices[2].x, 1);
  EXPECT_STREQ(quiltra::stl_mesh_format.progress_line, "Writing STL mesh to output file...\n");
}

// The model's length is counted before it is written, from the lengths
// of its numbers: they must be the lengths of the text. Whole numbers'
// lengths come from their bits, which change between the powers of ten.
TEST(MeshWriter, UnitsLengthIsTheTextsLength) {
  std::vector<uint64_t> numbers = {0, UINT64_MAX, uint64_t{1} << 63};
  // Dividing the limit keeps the multiplication from wrapping: the last power visited is 10^18,
  // whose largest neighbour, 8 * 10^18 - 1, still fits 64 bits.
  for (uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    for (uint64_t near : {power - 1, power, power + 1, power * 2, power * 8 - 1}) numbers.push_back(near);
  }
  // 10^19, the largest power of ten in 64 bits, which the loop's limit leaves out.
  numbers.push_back(10000000000000000000u);
  for (uint64_t value : numbers) EXPECT_EQ(quiltra::decimal_length(value), std::to_string(value).size()) << value;
  for (int32_t whole : {0, 1, 9, 10, 99, 100, 12345, 8388607}) {
    // Each of the 256 fractions is tried because the dropped trailing zeros change the length: 128
    // adds ".5", but 1 adds ".00390625".
    for (int32_t fraction = 0; fraction < mesh_units; ++fraction) {
      // The largest whole number is tried with no fraction: 8388607 * 256 = 2147483392, which fits
      // int32_t with either sign.
      if (whole == 8388607 && fraction > 0) break;
      for (int32_t sign : {1, -1}) {
        const int32_t value = sign * (whole * mesh_units + fraction);
        char text[quiltra::mesh_units_capacity];
        ASSERT_EQ(quiltra::mesh_units_length(value), quiltra::format_mesh_units(value, text)) << value;
      }
    }
  }
  // The two ends of the range, which the loops above do not reach. INT32_MIN needs care because
  // its magnitude does not fit int32_t.
  for (int32_t value : {INT32_MIN, INT32_MAX}) {
    char text[quiltra::mesh_units_capacity];
    EXPECT_EQ(quiltra::mesh_units_length(value), quiltra::format_mesh_units(value, text)) << value;
  }
}

// Writes the mesh as a 3MF package in memory, unzips it and returns the content of one entry. It
// uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that returns a
// value.
std::string entry_of(const quiltra::triangle_mesh& mesh, const char* name) {
  int16_t status = -1;
  const std::string bytes = quiltra_test::written(
      [&](quiltra::scene_output& out) { status = quiltra::write_mesh(quiltra::threemf_mesh_format, out, mesh); });
  EXPECT_EQ(status, quiltra::ST_OK);
  const quiltra_test::zip_archive archive = quiltra_test::read_zip_entries(bytes);
  EXPECT_EQ(archive.fault, "");
  const quiltra_test::zip_entry* entry = archive.find(name);
  // A missing entry gives a marker text, so the caller's comparison fails readably and no null
  // pointer is followed.
  return entry == nullptr ? "(missing)" : entry->content;
}

// Without parts: one object in millimetres, its corner at the origin (the
// vertices moved by whole mesh units), no colours, one volume.
TEST(MeshWriter, ThreeMfWithoutParts) {
  // The lowest corner is x = -11392, y = -769, z = -128 units. Vertex 0 has y = 3072 units, so it
  // is written as (3072 + 769) / 256 = 15.00390625. Triangle indices count from zero here, unlike
  // in OBJ.
  EXPECT_EQ(entry_of(one_triangle(), "3D/3dmodel.model"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<model unit=\"millimeter\" xml:lang=\"en-US\" "
            "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
            " <metadata name=\"Title\">quiltra mesh of a 90 x 22 pixel picture</metadata>\n"
            " <metadata name=\"Application\">quiltra 1.0</metadata>\n"
            " <resources>\n"
            "  <object id=\"1\" name=\"quiltra_object\" type=\"model\">\n"
            "   <mesh>\n"
            "    <vertices>\n"
            "<vertex x=\"0\" y=\"15.00390625\" z=\"0\"/>"
            "<vertex x=\"44.50390625\" y=\"15.00390625\" z=\"0\"/>"
            "<vertex x=\"44.5\" y=\"0\" z=\"0\"/>\n"
            "    </vertices>\n"
            "    <triangles>\n"
            "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/>\n"
            "    </triangles>\n"
            "   </mesh>\n"
            "  </object>\n"
            " </resources>\n"
            " <build>\n"
            "  <item objectid=\"1\"/>\n"
            " </build>\n"
            "</model>\n");
  // firstid and lastid are triangle indices and both are included, so a single triangle is 0 to 0.
  EXPECT_EQ(entry_of(one_triangle(), "Metadata/Slic3r_PE_model.config"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<config>\n"
            " <object id=\"1\" instances_count=\"1\">\n"
            "  <metadata type=\"object\" key=\"name\" value=\"quiltra_object\"/>\n"
            "  <volume firstid=\"0\" lastid=\"0\">\n"
            "   <metadata type=\"volume\" key=\"name\" value=\"quiltra_object\"/>\n"
            "   <metadata type=\"volume\" key=\"volume_type\" value=\"ModelPart\"/>\n"
            "   <metadata type=\"volume\" key=\"extruder\" value=\"1\"/>\n"
            "  </volume>\n"
            " </object>\n"
            "</config>\n");
  EXPECT_STREQ(quiltra::threemf_mesh_format.progress_line, "Writing 3MF mesh to output file...\n");
}

// Parts: a colour group for each, in part order, the object's default
// the first, each triangle its part's, and a volume a part on extruders 1, 2.
TEST(MeshWriter, ThreeMfParts) {
  const quiltra::triangle_mesh mesh = two_parts();
  const std::string model = entry_of(mesh, "3D/3dmodel.model");
  EXPECT_NE(model.find(" xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\">\n"),
            std::string::npos);
  // Id 1 belongs to the object, so the colour groups start at 2 and the part at index i gets i +
  // 2. The colours are in upper-case hex here, but in lower case in the config's volume names.
  EXPECT_NE(model.find("  <m:colorgroup id=\"2\">\n"
                       "   <m:color color=\"#FF8000\"/>\n"
                       "  </m:colorgroup>\n"
                       "  <m:colorgroup id=\"3\">\n"
                       "   <m:color color=\"#00A0FF\"/>\n"
                       "  </m:colorgroup>\n"
                       "  <object id=\"1\" name=\"quiltra_object\" type=\"model\" pid=\"2\" pindex=\"0\">\n"),
            std::string::npos);
  // Vertex 3, the second part's (0, 0, 128), is moved by the lowest corner of the whole mesh and
  // not of its own part, which keeps the parts in place relative to each other.
  EXPECT_NE(model.find("<vertex x=\"44.5\" y=\"3.00390625\" z=\"1\"/>"), std::string::npos);
  // pid picks the part's group, and p1 stays 0 because each group holds a single colour.
  EXPECT_NE(model.find("    <triangles>\n"
                       "<triangle v1=\"0\" v2=\"2\" v3=\"1\" pid=\"2\" p1=\"0\"/>"
                       "<triangle v1=\"3\" v2=\"4\" v3=\"5\" pid=\"3\" p1=\"0\"/>"
                       "<triangle v1=\"5\" v2=\"4\" v3=\"3\" pid=\"3\" p1=\"0\"/>\n"
                       "    </triangles>\n"),
            std::string::npos);
  // The second part starts at triangle 1 and has 2, so lastid is 1 + 2 - 1 = 2. With parts, a
  // volume is named by its colour and not after the object.
  EXPECT_EQ(entry_of(mesh, "Metadata/Slic3r_PE_model.config"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<config>\n"
            " <object id=\"1\" instances_count=\"1\">\n"
            "  <metadata type=\"object\" key=\"name\" value=\"quiltra_object\"/>\n"
            "  <volume firstid=\"0\" lastid=\"0\">\n"
            "   <metadata type=\"volume\" key=\"name\" value=\"quiltra_ff8000\"/>\n"
            "   <metadata type=\"volume\" key=\"volume_type\" value=\"ModelPart\"/>\n"
            "   <metadata type=\"volume\" key=\"extruder\" value=\"1\"/>\n"
            "  </volume>\n"
            "  <volume firstid=\"1\" lastid=\"2\">\n"
            "   <metadata type=\"volume\" key=\"name\" value=\"quiltra_00a0ff\"/>\n"
            "   <metadata type=\"volume\" key=\"volume_type\" value=\"ModelPart\"/>\n"
            "   <metadata type=\"volume\" key=\"extruder\" value=\"2\"/>\n"
            "  </volume>\n"
            " </object>\n"
            "</config>\n");
}

}  // namespace
