#!/usr/bin/env python3
"""Wine's registry files, read for our traces.

  registry_keys.py classes HIVE PATTERN   every key below Software\\Classes whose path matches
                                          PATTERN (a regular expression, any letter case), with
                                          its values: one sorted line per key and per value
  registry_keys.py traces HIVE PATTERN    every key path or value line anywhere in the hive
                                          that matches PATTERN; prints them, exits 1 if any
  registry_keys.py packed GUID            the form Windows Installer keeps a product or
                                          upgrade code in under Installer\\...
"""
import re
import sys


def sections(path):
    """(key path, [value lines]) for each key of a Wine registry file."""
    key, values = None, []
    with open(path, encoding="utf-8", errors="replace") as hive:
        for raw in hive:
            line = raw.rstrip("\n")
            if line.startswith("["):
                if key is not None:
                    yield key, values
                # [Software\\Classes\\CLSID\\{...}] 1700000000
                key = line[1:line.rindex("]")].replace("\\\\", "\\")
                values = []
            elif key is not None and (line.startswith("@=") or line.startswith('"')):
                values.append(line)
    if key is not None:
        yield key, values


def classes(path, pattern):
    prefix = "software\\classes\\"
    found = []
    for key, values in sections(path):
        if not key.lower().startswith(prefix) or not re.search(pattern, key, re.I):
            continue
        below = key[len(prefix):]
        found.append(f"key   {below}")
        found.extend(f"value {below} {value}" for value in values)
    print("\n".join(sorted(found)))


def traces(path, pattern):
    found = []
    for key, values in sections(path):
        if re.search(pattern, key, re.I):
            found.append(f"key   {key}")
        found.extend(f"value {key} {value}" for value in values if re.search(pattern, value, re.I))
    print("\n".join(found))
    return 1 if found else 0


def packed(guid):
    g = guid.strip("{}").replace("-", "").upper()
    swapped = "".join(g[i + 1] + g[i] for i in range(16, 32, 2))
    return g[7::-1] + g[11:7:-1] + g[15:11:-1] + swapped


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "classes":
        classes(sys.argv[2], sys.argv[3])
    elif command == "traces":
        sys.exit(traces(sys.argv[2], sys.argv[3]))
    elif command == "packed":
        print(packed(sys.argv[2]))
    else:
        sys.exit(__doc__)
