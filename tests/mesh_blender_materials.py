# SPDX-License-Identifier: GPL-3.0-or-later
# Blender, in background mode, imports a quiltra OBJ with its material
# library and prints what it made of them: for each object its name, its
# triangles and its materials, and for each material its diffuse colour.
#
#   blender -b --factory-startup --python tests/mesh_blender_materials.py -- scene.obj
#
# Prints "OBJECT <name> <triangles> <material> ..." and
# "MATERIAL <name> <r> <g> <b>" lines.
import sys

import bpy

path = sys.argv[sys.argv.index("--") + 1]
for thing in list(bpy.data.objects):
    bpy.data.objects.remove(thing, do_unlink=True)
bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
for thing in sorted(bpy.data.objects, key=lambda o: o.name):
    if thing.type != "MESH":
        continue
    names = [slot.material.name for slot in thing.material_slots if slot.material]
    print("OBJECT", thing.name, len(thing.data.polygons), *names)
for material in sorted(bpy.data.materials, key=lambda m: m.name):
    colour = material.diffuse_color
    if material.use_nodes:
        for node in material.node_tree.nodes:
            if node.type == "BSDF_PRINCIPLED":
                colour = node.inputs["Base Color"].default_value
    print("MATERIAL", material.name, "%.6f %.6f %.6f" % (colour[0], colour[1], colour[2]))
