#!/usr/bin/env python3
"""The integrator's reference agrees with the type libraries of the built servers.

- docs/reference/<Name>.typelib.md equals what the harvest tool reads from the built DLL's type
  library now (the packaging step writes it to DIST/docs/reference/);
- in docs/integrators-reference.md, the section of each DLL has one heading "### `Member` (DISPID n)"
  per member of its dual interfaces, with the type library's DISPID, and names every event of
  its event interfaces in a table row; it names nothing the library lacks.

usage: reference_test.py SOURCE_DIR DIST NAME...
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


def main(argv):
    source, dist, names = argv[1], argv[2], argv[3:]
    doc = open(os.path.join(source, "docs", "integrators-reference.md"), encoding="utf-8").read()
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
