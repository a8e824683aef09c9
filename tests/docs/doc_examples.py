#!/usr/bin/env python3
"""Runs the shell examples of the documents as written and compares what they print.

    doc_examples.py [--path DIR]... FILE.md...

Every fenced block marked `console` is a transcript: a line that starts with "$ " is a
command, the lines after it up to the next command are what it prints (standard output and
standard error together). The commands of one file run in one bash, in order, in a fresh
folder, with each --path folder in front of PATH; a command that ends in "&" runs in the
background and its first line of output is what it prints. /tmp/ports stands for a private
folder, so that runs side by side do not share the emulator's links.

In the expected lines, a line "..." stands for any number of lines, and a line ending in
"..." for any line that starts with the text before it. Exits 1 and shows the difference
when a command prints something else.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PORTS = "/tmp/ports"
MARK = "@@doc-example@@"
BACKGROUND = re.compile(r"^(.*?)\s&\s*(#.*)?$")


def transcripts(path):
    """(line number, command, expected lines) of every console block of a file."""
    examples, block, current = [], False, None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            fence = line.strip()
            if fence.startswith("```"):
                if current:
                    examples.append(current)
                current = None
                block = fence == "```console" if not block else False
                continue
            if not block:
                continue
            if line.startswith("$ "):
                if current:
                    examples.append(current)
                current = (number, line[2:], [])
            elif current:
                current[2].append(line)
    return examples


def matches(expected, actual):
    """Whether the actual lines fit the expected ones with their wildcards."""
    if not expected:
        return not actual
    head = expected[0]
    if head == "...":
        return any(matches(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    if not actual:
        return False
    if head.endswith("...") and actual[0].startswith(head[:-3]):
        return matches(expected[1:], actual[1:])
    return head == actual[0] and matches(expected[1:], actual[1:])


def run_file(path, folders):
    examples = transcripts(path)
    if not examples:
        return True
    work = tempfile.mkdtemp(prefix="pk-doc-")
    ports = os.path.join(work, "ports")
    lines = ["exec 2>&1", f"cd {work}/files"]
    for index, (_, command, _) in enumerate(examples):
        command = command.replace(PORTS, ports)
        lines.append(f"echo '{MARK} {index}'")
        background = BACKGROUND.match(command)
        if background:
            out = f"{work}/background-{index}.out"
            lines.append(f"{background.group(1)} >{out} 2>&1 &")
            lines.append(f"for _ in $(seq 200); do [ -s {out} ] && break; sleep 0.05; done; head -n 1 {out}")
        else:
            lines.append(command)
    lines.append(f"echo '{MARK} end'")
    lines.append("kill $(jobs -p) 2>/dev/null; wait")
    os.makedirs(os.path.join(work, "files"))
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(folders + [env.get("PATH", "")])
    env.pop("PK_SERIAL_DIR", None)
    try:
        result = subprocess.run(["bash"], input="\n".join(lines) + "\n", capture_output=True, text=True,
                                env=env, timeout=600)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    outputs, current = {}, None
    for line in result.stdout.replace(ports, PORTS).split("\n"):
        at = line.find(MARK)
        if at >= 0:
            if at > 0 and current is not None:  # output without a final line end
                outputs[current].append(line[:at])
            current = line[at + len(MARK) + 1:]
            outputs[current] = []
        elif current is not None:
            outputs[current].append(line)
    ok = True
    for index, (number, command, expected) in enumerate(examples):
        actual = outputs.get(str(index))
        if actual is None:
            print(f"{path}:{number}: $ {command}\n  never ran (the shell stopped before it)")
            ok = False
            continue
        while expected and expected[-1] == "":
            expected = expected[:-1]
        if not matches(expected, actual):
            print(f"{path}:{number}: $ {command}")
            print("  expected:\n" + "\n".join("    " + l for l in expected))
            print("  printed:\n" + "\n".join("    " + l for l in actual))
            ok = False
    print(f"{path}: {len(examples)} commands, {'all as written' if ok else 'some differ'}")
    return ok


def main(arguments):
    folders, files = [], []
    while arguments:
        argument = arguments.pop(0)
        if argument == "--path":
            folders.append(os.path.abspath(arguments.pop(0)))
        else:
            files.append(argument)
    if not files:
        print(__doc__)
        return 2
    results = [run_file(f, folders) for f in files]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
