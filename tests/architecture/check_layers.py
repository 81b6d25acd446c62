#!/usr/bin/env python3
"""Checks the server's layering on a build: each static library of the project takes symbols only
from the libraries its layer may call, the CMake link graph has no cycle, and no file under server/
includes an operating-system header.

    check_layers.py SOURCE_DIR BUILD_DIR
"""

import glob
import os
import re
import subprocess
import sys

# What each library may call, from the bottom up; anything else is a fault.
ALLOWED = {
    "kelvane_platform": set(),
    "kelvane_platform_display": {"kelvane_platform"},
    "kelvane_platform_loader": {"kelvane_platform"},
    "kelvane_core": {"kelvane_platform"},
    "kelvane_settings": {"kelvane_core", "kelvane_platform"},
    "kelvane_commands": {"kelvane_settings", "kelvane_core", "kelvane_platform"},
    "kelvane_remote": {"kelvane_core", "kelvane_platform_display", "kelvane_platform"},
    "kelvane_app": {"kelvane_commands", "kelvane_settings", "kelvane_core", "kelvane_platform_loader",
                    "kelvane_platform"},
    "kelvane_client": set(),
    "kelvane_cli": {"kelvane_client"},
}

# Headers of the C and C++ standard libraries that server/ may include; FLTK's own headers are
# allowed in the views (server/ui/fltk), which draw through that toolkit.
STANDARD_HEADERS = set("""
algorithm array atomic cassert cctype cerrno charconv chrono cinttypes climits cmath condition_variable
cstddef cstdint cstdio cstdlib cstring ctime deque functional initializer_list iterator limits list map
memory mutex new optional set span string string_view thread tuple type_traits unordered_map utility
vector
""".split())


def symbols(library, flag):
    output = subprocess.run(["nm", "-C", flag, library], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in output.splitlines():
        parts = line.split(None, 2)
        if flag == "-u" and len(parts) == 2 and parts[0] == "U":
            found.add(parts[1])
        elif flag == "--defined-only" and len(parts) == 3 and parts[1] in "TDBRVW":
            found.add(parts[2])
    return found


def library_calls(build):
    libraries = {}
    # Only the folders that hold the project's libraries are walked, without following links: a
    # test's Wine prefix in the build folder links to the whole file system.
    paths = []
    for folder in ("platform", "server", "client"):
        for directory, _, files in os.walk(os.path.join(build, folder)):
            paths += [os.path.join(directory, f) for f in files if f.startswith("libkelvane_") and f.endswith(".a")]
    for path in paths:
        name = os.path.basename(path)[len("lib"):-len(".a")]
        if name in ALLOWED:
            libraries[name] = (symbols(path, "--defined-only"), symbols(path, "-u"))
    calls = {}
    for name, (_, wanted) in libraries.items():
        calls[name] = {other: sorted(wanted & defined)[:3] for other, (defined, _) in libraries.items()
                       if other != name and wanted & defined}
    return libraries, calls


def link_graph(build):
    """The CMake link graph of the project's libraries, from cmake --graphviz."""
    folder = os.path.join(build, "layers-graph")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["cmake", f"--graphviz={folder}/graph.dot", "."], cwd=build, capture_output=True, check=True)
    names = {}
    edges = {}
    with open(os.path.join(folder, "graph.dot")) as dot:
        for line in dot:
            node = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
            if node:
                names[node.group(1)] = node.group(2)
            edge = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
            if edge:
                edges.setdefault(edge.group(1), set()).add(edge.group(2))
    return {names[a]: {names[b] for b in bs if b in names} for a, bs in edges.items() if a in names}


def find_cycle(graph):
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in graph.get(node, ()):
            if state.get(nxt) == "open":
                return path + [node, nxt]
            if nxt not in state:
                cycle = visit(nxt, path + [node])
                if cycle:
                    return cycle
        state[node] = "done"
        return None

    for node in list(graph):
        if node not in state:
            cycle = visit(node, [])
            if cycle:
                return cycle
    return None


def system_includes(source):
    faults = []
    for path in glob.glob(os.path.join(source, "server", "**", "*.*"), recursive=True):
        if not path.endswith((".h", ".cpp")):
            continue
        in_views = os.sep + os.path.join("ui", "fltk") + os.sep in path
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                include = re.match(r"\s*#\s*include\s*<([^>]+)>", line)
                if not include:
                    continue
                header = include.group(1)
                if header in STANDARD_HEADERS or (in_views and header.startswith("FL/")):
                    continue
                faults.append(f"{os.path.relpath(path, source)}:{number}: includes <{header}>")
    return faults


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    faults = []
    libraries, calls = library_calls(build)
    for name in ALLOWED:
        if name not in libraries:
            faults.append(f"{name}: library not found in the build")
    for name, targets in sorted(calls.items()):
        for other, examples in sorted(targets.items()):
            if other not in ALLOWED[name]:
                faults.append(f"{name} takes symbols from {other} (for instance {examples[0]})")
    symbol_cycle = find_cycle({name: set(targets) for name, targets in calls.items()})
    if symbol_cycle:
        faults.append("symbol cycle: " + " -> ".join(symbol_cycle))
    graph = link_graph(build)
    ours = {name: {t for t in targets if t.startswith("kelvane_")} for name, targets in graph.items()
            if name.startswith("kelvane_")}
    link_cycle = find_cycle(ours)
    if link_cycle:
        faults.append("link cycle: " + " -> ".join(link_cycle))
    faults += system_includes(source)
    for fault in faults:
        print(fault)
    print(f"layers: {len(libraries)} libraries, {sum(len(t) for t in calls.values())} calls between them, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
