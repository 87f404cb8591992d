#!/usr/bin/env python3
"""What the packages hold, checked against the servers the build made.

The control identifiers, versions and members are read again from the built DLLs (not the signed
copies the packages were made from) by the harvest tool, run here under Wine:
- each INF names the DLL's control class and version and has it registered from the cabinet;
- each cabinet holds exactly its DLL (the signed copy) and its INF;
- each sample page embeds the DLL's class from its cabinet at its version, and names only
  members and events the type library has;
- the MSI holds exactly the two product DLLs, per machine under Program Files, at the DLLs'
  version, with the fixed upgrade code and a product code of its own.

usage: contents_test.py DIST WORK WINE_RUN HARVEST TEMPLATES NAME=BUILT_DLL...
"""
import configparser
import os
import re
import shutil
import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def harvest(wine_run, tool, mode, dll, out):
    subprocess.run([wine_run, tool, mode, winpath(dll), winpath(out)], check=True)
    return open(out, encoding="utf-8").read().replace("\r", "")


def read_info(text):
    info = {"controls": []}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        if key == "control":
            name, clsid = value.split(" ")
            info["controls"].append((name, clsid))
        else:
            info[key] = value
    return info


def members(reference):
    """Names of members and events in the reference's tables."""
    return {row.split("|")[2].strip() for row in reference.splitlines()
            if re.match(r"^\| -?\d+ \|", row)}


def msi_table(msi, table):
    text = subprocess.run(["msiinfo", "export", msi, table], check=True,
                          capture_output=True, text=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


def main(argv):
    dist, work, wine_run, tool, templates = argv[1:6]
    built = dict(arg.split("=", 1) for arg in argv[6:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    versions = []
    for name, dll in built.items():
        info = read_info(harvest(wine_run, tool, "info", dll, os.path.join(work, name + ".info")))
        reference = harvest(wine_run, tool, "reference", dll, os.path.join(work, name + ".md"))
        check(len(info["controls"]) == 1, f"{name}: the type library has one control class")
        clsid = info["controls"][0][1]
        version = info["version"]
        versions.append(version)
        commas = version.replace(".", ",")

        # --- INF ---
        inf = configparser.ConfigParser(strict=False, interpolation=None, comment_prefixes=(";",))
        inf.optionxform = str
        inf.read(os.path.join(dist, name + ".inf"))
        section = inf[f"{name}.dll"] if inf.has_section(f"{name}.dll") else {}
        check(inf.has_section("Add.Code") and dict(inf["Add.Code"]) == {f"{name}.dll": f"{name}.dll"},
              f"{name}.inf: [Add.Code] installs {name}.dll alone")
        check(section.get("clsid") == clsid, f"{name}.inf: clsid is the type library's {clsid}")
        check(section.get("FileVersion") == commas, f"{name}.inf: FileVersion is the version block's {commas}")
        check(section.get("RegisterServer") == "yes", f"{name}.inf: RegisterServer=yes")
        check(section.get("file-win32-x86") == "thiscab", f"{name}.inf: the DLL comes from this cabinet")

        # --- cabinet ---
        cab = os.path.join(dist, name + ".cab")
        listing = subprocess.run(["gcab", "-l", cab], check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        # "NAME SIZE DATE TIME ATTRIBUTES" per file
        listing = [line.rsplit(" ", 4)[0] for line in listing if line.strip()]
        check(sorted(listing) == sorted([f"{name}.dll", f"{name}.inf"]),
              f"{name}.cab holds exactly {name}.dll and {name}.inf (holds {listing})")
        out = os.path.join(work, "cab-" + name)
        os.makedirs(out)
        subprocess.run(["gcab", "-x", "-C", out, cab], check=True, capture_output=True)
        for member in (f"{name}.dll", f"{name}.inf"):
            same = os.path.exists(os.path.join(out, member)) and \
                open(os.path.join(out, member), "rb").read() == open(os.path.join(dist, member), "rb").read()
            check(same, f"{name}.cab: its {member} is the one in dist")

        # --- sample page ---
        page = open(os.path.join(dist, name + ".html"), encoding="utf-8").read()
        objects = re.findall(r'<object id="(\w+)" classid="clsid:([0-9A-Fa-f-]+)"\s+codebase="([^"]+)"', page)
        check(len(objects) == 1, f"{name}.html embeds one control")
        if objects:
            obj, page_clsid, codebase = objects[0]
            check("{" + page_clsid + "}" == clsid, f"{name}.html: classid is the type library's")
            check(codebase == f"{name}.cab#version={commas}", f"{name}.html: codebase {codebase}")
            known = members(reference)
            used = set(re.findall(obj + r"\.(\w+)", page))
            used |= set(re.findall(r'for="' + obj + r'" event="(\w+)\(\)"', page))
            check(used and used <= known,
                  f"{name}.html uses members and events of the type library: {sorted(used)}"
                  + ("" if used <= known else f", unknown {sorted(used - known)}"))

    # --- MSI ---
    msis = [f for f in os.listdir(dist) if f.endswith(".msi")]
    check(len(msis) == 1, f"one installer: {msis}")
    msi = os.path.join(dist, msis[0])
    files = sorted(row[2].split("|")[-1] for row in msi_table(msi, "File"))
    check(files == sorted(f"{n}.dll" for n in built), f"the installer holds exactly {files}")
    props = {row[0]: row[1] for row in msi_table(msi, "Property") if len(row) > 1}
    version = max(versions, key=lambda v: [int(x) for x in v.split(".")])
    check(props.get("ProductVersion") == version, f"ProductVersion {props.get('ProductVersion')} is the DLLs' {version}")
    check(props.get("ALLUSERS") == "1", "installs per machine (ALLUSERS=1)")
    wxs = open(os.path.join(templates, "Controls.wxs"), encoding="utf-8").read()
    upgrade = "{" + re.search(r'UpgradeCode="([0-9A-F-]+)"', wxs).group(1) + "}"
    check(props.get("UpgradeCode") == upgrade, f"the upgrade code is the fixed {upgrade}")
    product = props.get("ProductCode", "")
    check(re.fullmatch(r"\{[0-9A-F-]{36}\}", product) is not None and product != upgrade,
          f"a product code of its own: {product}")
    dirs = {row[0]: row[1] for row in msi_table(msi, "Directory") if len(row) > 1}
    check(dirs.get("INSTALLDIR") == "ProgramFilesFolder", "installs into a folder under Program Files")
    check(msis[0] == f"Controls-{version}-x86.msi", f"the installer's name carries the version: {msis[0]}")

    print("packaging contents: ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
