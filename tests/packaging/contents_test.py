#!/usr/bin/env python3
"""What the packages hold, checked against the servers the build made.

The control identifiers, versions and members are read again from the built DLLs (not the signed
copies the packages were made from) by the harvest tool, run here under Wine:
- each type library holds only the types its IDL defines;
- each INF names the DLL's control class and version and has it registered from the cabinet;
- each cabinet holds exactly its DLL (the signed copy) and its INF;
- each sample page embeds the DLL's class from its cabinet at its version, and names only
  members and events the type library has;
- the MSI holds exactly the two product DLLs and the documents (licence, changelog, reference),
  per machine under the architecture's Program Files, at the DLLs' version, with the fixed
  upgrade code and a product code of its own, and a complete Programs and Features entry;
- both DLLs' version blocks name the maker, the copyright and the product, as the MSI does, at
  the changelog's newest release.
Cabinets and pages are made for x86 only: the x64 packages are the DLLs and the MSI.

usage: contents_test.py ARCH DIST WORK WINE_RUN HARVEST PACKAGING_DIR NAME=BUILT_DLL...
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
        elif key == "type":
            info.setdefault("types", []).append(value)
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


def check_page_packages(dist, work, packaging, name, clsid, version, reference):
    """The INF, the cabinet and the sample page of one control."""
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
    notes = os.path.join(packaging, "templates", name + ".inf-notes")
    if os.path.exists(notes):
        inf_text = open(os.path.join(dist, name + ".inf"), encoding="utf-8").read().replace("\r\n", "\n")
        check(open(notes, encoding="utf-8").read() in inf_text and "@" not in inf_text,
              f"{name}.inf carries its notes (the SDK it needs) as comments")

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



idl_folders = {"Velquist": "velquist", "QuorvaneBiometric": "fingerprint"}


def main(argv):
    arch, dist, work, wine_run, tool, packaging = argv[1:7]
    built = dict(arg.split("=", 1) for arg in argv[7:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    versions = []
    infos = {}
    for name, dll in built.items():
        info = read_info(harvest(wine_run, tool, "info", dll, os.path.join(work, name + ".info")))
        infos[name] = info
        reference = harvest(wine_run, tool, "reference", dll, os.path.join(work, name + ".md"))
        check(len(info["controls"]) == 1, f"{name}: the type library has one control class")
        # Only the project's own types: what the IDL defines (no copies of system types such as
        # IUnknown, or of the types their methods use).
        idl = open(os.path.join(packaging, "..", "resources", idl_folders[name], name + ".idl"),
                   encoding="utf-8").read()
        own = set(re.findall(r"\b(?:interface|dispinterface|coclass|enum)\s+(\w+)\s*(?::\s*\w+\s*)?\{", idl))
        names = {t.split(" ", 1)[1] for t in info.get("types", [])}
        check(names and names <= own,
              f"{name}: the type library holds only the IDL's own types: {sorted(info.get('types', []))}"
              + ("" if names <= own else f", not ours: {sorted(names - own)}"))
        clsid = info["controls"][0][1]
        version = info["version"]
        versions.append(version)
        if arch == "x86":
            check_page_packages(dist, work, packaging, name, clsid, version, reference)
        else:
            left = [f for f in os.listdir(dist) if f.startswith(name + ".") and not f.endswith(".dll")]
            check(not left, f"{name}: no cabinet, INF or page for {arch} ({left})")


    # --- MSI ---
    msis = [f for f in os.listdir(dist) if f.endswith(".msi")]
    check(len(msis) == 1, f"one installer: {msis}")
    msi = os.path.join(dist, msis[0])
    documents = ["CHANGELOG.md", "LICENSE.txt", "integrators-reference.md"] + \
        [f"{n}.typelib.md" for n in built]  # the pages the reference links to
    tools = ["swipecheck.exe"]  # the card reader's support tool, beside the DLLs and in the download
    files = sorted(row[2].split("|")[-1] for row in msi_table(msi, "File"))
    check(files == sorted([f"{n}.dll" for n in built] + documents + tools), f"the installer holds exactly {files}")
    for tool in tools:
        check(os.path.exists(os.path.join(dist, tool)), f"{tool} is beside the packages")
    props = {row[0]: row[1] for row in msi_table(msi, "Property") if len(row) > 1}

    # --- who made it: the version blocks, the installer, the documents beside them ---
    for name, info in infos.items():
        # The installer's product name adds the architecture, for Programs and Features.
        for key, expected in (("CompanyName", props.get("Manufacturer")),
                              ("ProductName", props.get("ProductName", "").removesuffix(f" ({arch})")),
                              ("ProductVersion", info["version"]), ("FileVersion", info["version"])):
            value = info.get("string." + key)
            check(value == expected and bool(value), f"{name}.dll: {key} is {value!r} ({expected!r} expected)")
        copyright = info.get("string.LegalCopyright", "")
        check(re.fullmatch(r"Copyright \(C\) \d{4} " + re.escape(props.get("Manufacturer", "?")), copyright)
              is not None, f"{name}.dll: LegalCopyright names the maker: {copyright!r}")
    for document in ("LICENSE.txt", "CHANGELOG.md"):
        check(os.path.exists(os.path.join(dist, document)), f"{document} is beside the packages")
    changelog = open(os.path.join(dist, "CHANGELOG.md"), encoding="utf-8").read()
    releases = re.findall(r"^## (\d+\.\d+\.\d+\.\d+)$", changelog, re.M)
    check(releases[:1] == [info["version"] for info in infos.values()][:1] and
          len({info["version"] for info in infos.values()}) == 1,
          f"both DLLs carry the changelog's newest release {releases[:1]}")

    # --- the Programs and Features entry (read back from an install by msi_install.sh) ---
    check(props.get("ARPNOMODIFY") == "1", "no Change button (ARPNOMODIFY=1)")
    icons = [row[0] for row in msi_table(msi, "Icon")]
    check(props.get("ARPPRODUCTICON") in icons, f"the entry's icon {props.get('ARPPRODUCTICON')} is in the package")
    actions = {row[0]: row[1:] for row in msi_table(msi, "CustomAction")}
    sequence = {row[0]: (row[1], int(row[2])) for row in msi_table(msi, "InstallExecuteSequence")}
    for prop in ("ARPINSTALLLOCATION", "ARPHELPLINK", "ARPURLINFOABOUT"):
        setters = [a for a, row in actions.items() if row[1] == prop]
        check(len(setters) == 1 and sequence.get(setters[0], ("", 0))[1] > sequence["CostFinalize"][1]
              and sequence[setters[0]][1] < sequence["RegisterProduct"][1],
              f"{prop} is set from the install folder between CostFinalize and RegisterProduct")
    check(sequence["InstallValidate"][1] < sequence.get("RemoveExistingProducts", ("", 0))[1]
          < sequence["InstallInitialize"][1],
          "an upgrade removes the older product before it installs (RemoveExistingProducts after InstallValidate)")
    version = max(versions, key=lambda v: [int(x) for x in v.split(".")])
    check(props.get("ProductVersion") == version, f"ProductVersion {props.get('ProductVersion')} is the DLLs' {version}")
    check(props.get("ALLUSERS") == "1", "installs per machine (ALLUSERS=1)")
    script = open(os.path.join(packaging, "make_msi.sh"), encoding="utf-8").read()
    codes = dict(re.findall(r"^\s*(x86|x64)\) upgrade_code=([0-9A-F-]+) ", script, re.M))
    upgrade = "{" + codes.get(arch, "?") + "}"
    check(props.get("UpgradeCode") == upgrade, f"the upgrade code is {arch}'s fixed {upgrade}")
    check(len(set(codes.values())) == 2, "x86 and x64 have upgrade codes of their own")
    product = props.get("ProductCode", "")
    check(re.fullmatch(r"\{[0-9A-F-]{36}\}", product) is not None and product != upgrade,
          f"a product code of its own: {product}")
    dirs = {row[0]: row[1] for row in msi_table(msi, "Directory") if len(row) > 1}
    program_files = {"x86": "ProgramFilesFolder", "x64": "ProgramFiles64Folder"}[arch]
    check(dirs.get("INSTALLDIR") == program_files, f"installs into a folder under {program_files}")
    check(msis[0] == f"Controls-{version}-{arch}.msi", f"the installer's name carries the version: {msis[0]}")
    summary = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True,
                             text=True).stdout
    platform = {"x86": "Intel", "x64": "x64"}[arch]
    check(re.search(rf"^Template: {platform};", summary, re.M) is not None,
          f"the installer's platform is {platform}")
    # Component: name, id, directory, attributes (256: 64-bit), condition, key path
    components = {row[0]: (int(row[3]) & 256 != 0, row[5]) for row in msi_table(msi, "Component")}
    # the documents' component holds no registry values
    check(components.pop("Documents", (None, ""))[1] == "LICENSE.txt", "the documents have a component of their own")
    check(components.pop("Reference", (None, ""))[1].endswith(".typelib.md"),
          "the type libraries' pages have a component of their own")
    dll_components = {c for c, (_, key) in components.items() if key.endswith(".dll")}
    check(dll_components and all(components[c][0] == (arch == "x64") for c in dll_components),
          f"the DLLs' components are {'64' if arch == 'x64' else '32'}-bit")
    # The interfaces' keys in the 32-bit view are components of their own (the x86 and x64
    # installers share them); the x64 DLLs' components hold them again for the 64-bit view.
    policy_components = {c for c in components if c.startswith("SitePolicy")}
    view32 = set(components) - dll_components - policy_components
    registry = msi_table(msi, "Registry")
    keys32 = sorted(row[2] for row in registry if row[5] in view32)
    keys64 = sorted(row[2] for row in registry
                    if row[5] in dll_components and row[2].startswith("Interface\\"))
    check(len(view32) == len(built) and all(not components[c][0] for c in view32),
          f"a 32-bit component per DLL besides the DLLs' ({sorted(view32)})")
    check(keys32 and all(k.startswith("Interface\\") for k in keys32),
          f"they hold only Interface keys ({len(keys32)} values)")
    check(keys64 == (keys32 if arch == "x64" else []),
          "the DLLs' components hold the interfaces' keys " +
          ("for the 64-bit view" if arch == "x64" else "nowhere else"))

    # The site lock's policy: two components of the installer's architecture, the value's
    # (installed when the custom action writes one, enabled at a removal) and the note's, with no
    # registry rows of their own: the custom action adds them at every run, before CostFinalize
    # and so before anything changes. The names are the setting's declaration.
    expected_policy = {"SitePolicy": arch == "x64", "SitePolicyRecord": arch == "x64"}
    check({c: components[c][0] for c in policy_components} == expected_policy,
          f"the policy's components are {sorted(expected_policy)} of the installer's view ({sorted(policy_components)})")
    conditions = {row[0]: row[4] for row in msi_table(msi, "Component")}
    check(conditions.get("SitePolicy") == 'SITEPOLICY_WRITE OR REMOVE~="ALL"' and
          not conditions.get("SitePolicyRecord"), "the value's component installs when one is written")
    policy_rows = [row for row in registry if row[5] in policy_components]
    check(not policy_rows, f"they hold no rows of their own ({policy_rows})")
    actions = {row[0]: row for row in msi_table(msi, "CustomAction")}
    sequence = {row[0]: row for row in msi_table(msi, "InstallExecuteSequence")}
    at = {a: int(row[2]) for a, row in sequence.items()}
    check("SitePolicy" in actions and sequence.get("SitePolicy", [None, "?"])[1] == "" and
          at["AppSearch"] < at["SitePolicy"] < at["CostFinalize"] < at["InstallValidate"],
          "the custom action runs every time, after the searches and before anything changes")
    declared = subprocess.run([sys.executable, os.path.join(packaging, "settings.py"),
                               os.path.join(packaging, "..", "winbase", "settings.def"), "get",
                               "AllowedSites", "key"], capture_output=True, text=True).stdout.strip()
    check(props.get("SitePolicyKey") == declared and props.get("SitePolicyValue") == "AllowedSites",
          f"the policy's key and value are the declared ones ({declared})")
    other = {"x86": "x64", "x64": "x86"}[arch]
    searches = {row[0]: (row[2], row[3], int(row[4])) for row in msi_table(msi, "RegLocator")}
    view = lambda win64: 2 | (16 if win64 else 0)  # raw value, 64-bit view
    check(searches.get("SitePolicyMine", (0, 0, 0))[1:] == (f"AllowedSites.{arch}", view(arch == "x64")) and
          searches.get("SitePolicyOther", (0, 0, 0))[1:] == (f"AllowedSites.{other}", view(other == "x64")),
          f"the notes are searched in each architecture's view ({searches})")
    check("ALLOWEDSITES" in props.get("SecureCustomProperties", "").split(";"),
          "ALLOWEDSITES is a secure property")
    check(props.get("ProductName", "").endswith(f" ({arch})"),
          f"the product's name says its architecture: {props.get('ProductName')}")

    print("packaging contents: ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
