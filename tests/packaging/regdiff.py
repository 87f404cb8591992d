#!/usr/bin/env python3
"""Registry exports (reg export, UTF-16 .reg files) compared as sets of entries.

An entry is "KEY" for a key and "KEY\t:NAME\t=VALUE" for a value (NAME "@" for the default value),
keys without the root's name, compared case-insensitively as the registry does.

  regdiff.py added BEFORE AFTER [--skip PREFIX ...]     entries AFTER has and BEFORE lacks
  regdiff.py removed BEFORE AFTER [--skip PREFIX ...]   entries BEFORE has and AFTER lacks
  regdiff.py same A B [--module PATH ...]               A and B equal once every module path
                                                        (any case) is written as %MODULE% and its
                                                        folder, with or without a closing
                                                        backslash, as %FOLDER% (A, B: outputs of
                                                        "added"); prints the differences
"""
import sys


def parse_reg(path):
    text = open(path, "rb").read().decode("utf-16")
    lines, joined = [], ""
    for raw in text.splitlines():
        line = raw.rstrip("\r")
        if joined:
            line = joined + line.lstrip()
            joined = ""
        if line.endswith("\\") and not line.startswith("["):
            joined = line[:-1]
            continue
        lines.append(line)
    entries, key = set(), None
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1].split("\\", 1)[1] if "\\" in line else ""
            if key:
                entries.add(key)
        elif key and line and not line.startswith(";"):
            if line.startswith("@="):
                name, value = "@", line[2:]
            else:
                # "name"=value; a quote inside a name is written \"
                end, i = None, 1
                while i < len(line):
                    if line[i] == "\\":
                        i += 2
                        continue
                    if line[i] == '"':
                        end = i
                        break
                    i += 1
                name, value = line[1:end], line[end + 2:]
            entries.add(key + "\t:" + name + "\t=" + value)
    return entries


def fold(entries):
    return {e.lower(): e for e in entries}


def keep(entry, skips):
    low = entry.lower()
    return not any(low == s or low.startswith(s + "\\") or low.startswith(s + "\t") for s in skips)


def main(argv):
    mode = argv[1]
    if mode in ("added", "removed"):
        before, after = fold(parse_reg(argv[2])), fold(parse_reg(argv[3]))
        skips = [s.lower() for s in argv[argv.index("--skip") + 1:]] if "--skip" in argv else []
        a, b = (before, after) if mode == "added" else (after, before)
        for low in sorted(set(b) - set(a)):
            if keep(low, skips):
                print(b[low])
        return 0
    if mode == "same":
        modules = argv[argv.index("--module") + 1:] if "--module" in argv else []
        # A module's path, then its folder (with or without a closing backslash), in the text
        # as written and with the doubled backslashes of .reg values.
        names = []
        for m in modules:
            folder = m.rsplit("\\", 1)[0]
            for double in (True, False):
                f = (lambda t: t.replace("\\", "\\\\")) if double else (lambda t: t)
                names += [(f(m), "%MODULE%"), (f(folder + "\\"), "%FOLDER%"), (f(folder), "%FOLDER%")]
        names.sort(key=lambda n: len(n[0]), reverse=True)

        def load(path):
            out = set()
            for line in open(path, encoding="utf-8"):
                line = line.rstrip("\n")
                for form, mark in names:
                    idx = line.lower().find(form.lower())
                    while idx >= 0:
                        line = line[:idx] + mark + line[idx + len(form):]
                        idx = line.lower().find(form.lower())
                out.add(line)
            return out

        a, b = load(argv[2]), load(argv[3])
        for e in sorted(a - b):
            print("only in " + argv[2] + ": " + e)
        for e in sorted(b - a):
            print("only in " + argv[3] + ": " + e)
        return 1 if a != b else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
