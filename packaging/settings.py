#!/usr/bin/env python3
"""The controls' settings as winbase/settings.def declares them, and what is made from them.

usage: settings.py DEF admx OUT_DIR    the Group Policy templates: OUT_DIR/<name>.admx and
                                       OUT_DIR/en-US/<name>.adml
       settings.py DEF table           the reference's settings table (Markdown)
       settings.py DEF reference DOC   DOC with its settings table made again (to stdout)
       settings.py DEF get NAME FIELD  one field of one setting (name, type, scope, key,
                                       preference_key, list_key, label, default, description)
"""
import re
import sys
from xml.sax.saxutils import escape

TEMPLATE_NAME = "FingerprintCardSwipeControls"
NAMESPACE = "Quorvane.Policies.FingerprintCardSwipeControls"
TABLE_BEGIN = "<!-- settings table: made by packaging/settings.py from winbase/settings.def -->"
TABLE_END = "<!-- end of the settings table -->"
REG_TYPES = {"String": "REG_SZ", "MultiString": "REG_MULTI_SZ", "Dword": "REG_DWORD"}
FIELDS = ["name", "type", "scope", "preference_key", "label", "default", "description"]


def c_string(text):
    """The text of one C string literal's body (the escapes the declarations use)."""
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def tokens(text):
    pos = 0
    token = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|L?"((?:[^"\\\n]|\\.)*)"|([A-Za-z_]\w*)|([(),])',
                       re.S)
    while pos < len(text):
        m = token.match(text, pos)
        if not m:
            raise SystemExit(f"settings.py: cannot read the declarations at: {text[pos:pos + 40]!r}")
        pos = m.end()
        if m.group(1) is not None:
            yield ("string", c_string(m.group(1)))
        elif m.group(2):
            yield ("name", m.group(2))
        elif m.group(3):
            yield (m.group(3), m.group(3))


def read_settings(path):
    text = open(path, encoding="utf-8").read()
    policy_key = c_string(re.search(r'#define WINBASE_POLICY_KEY L"((?:[^"\\]|\\.)*)"',
                                    open(path.replace("settings.def", "settings.h"),
                                         encoding="utf-8").read()).group(1))
    settings, it = [], tokens(text)
    for kind, value in it:
        if kind != "name" or value != "WINBASE_SETTING":
            raise SystemExit(f"settings.py: expected WINBASE_SETTING, found {value!r}")
        if next(it)[0] != "(":
            raise SystemExit("settings.py: expected ( after WINBASE_SETTING")
        args, current = [], None
        for kind, value in it:
            if kind in (",", ")"):
                args.append(current)
                current = None
                if kind == ")":
                    break
            elif kind == "string" and isinstance(current, str) and current is not None:
                current += value  # adjacent literals are one
            else:
                current = value
        if len(args) != len(FIELDS):
            raise SystemExit(f"settings.py: {args[:1]} has {len(args)} arguments, not {len(FIELDS)}")
        s = dict(zip(FIELDS, args))
        if s["type"] not in REG_TYPES or s["scope"] not in ("MachinePolicy", "UserPreference", "Both"):
            raise SystemExit(f"settings.py: {s['name']}: unknown type or scope")
        s["policy"] = s["scope"] != "UserPreference"
        s["preference"] = s["scope"] != "MachinePolicy"
        s["key"] = policy_key if s["policy"] else ""
        s["list_key"] = policy_key + "\\" + s["name"] if s["type"] == "MultiString" else ""
        settings.append(s)
    return policy_key, settings


def admx(policy_key, settings):
    x = escape
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        '<!-- Made by packaging/settings.py from winbase/settings.def. -->',
        '<policyDefinitions xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
        ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" revision="1.0" schemaVersion="1.0"'
        ' xmlns="http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions">',
        '  <policyNamespaces>',
        f'    <target prefix="controls" namespace="{NAMESPACE}" />',
        '  </policyNamespaces>',
        '  <resources minRequiredRevision="1.0" />',
        '  <supportedOn>',
        '    <definitions>',
        '      <definition name="SUPPORTED_Controls_1_1" displayName="$(string.SUPPORTED_Controls_1_1)" />',
        '    </definitions>',
        '  </supportedOn>',
        '  <categories>',
        f'    <category name="{TEMPLATE_NAME}" displayName="$(string.Category)" />',
        '  </categories>',
        '  <policies>',
    ]
    for s in settings:
        if not s["policy"]:
            continue
        n = s["name"]
        head = (f'    <policy name="{n}" class="Machine" displayName="$(string.{n})"'
                f' explainText="$(string.{n}_Help)" key="{x(policy_key)}"')
        if s["type"] == "Dword":
            lines += [head + f' valueName="{n}">',
                      f'      <parentCategory ref="{TEMPLATE_NAME}" />',
                      '      <supportedOn ref="SUPPORTED_Controls_1_1" />',
                      '      <enabledValue><decimal value="1" /></enabledValue>',
                      '      <disabledValue><decimal value="0" /></disabledValue>',
                      '    </policy>']
        elif s["type"] == "MultiString":
            lines += [head + f' presentation="$(presentation.{n})">',
                      f'      <parentCategory ref="{TEMPLATE_NAME}" />',
                      '      <supportedOn ref="SUPPORTED_Controls_1_1" />',
                      '      <elements>',
                      f'        <list id="{n}List" key="{x(s["list_key"])}" valuePrefix="" />',
                      '      </elements>',
                      '    </policy>']
        else:
            lines += [head + f' presentation="$(presentation.{n})">',
                      f'      <parentCategory ref="{TEMPLATE_NAME}" />',
                      '      <supportedOn ref="SUPPORTED_Controls_1_1" />',
                      '      <elements>',
                      f'        <text id="{n}Text" valueName="{n}" maxLength="1023" required="true" />',
                      '      </elements>',
                      '    </policy>']
    lines += ['  </policies>', '</policyDefinitions>', '']
    return "\r\n".join(lines)


def explain(policy_key, s):
    where = f"HKEY_LOCAL_MACHINE\\{policy_key}, value {s['name']} ({REG_TYPES[s['type']]})"
    if s["type"] == "MultiString":
        where += (f"; this template writes the list as the key HKEY_LOCAL_MACHINE\\{s['list_key']}"
                  ", one string value per entry, which the controls read in the value's place")
    text = s["description"] + "\n\nRegistry: " + where + "."
    if s["preference"]:
        text += (f" A user may set the same value under HKEY_CURRENT_USER\\{s['preference_key']};"
                 " this policy wins over it.")
    return text


def adml(policy_key, settings):
    x = escape
    strings = [("Category", "Fingerprint and Card-Swipe Controls"),
               ("SUPPORTED_Controls_1_1", "Fingerprint and Card-Swipe Controls 1.1.0 and later")]
    presentations = []
    for s in settings:
        if not s["policy"]:
            continue
        n = s["name"]
        strings += [(n, s["label"]), (n + "_Help", explain(policy_key, s))]
        if s["type"] == "MultiString":
            presentations.append(f'      <presentation id="{n}">\r\n'
                                 f'        <listBox refId="{n}List">{x(s["label"])}</listBox>\r\n'
                                 '      </presentation>')
        elif s["type"] == "String":
            presentations.append(f'      <presentation id="{n}">\r\n'
                                 f'        <textBox refId="{n}Text">\r\n'
                                 f'          <label>{x(s["label"])}</label>\r\n'
                                 '        </textBox>\r\n'
                                 '      </presentation>')
    lines = [
        '<?xml version="1.0" encoding="utf-8"?>',
        '<!-- Made by packaging/settings.py from winbase/settings.def. -->',
        '<policyDefinitionResources xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
        ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" revision="1.0" schemaVersion="1.0"'
        ' xmlns="http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions">',
        '  <displayName>Fingerprint and Card-Swipe Controls</displayName>',
        '  <description>Policies of the fingerprint and card-swipe ActiveX controls</description>',
        '  <resources>',
        '    <stringTable>',
    ]
    lines += [f'      <string id="{i}">{x(t)}</string>'.replace("\n", "\r\n") for i, t in strings]
    lines += ['    </stringTable>', '    <presentationTable>'] + presentations
    lines += ['    </presentationTable>', '  </resources>', '</policyDefinitionResources>', '']
    return "\r\n".join(lines)


def table(policy_key, settings):
    scopes = {"MachinePolicy": "machine policy", "UserPreference": "user preference",
              "Both": "user preference and machine policy (the policy wins)"}
    rows = [TABLE_BEGIN, "",
            "| Setting | Type | Scope | Where | Default | What it does |",
            "|---|---|---|---|---|---|"]
    for s in settings:
        where = []
        if s["policy"]:
            where.append(f"`HKLM\\{policy_key}`")
        if s["preference"]:
            where.append(f"`HKCU\\{s['preference_key']}`")
        default = s["default"] or "not set"
        rows.append(f"| `{s['name']}` | {REG_TYPES[s['type']]} | {scopes[s['scope']]} | "
                    f"{' and '.join(where)} | {default} | {s['description']} |")
    rows += ["", TABLE_END]
    return "\n".join(rows) + "\n"


def with_table(doc, made):
    text = open(doc, encoding="utf-8").read()
    begin, end = text.find(TABLE_BEGIN), text.find(TABLE_END)
    if begin < 0 or end < begin:
        raise SystemExit(f"settings.py: {doc} has no settings table to replace")
    return text[:begin] + made + text[end + len(TABLE_END) + 1:]


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    policy_key, settings = read_settings(argv[1])
    command = argv[2]
    if command == "admx" and len(argv) == 4:
        import os
        os.makedirs(os.path.join(argv[3], "en-US"), exist_ok=True)
        with open(os.path.join(argv[3], TEMPLATE_NAME + ".admx"), "w", encoding="utf-8",
                  newline="") as f:
            f.write(admx(policy_key, settings))
        with open(os.path.join(argv[3], "en-US", TEMPLATE_NAME + ".adml"), "w",
                  encoding="utf-8", newline="") as f:
            f.write(adml(policy_key, settings))
    elif command == "table" and len(argv) == 3:
        sys.stdout.write(table(policy_key, settings))
    elif command == "reference" and len(argv) == 4:
        sys.stdout.write(with_table(argv[3], table(policy_key, settings)))
    elif command == "get" and len(argv) == 5:
        found = [s for s in settings if s["name"] == argv[3]]
        if not found or argv[4] not in found[0]:
            raise SystemExit(f"settings.py: no setting {argv[3]} or no field {argv[4]}")
        print(found[0][argv[4]])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
