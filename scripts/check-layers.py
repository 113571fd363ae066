#!/usr/bin/env python3
"""The layers of Vantrel_Troving_Tool/ and their check.

Every folder of the application sits on one layer of the list below, lowest
first. A quoted include (#include "folder/File.h") may name a file of its own
folder or of a folder lower in the list, never one higher up; and no two
folders may include each other, directly or through others (a circle). The
check prints each include that runs upward and each circle with the includes
that close it (file:line), then the figures, and fails when there is any.

Usage, from the repository: scripts/check-layers.py [source folder]
(default Vantrel_Troving_Tool). --graph prints the folder graph as well.
"""
import os
import re
import sys
from collections import defaultdict

# Lowest first. A folder not in the list fails the check, so a new folder
# has to be given its place here.
LAYERS = [
    'platform',    # the desktop in place of the other platform; knows nothing of the application
    'foundation',  # value types several subsystems share, service client, settings, session, logger
    'ui',          # the view kit: controls, tables, tabs, styles
    'contracts',   # interfaces a lower subsystem calls upward, set at wiring time; window and screen interfaces
    'analytics',   # event tracking and its sender: used by every subsystem below the windows
    'store',       # the item store, its synchronisation and image cache
    'export',      # export coordinators, image-export presets, clipboard and document delivery
    'rendering',   # the web renderer, its queues, the format lists and format settings
    'capture',     # hot keys, screenshots, the canvas, the recognition facade
    'library',     # item lists, search list, editor and creator
    'pdf',         # PDF conversion and its windows
    'account',     # sign-in, sign-up, MFA, account settings, usage limits
    'feedback',    # the feedback form and the recognition feedback coordinator
    'result',      # the result container, its tabs and the navigation view
    'settings',    # preferences panes, onboarding, updater
    'app',         # the shell: flows, presenters, wiring
    'main.cpp',    # the composition root
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')
# Folders of the source folder that hold no application code.
NOT_CODE = ('resources', 'web')


def folder_of(relative_path):
    """The layer folder of a path relative to the source folder."""
    first = relative_path.split('/', 1)[0]
    return first


def scan(root):
    """Yields (file, line number, source folder, included folder) per quoted
    include that names a file under another folder of root."""
    for directory, subdirs, files in os.walk(root):
        if os.path.samefile(directory, root):
            subdirs[:] = [d for d in subdirs if d not in NOT_CODE]
        subdirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, '/')
            source = folder_of(relative)
            with open(path, encoding='utf-8', errors='replace') as handle:
                for number, line in enumerate(handle, 1):
                    match = INCLUDE.match(line)
                    if not match or '/' not in match.group(1):
                        continue
                    target = folder_of(match.group(1))
                    if not os.path.isdir(os.path.join(root, target)):
                        continue  # a generated or third-party header
                    yield relative, number, source, target


def circles(edges):
    """Strongly connected groups of more than one folder (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(edges[node]):
            if successor not in index:
                visit(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group, key=rank))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return groups


def rank(folder):
    return LAYERS.index(folder) if folder in LAYERS else len(LAYERS)


def main(argv):
    show_graph = '--graph' in argv
    arguments = [a for a in argv if not a.startswith('--')]
    root = arguments[0] if arguments else 'Vantrel_Troving_Tool'
    if not os.path.isdir(root):
        print(f'check-layers: no folder {root}', file=sys.stderr)
        return 2

    failures = 0
    unknown = sorted({entry for entry in os.listdir(root)
                      if (os.path.isdir(os.path.join(root, entry)) or entry.endswith(SOURCE_SUFFIXES))
                      and entry not in LAYERS and entry not in NOT_CODE})
    for folder in unknown:
        print(f'{root}/{folder}: not on any layer; give it its place in scripts/check-layers.py')
        failures += 1

    edges = defaultdict(set)
    sites = defaultdict(list)
    upward = []
    for relative, number, source, target in scan(root):
        if source == target:
            continue
        edges[source].add(target)
        edges.setdefault(target, set())
        sites[(source, target)].append(f'{root}/{relative}:{number}')
        if rank(target) > rank(source):
            upward.append((f'{root}/{relative}:{number}', source, target))

    for site, source, target in upward:
        print(f'{site}: includes upward ({source} -> {target})')
    groups = circles(edges)
    for group in groups:
        members = set(group)
        print('circle: ' + ' <-> '.join(group))
        for (source, target), places in sorted(sites.items()):
            if source in members and target in members and rank(target) > rank(source):
                for place in places:
                    print(f'  {place}: {source} -> {target}')

    if show_graph:
        for source in sorted(edges, key=rank):
            if edges[source]:
                listed = ', '.join(f'{t}({len(sites[(source, t)])})' for t in sorted(edges[source], key=rank))
                print(f'{source} -> {listed}')

    pairs = {(source, target) for _, source, target in upward}
    print(f'check-layers: {len(upward)} upward includes between {len(pairs)} folder pairs, '
          f'{len(groups)} circles')
    failures += len(upward) + len(groups)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
