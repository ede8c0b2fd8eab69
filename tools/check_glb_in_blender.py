# Blender's half of tools/check-glb-in-blender.sh: run inside Blender on one glb, after "--".
# Each patch is a mesh object named by its patch id whose custom properties are the node's
# extras (grid_x, grid_z, points_x, points_z). Blender is z-up: glTF (x, y, z) becomes its
# (x, -z, y). A failed check raises, which --python-exit-code 1 turns into exit code 1.
import json
import struct
import sys

import numpy

# Debian's Blender 3.4 importer still calls numpy.bool, which numpy 1.24 removed.
numpy.bool = bool

import bpy  # noqa: E402


def report(line):
    print("check-glb: " + line, flush=True)


def scene_extras(path):
    with open(path, "rb") as glb:
        magic, _, _ = struct.unpack("<4sII", glb.read(12))
        length, kind = struct.unpack("<I4s", glb.read(8))
        if magic != b"glTF" or kind != b"JSON":
            raise RuntimeError(path + " is not a glb file")
        document = json.loads(glb.read(length))
    return document["scenes"][document.get("scene", 0)]["extras"]


def main():
    path = sys.argv[sys.argv.index("--") + 1]
    extras = scene_extras(path)
    spacing = extras["spacing_m"]
    cx, cz = extras["centre_grid_index"]

    bpy.ops.import_scene.gltf(filepath=path)
    patches = [o for o in bpy.data.objects if o.type == "MESH" and "points_x" in o.keys()]
    if not patches:
        raise RuntimeError("no patch meshes imported")

    # Every world grid vertex: where each patch that holds it put it.
    places = {}
    vertices = 0
    for patch in sorted(patches, key=lambda o: o.name):
        nx, nz = int(patch["points_x"]), int(patch["points_z"])
        gx, gz = int(patch["grid_x"]), int(patch["grid_z"])
        mesh = patch.data
        if len(mesh.vertices) != nx * nz:
            raise RuntimeError("%s: %d vertices for %d x %d samples" % (patch.name, len(mesh.vertices), nx, nz))
        vertices += nx * nz
        world = patch.matrix_world
        for k, vertex in enumerate(mesh.vertices):
            x, z = gx + k % nx, gz + k // nx
            position = tuple(world @ vertex.co)
            # Vertex k lies at its grid index: glTF x east, Blender y = -(glTF z) north.
            if abs(position[0] - (x - cx) * spacing) > 1e-3 or abs(position[1] + (z - cz) * spacing) > 1e-3:
                raise RuntimeError("%s: vertex %d at %r, not at grid index (%d, %d)" % (patch.name, k, position, x, z))
            places.setdefault((x, z), []).append((patch.name, position))

    shared = {index: held for index, held in places.items() if len(held) > 1}
    for (x, z), held in shared.items():
        if any(position != held[0][1] for _, position in held):
            raise RuntimeError("grid vertex (%d, %d) differs between patches: %r" % (x, z, held))
    report("%s: %d patch meshes, %d vertices, each patch's count equal to its samples; "
           "%d seam vertices shared by 2 to %d patches, at identical positions in all of them"
           % (path, len(patches), vertices, len(shared), max((len(h) for h in shared.values()), default=1)))


main()
