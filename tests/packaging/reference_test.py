#!/usr/bin/env python3
"""The integrator's reference agrees with the type libraries of the built servers.

- docs/reference/<Name>.typelib.md equals what the harvest tool reads from the built DLL's type
  library now (the packaging step writes it to DIST/docs/reference/);
- in docs/integrators-reference.md, the section of each DLL has one heading "### `Member` (DISPID n)"
  per member of its dual interfaces, with the type library's DISPID, and names every event of
  its event interfaces in a table row; it names nothing the library lacks.

- every code block of integrators-reference.md is an example file of docs/examples/, named by
  the comment line above it (<!-- example: examples/FILE -->), and shows the file as it is;
  every file there is shown.

- every member and event that the sample pages (packaging/templates/<Name>.html) and the
  examples (docs/examples/*.html, *.js, *.vbs) use on a control is in its type library: the
  members read or called on the control's object, the events of <script for=... event=...>
  blocks and of the handlers WScript.ConnectObject binds. A page's object is placed by its
  classid (a template's, still to be filled in, by the template's name), a script's by its
  ProgID (<Name>.<Class>). Browsers and Wine's script host do not run these
  parts here, so a misspelt name would otherwise only show on a customer's machine.

usage: reference_test.py SOURCE_DIR DIST NAME...
       reference_test.py --refresh SOURCE_DIR   (rewrites the reference's example blocks from
                                                 the files)
"""
import os
import re
import sys

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def library_members(text):
    """(dual members, events) of a generated reference: {(name, dispid)} and {name}."""
    members, events, kind = set(), set(), None
    for line in text.splitlines():
        if line.startswith("### "):
            kind = "dual" if line.startswith("### Dual interface") else \
                   "events" if line.startswith("### Event interface") else None
        m = re.match(r"^\| (-?\d+) \| (\w+) \|", line)
        if m and kind == "dual":
            members.add((m.group(2), int(m.group(1))))
        elif m and kind == "events":
            events.add(m.group(2))
    return members, events


def doc_section(doc, name):
    parts = re.split(r"^## ", doc, flags=re.M)
    found = [p for p in parts if p.startswith(name + ".dll")]
    return found[0] if len(found) == 1 else ""


EXAMPLE = re.compile(r"^<!-- example: (examples/[\w.-]+) -->\n```(\w*)\n(.*?)^```$", re.M | re.S)


def check_examples(source, doc):
    """The reference's code blocks are the example files, as they are."""
    docs = os.path.join(source, "docs")
    blocks = re.findall(r"^```\w*$", doc, re.M)[::2]  # the opening fences
    shown = EXAMPLE.findall(doc)
    check(len(blocks) == len(shown) and shown,
          f"every code block of the reference names its example file ({len(blocks)} blocks, {len(shown)} named)")
    for path, _, body in shown:
        file = os.path.join(docs, path)
        same = os.path.exists(file) and open(file, encoding="utf-8").read() == body
        check(same, f"the reference shows {path} as it is" +
              ("" if same else " (refresh: python3 tests/packaging/reference_test.py --refresh .)"))
    files = sorted("examples/" + f for f in os.listdir(os.path.join(docs, "examples")))
    check(sorted(p for p, _, _ in shown) == files, f"every example file is shown: {files}")


def library_classes(text):
    """{class identifier (bare, upper case): class name} of a generated reference."""
    classes, name = {}, None
    for line in text.splitlines():
        m = re.match(r"^### Class (\w+)$", line)
        if m:
            name = m.group(1)
        m = re.match(r"^- class identifier \{([0-9A-Fa-f-]+)\}", line)
        if m and name:
            classes[m.group(1).upper()] = name
    return classes


def page_uses(text, kind):
    """[(object, how it is named, member names, event names)] of a page or script: how it is
    named is ("clsid", GUID) or ("progid", ProgID)."""
    objects = []
    if kind == "html":
        code = "\n".join(re.findall(r"<script[^>]*>(.*?)</script>", text, re.S | re.I))
        for var, clsid in re.findall(r'<object\s+id="(\w+)"\s+classid="clsid:([0-9A-Fa-f-]+|@CLSID_BARE@)"',
                                     text, re.I):
            events = re.findall(r'<script[^>]*\bfor="%s"[^>]*\bevent="(\w+)\s*\(' % var, text, re.I)
            objects.append((var, ("clsid", clsid.upper()), code, events))
    else:
        made = re.findall(r'(?:var\s+|Set\s+)?(\w+)\s*=\s*(?:new\s+ActiveXObject|CreateObject)\(\s*"([\w.]+)"\s*\)', text)
        for var, progid in made:
            events = []
            for connected, prefix in re.findall(r'ConnectObject[\s(]+(\w+)\s*,\s*"(\w+)"', text):
                if connected == var:
                    events += re.findall(r"(?:function|Sub)\s+%s(\w+)\s*\(" % re.escape(prefix), text)
            objects.append((var, ("progid", progid), text, events))
    def uses(var, code):
        code = re.sub(r"^\s*(//|').*$", "", code, flags=re.M)  # comment lines say what they like
        return sorted(set(re.findall(r"\b%s\.(\w+)" % var, code)))
    return [(var, named, uses(var, code), sorted(set(events))) for var, named, code, events in objects]


def check_pages(source, libraries):
    """The members and events the sample pages and the examples use are the type libraries'."""
    examples = os.path.join(source, "docs", "examples")
    files = [os.path.join(source, "packaging", "templates", name + ".html") for name in libraries]
    files += sorted(os.path.join(examples, f) for f in os.listdir(examples)
                    if f.endswith((".html", ".js", ".vbs")))
    for path in files:
        shown = os.path.relpath(path, source)
        template = os.path.basename(path)[:-len(".html")]  # make_dist.sh fills <Name>.html with Name's class
        kind = "html" if path.endswith(".html") else "script"
        objects = page_uses(open(path, encoding="utf-8").read(), kind)
        check(bool(objects), f"{shown}: the controls it uses are found")
        for var, (how, name), members, events in objects:
            library = None
            for lib, (_, _, classes) in libraries.items():
                if (how == "clsid" and (name in classes or (name == "@CLSID_BARE@" and lib == template))) or \
                   (how == "progid" and name.split(".")[0] == lib and name.split(".")[1] in classes.values()):
                    library = lib
            check(library is not None, f"{shown}: {var} is a control of the packages ({how} {name})")
            if library is None:
                continue
            known_members, known_events, _ = libraries[library]
            unknown = [m for m in members if m not in known_members] + \
                      [e for e in events if e not in known_events]
            check(not unknown, f"{shown}: what it uses on {var} is in {library}'s type library: "
                  f"members {members}, events {events}" + (f"; not there: {unknown}" if unknown else ""))


def refresh(source):
    path = os.path.join(source, "docs", "integrators-reference.md")
    doc = open(path, encoding="utf-8").read()

    def current(match):
        body = open(os.path.join(source, "docs", match.group(1)), encoding="utf-8").read()
        return f"<!-- example: {match.group(1)} -->\n```{match.group(2)}\n{body}```"
    open(path, "w", encoding="utf-8").write(EXAMPLE.sub(current, doc))
    return 0


def main(argv):
    if argv[1] == "--refresh":
        return refresh(argv[2])
    source, dist, names = argv[1], argv[2], argv[3:]
    doc = open(os.path.join(source, "docs", "integrators-reference.md"), encoding="utf-8").read()
    check_examples(source, doc)
    libraries = {}
    for name in names:
        committed_path = os.path.join(source, "docs", "reference", name + ".typelib.md")
        fresh = open(os.path.join(dist, "docs", "reference", name + ".typelib.md"), encoding="utf-8").read()
        committed = open(committed_path, encoding="utf-8").read() if os.path.exists(committed_path) else ""
        check(fresh == committed,
              f"docs/reference/{name}.typelib.md is what the type library says"
              + ("" if fresh == committed else
                 f" (refresh it: cp {dist}/docs/reference/{name}.typelib.md docs/reference/)"))

        members, events = library_members(fresh)
        libraries[name] = ({m for m, _ in members}, events, library_classes(fresh))
        check(bool(members), f"{name}: the type library has members")
        section = doc_section(doc, name)
        check(bool(section), f"integrators-reference.md has one section for {name}.dll")
        documented = {(m, int(d)) for m, d in re.findall(r"^### `(\w+)` \(DISPID (-?\d+)\)$", section, re.M)}
        check(documented == members,
              f"{name}.dll: the documented members and DISPIDs are the type library's"
              + ("" if documented == members else
                 f"; missing {sorted(members - documented)}, not in the library {sorted(documented - members)}"))
        rows = set(re.findall(r"^\| `(\w+)` \|", section, re.M))
        check(events <= rows, f"{name}.dll: every event is described: {sorted(events)}"
              + ("" if events <= rows else f"; missing {sorted(events - rows)}"))
        if not events:
            check("no events" in section, f"{name}.dll: the reference says it has no events")

    check_pages(source, libraries)

    print("reference: ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
