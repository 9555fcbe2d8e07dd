# SPDX-License-Identifier: GPL-3.0-or-later
# Blender, in background mode, imports a quiltra OBJ and STL and renders
# each straight on with an orthographic camera at one pixel per unit; the
# rendered silhouette (alpha) is compared with the expected solid pixels.
#
#   blender -b --factory-startup --python tests/mesh_blender_check.py -- \
#       scene.obj scene.stl mask.txt render-prefix
#
# mask.txt: the picture's solid pixels inside their bounding box, one line
# of 0 and 1 per row, top row first. Prints "IOU <file> <value>" per file.
import sys

import bpy

obj_path, stl_path, mask_path, prefix = sys.argv[sys.argv.index("--") + 1:]
with open(mask_path) as f:
    mask = [line.strip() for line in f if line.strip()]
height = len(mask)
width = len(mask[0])

scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 4
scene.cycles.use_denoising = False
# A narrow pixel filter: a pixel's alpha is the share of it the mesh covers.
scene.cycles.filter_width = 0.01
scene.render.film_transparent = True
scene.render.resolution_x = width
scene.render.resolution_y = height
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGBA"

for name, path in (("obj", obj_path), ("stl", stl_path)):
    for thing in list(bpy.data.objects):
        bpy.data.objects.remove(thing, do_unlink=True)
    before = set(bpy.data.objects)
    if name == "obj":
        # Keep the file's axes: x right, y up, z towards the viewer.
        bpy.ops.wm.obj_import(filepath=path, forward_axis="Y", up_axis="Z")
    else:
        bpy.ops.import_mesh.stl(filepath=path)
    imported = [o for o in bpy.data.objects if o not in before]
    camera_data = bpy.data.cameras.new("camera")
    camera_data.type = "ORTHO"
    camera_data.ortho_scale = max(width, height)
    camera = bpy.data.objects.new("camera", camera_data)
    camera.location = (0.0, 0.0, 10.0)
    scene.collection.objects.link(camera)
    scene.camera = camera
    scene.render.filepath = prefix + "-" + name + ".png"
    bpy.ops.render.render(write_still=True)
    image = bpy.data.images.load(scene.render.filepath)
    pixels = image.pixels[:]
    both = either = 0
    for row in range(height):
        for col in range(width):
            # Blender's rows run bottom to top.
            alpha = pixels[((height - 1 - row) * width + col) * 4 + 3]
            rendered = alpha >= 0.5
            solid = mask[row][col] == "1"
            both += rendered and solid
            either += rendered or solid
    print("IOU %s %.6f objects %d" % (name, both / either if either else 1.0, len(imported)))
    sys.stdout.flush()
