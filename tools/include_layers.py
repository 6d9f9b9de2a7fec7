#!/usr/bin/env python3
"""Reads the #include "..." lines under src/ and reports:
  - the include circles (strongly connected groups of units, a unit being a
    .h/.cpp pair), largest first;
  - every include that points from a lower layer to a higher one.
Usage: tools/include_layers.py [src-dir]
"""
import os
import re
import sys
from collections import defaultdict

# Bottom to top. Folders on one line share a layer and may not use each other.
LAYERS = [["shell"], ["plc"], ["params"], ["maps"], ["plcwin", "charts", "search"], ["app"]]
RANK = {folder: i for i, group in enumerate(LAYERS) for folder in group}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def units(src):
    files = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith((".h", ".cpp")):
                files[f"{folder}/{name}"] = os.path.join(path, name)
    return files


def unit_of(rel):
    return os.path.splitext(rel)[0]


def graph(src):
    files = units(src)
    edges = defaultdict(set)
    file_edges = []
    for rel, path in files.items():
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if "/" not in target:
                    target = f"{rel.split('/')[0]}/{target}"
                if target not in files:
                    continue
                file_edges.append((rel, target))
                a, b = unit_of(rel), unit_of(target)
                if a != b:
                    edges[a].add(b)
        edges.setdefault(unit_of(rel), set())
    return edges, file_edges


def circles(edges):
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                result.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in list(edges):
        if v not in index:
            visit(v)
    return sorted(result, key=len, reverse=True)


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    edges, file_edges = graph(src)
    groups = circles(edges)
    print(f"units: {len(edges)}; include circles: {len(groups)}; "
          f"largest: {len(groups[0]) if groups else 0} units")
    for g in groups:
        print(f"  circle of {len(g)}: {' '.join(g) if len(g) <= 12 else ' '.join(g[:12]) + ' ...'}")
    upward = [(a, b) for a, b in file_edges
              if a.split("/")[0] in RANK and b.split("/")[0] in RANK
              and (RANK[b.split("/")[0]] > RANK[a.split("/")[0]]
                   or (RANK[b.split("/")[0]] == RANK[a.split("/")[0]]
                       and a.split("/")[0] != b.split("/")[0]))]
    print(f"includes against the layers: {len(upward)}")
    for a, b in sorted(upward):
        print(f"  {a} -> {b}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
