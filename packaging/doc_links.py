#!/usr/bin/env python3
"""The relative links of the Markdown documents in a release folder, which holds only part
of the source tree.

    doc_links.py rewrite FOLDER   points links at where the package keeps the file
                                  (packaging/INTEGRATION.md is INTEGRATION.md there) and turns
                                  a link to anything the package does not hold into its text
    doc_links.py check FOLDER     lists every relative link whose target the folder lacks;
                                  exits 1 if there is one
"""
import os
import re
import sys

# [text](target) and ![text](target); the target without a title.
LINK = re.compile(r"(!?)\[([^\]]*)\]\(([^)\s]+)\)")
# Where the package puts what the source tree keeps elsewhere, from the folder's root.
MOVED = {"packaging/INTEGRATION.md": "INTEGRATION.md"}


def external(target):
    return target.startswith("#") or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target)


def documents(folder):
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(root, name)


def resolve(folder, document, target):
    """The target's path from the folder's root, and whether the folder holds it."""
    path = target.split("#", 1)[0]
    here = os.path.relpath(os.path.dirname(document), folder)
    relative = os.path.normpath(os.path.join(here, path)).replace(os.sep, "/")
    return relative, os.path.exists(os.path.join(folder, relative))


def rewrite(folder):
    for document in documents(folder):
        with open(document, encoding="utf-8") as f:
            text = f.read()

        def fix(match):
            bang, label, target = match.groups()
            if external(target):
                return match.group(0)
            relative, held = resolve(folder, document, target)
            if held:
                return match.group(0)
            if relative in MOVED:
                anchor = target[len(target.split("#", 1)[0]):]
                moved = os.path.relpath(os.path.join(folder, MOVED[relative]), os.path.dirname(document))
                moved = moved.replace(os.sep, "/")
                if label == target.split("#", 1)[0]:
                    label = moved  # the link's text was the old path
                return f"{bang}[{label}]({moved}{anchor})"
            return label

        new = LINK.sub(fix, text)
        if new != text:
            with open(document, "w", encoding="utf-8") as f:
                f.write(new)


def check(folder):
    missing = []
    for document in documents(folder):
        with open(document, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for _, _, target in LINK.findall(line):
                    if not external(target) and not resolve(folder, document, target)[1]:
                        missing.append(f"{os.path.relpath(document, folder)}:{number}: {target}")
    print("\n".join(missing))
    return 1 if missing else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("rewrite", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "rewrite":
        rewrite(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
