// The page's own script: it reads the world's description and binary data from the page,
// draws the terrain, water, scenery and patch outlines with three.js, and once the first
// frame is drawn sets window.veldrane, the page's contract with tests (docs/export.md).
(function () {
"use strict";

const world = JSON.parse(document.getElementById("world").textContent);
const hover = document.getElementById("hover");

function failed(message) {
    return (error) => {
        hover.textContent = message;
        hover.className = "failed";
        throw error;
    };
}

// The data block is base64 of zlib-compressed bytes; the browser inflates it.
async function unpack(text) {
    const raw = atob(text.trim());
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Response(stream).arrayBuffer();
}

unpack(document.getElementById("world-data").textContent)
    .catch(failed("This browser cannot unpack the page's data: it needs DecompressionStream."))
    .then(draw);

// Everything else happens once the data is unpacked.
function draw(binary) {
    function section(name, Type) {
        const [offset, count] = world.sections[name];
        return new Type(binary, offset, count);
    }

    // ---- The drawn grid and its surface ----

    const spacing = world.spacing_m;
    const [pointsX, pointsZ] = world.points;
    const [centreX, centreZ] = world.centre;
    const stride = world.stride;
    const heights = section("heights", Float64Array);

    // World grid indices drawn along an axis: every stride-th, and the last.
    function drawnIndices(points) {
        const indices = [];
        for (let i = 0; i < points - 1; i += stride) indices.push(i);
        indices.push(points - 1);
        return indices;
    }
    const columns = drawnIndices(pointsX);
    const rows = drawnIndices(pointsZ);

    // The lattice: the patch of each cell, and each lattice column's and row's last grid index.
    const patches = world.patches;
    let latticeColumns = 0;
    let latticeRows = 0;
    for (const patch of patches) {
        latticeColumns = Math.max(latticeColumns, patch.lattice_column + 1);
        latticeRows = Math.max(latticeRows, patch.lattice_row + 1);
    }
    const columnEnds = new Array(latticeColumns);
    const rowEnds = new Array(latticeRows);
    const cells = new Array(latticeColumns * latticeRows);
    patches.forEach((patch, index) => {
        columnEnds[patch.lattice_column] = patch.grid_x + patch.points_x - 1;
        rowEnds[patch.lattice_row] = patch.grid_z + patch.points_z - 1;
        cells[patch.lattice_row * latticeColumns + patch.lattice_column] = index;
    });

    // The lattice column (or row) of a position in metres: a position on a shared edge belongs to
    // the first of the two, as in the exporter.
    function rangeAt(ends, position) {
        let range = 0;
        while (range + 1 < ends.length && position > ends[range] * spacing) ++range;
        return range;
    }

    function patchAt(x, z) {
        return patches[cells[rangeAt(rowEnds, z) * latticeColumns + rangeAt(columnEnds, x)]];
    }

    // The package's two triangles of a cell, split from northwest to southeast; each sum is
    // formed left to right, as the package defines its surface.
    function triangleHeight(nw, ne, sw, se, u, v) {
        if (v <= u) return nw + u * (ne - nw) + v * (se - ne);
        return nw + v * (sw - nw) + u * (se - sw);
    }

    // Clamps a position within the tolerance of an extent onto it; NaN outside.
    function clampInto(position, extent) {
        const tolerance = Math.max(1e-9, 1e-12 * extent.max);
        if (!(position >= -tolerance && position <= extent.size + tolerance)) return NaN;
        return Math.min(extent.size, Math.max(0, position));
    }

    // At stride 1 the drawn grid is the package's: the height at a point is computed in the
    // patch that holds it, from the patch's own origin, exactly as the package's rule does.
    function heightOnPatch(patch, x, z) {
        const width = (patch.points_x - 1) * spacing;
        const depth = (patch.points_z - 1) * spacing;
        const max = Math.max(width, depth);
        const localX = clampInto(x - patch.grid_x * spacing, {size: width, max});
        const localZ = clampInto(z - patch.grid_z * spacing, {size: depth, max});
        if (Number.isNaN(localX) || Number.isNaN(localZ)) return NaN;
        const gx = localX / spacing;
        const gz = localZ / spacing;
        const ix = Math.min(Math.floor(gx), patch.points_x - 2);
        const iz = Math.min(Math.floor(gz), patch.points_z - 2);
        const at = (i, j) => heights[(patch.grid_z + j) * pointsX + patch.grid_x + i];
        return triangleHeight(at(ix, iz), at(ix + 1, iz), at(ix, iz + 1), at(ix + 1, iz + 1), gx - ix, gz - iz);
    }

    // The drawn cell along an axis that holds a position: the last whose first index lies at or
    // before it, so that a point on a drawn vertex gets its height exactly.
    function drawnCell(indices, position) {
        let cell = Math.min(Math.floor(position / (stride * spacing)), indices.length - 2);
        while (cell > 0 && position < indices[cell] * spacing) --cell;
        while (cell + 2 < indices.length && position >= indices[cell + 1] * spacing) ++cell;
        return cell;
    }

    // Above stride 1 the drawn grid is one coarser grid over the whole world, whose last column
    // and row may be narrower.
    function heightOnDrawnGrid(x, z) {
        const width = (pointsX - 1) * spacing;
        const depth = (pointsZ - 1) * spacing;
        const max = Math.max(width, depth);
        x = clampInto(x, {size: width, max});
        z = clampInto(z, {size: depth, max});
        if (Number.isNaN(x) || Number.isNaN(z)) return NaN;
        const ix = drawnCell(columns, x);
        const iz = drawnCell(rows, z);
        const west = columns[ix] * spacing;
        const north = rows[iz] * spacing;
        const u = (x - west) / (columns[ix + 1] * spacing - west);
        const v = (z - north) / (rows[iz + 1] * spacing - north);
        const at = (i, j) => heights[(iz + j) * columns.length + ix + i];
        return triangleHeight(at(0, 0), at(1, 0), at(0, 1), at(1, 1), u, v);
    }

    // The height the page draws at a world point in metres from the northwest corner; NaN
    // outside the world.
    function heightAt(x, z) {
        x = Number(x);
        z = Number(z);
        if (stride === 1) return heightOnPatch(patchAt(x, z), x, z);
        return heightOnDrawnGrid(x, z);
    }

    // ---- The scene ----

    let renderer;
    try {
        renderer = new THREE.WebGLRenderer({antialias: true});
    } catch (error) {
        failed("This browser gives the page no WebGL, so the world cannot be drawn.")(error);
    }
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.setSize(window.innerWidth, window.innerHeight);
    renderer.setClearColor(0x20242a);
    document.body.insertBefore(renderer.domElement, document.body.firstChild);

    const scene = new THREE.Scene();
    // Everything that has a height, scaled together by the vertical exaggeration.
    const content = new THREE.Group();
    scene.add(content);

    // Light as the preview's hillshade: from the northwest at 45 degrees, level ground showing
    // the ramp's own colour.
    const AMBIENT = 0.35;
    const levelShade = AMBIENT + (1 - AMBIENT) * Math.SQRT1_2;
    scene.add(new THREE.AmbientLight(0xffffff, AMBIENT / levelShade));
    const sun = new THREE.DirectionalLight(0xffffff, (1 - AMBIENT) / levelShade);
    sun.position.set(-0.5, Math.SQRT1_2, -0.5);
    scene.add(sun);

    function frameX(gridX) { return (gridX - centreX) * spacing; }
    function frameZ(gridZ) { return (gridZ - centreZ) * spacing; }

    function terrainMesh() {
        const count = columns.length * rows.length;
        const positions = new Float32Array(3 * count);
        const normals = new Float32Array(3 * count);
        const colours = new Uint8Array(3 * count);
        const packed = section("normals", Int8Array);
        const ramp = world.ramp;
        const range = world.highest_m - world.lowest_m;
        for (let r = 0, vertex = 0; r < rows.length; ++r) {
            const z = frameZ(rows[r]);
            for (let c = 0; c < columns.length; ++c, ++vertex) {
                const h = heights[vertex];
                positions[3 * vertex] = frameX(columns[c]);
                positions[3 * vertex + 1] = h;
                positions[3 * vertex + 2] = z;
                const nx = packed[2 * vertex] / 127;
                const nz = packed[2 * vertex + 1] / 127;
                normals[3 * vertex] = nx;
                normals[3 * vertex + 1] = Math.sqrt(Math.max(0, 1 - nx * nx - nz * nz));
                normals[3 * vertex + 2] = nz;
                const step = range > 0 ? Math.round((h - world.lowest_m) / range * (ramp.length - 1)) : ramp.length >> 1;
                const colour = ramp[step];
                colours.set(colour, 3 * vertex);
            }
        }
        // Two triangles a cell on the northwest-southeast diagonal, counter-clockwise from above.
        const index = new Uint32Array(6 * (columns.length - 1) * (rows.length - 1));
        for (let r = 0, i = 0; r + 1 < rows.length; ++r) {
            for (let c = 0; c + 1 < columns.length; ++c) {
                const nw = r * columns.length + c, ne = nw + 1, sw = nw + columns.length, se = sw + 1;
                index.set([nw, sw, se, nw, se, ne], i);
                i += 6;
            }
        }
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute("position", new THREE.BufferAttribute(positions, 3));
        geometry.setAttribute("normal", new THREE.BufferAttribute(normals, 3));
        geometry.setAttribute("color", new THREE.BufferAttribute(colours, 3, true));
        geometry.setIndex(new THREE.BufferAttribute(index, 1));
        // Lines and markers lie on the ground: the terrain gives way to them in depth.
        const material = new THREE.MeshLambertMaterial({
            vertexColors: THREE.VertexColors, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 2,
        });
        return new THREE.Mesh(geometry, material);
    }

    function waterMeshes() {
        const group = new THREE.Group();
        const material = new THREE.MeshLambertMaterial({color: 0x265ca8, transparent: true, opacity: 0.6, depthWrite: false});
        for (const region of world.water) {
            const patch = patches[region.patch];
            const west = frameX(patch.grid_x), east = frameX(patch.grid_x + patch.points_x - 1);
            const north = frameZ(patch.grid_z), south = frameZ(patch.grid_z + patch.points_z - 1);
            const level = region.level_m;
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute("position", new THREE.BufferAttribute(new Float32Array([
                west, level, north, west, level, south, east, level, south, east, level, north]), 3));
            const up = new Float32Array([0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0]);
            geometry.setAttribute("normal", new THREE.BufferAttribute(up, 3));
            geometry.setIndex([0, 1, 2, 0, 2, 3]);
            const mesh = new THREE.Mesh(geometry, material);
            mesh.renderOrder = 2;
            group.add(mesh);
        }
        return group;
    }

    // Above stride 1 the drawn surface only approximates the package's: a point of a line that
    // lies below it is lifted onto it, so that the line stays in sight.
    function liftOntoDrawnSurface(positions) {
        if (stride === 1) return;
        for (let i = 0; i < positions.length; i += 3) {
            const drawn = heightAt(positions[i] + centreX * spacing, positions[i + 2] + centreZ * spacing);
            if (drawn > positions[i + 1]) positions[i + 1] = drawn;
        }
    }

    // Polylines of one section as line segments, one object per kind.
    function polylineGroup(name, colours) {
        const positions = section(name, Float32Array).slice();
        liftOntoDrawnSurface(positions);
        const counts = section(name.replace(/s$/, "") + "_counts", Uint32Array);
        const kinds = section(name.replace(/s$/, "") + "_kinds", Uint8Array);
        const pairs = colours.map(() => []);
        for (let line = 0, first = 0; line < counts.length; first += counts[line], ++line) {
            for (let point = first; point + 1 < first + counts[line]; ++point) pairs[kinds[line]].push(point, point + 1);
        }
        const group = new THREE.Group();
        const attribute = new THREE.BufferAttribute(positions, 3);
        pairs.forEach((indices, kind) => {
            if (indices.length === 0) return;
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute("position", attribute);
            geometry.setIndex(indices);
            const segments = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({color: colours[kind]}));
            segments.renderOrder = kind === 0 ? 1 : 0;  // sources (and roads) over what they share an edge with
            group.add(segments);
        });
        return {group, lines: counts.length};
    }

    // A pin per placed item: a point above the ground on a stem down to it, so that no slope
    // hides it. Pins are a fixed share of the world's size tall.
    function markerGroup(colours, height) {
        const positions = section("markers", Float32Array);
        const kinds = section("marker_kinds", Uint8Array);
        const heads = colours.map(() => []);
        const stems = colours.map(() => []);
        for (let i = 0; i < kinds.length; ++i) {
            const x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
            heads[kinds[i]].push(x, y + height, z);
            stems[kinds[i]].push(x, y, z, x, y + height, z);
        }
        const group = new THREE.Group();
        colours.forEach((colour, kind) => {
            if (heads[kind].length === 0) return;
            const head = new THREE.BufferGeometry();
            head.setAttribute("position", new THREE.BufferAttribute(new Float32Array(heads[kind]), 3));
            group.add(new THREE.Points(head, new THREE.PointsMaterial({color: colour, size: 6, sizeAttenuation: false})));
            const stem = new THREE.BufferGeometry();
            stem.setAttribute("position", new THREE.BufferAttribute(new Float32Array(stems[kind]), 3));
            group.add(new THREE.LineSegments(stem, new THREE.LineBasicMaterial({color: colour})));
        });
        return {group, markers: kinds.length};
    }

    const OUTLINE_COLOURS = [0x181818, 0xd634be, 0xf08c14];  // source, transition strip, corner
    const MARKER_COLOURS = [0xce2020, 0x0c3a16, 0x13a0a0];   // prefab, vegetation, imported vegetation
    const LINE_COLOURS = [0x463830, 0x145424];               // road, hedgerow

    const west = frameX(0), east = frameX(pointsX - 1), north = frameZ(0), south = frameZ(pointsZ - 1);
    const worldWidth = east - west, worldDepth = south - north;

    const terrain = terrainMesh();
    content.add(terrain);
    const water = waterMeshes();
    content.add(water);
    const scenery = new THREE.Group();
    const markers = markerGroup(MARKER_COLOURS, 0.006 * Math.hypot(worldWidth, worldDepth));
    const lines = polylineGroup("lines", LINE_COLOURS);
    scenery.add(markers.group, lines.group);
    content.add(scenery);
    const outlines = polylineGroup("outlines", OUTLINE_COLOURS).group;
    content.add(outlines);

    // ---- Camera, controls and rendering ----

    let exaggeration = 1;

    const camera = new THREE.PerspectiveCamera(45, window.innerWidth / window.innerHeight, 1, 2);
    const controls = new THREE.OrbitControls(camera, renderer.domElement);
    controls.maxPolarAngle = 0.495 * Math.PI;  // stay above the horizon
    controls.screenSpacePanning = true;

    function resetView() {
        const rise = (world.highest_m - world.lowest_m) * exaggeration;
        const radius = 0.5 * Math.sqrt(worldWidth * worldWidth + worldDepth * worldDepth + rise * rise);
        // The narrower of the two fields of view frames the world, in a wide window or a tall one.
        const halfFov = camera.fov * Math.PI / 360;
        const halfView = Math.min(halfFov, Math.atan(Math.tan(halfFov) * camera.aspect));
        const distance = radius / Math.sin(halfView) * 0.8;
        const middle = (world.lowest_m + world.highest_m) / 2 * exaggeration;
        const target = new THREE.Vector3((west + east) / 2, middle, (north + south) / 2);
        // From the south, looking north and down.
        camera.position.copy(target).add(new THREE.Vector3(0, 0.75, 0.66).normalize().multiplyScalar(distance));
        camera.near = radius / 1000;
        camera.far = radius * 40;
        camera.updateProjectionMatrix();
        controls.target.copy(target);
        controls.minDistance = radius / 500;
        controls.maxDistance = radius * 10;
        controls.update();
    }

    let frames = 0;
    let renderPending = false;
    function render() {
        renderPending = false;
        renderer.render(scene, camera);
        ++frames;
    }
    function requestRender() {
        if (renderPending) return;
        renderPending = true;
        requestAnimationFrame(render);
    }
    controls.addEventListener("change", requestRender);

    window.addEventListener("resize", () => {
        camera.aspect = window.innerWidth / window.innerHeight;
        camera.updateProjectionMatrix();
        renderer.setSize(window.innerWidth, window.innerHeight);
        requestRender();
    });

    function bindToggle(id, object) {
        const box = document.getElementById(id);
        object.visible = box.checked;
        box.addEventListener("change", () => {
            object.visible = box.checked;
            requestRender();
        });
    }
    bindToggle("toggle-water", water);
    bindToggle("toggle-scenery", scenery);
    bindToggle("toggle-outlines", outlines);

    const slider = document.getElementById("exaggeration");
    const sliderValue = document.getElementById("exaggeration-value");
    slider.addEventListener("input", () => {
        exaggeration = Number(slider.value);
        sliderValue.textContent = exaggeration.toFixed(1);
        content.scale.y = exaggeration;
        requestRender();
    });
    document.getElementById("reset-view").addEventListener("click", () => {
        resetView();
        requestRender();
    });

    // ---- Legend and hover ----

    function metres(value) {
        return Number(value.toFixed(Math.abs(value) >= 1000 ? 1 : 2)).toString() + " m";
    }

    function fillLegend() {
        document.getElementById("legend-name").textContent = world.name;
        document.getElementById("legend-size").textContent =
            metres(worldWidth) + " by " + metres(worldDepth) + ", " + pointsX + " by " + pointsZ + " samples at " +
            metres(spacing);
        document.getElementById("legend-heights").textContent = metres(world.lowest_m) + " to " + metres(world.highest_m);
        document.getElementById("legend-stride").textContent =
            "stride " + stride + ": " + columns.length + " by " + rows.length + " vertices, " + patches.length + " patches";
        const key = document.getElementById("legend-key");
        const entries = [
            ["source patch", OUTLINE_COLOURS[0]], ["transition strip", OUTLINE_COLOURS[1]],
            ["corner patch", OUTLINE_COLOURS[2]],
            ["prefab", MARKER_COLOURS[0]], ["vegetation", MARKER_COLOURS[1]], ["imported vegetation", MARKER_COLOURS[2]],
            ["road", LINE_COLOURS[0]], ["hedgerow", LINE_COLOURS[1]],
        ];
        for (const [label, colour] of entries) {
            const item = document.createElement("li");
            const swatch = document.createElement("span");
            swatch.className = "swatch";
            swatch.style.background = "#" + colour.toString(16).padStart(6, "0");
            item.append(swatch, label);
            key.append(item);
        }
    }

    // The stretch of a ray inside a box, as [entry, exit] distances, or null where it misses.
    function boxInterval(ray, box) {
        let entry = 0, exit = Infinity;
        for (const axis of ["x", "y", "z"]) {
            const origin = ray.origin[axis], direction = ray.direction[axis];
            if (direction === 0) {
                if (origin < box.min[axis] || origin > box.max[axis]) return null;
                continue;
            }
            let near = (box.min[axis] - origin) / direction, far = (box.max[axis] - origin) / direction;
            if (near > far) [near, far] = [far, near];
            entry = Math.max(entry, near);
            exit = Math.min(exit, far);
            if (entry > exit) return null;
        }
        return [entry, exit];
    }

    // The first point where the ray under the pointer meets the drawn surface: steps along the
    // ray inside the world's box, then halves the step that crosses the surface.
    function surfacePoint(ray) {
        const box = new THREE.Box3(new THREE.Vector3(west, world.lowest_m * exaggeration - 1, north),
                                   new THREE.Vector3(east, world.highest_m * exaggeration + 1, south));
        const stretch = boxInterval(ray, box);
        if (stretch === null) return null;
        const [start, end] = stretch;
        const point = new THREE.Vector3();
        const above = (t) => {
            ray.at(t, point);
            const h = heightAt(point.x + centreX * spacing, point.z + centreZ * spacing);
            return Number.isNaN(h) || point.y > h * exaggeration;
        };
        const steps = 1024;
        let previous = start;
        for (let i = 1; i <= steps; ++i) {
            const t = start + (end - start) * i / steps;
            if (!above(t)) {
                let a = previous, b = t;
                for (let k = 0; k < 40; ++k) {
                    const middle = (a + b) / 2;
                    if (above(middle)) a = middle; else b = middle;
                }
                return ray.at(b, new THREE.Vector3());
            }
            previous = t;
        }
        return null;
    }

    const raycaster = new THREE.Raycaster();
    let pointer = null;
    let hoverPending = false;
    function updateHover() {
        hoverPending = false;
        raycaster.setFromCamera(pointer, camera);
        const point = surfacePoint(raycaster.ray);
        if (point === null) {
            hover.textContent = "Point at the terrain for its position, height and patch.";
            return;
        }
        const x = point.x + centreX * spacing, z = point.z + centreZ * spacing;
        const patch = patchAt(x, z);
        hover.textContent = "x " + metres(x) + ", z " + metres(z) + ", height " + metres(heightAt(x, z)) +
            " · patch " + patch.id + " (" + patch.kind + ")";
    }
    renderer.domElement.addEventListener("pointermove", (event) => {
        const bounds = renderer.domElement.getBoundingClientRect();
        pointer = new THREE.Vector2((event.clientX - bounds.left) / bounds.width * 2 - 1,
                                    -(event.clientY - bounds.top) / bounds.height * 2 + 1);
        if (!hoverPending) {
            hoverPending = true;
            requestAnimationFrame(updateHover);
        }
    });

    // ---- The first frame ----

    fillLegend();
    resetView();
    requestAnimationFrame(() => {
        render();
        window.veldrane = {
            ready: true,
            patches: patches.length,
            terrain_triangles: terrain.geometry.index.count / 3,
            stride,
            scenery_items: markers.markers + lines.lines,
            heightAt,
            get frames() { return frames; },
        };
    });
}
})();
