#!/usr/bin/env python3
"""Checks that the includes between the folders of src/ point down the layers.

Each folder of src/ is a layer (its subfolders belong to it). A file includes headers of
its own folder and of the layers below it, never of one above:

  platform <- foundation <- store <- history <- capture <- migrations <- windows <- app <- launcher
                 viewkit <------------------------------------'------------'

viewkit stands on foundation (and platform) and serves migrations and the windows; the
window families and services (quickmenu, pinned, ...) may use one another, as long as no
two use each other, however indirectly. launcher, the `quorvella` command without Qt,
includes only headers of the layers below that need no Qt, themselves or through what
they include. A folder that is not placed here is reported too: place it, and the map
(docs/ARCHITECTURE.md) with it.

Usage: layers.py SRC_DIR      exit 1 with the includes found
       layers.py --self-test  the checker on its own cases
"""
import os
import re
import sys
import tempfile

BASE = ["platform", "foundation", "store", "history", "capture"]
WINDOWS = ["quickmenu", "pinned", "copystack", "preview", "sync", "backup", "lists", "tutorial", "settings", "updater"]


def allowed_below():
    """Each folder and the folders it may include (besides itself)."""
    below = {}
    for i, layer in enumerate(BASE):
        below[layer] = set(BASE[:i])
    below["viewkit"] = {"platform", "foundation"}
    below["migrations"] = set(BASE) | {"viewkit"}
    for w in WINDOWS:
        below[w] = below["migrations"] | {"migrations"} | (set(WINDOWS) - {w})
    below["app"] = below["migrations"] | {"migrations"} | set(WINDOWS)
    below["launcher"] = below["app"] | {"app"}
    return below


INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z0-9_]+)/([^"]+)"', re.M)
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z]|Qt[A-Za-z]*/|q[a-z]+\.h)", re.M)


def sources(src):
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".c", ".hpp")):
                path = os.path.join(root, name)
                yield path, os.path.relpath(path, src).split(os.sep)[0]


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def needs_qt(src, header, seen):
    """The chain of headers through which `header` (a path under src/) reaches Qt, or None."""
    if header in seen:
        return None
    seen.add(header)
    path = os.path.join(src, header)
    if not os.path.isfile(path):
        return None
    text = read(path)
    if QT_INCLUDE.search(text):
        return [header]
    for m in INCLUDE.finditer(text):
        chain = needs_qt(src, m.group(1) + "/" + m.group(2), seen)
        if chain:
            return [header] + chain
    return None


def check(src):
    below = allowed_below()
    found = []
    uses = {}
    for path, layer in sources(src):
        rel = os.path.relpath(path, src)
        if layer not in below:
            found.append(f"{rel}: the folder {layer} is not placed in the layers")
            continue
        text = read(path)
        for m in INCLUDE.finditer(text):
            target, header = m.group(1), m.group(1) + "/" + m.group(2)
            if target == layer or not os.path.isdir(os.path.join(src, target)):
                continue
            line = text.count("\n", 0, m.start()) + 1
            if target not in below[layer]:
                found.append(f"{rel}:{line}: {layer} includes {header}, of a layer above it")
                continue
            uses.setdefault(layer, {}).setdefault(target, f"{rel}:{line}")
            if layer == "launcher":
                chain = needs_qt(src, header, set())
                if chain:
                    found.append(f"{rel}:{line}: launcher includes {header}, which needs Qt (" + " -> ".join(chain) + ")")
    # Folders of one rank (the windows) that use each other, however indirectly.
    state = {}

    def visit(layer, path):
        state[layer] = "open"
        for target in sorted(uses.get(layer, {})):
            if state.get(target) == "open":
                cycle = path[path.index(target):] + [target]
                found.append(f"{uses[layer][target]}: the folders use each other: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, path + [target])
        state[layer] = "done"

    for layer in sorted(uses):
        if layer not in state:
            visit(layer, [layer])
    return found


def self_test():
    cases = {
        "platform/Pure.h": '#include <string>\n',
        "platform/Inner.h": '#include <QString>\n',
        "platform/WithQt.h": '#include "platform/Inner.h"\n',
        "platform/Client.cpp": '#include "platform/Pure.h"\n#include "launcher/Client.h"\n',
        "foundation/Util.cpp": '#include "platform/Pure.h"\n#include "viewkit/Widget.h"\n',
        "viewkit/Widget.h": '#include "foundation/Util.h"\n',
        "preview/Page.cpp": '#include "quickmenu/Card.h"\n#include "viewkit/Widget.h"\n',
        "quickmenu/Card.h": '#include "preview/Page.h"\n',
        "pinned/Row.cpp": '#include "quickmenu/Card.h"\n',
        "launcher/Client.h": '#include <string>\n',
        "launcher/main.cpp": '#include "app/Texts.h"\n#include "platform/Pure.h"\n#include "platform/WithQt.h"\n',
        "app/Texts.h": '#include <cstdio>\n',
        "gizmo/Thing.cpp": '#include "platform/Pure.h"\n',
    }
    expected = [
        "foundation/Util.cpp:2: foundation includes viewkit/Widget.h, of a layer above it",
        "gizmo/Thing.cpp: the folder gizmo is not placed in the layers",
        "launcher/main.cpp:3: launcher includes platform/WithQt.h, which needs Qt (platform/WithQt.h -> platform/Inner.h)",
        "platform/Client.cpp:2: platform includes launcher/Client.h, of a layer above it",
        "preview/Page.cpp:1: the folders use each other: quickmenu -> preview -> quickmenu",
    ]
    with tempfile.TemporaryDirectory() as src:
        for rel, text in cases.items():
            os.makedirs(os.path.join(src, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = sorted(check(src))
    if found != expected:
        print("expected:\n  " + "\n  ".join(expected) + "\nfound:\n  " + "\n  ".join(found))
        return 1
    print(f"all {len(expected)} cases found, nothing else")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = check(argv[1])
    for f in found:
        print(f)
    print(f"{len(found)} includes against the layers")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
