#!/usr/bin/env bash
# Imports glb files written by veldrane-export into Blender, headless, and checks what
# Blender made of them: one mesh object per patch with as many vertices as the patch has
# samples, and every vertex that several patches share at the same place in each of them.
# A glb written with --max-vertices (its scene extras hold max_vertical_error_m) is checked
# as simplified instead: every vertex on a world grid vertex of its patch, the triangles
# facing up and covering each patch once, and every vertex and outline edge on a border
# shared with another patch present at the identical position in that patch's mesh (no
# crack); it reports the mesh, vertex, triangle and border counts.
# Usage: tools/check-glb-in-blender.sh FILE.glb ...
# Needs Debian's blender (3.4) and python3-numpy, about 660 MB installed; that is why it is
# not part of tools/run-tests.sh. Exit code 0 when every file passes, 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
(($#)) || { echo "usage: tools/check-glb-in-blender.sh FILE.glb ..." >&2; exit 2; }
command -v blender >/dev/null 2>&1 ||
  { echo "check-glb-in-blender: blender is not installed (apt-get install blender python3-numpy)" >&2; exit 2; }

status=0
for file in "$@"; do
  # Blender talks a lot; its output is shown only when the check fails.
  if output=$(blender -b --factory-startup --python-exit-code 1 \
                --python "$root/tools/check_glb_in_blender.py" -- "$file" 2>&1); then
    grep '^check-glb: ' <<<"$output" | sed 's/^check-glb: //'
  else
    echo "$output"
    echo "FAILED: $file" >&2
    status=1
  fi
done
exit $status
