#!/usr/bin/env python3
"""The Group Policy templates in DIST/PolicyDefinitions and the reference's settings table, against
the settings' declarations (winbase/settings.def) and the built DLLs.

- the ADMX and its en-US ADML are well-formed XML in the Group Policy namespace, and hold what the
  editor resolves: every category a policy names, every supportedOn definition, every
  $(string.X) and $(presentation.X) the ADMX uses, a presentation control for every element and
  no control for an element the policy lacks;
- their policies are exactly the declared machine policies, each under the declared key with the
  declared value name and the element of its type (a list element for a list);
- the DLLs that read a setting hold its key and value name (the strings they open and query);
- the reference's settings table (source and DIST) is the one made from the declarations.

usage: policy_templates_test.py SOURCE_DIR DIST NAME=DLL...
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../packaging"))
import settings  # noqa: E402  (packaging/settings.py)

NS = "{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}"
# Which server reads which setting (what the DLL must hold).
READERS = {"AllowedSites": ["Velquist", "QuorvaneBiometric"],
           "DisableFailedSwipeFiles": ["Velquist"], "InputDevice": ["Velquist"]}
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def parse(path):
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        check(False, f"{path} is well-formed XML ({e})")
        sys.exit(1)


def main(argv):
    source, dist, dlls = argv[1], argv[2], dict(a.split("=", 1) for a in argv[3:])
    policy_key, declared = settings.read_settings(os.path.join(source, "winbase", "settings.def"))
    folder = os.path.join(dist, "PolicyDefinitions")
    admx = parse(os.path.join(folder, settings.TEMPLATE_NAME + ".admx"))
    adml = parse(os.path.join(folder, "en-US", settings.TEMPLATE_NAME + ".adml"))
    check(admx.tag == NS + "policyDefinitions" and adml.tag == NS + "policyDefinitionResources",
          "the ADMX and the ADML are Group Policy definitions and resources")
    check(admx.get("revision") and admx.get("schemaVersion") and adml.get("revision"),
          "both carry their revision and schema version")
    check(admx.find(f"{NS}policyNamespaces/{NS}target") is not None and
          admx.find(f"{NS}resources").get("minRequiredRevision") is not None,
          "the ADMX names its namespace and the resources' revision it needs")

    strings = {s.get("id"): s.text or "" for s in adml.iter(NS + "string")}
    presentations = {p.get("id"): p for p in adml.iter(NS + "presentation")}
    used = re.findall(r"\$\((string|presentation)\.([^)]+)\)", ET.tostring(admx, encoding="unicode"))
    missing = [f"{k}.{i}" for k, i in used if i not in (strings if k == "string" else presentations)]
    check(not missing, f"every string and presentation the ADMX uses is in the ADML (missing: {missing})")

    categories = {c.get("name") for c in admx.iter(NS + "category")}
    supported = {d.get("name") for d in admx.iter(NS + "definition")}
    policies = {p.get("name"): p for p in admx.iter(NS + "policy")}
    for name, p in policies.items():
        check(p.find(NS + "parentCategory").get("ref") in categories and
              p.find(NS + "supportedOn").get("ref") in supported and p.get("class") == "Machine",
              f"{name}: a machine policy in a category, with supportedOn")
        elements = list(p.find(NS + "elements") or [])
        ids = [e.get("id") for e in elements]
        shown = presentations.get(re.sub(r"^\$\(presentation\.(.*)\)$", r"\1", p.get("presentation", "")))
        refs = sorted(c.get("refId") for c in shown) if shown is not None else []
        check(sorted(ids) == refs, f"{name}: one presentation control per element ({ids} / {refs})")

    wanted = {s["name"]: s for s in declared if s["policy"]}
    check(sorted(policies) == sorted(wanted), f"the policies are the declared ones ({sorted(policies)})")
    for name, s in wanted.items():
        p = policies.get(name)
        if p is None:
            continue
        check(p.get("key") == policy_key, f"{name}: under {policy_key}")
        elements = list(p.find(NS + "elements") or [])
        if s["type"] == "Dword":
            check(p.get("valueName") == name and p.find(f"{NS}enabledValue/{NS}decimal") is not None,
                  f"{name}: the value {name}, a number when enabled")
        elif s["type"] == "String":
            check([(e.tag, e.get("valueName")) for e in elements] == [(NS + "text", name)],
                  f"{name}: a text element writing the value {name}")
        else:
            check([(e.tag, e.get("key")) for e in elements] == [(NS + "list", s["list_key"])],
                  f"{name}: a list element writing the key {s['list_key']}")
        for server in READERS.get(name, []):
            data = open(dlls[server], "rb").read()
            names = [policy_key, name] + ([s["list_key"]] if s["type"] == "MultiString" else [])
            absent = [n for n in names if n.encode("utf-16-le") not in data]
            check(not absent, f"{name}: {server}.dll holds the key and value name it reads (absent: {absent})")

    table = subprocess.run([sys.executable, os.path.join(source, "packaging", "settings.py"),
                            os.path.join(source, "winbase", "settings.def"), "table"],
                           capture_output=True, text=True, check=True).stdout
    for doc in (os.path.join(source, "docs"), os.path.join(dist, "docs")):
        text = open(os.path.join(doc, "integrators-reference.md"), encoding="utf-8").read()
        check(table in text, f"{doc}/integrators-reference.md holds the settings table made from the"
              " declarations (to refresh it: packaging/settings.py winbase/settings.def reference"
              " docs/integrators-reference.md)")

    if not failures:
        print("policy templates: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
