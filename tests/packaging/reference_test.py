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
    for name in names:
        committed_path = os.path.join(source, "docs", "reference", name + ".typelib.md")
        fresh = open(os.path.join(dist, "docs", "reference", name + ".typelib.md"), encoding="utf-8").read()
        committed = open(committed_path, encoding="utf-8").read() if os.path.exists(committed_path) else ""
        check(fresh == committed,
              f"docs/reference/{name}.typelib.md is what the type library says"
              + ("" if fresh == committed else
                 f" (refresh it: cp {dist}/docs/reference/{name}.typelib.md docs/reference/)"))

        members, events = library_members(fresh)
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

    print("reference: ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
