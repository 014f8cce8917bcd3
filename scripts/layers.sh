#!/usr/bin/env bash
# Prints the core's layers as the build links them, from cmake --graphviz: each library
# with the libraries it links, lowest layer first. A library may include only the rooms
# of the libraries on its line (and theirs, in turn).
#   bash scripts/layers.sh [build folder]     (default build/, configured if it is not)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
dot_file=$(mktemp -d)/layers.dot
trap 'rm -rf "$(dirname "$dot_file")"' EXIT
cmake -S . -B "$build" --graphviz="$dot_file" >/dev/null
python3 - "$dot_file" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
links = {}
for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
    links.setdefault(names[a], set()).add(names[b])
# The program's libraries; tests, doubles and tools are left out.
core = sorted(n for n in names.values() if n.startswith("k2f_") and not re.search(r"_tests?$|test_doubles|testing|_icon|_manuals|_empty", n))
level = {}
def depth(name, seen=()):
    if name in level:
        return level[name]
    below = [d for d in links.get(name, ()) if d in core and d not in seen]
    level[name] = 1 + max((depth(d, seen + (name,)) for d in below), default=-1)
    return level[name]
for name in core:
    depth(name)
for layer in range(max(level.values()) + 1):
    for name in sorted(n for n in core if level[n] == layer):
        own = sorted(d for d in links.get(name, ()) if d in core)
        others = sorted(d.replace("PkgConfig::", "") for d in links.get(name, ()) if d not in core and not d.startswith("k2f_"))
        line = f"{layer}  {name:<18} -> " + (" ".join(own) if own else "(nothing of ours)")
        if others:
            line += "   [" + " ".join(others) + "]"
        print(line)
PY
