# Blender's half of tools/check-glb-in-blender.sh: run inside Blender on one glb, after "--".
# Each patch is a mesh object named by its patch id whose custom properties are the node's
# extras (grid_x, grid_z, points_x, points_z). Blender is z-up: glTF (x, y, z) becomes its
# (x, -z, y). A failed check raises, which --python-exit-code 1 turns into exit code 1.
#
# A full-resolution glb: every patch has one vertex per sample, in row order, and the vertices
# that several patches share lie at identical positions in all of them.
# A simplified glb (written with --max-vertices; its scene extras hold max_vertical_error_m):
# the meshes hold fewer vertices, so instead every vertex must lie on a world grid vertex
# inside its patch, the triangles must face up and cover the patch exactly once (their areas
# add up to the patch's, and every edge that only one triangle uses lies on the patch's
# outline), and along each border shared with another patch both meshes must have the same
# vertices at identical positions and the same outline edges: no crack between patches.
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


def check_full(path, patches, spacing, cx, cz):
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


class Patch:
    """One imported patch mesh as arrays: its vertices' world grid indices, positions and
    the outline edges (used by one triangle only) as pairs of grid keys."""

    def __init__(self, obj, spacing, cx, cz, width):
        self.name = obj.name
        self.x0, self.z0 = int(obj["grid_x"]), int(obj["grid_z"])
        self.x1 = self.x0 + int(obj["points_x"]) - 1
        self.z1 = self.z0 + int(obj["points_z"]) - 1
        mesh = obj.data
        n = len(mesh.vertices)
        co = numpy.empty(n * 3, dtype=numpy.float32)
        mesh.vertices.foreach_get("co", co)
        co = co.reshape(n, 3).astype(numpy.float64)
        world = numpy.array(obj.matrix_world, dtype=numpy.float64)
        if not numpy.array_equal(world, numpy.eye(4)):
            co = co @ world[:3, :3].T + world[:3, 3]
        self.position = co
        # glTF x east, Blender y = -(glTF z) north.
        fx = co[:, 0] / spacing + cx
        fz = cz - co[:, 1] / spacing
        self.ix = numpy.rint(fx).astype(numpy.int64)
        self.iz = numpy.rint(fz).astype(numpy.int64)
        off = numpy.maximum(numpy.abs(fx - self.ix), numpy.abs(fz - self.iz)) * spacing
        if n and off.max() > 1e-3:
            k = int(off.argmax())
            raise RuntimeError("%s: vertex %d at %r, %.6g m from the nearest grid vertex" % (self.name, k, tuple(co[k]), off[k]))
        outside = (self.ix < self.x0) | (self.ix > self.x1) | (self.iz < self.z0) | (self.iz > self.z1)
        if outside.any():
            k = int(numpy.flatnonzero(outside)[0])
            raise RuntimeError("%s: vertex %d at grid index (%d, %d), outside the patch [%d..%d] x [%d..%d]"
                               % (self.name, k, self.ix[k], self.iz[k], self.x0, self.x1, self.z0, self.z1))
        self.key = self.iz * width + self.ix
        order = numpy.argsort(self.key, kind="stable")
        if n > 1 and (numpy.diff(self.key[order]) == 0).any():
            k = int(order[numpy.flatnonzero(numpy.diff(self.key[order]) == 0)[0]])
            raise RuntimeError("%s: two vertices at grid index (%d, %d)" % (self.name, self.ix[k], self.iz[k]))
        self.order = order
        self.sorted_key = self.key[order]

        mesh.calc_loop_triangles()
        t = len(mesh.loop_triangles)
        tri = numpy.empty(t * 3, dtype=numpy.int64)
        mesh.loop_triangles.foreach_get("vertices", tri)
        tri = tri.reshape(t, 3)
        self.triangles = t
        # Triangles face up (counter-clockwise from above) and cover the patch once.
        a, b, c = co[tri[:, 0], :2], co[tri[:, 1], :2], co[tri[:, 2], :2]
        area = 0.5 * ((b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0]))
        if t and area.min() <= 0:
            k = int(area.argmin())
            raise RuntimeError("%s: triangle %d faces down or is degenerate (area %g m2 seen from above)" % (self.name, k, area[k]))
        expected = (self.x1 - self.x0) * (self.z1 - self.z0) * spacing * spacing
        if abs(area.sum() - expected) > 1e-6 * expected:
            raise RuntimeError("%s: triangles cover %.6f m2 of a %.6f m2 patch" % (self.name, area.sum(), expected))
        # Outline edges: those of one triangle only, as sorted pairs of grid keys.
        edges = numpy.concatenate([tri[:, [0, 1]], tri[:, [1, 2]], tri[:, [2, 0]]])
        edges = numpy.sort(self.key[edges], axis=1)
        unique, counts = numpy.unique(edges, axis=0, return_counts=True)
        if (counts > 2).any():
            k = int(numpy.flatnonzero(counts > 2)[0])
            raise RuntimeError("%s: edge between grid keys %r used by %d triangles" % (self.name, tuple(unique[k]), counts[k]))
        outline = unique[counts == 1]
        ex, ez = outline % width, outline // width
        on_side = (((ex[:, 0] == self.x0) & (ex[:, 1] == self.x0)) | ((ex[:, 0] == self.x1) & (ex[:, 1] == self.x1)) |
                   ((ez[:, 0] == self.z0) & (ez[:, 1] == self.z0)) | ((ez[:, 0] == self.z1) & (ez[:, 1] == self.z1)))
        if not on_side.all():
            k = int(numpy.flatnonzero(~on_side)[0])
            raise RuntimeError("%s: an edge of one triangle only inside the patch, from grid (%d, %d) to (%d, %d): "
                               "a hole or a T-junction" % (self.name, ex[k, 0], ez[k, 0], ex[k, 1], ez[k, 1]))
        self.outline = outline
        self.border = (self.ix == self.x0) | (self.ix == self.x1) | (self.iz == self.z0) | (self.iz == self.z1)

    def holds(self, ix, iz):
        return (ix >= self.x0) & (ix <= self.x1) & (iz >= self.z0) & (iz <= self.z1)

    def find(self, keys):
        """Index of the vertex at each grid key, or -1 where this mesh has none."""
        at = numpy.searchsorted(self.sorted_key, keys)
        at = numpy.minimum(at, len(self.sorted_key) - 1)
        found = self.sorted_key[at] == keys
        return numpy.where(found, self.order[at], -1)


def check_simplified(path, objects, spacing, cx, cz, width, error):
    patches = [Patch(o, spacing, cx, cz, width) for o in sorted(objects, key=lambda o: o.name)]
    vertices = sum(len(p.key) for p in patches)
    border_vertices = 0   # vertices on a border shared with another patch, once in each mesh
    matched = 0           # (vertex, neighbouring patch) pairs found coincident
    shared_edges = 0      # outline edges on a shared border, once in each mesh
    shared_keys = set()
    lines = []
    for p in patches:
        on_border = numpy.flatnonzero(p.border)
        bx, bz = p.ix[on_border], p.iz[on_border]
        shared_here = numpy.zeros(len(on_border), dtype=bool)
        ex, ez = p.outline % width, p.outline // width
        for q in patches:
            if q is p:
                continue
            inside = q.holds(bx, bz)
            if not inside.any():
                continue
            shared_here |= inside
            mine = on_border[inside]
            theirs = q.find(p.key[mine])
            if (theirs < 0).any():
                k = int(mine[numpy.flatnonzero(theirs < 0)[0]])
                raise RuntimeError("crack: %s has border vertex (%d, %d) at %r, %s has no vertex there"
                                   % (p.name, p.ix[k], p.iz[k], tuple(p.position[k]), q.name))
            differ = (p.position[mine] != q.position[theirs]).any(axis=1)
            if differ.any():
                k = int(numpy.flatnonzero(differ)[0])
                raise RuntimeError("crack: grid vertex (%d, %d) is at %r in %s and at %r in %s"
                                   % (p.ix[mine[k]], p.iz[mine[k]], tuple(p.position[mine[k]]), p.name,
                                      tuple(q.position[theirs[k]]), q.name))
            matched += len(mine)
            shared_keys.update(p.key[mine].tolist())
            # The outline edges along this border must be the neighbour's too: same chain.
            along = q.holds(ex[:, 0], ez[:, 0]) & q.holds(ex[:, 1], ez[:, 1])
            mine_edges = p.outline[along]
            if len(mine_edges):
                qset = {tuple(e) for e in q.outline.tolist()}
                missing = [tuple(e) for e in mine_edges.tolist() if tuple(e) not in qset]
                if missing:
                    a, b = missing[0]
                    raise RuntimeError("crack: %s has a border edge from grid (%d, %d) to (%d, %d) that %s lacks"
                                       % (p.name, a % width, a // width, b % width, b // width, q.name))
                shared_edges += len(mine_edges)
        border_vertices += int(shared_here.sum())
        lines.append("  %s: %d vertices (%d on borders shared with other patches), %d triangles, %d outline edges"
                     % (p.name, len(p.key), int(shared_here.sum()), p.triangles, len(p.outline)))
    report("%s: simplified (max_vertical_error_m %g): %d patch meshes, %d vertices in all; every vertex on a "
           "world grid vertex of its patch, the triangles facing up and covering each patch once; "
           "%d border vertices (%d distinct grid vertices, %d vertex-neighbour pairs) and %d border edges "
           "shared with neighbouring patches, each at an identical position in the neighbour's mesh: no crack"
           % (path, error, len(patches), vertices, border_vertices, len(shared_keys), matched, shared_edges))
    for line in lines:
        report(line)


def main():
    path = sys.argv[sys.argv.index("--") + 1]
    extras = scene_extras(path)
    spacing = extras["spacing_m"]
    cx, cz = extras["centre_grid_index"]

    bpy.ops.import_scene.gltf(filepath=path)
    patches = [o for o in bpy.data.objects if o.type == "MESH" and "points_x" in o.keys()]
    if not patches:
        raise RuntimeError("no patch meshes imported")
    if "max_vertical_error_m" in extras:
        check_simplified(path, patches, spacing, cx, cz, int(extras["world_points"][0]), extras["max_vertical_error_m"])
    else:
        check_full(path, patches, spacing, cx, cz)


main()
