# SPDX-License-Identifier: GPL-3.0-or-later
# Renders a quiltra mesh (OBJ or STL) in Blender's background mode, seen
# from the front and a little above, red on a pale wall; a plate under the
# picture (--base) in white, and an OBJ's own materials where it has them:
#
#   blender -b --factory-startup --python examples/render_mesh.py -- quiltra.obj quiltra.png 800 240
import math
import sys

import bpy
from mathutils import Matrix, Vector

path, out, width, height = sys.argv[sys.argv.index("--") + 1:]
scene = bpy.context.scene
for thing in list(bpy.data.objects):
    bpy.data.objects.remove(thing, do_unlink=True)
if path.lower().endswith(".obj"):
    # The file's axes as they are: x right, y up, z towards the viewer.
    bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
else:
    bpy.ops.import_mesh.stl(filepath=path)
models = bpy.context.selected_objects
model = models[0]
red = bpy.data.materials.new("quiltra_red")
red.use_nodes = True
red.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.8, 0.05, 0.03, 1)
red.node_tree.nodes["Principled BSDF"].inputs["Specular"].default_value = 0
# A little glow in place of light from the sky, which would need many
# samples to come out smooth.
red.node_tree.nodes["Principled BSDF"].inputs["Emission"].default_value = (0.25, 0.02, 0.01, 1)
white = bpy.data.materials.new("quiltra_plate")
white.use_nodes = True
white.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.85, 0.85, 0.85, 1)
white.node_tree.nodes["Principled BSDF"].inputs["Specular"].default_value = 0
white.node_tree.nodes["Principled BSDF"].inputs["Emission"].default_value = (0.2, 0.2, 0.2, 1)
for part in models:
    if part.data.materials:
        continue  # the colour of its part
    part.data.materials.append(red)
    # A plate makes three levels: its bottom, the picture's back face on
    # it, and the front; what lies no higher than the back face is plate.
    levels = sorted({round(v.co.z, 6) for v in part.data.vertices})
    if len(levels) == 3:
        part.data.materials.append(white)
        for face in part.data.polygons:
            if max(part.data.vertices[v].co.z for v in face.vertices) <= levels[1] + 1e-6:
                face.material_index = 1
if len(models) > 1:
    bpy.ops.object.select_all(action="DESELECT")
    for part in models:
        part.select_set(True)
    bpy.context.view_layer.objects.active = model
    bpy.ops.object.join()

size = max(model.dimensions.x, model.dimensions.y * int(width) / int(height))
# The wall behind the object's back face, wherever that is (a plate puts it
# further back).
back = min((model.matrix_world @ Vector(corner)).z for corner in model.bound_box)
wall_mesh = bpy.data.meshes.new("wall")
wall_mesh.from_pydata([(-4 * size, -4 * size, back), (4 * size, -4 * size, back),
                       (4 * size, 4 * size, back), (-4 * size, 4 * size, back)], [], [(0, 1, 2, 3)])
wall = bpy.data.objects.new("wall", wall_mesh)
scene.collection.objects.link(wall)
pale = bpy.data.materials.new("wall")
pale.use_nodes = True
pale.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.9, 0.9, 0.85, 1)
pale.node_tree.nodes["Principled BSDF"].inputs["Specular"].default_value = 0
pale.node_tree.nodes["Principled BSDF"].inputs["Emission"].default_value = (0.3, 0.3, 0.28, 1)
wall.data.materials.append(pale)

camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
camera.data.angle = math.radians(40)
camera.location = Vector((-0.1, 0.45, 1.6)) * size
# Looking at the origin, with the picture's up (y) up in the frame.
back = camera.location.normalized()
right = Vector((0, 1, 0)).cross(back).normalized()
camera.matrix_world = Matrix((
    (right.x, back.cross(right).x, back.x, camera.location.x),
    (right.y, back.cross(right).y, back.y, camera.location.y),
    (right.z, back.cross(right).z, back.z, camera.location.z),
    (0, 0, 0, 1)))
scene.collection.objects.link(camera)
scene.camera = camera
sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", "SUN"))
sun.data.energy = 3
sun.data.angle = 0  # hard light: flat, noiseless shading that keeps the file small
sun.rotation_euler = (math.radians(-30), math.radians(-25), 0)
scene.collection.objects.link(sun)
scene.world = bpy.data.worlds.new("world")
scene.world.color = (0, 0, 0)

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 16
scene.cycles.max_bounces = 0
scene.cycles.use_denoising = False
scene.render.resolution_x = int(width)
scene.render.resolution_y = int(height)
scene.render.resolution_percentage = 100
scene.render.dither_intensity = 0  # no noise added to the 8-bit file
scene.render.filepath = out
scene.render.image_settings.color_mode = "RGB"
scene.render.image_settings.compression = 100
bpy.ops.render.render(write_still=True)
