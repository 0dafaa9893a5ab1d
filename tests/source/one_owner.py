#!/usr/bin/env python3
"""Finds objects that two owners would delete: a Qt parent and an owning smart pointer.

A QObject made with a parent is deleted with that parent; held by a std::unique_ptr,
std::shared_ptr, QScopedPointer or QSharedPointer as well, it is deleted twice (at the
latest when the program quits). This reads the sources and reports every place where an
object is made for a smart pointer with a parent:

  std::make_unique<T>(..., parent, ...)          (also make_shared, ::create)
  ptr.reset(new T(..., parent)), std::unique_ptr<T>(new T(..., parent)), member_(new T(parent))
  layout->addWidget(member_.get())               (a parent given later: the layout's widget)

T's parent is the constructor argument that reaches the QObject base: a parameter passed
to the base class in the constructor's initializer (or inherited with `using Base::Base`)
for the program's classes, a `parent` parameter for Qt's own (read from Qt's headers).

Usage: one_owner.py SRC_DIR [--qt-include DIR[:DIR...]]   exit 1 with the places found
       one_owner.py --self-test                          the checker on its own cases
"""
import os
import re
import sys

NULLS = {"", "nullptr", "NULL", "0", "{}"}
SMART = r"(?:std::)?(?:unique_ptr|shared_ptr)|QScopedPointer|QSharedPointer"
# Calls that make their argument a child of something else.
REPARENTING = r"(?:addWidget|insertWidget|setParent|setCentralWidget|setWidget|addTab|insertTab|setCornerWidget|setViewport)"


def strip_comments(text):
    """The text without comments, and string literals emptied (they may hold "//", quotes or
    parentheses); line numbers stay."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i) and re.match(r'R"([^(\s]*)\(', text[i:]):
            delim = re.match(r'R"([^(\s]*)\(', text[i:]).group(1)
            j = text.find(")" + delim + '"', i)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def balanced(text, start):
    """The text inside the parentheses opening at text[start] and the index after them."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return text[start + 1:i], i + 1
    return text[start + 1:], len(text)


def split_args(text):
    out, depth, cur = [], 0, ""
    for c in text:
        if c in "([{<" and not (c == "<" and depth == 0 and cur.strip().endswith(("<", "="))):
            depth += 1 if c != "<" or re.search(r"\w$", cur) else 0
        elif c in ")]}" or (c == ">" and depth > 0 and "<" in cur):
            depth = max(0, depth - 1)
        if c == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += c
    if cur.strip():
        out.append(cur.strip())
    return out


def param_name(param):
    param = param.split("=")[0].strip()
    m = re.search(r"(\w+)\s*(?:\[\])?$", param)
    return m.group(1) if m else ""


def line_of(text, index):
    return text.count("\n", 0, index) + 1


class Classes:
    """Constructor parameter positions that become the Qt parent, by class name."""

    def __init__(self, sources, qt_dirs):
        self.sources = sources  # path -> text without comments
        self.qt_dirs = qt_dirs
        self.parents = {}  # name -> list of (parameter count, set of parent positions)
        self.bases = {}
        self.bodies = {}
        for text in sources.values():
            for m in re.finditer(r"\b(?:class|struct)\s+(?:\w+_EXPORT\s+)?(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{", text):
                self.bases[m.group(1)] = [b.split()[-1].split("::")[-1] for b in split_args(m.group(2))]
                self.bodies[m.group(1)] = balanced(text, m.end() - 1)[0]
        # Where each class's constructors are defined: Name::Name(
        self.definitions = {}
        for text in sources.values():
            for m in re.finditer(r"\b(\w+)::\1\s*\(", text):
                self.definitions.setdefault(m.group(1), []).append((text, m))
        for name in self.bases:
            self.parents[name] = self._own(name)

    def _own(self, name):
        out = []
        bases = self.bases.get(name, [])
        # Definitions with an initializer: Name::Name(params) : Base(args) ...
        for text, m in self.definitions.get(name, []):
            params_text, end = balanced(text, m.end() - 1)
            params = split_args(params_text)
            rest = text[end:end + 2000]
            init = re.match(r"\s*(?:noexcept\s*)?:\s*", rest)
            parents = set()
            if init:
                body = rest[init.end():rest.find("{", init.end()) if "{" in rest[init.end():] else len(rest)]
                for b in re.finditer(r"(\w+)\s*\(", body):
                    if b.group(1) in bases:
                        args, _ = balanced(body, b.end() - 1)
                        for a in split_args(args):
                            for i, p in enumerate(params):
                                if param_name(p) == a.strip():
                                    parents.add(i)
            out.append((len(params), parents))
        # Declarations in the class: a parameter called parent, or inherited constructors.
        body = self.bodies.get(name, "")
        for m in re.finditer(r"(?<![:~\w])%s\s*\(" % name, body):
            params = split_args(balanced(body, m.end() - 1)[0])
            parents = {i for i, p in enumerate(params) if param_name(p) == "parent" and "*" in p}
            if parents:
                out.append((len(params), parents))
        for base in bases:
            if re.search(r"\busing\s+(?:\w+::)*%s::%s\s*;" % (base, base), body):
                out += self.signatures(base)
        return out

    def signatures(self, name):
        if name in self.parents:
            return self.parents[name]
        self.parents[name] = []
        if name.startswith("Q"):
            self.parents[name] = self._qt(name)
        return self.parents[name]

    def _qt(self, name):
        for d in self.qt_dirs:
            for module in sorted(os.listdir(d)) if os.path.isdir(d) else []:
                path = os.path.join(d, module, name.lower() + ".h")
                if not os.path.isfile(path):
                    continue
                text = strip_comments(open(path, errors="replace").read())
                if "Q_OBJECT" not in text:
                    return []
                out = []
                for m in re.finditer(r"(?<![:~\w])%s\s*\(" % name, text):
                    params = split_args(balanced(text, m.end() - 1)[0])
                    parents = {i for i, p in enumerate(params) if param_name(p) == "parent" and "*" in p}
                    out.append((len(params), parents))
                return out
        return []

    def has_parent(self, name, args, pointers):
        """Whether arguments `args` to a constructor of `name` give it a parent; `pointers`:
        the names the file declares as pointers."""
        for count, parents in self.signatures(name):
            if count < len(args):
                continue
            if any(i < len(args) and is_pointer(args[i], pointers) for i in parents):
                return True
        return False


def is_pointer(arg, pointers):
    """Whether an argument is an object pointer (not text, a value or null)."""
    arg = arg.strip()
    if arg in NULLS:
        return False
    return bool(arg == "this" or re.search(r"parent\w*$", arg, re.I) or re.fullmatch(r"&\s*[\w.>-]+", arg)
                or re.search(r"(?:\.|->)get\(\)$", arg) or re.sub(r"^.*(?:\.|->)", "", arg) in pointers)


def pointer_names(text):
    """Names the text declares as pointers, less those it also declares as references (one
    short name may be both in two functions: it is not taken for a pointer then)."""
    pointers = set(re.findall(r"\*\s*(?:const\s+)?(\w+)\s*(?=[=;,){])", text))
    references = set(re.findall(r"\w\s*&\s*(\w+)\s*(?=[=;,){])", text))
    return pointers - references


def find(sources, classes):
    problems = []
    for path, text in sorted(sources.items()):
        def report(index, what):
            problems.append(f"{path}:{line_of(text, index)}: {what}")

        header = os.path.splitext(path)[0] + ".h"
        pointers = pointer_names(text) | pointer_names(sources.get(header, ""))

        for m in re.finditer(r"\b(?:make_unique|make_shared)\s*<\s*([\w:]+)\s*>\s*\(", text):
            name = m.group(1).split("::")[-1]
            args = split_args(balanced(text, m.end() - 1)[0])
            if classes.has_parent(name, args, pointers):
                report(m.start(), f"{name} made with a Qt parent for a smart pointer")
        for m in re.finditer(r"\bQSharedPointer\s*<\s*([\w:]+)\s*>\s*::\s*create\s*\(", text):
            name = m.group(1).split("::")[-1]
            if classes.has_parent(name, split_args(balanced(text, m.end() - 1)[0]), pointers):
                report(m.start(), f"{name} made with a Qt parent for a smart pointer")
        # new T(...) handed straight to a smart pointer.
        smart_members = set()
        for t in (text, sources.get(header, "")):
            for m in re.finditer(r"(?:%s)\s*<[^;>]+>+\s*(\w+)\s*(?:[;{=]|\(\s*new)" % SMART, t):
                smart_members.add(m.group(1))
        for m in re.finditer(r"\bnew\s+([\w:]+)\s*\(", text):
            name = m.group(1).split("::")[-1]
            before = text[max(0, m.start() - 200):m.start()]
            owned = re.search(r"(?:(?:%s)\s*<[^;]*>\s*\w*\s*[({]|\.reset\s*\(|\b(%s)\s*[({])\s*$" % (SMART, "|".join(map(re.escape, smart_members)) or "(?!x)x"), before)
            if not owned:
                continue
            if classes.has_parent(name, split_args(balanced(text, m.end() - 1)[0]), pointers):
                report(m.start(), f"{name} made with a Qt parent for a smart pointer")
        # A smart pointer's object handed to something that becomes its parent.
        for m in re.finditer(r"\b%s\s*\(([^;]*?\b\w+\s*(?:\.|->)get\(\))" % REPARENTING, text):
            report(m.start(), "a smart pointer's object given a Qt parent")
    return problems


def load(src):
    sources = {}
    for root, _, files in os.walk(src):
        for f in files:
            if f.endswith((".h", ".cpp")):
                p = os.path.join(root, f)
                sources[os.path.relpath(p, src)] = strip_comments(open(p, errors="replace").read())
    return sources


SELF_TEST = {
    "Panel.h": """
        class Panel : public QWidget {
        public:
            explicit Panel(Services s, QWidget *parent = nullptr);
        };
        class Picker : public QObject {
        public:
            Picker(QWidget *anchor, int n);
        };
        class Watcher : public QObject {
        public:
            Watcher(QWidget *anchor, int n);
        };
        class Grabber : public Panel { public: using Panel::Panel; };
        QWidget *view_ = nullptr;
        """,
    "Panel.cpp": """
        Panel::Panel(Services s, QWidget *parent) : QWidget(parent), s_(s) {}
        Picker::Picker(QWidget *anchor, int n) : QObject(anchor), n_(n) {}
        Watcher::Watcher(QWidget *anchor, int n) : anchor_(anchor), n_(n) {}
        void f(QWidget *w) {
            auto a = std::make_unique<Panel>(Services{}, w);            // flagged
            auto b = std::make_unique<Panel>(Services{});               // fine
            auto c = std::make_unique<Panel>(Services{}, nullptr);      // fine
            picker_ = std::make_unique<Picker>(view_, 3);               // flagged
            watcher_ = std::make_unique<Watcher>(view_, 3);             // fine
            grabber_.reset(new Grabber(Services{}, this));              // flagged
            std::unique_ptr<Grabber> g(new Grabber(Services{}));        // fine
            auto *child = new Grabber(Services{}, this);                // fine: one owner
            layout->addWidget(panel_.get());                            // flagged
        }
        """,
}
SELF_TEST_EXPECTED = {("Panel.cpp", 6), ("Panel.cpp", 9), ("Panel.cpp", 11), ("Panel.cpp", 14)}


def main(argv):
    if argv[1:] == ["--self-test"]:
        sources = {k: strip_comments(v) for k, v in SELF_TEST.items()}
        found = {(p.split(":")[0], int(p.split(":")[1])) for p in find(sources, Classes(sources, []))}
        if found != SELF_TEST_EXPECTED:
            print(f"self test: found {sorted(found)}, expected {sorted(SELF_TEST_EXPECTED)}")
            return 1
        print("self test: every case as expected")
        return 0
    if len(argv) < 2:
        print(__doc__)
        return 2
    qt_dirs = []
    if "--qt-include" in argv:
        qt_dirs = [d for d in argv[argv.index("--qt-include") + 1].split(":") if d]
    # Qt's headers lie in the folder above the modules' include folders.
    qt_dirs = sorted({os.path.dirname(d.rstrip("/")) if os.path.basename(d.rstrip("/")).startswith("Qt") else d for d in qt_dirs})
    sources = load(argv[1])
    problems = find(sources, Classes(sources, qt_dirs))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} object(s) with two owners: give each one owner, a Qt parent or a smart pointer")
        return 1
    print("one owner per object")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
