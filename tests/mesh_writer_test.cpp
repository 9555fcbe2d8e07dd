// SPDX-License-Identifier: GPL-3.0-or-later
// The two mesh formats on a hand-made mesh: the exact OBJ text (numbers
// without trailing digits) and the STL bytes (header, count, normal,
// corners, attribute).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mesh/mesh_writer.h"
#include "support/mesh_pictures.h"

namespace {

using quiltra::mesh_units;

// One triangle, corners at half pixels, whole pixels and a 256th.
quiltra::triangle_mesh one_triangle() {
  quiltra::triangle_mesh mesh{};
  mesh.picture_width = 90;
  mesh.picture_height = 22;
  mesh.shells = 1;
  mesh.vertices = {{-89 * mesh_units / 2, 12 * mesh_units, -mesh_units / 2},
                   {1, 12 * mesh_units, -mesh_units / 2},
                   {0, -3 * mesh_units - 1, -mesh_units / 2}};
  mesh.triangles = {{{0, 2, 1}}};
  return mesh;
}

// The bytes a format writes for a mesh held whole.
std::string written(const quiltra::mesh_format& format, const quiltra::triangle_mesh& mesh) {
  std::string bytes;
  const quiltra::mesh_byte_sink sink{&bytes, [](void* context, const char* data, size_t count) {
                                       static_cast<std::string*>(context)->append(data, count);
                                     }};
  quiltra::mesh_bytes out(sink);
  quiltra::stored_mesh source(mesh);
  quiltra::mesh_header header{mesh.picture_width, mesh.picture_height, {}};
  EXPECT_EQ(source.totals(header.totals), quiltra::ST_OK);
  EXPECT_EQ(format.write(source, header, out), quiltra::ST_OK);
  out.flush();
  return bytes;
}

TEST(MeshWriter, ObjText) {
  const std::string text = written(quiltra::obj_mesh_format, one_triangle());
  EXPECT_EQ(text,
            "# quiltra mesh of a 90 x 22 pixel picture, 1 unit per pixel\n"
            "o quiltra_object\n"
            "v -44.5 12 -0.5\n"
            "v 0.00390625 12 -0.5\n"
            "v 0 -3.00390625 -0.5\n"
            "f 1 3 2\n");
  EXPECT_STREQ(quiltra::obj_mesh_format.progress_line, "Writing OBJ mesh to output file...\n");
}

TEST(MeshWriter, StlBytes) {
  const std::string bytes = written(quiltra::stl_mesh_format, one_triangle());
  ASSERT_EQ(bytes.size(), 84u + 50u);
  EXPECT_EQ(bytes.substr(0, 80).c_str(), std::string("quiltra mesh of a 90 x 22 pixel picture, 1 unit per pixel"));
  EXPECT_EQ(bytes.substr(80, 4), std::string("\x01\x00\x00\x00", 4));
  const quiltra_test::stl_file stl = quiltra_test::read_stl(bytes);
  ASSERT_EQ(stl.fault, "");
  // Counter-clockwise seen from above: the normal points up.
  EXPECT_EQ(stl.normals[0][0], 0.0f);
  EXPECT_EQ(stl.normals[0][1], 0.0f);
  EXPECT_EQ(stl.normals[0][2], 1.0f);
  EXPECT_EQ(stl.mesh.vertices[0].x, -89 * mesh_units / 2);
  EXPECT_EQ(stl.mesh.vertices[1].y, -3 * mesh_units - 1);
  EXPECT_EQ(stl.mesh.vertices[2].x, 1);
  EXPECT_STREQ(quiltra::stl_mesh_format.progress_line, "Writing STL mesh to output file...\n");
}

}  // namespace
