#!/usr/bin/python3
"""The tree's arrows, read from a finished Ninja build.

Includes: ninja's dependency log gives the headers each object really included; the
compile commands give each object's include path, which tells where every include
written in a file of a checked folder lands. An include counts for the folder of the
file that writes it: a wizard that includes the archive component's header, which
includes the engine's records, has no include into the engine of its own.

Links: CMake writes, at configure time, everything each windowless library links,
followed through the libraries it links (library_links.txt).

Every rule is a row, PASS or FAIL. Anything that cannot be read (no dependency log,
an object without one, a file of a checked folder that no object includes, a library
missing from the link list) fails the run; nothing is skipped.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.M)
TARGET_OF_OBJECT = re.compile(r'(?:^|/)CMakeFiles/([^/]+)\.dir/')
WIDGETS_HEADER = re.compile(r'/QtWidgets/')
WIDGETS_LINK = re.compile(r'Qt6?::Widgets|Qt6?Widgets')

# Folder -> folders none of its files may include from.
INCLUDE_RULES = [
    ('unzipping', ['engine']),
    ('zipping', ['engine']),
    ('wizardbase', ['app', 'zipping', 'unzipping']),
    ('zipping', ['app']),
    ('unzipping', ['app']),
]
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')


class Unreadable(Exception):
    pass


def read_deps(ninja, build):
    try:
        run = subprocess.run([ninja, '-C', build, '-t', 'deps'], capture_output=True, text=True, check=False)
    except OSError as error:
        raise Unreadable(f'cannot run {ninja}: {error}')
    if run.returncode != 0:
        raise Unreadable(f'{ninja} -t deps failed: {run.stderr.strip()}')
    deps = {}
    current = None
    for line in run.stdout.splitlines():
        if not line.strip():
            continue
        if not line[0].isspace():
            head, _, rest = line.partition(': #deps')
            current = os.path.normpath(head)
            deps[current] = {'valid': rest.rstrip().endswith('(VALID)'), 'files': []}
        elif current is not None:
            deps[current]['files'].append(real(build, line.strip()))
    if not deps:
        raise Unreadable(f'the dependency log of {build} is empty; build it first')
    return deps


_real_cache = {}


def real(base, path):
    key = (base, path)
    if key not in _real_cache:
        _real_cache[key] = os.path.realpath(os.path.join(base, path))
    return _real_cache[key]


def include_path(entry):
    """The -iquote, -I and -isystem folders of one compile command, in order."""
    words = words_of(entry)
    base = entry['directory']
    quote, normal, system = [], [], []
    flags = (('-iquote', quote), ('-isystem', system), ('-idirafter', system), ('-I', normal))
    i = 0
    while i < len(words):
        word = words[i]
        for flag, into in flags:
            if word == flag and i + 1 < len(words):
                into.append(real(base, words[i + 1]))
                i += 1
                break
            if word.startswith(flag) and word != flag:
                into.append(real(base, word[len(flag):]))
                break
        i += 1
    return quote, normal, system


def words_of(entry):
    return entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])


def object_of(entry):
    words = words_of(entry)
    for i, word in enumerate(words[:-1]):
        if word == '-o':
            return words[i + 1]
    return None


def read_compile_commands(build):
    path = os.path.join(build, 'compile_commands.json')
    try:
        with open(path, encoding='utf-8') as f:
            entries = json.load(f)
    except (OSError, ValueError) as error:
        raise Unreadable(f'cannot read {path}: {error}')
    objects = {}
    for entry in entries:
        output = entry.get('output') or object_of(entry)
        if not output:
            raise Unreadable(f'{path} names no object for {entry.get("file")}')
        output = os.path.relpath(real(entry['directory'], output), os.path.realpath(build))
        objects[os.path.normpath(output)] = {
            'source': real(entry['directory'], entry['file']),
            'search': include_path(entry),
        }
    if not objects:
        raise Unreadable(f'{path} is empty')
    return objects


_directives_cache = {}


def directives(path):
    """(line number, kind, name) of each include written in a file."""
    if path not in _directives_cache:
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
        except OSError as error:
            raise Unreadable(f'cannot read {path}: {error}')
        found = []
        for match in INCLUDE.finditer(text):
            line = text.count('\n', 0, match.start()) + 1
            found.append((line, match.group(1), match.group(2).strip()))
        _directives_cache[path] = found
    return _directives_cache[path]


def resolve(including, kind, name, search, included):
    """Where an include of `including` landed in this object, or None when it did not
    land (left out by the preprocessor, or a system header)."""
    quote, normal, system = search
    folders = ([os.path.dirname(including)] + quote if kind == '"' else []) + normal + system
    for folder in folders:
        candidate = os.path.realpath(os.path.join(folder, name))
        if candidate in included:
            return candidate
        if os.path.exists(candidate):
            return None  # found first where this object's log has nothing: not included
    # Not under the include path as read (a system folder of the compiler's own): the
    # log's one header of that name, if there is exactly one.
    tail = '/' + name
    matches = [path for path in included if path.endswith(tail)]
    return matches[0] if len(matches) == 1 else None


def folder_of(path, source):
    rel = os.path.relpath(path, source)
    if rel.startswith('..'):
        return None
    return rel.split(os.sep, 1)[0]


def check(args):
    source = os.path.realpath(args.source)
    build = os.path.realpath(args.build)
    deps = read_deps(args.ninja, build)
    objects = read_compile_commands(build)

    checked = sorted({folder for folder, _ in INCLUDE_RULES})
    problems = []
    # Every object compiled from a checked folder, and every object of a windowless
    # library, must have its headers in the log.
    windowless = set(args.windowless)
    for obj, info in sorted(objects.items()):
        target_match = TARGET_OF_OBJECT.search(obj)
        target = target_match.group(1) if target_match else None
        if folder_of(info['source'], source) in checked or target in windowless:
            if obj not in deps or not deps[obj]['valid']:
                problems.append(f'{obj}: no valid entry in the dependency log')
    if problems:
        raise Unreadable('; '.join(problems[:5]) + (f' (and {len(problems) - 5} more)' if len(problems) > 5 else ''))

    # Includes written in the checked folders' files, where they landed.
    edges = {}  # (file, line, name) -> landed path
    seen_files = set()
    for obj, info in objects.items():
        entry = deps.get(obj)
        if not entry or not entry['valid']:
            continue
        included = set(entry['files'])
        for path in [info['source']] + entry['files']:
            if folder_of(path, source) not in checked:
                continue
            seen_files.add(path)
            for line, kind, name in directives(path):
                landed = resolve(path, kind, name, info['search'], included)
                if landed:
                    edges[(path, line, name)] = landed

    for folder in checked:
        root = os.path.join(source, folder)
        if not os.path.isdir(root):
            raise Unreadable(f'{root} does not exist')
        for base, _, names in os.walk(root):
            for name in names:
                path = os.path.realpath(os.path.join(base, name))
                if name.endswith(SOURCE_SUFFIXES) and path not in seen_files:
                    raise Unreadable(f'{os.path.relpath(path, source)} is in no object of the build')

    rows = []
    for folder, banned in INCLUDE_RULES:
        found = []
        for (path, line, name), landed in sorted(edges.items()):
            if folder_of(path, source) == folder and folder_of(landed, source) in banned:
                found.append(f'{os.path.relpath(path, source)}:{line} includes "{name}" '
                             f'({os.path.relpath(landed, source)})')
        rows.append((f'{folder}/ includes nothing from {", ".join(b + "/" for b in banned)}', found))

    # Windowless libraries: no widgets header in any of their objects, however deep.
    by_target = {}
    for obj in objects:
        target_match = TARGET_OF_OBJECT.search(obj)
        if target_match and target_match.group(1) in windowless:
            by_target.setdefault(target_match.group(1), []).append(obj)
    for library in args.windowless:
        if library not in by_target:
            raise Unreadable(f'no object of {library} in the compile commands')
        found = []
        for obj in sorted(by_target[library]):
            headers = [path for path in deps[obj]['files'] if WIDGETS_HEADER.search(path)]
            if headers:
                found.append(f'{obj} includes {headers[0]}' + (f' and {len(headers) - 1} more' if len(headers) > 1 else ''))
        rows.append((f'{library} includes no QtWidgets header', found))

    # Windowless libraries: nothing they link, however indirectly, is Qt Widgets.
    try:
        with open(args.links, encoding='utf-8') as f:
            links = {}
            for line in f:
                if ':' in line:
                    library, _, items = line.partition(':')
                    links[library.strip()] = [item for item in items.strip().split(';') if item]
    except OSError as error:
        raise Unreadable(f'cannot read {args.links}: {error}')
    for library in args.windowless:
        closure = links.get(library)
        # Each of them is a Qt library: a walk that did not reach Qt Core read nothing.
        if not closure or not any(re.search(r'Qt6?::Core$', item) for item in closure):
            raise Unreadable(f'no link information for {library} in {args.links}')
        found = [item for item in closure if WIDGETS_LINK.search(item)]
        rows.append((f'{library} links no Qt Widgets', [f'links {item}' for item in found]))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--source', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--ninja', required=True)
    parser.add_argument('--links', required=True)
    parser.add_argument('--windowless', nargs='+', required=True)
    args = parser.parse_args()
    try:
        rows = check(args)
    except Unreadable as error:
        print(f'FAIL cannot check the layering: {error}')
        return 1
    failed = 0
    for rule, found in rows:
        print(f'{"FAIL" if found else "PASS"} {rule}')
        for item in found:
            print(f'       {item}')
        failed += bool(found)
    print(f'{len(rows) - failed} of {len(rows)} rules hold')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
