#!/usr/bin/env python3
"""Classes and free functions of the application that no code reachable from
main.cpp names, and registered scenes that no reachable code opens.

A name graph over Vantrel_Troving_Tool/ (universal-ctags gives every
definition's extent): a class (with its members, wherever they are defined)
or a free function reaches every class and function whose name appears in
its text, comments and string literals left out. A scene factory given to
`registerScene` reaches its classes only once reachable code names the
scene's identifier (the string, or the constant it was registered with).
File-scope text reaches what it names as soon as anything of its file is
reached. The roots are `main` and the start-up functions Qt runs itself.

Names are matched without their namespace, so the graph over-approximates:
everything listed is truly unnamed by the reachable code; something merely
mentioned (a parameter type) counts as reached. Read each entry before
acting on it.

Usage, from the repository: scripts/unreached.py [source folder]
(default Vantrel_Troving_Tool). Needs universal-ctags and Python 3, which
`scripts/setup.sh --tools` installs.
"""
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = sys.argv[1] if len(sys.argv) > 1 else 'Vantrel_Troving_Tool'
ROOTS = {'main', 'Q_COREAPP_STARTUP_FUNCTION'}
IDENT = re.compile(r'[A-Za-z_]\w*')
DECLARATION = re.compile(r'\s*(friend\s+)?(class|struct|union|enum)\s+[\w:]+\s*;')
LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank(text):
    return re.sub(r'[^\n]', ' ', text)


def strip(text, strings=True):
    """Comments (and, with strings, string and character literals) blanked;
    lines and columns kept."""
    def sub(m):
        s = m.group(0)
        return blank(s) if strings or s[:2] in ('//', '/*') else s
    return LITERALS.sub(sub, text)


files = sorted(os.path.join(d, f) for d, _, fs in os.walk(ROOT) for f in fs if f.endswith(('.h', '.cpp')))
ctags = subprocess.run(['ctags', '--output-format=json', '--fields=+neKZS', '--c++-kinds=+p-l', '-o', '-'] + files,
                       capture_output=True, text=True, check=True).stdout
tags = [json.loads(line) for line in ctags.splitlines() if line.startswith('{')]

raw = {f: open(f, encoding='utf-8', errors='replace').read() for f in files}
code = {f: strip(raw[f]) for f in files}                  # names only
named = {f: strip(raw[f], strings=False) for f in files}  # names and strings

# Scene identifiers registered through a constant: NAME = "Id" or
# NAME = QStringLiteral("Id"), looked up in the registering file, its
# header, or anywhere when the name is unambiguous.
constants = defaultdict(dict)
for f in files:
    for m in re.finditer(r'\b(\w+)\s*=\s*(?:QStringLiteral\()?"(\w+)"', raw[f]):
        constants[m.group(1)][f] = m.group(2)


def constant(name, f):
    found = constants.get(name, {})
    for g in (f, f[:-4] + '.h' if f.endswith('.cpp') else f):
        if g in found:
            return found[g]
    values = set(found.values())
    return values.pop() if len(values) == 1 else None


scenes = {}  # node -> (identifier, constant or None, factory text)
for f in files:
    for m in list(re.finditer(r'\bregisterScene\(', code[f])):
        depth, i = 1, m.end()
        while depth and i < len(code[f]):
            depth += {'(': 1, ')': -1}.get(code[f][i], 0)
            i += 1
        call = raw[f][m.end():i - 1]
        head = call.split(',', 1)[0]
        literal = re.search(r'"(\w+)"', head)
        words = IDENT.findall(strip(head))
        const = words[-1] if words and not literal else None
        sid = literal.group(1) if literal else constant(const, f) if const else None
        if sid is None:
            continue  # built at run time: the factory stays with its caller
        node = f'scene {sid} ({f})'
        scenes[node] = (sid, const, code[f][m.end():i - 1], f)
        code[f] = code[f][:m.end()] + blank(code[f][m.end():i - 1]) + code[f][i - 1:]
        named[f] = named[f][:m.end()] + blank(named[f][m.end():i - 1]) + named[f][i - 1:]

classes = {t['name'] for t in tags if t['kind'] in ('class', 'struct', 'union')}


def owner(t):
    """A member belongs to its outermost class; anything else is its own node.
    What an anonymous namespace holds is a node of its file alone."""
    scope = t.get('scope', '')
    local = '__anon' in scope
    name = t['name']
    if t.get('scopeKind') in ('class', 'struct', 'union'):
        parts = [p for p in scope.split('::') if p and not p.startswith('__anon')]
        name = next((p for p in parts if p in classes), parts[-1])
    return f"{name}@{t['path']}" if local else name


def resolve(word, f):
    """The nodes a name in file f may stand for: its file's own, and the
    one of that name outside any anonymous namespace."""
    return {n for n in (f'{word}@{f}', word) if n in defs}


defs = defaultdict(list)   # node -> [(file, first line, last line)]
where = {}                 # node -> (kind, file, line)
covered = defaultdict(set)
for t in tags:
    if t['kind'] == 'prototype' and 'end' in t:
        covered[t['path']].update(range(t['line'], t['end'] + 1))   # a declaration names nothing
    if t['kind'] not in ('class', 'struct', 'union', 'enum', 'typedef', 'function') or 'end' not in t:
        continue
    if t.get('scopeKind') == 'function':
        continue
    n = owner(t)
    defs[n].append((t['path'], t['line'], t['end']))
    covered[t['path']].update(range(t['line'], t['end'] + 1))
    if n.split('@')[0] in classes:
        if t['kind'] in ('class', 'struct', 'union') and t['name'] == n.split('@')[0]:
            where[n] = (t['kind'], t['path'], t['line'])
        else:
            where.setdefault(n, ('class', t['path'], t['line']))
    else:
        where.setdefault(n, (t['kind'], t['path'], t['line']))

lines = {f: code[f].split('\n') for f in files}
named_lines = {f: named[f].split('\n') for f in files}


def text_of(n, source):
    return '\n'.join('\n'.join(source[f][a - 1:b]) for f, a, b in defs.get(n, []))


edges = defaultdict(set)
for n in defs:
    for f, a, b in defs[n]:
        edges[n].add('file ' + f)
        for w in IDENT.findall('\n'.join(lines[f][a - 1:b])):
            edges[n] |= resolve(w, f)
    edges[n].discard(n)
for f in files:
    rest = '\n'.join(l for i, l in enumerate(lines[f], 1)
                     if i not in covered[f] and not l.lstrip().startswith('#') and not DECLARATION.match(l))
    edges['file ' + f] = set().union(*(resolve(w, f) for w in IDENT.findall(rest)))
for node, (sid, const, factory, f) in scenes.items():
    edges[node] = set().union(*(resolve(w, f) for w in IDENT.findall(factory)))
    for n in defs:
        body = text_of(n, named_lines)
        if f'"{sid}"' in body or (const and re.search(r'\b' + const + r'\b', text_of(n, lines))):
            edges[n].add(node)

seen = set(r for r in ROOTS if r in defs)
todo = list(seen)
while todo:
    for m in edges[todo.pop()]:
        if m not in seen:
            seen.add(m)
            todo.append(m)

for node in sorted(scenes):
    if node not in seen:
        print(f'{node}: registered, never opened')
for n in sorted(defs, key=lambda n: (where[n][1], where[n][2])):
    kind, f, line = where[n]
    if n not in seen and kind in ('class', 'struct', 'union', 'function') and not n.startswith('__anon'):
        print(f"{f}:{line}: {kind} {n.split('@')[0]}")
