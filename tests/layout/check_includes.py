#!/usr/bin/env python3
"""Checks that the includes of core/ and reader/ follow the road of a byte.

Each subsystem folder is cut into stage folders, and a stage may include only itself and
the stages below it: core never includes reader (or anything above it), no stage includes
a later one, and no two folders include each other, directly or around a cycle. Stages on
one rank (reader's hist and texture) are peers and include neither one another.

Usage: check_includes.py [SOURCE_ROOT]  (default: the tree this file sits in)
Prints one line per offending include and exits 1 when there is any, else 0.
"""

import os
import re
import sys

# The subsystems this check reads, and the folders each may include (itself among them).
SUBSYSTEMS = {
    "core": {"core"},
    "reader": {"core", "reader"},
}

# The stages of each subsystem, lowest first; a tuple holds peers of one rank. A file
# directly in the subsystem folder (reader/reader_limits.h) stands above all its stages.
STAGES = {
    "core": ["base", "threads", "stream", "math", "coders", "mesh", "texture", "shading", "object"],
    "reader": ["container", "groups", "umf", ("hist", "texture"), "scene"],
}

# Every top folder of the tree that a quoted include may name.
TOP_FOLDERS = {"core", "reader", "viewer", "rasterizer", "renderers", "plugin", "resources", "tests", "bench"}

SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def stage_ranks():
    ranks = {}
    for subsystem, stages in STAGES.items():
        for rank, entry in enumerate(stages):
            for stage in entry if isinstance(entry, tuple) else (entry,):
                ranks[(subsystem, stage)] = rank
        ranks[(subsystem, "")] = len(stages)
    return ranks


def folder_of(path):
    """(subsystem, stage) of a root-relative path; stage "" for a file directly in the
    subsystem folder. A win32/ folder belongs to the stage it sits in."""
    parts = path.split("/")
    if len(parts) <= 2:
        return parts[0], ""
    return parts[0], parts[1]


def folder_name(folder):
    subsystem, stage = folder
    return subsystem + "/" if not stage else subsystem + "/" + stage + "/"


def read_includes(root):
    """[(includer, line number, included)] for every quoted include of the checked folders."""
    found = []
    for subsystem in sorted(SUBSYSTEMS):
        top = os.path.join(root, subsystem)
        for directory, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(directory, name)
                includer = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            found.append((includer, number, m.group(1)))
    return found


def find_cycle(edges):
    """One cycle of the folder graph as a list of folders (first == last), or None."""
    state = {}
    trail = []

    def visit(node):
        state[node] = "open"
        trail.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                cycle = visit(nxt)
                if cycle:
                    return cycle
        trail.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def check(root):
    ranks = stage_ranks()
    problems = []
    edges = {}
    for includer, number, included in read_includes(root):
        where = "%s:%d: includes \"%s\"" % (includer, number, included)
        source = folder_of(includer)
        top = included.split("/")[0]
        if "/" not in included or top not in TOP_FOLDERS:
            problems.append(where + ": name project headers by their path from the source root")
            continue
        if not os.path.isfile(os.path.join(root, included)):
            problems.append(where + ": no such file")
            continue
        if top not in SUBSYSTEMS[source[0]]:
            problems.append(where + ": %s/ may not include %s/" % (source[0], top))
            continue
        target = folder_of(included)
        if target == source:
            continue
        edges.setdefault(source, set()).add(target)
        if source not in ranks:
            problems.append(where + ": %s is no declared stage" % folder_name(source))
        elif target not in ranks:
            problems.append(where + ": %s is no declared stage" % folder_name(target))
        elif target[0] == source[0] and ranks[target] >= ranks[source]:
            relation = "a peer" if ranks[target] == ranks[source] else "a later stage"
            problems.append(where + ": %s is %s of %s" % (folder_name(target), relation, folder_name(source)))
    cycle = find_cycle(edges)
    if cycle:
        problems.append("include cycle between folders: " + " -> ".join(folder_name(f) for f in cycle))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    root = os.path.abspath(root)
    for subsystem in SUBSYSTEMS:
        if not os.path.isdir(os.path.join(root, subsystem)):
            print("%s/ not found under %s" % (subsystem, root))
            return 1
    problems = check(root)
    for line in problems:
        print(line)
    if problems:
        print("%d include(s) against the stage order" % len(problems))
        return 1
    print("includes of %s follow the stage order" % ", ".join(s + "/" for s in sorted(SUBSYSTEMS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
