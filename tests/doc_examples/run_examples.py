#!/usr/bin/env python3
"""Runs the examples of the README and the manual and compares what they print.

    run_examples.py ZIM_KOR MAKE_USERFILE DOCUMENT...

An example is a block of lines, each command after "$ " and what it prints
below it, as a reader sees it. It is marked by a comment the reader does
not see, just before it, that names the shell commands making its fixture:

    <!-- example: make_userfile USERS.DAT 12 -->     (Markdown: an indented
                                                     or fenced block follows)
    .\\" example: make_userfile USERS.DAT 12          (roff: a .nf block follows)

Each example runs in a new empty directory of its own, shown in its output
as /home/bbs; the fixture first, then its commands one by one through
/bin/sh, each with standard output and standard error into one pipe and no
input, in the C.UTF-8 locale, with zim_kor and make_userfile first on PATH.
Every command must end with status 0 and print exactly the lines shown
(a CR before a line's end does not show in a document, so it is dropped
from what the program printed). A block of commands with output that has
no mark is an error too: an example nobody runs could drift unseen.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SHOWN_DIR = "/home/bbs"
MARK_MD = re.compile(r"^<!-- example: (.*) -->$")
MARK_ROFF = re.compile(r'^\.\\" example: (.*)$')
FENCE = re.compile(r"^(```|~~~)")

# The roff escapes an example may use, and the characters they stand for.
ROFF_ESCAPES = {"\\-": "-", "\\(ti": "~", "\\(aq": "'", "\\e": "\\", "\\&": "", "\\(rs": "\\", "\\(ha": "^"}
ROFF_ESCAPE = re.compile(r"\\(\(..|.)")


class Example:
    def __init__(self, document, line, fixture, lines):
        self.document = document
        self.line = line  # of the block's first line, from 1
        self.fixture = fixture
        self.lines = lines


def markdown_blocks(text):
    """(first line number, lines, the mark's fixture or None) of each code block."""
    lines = text.split("\n")
    blocks, fixture, i = [], None, 0
    while i < len(lines):
        line = lines[i]
        mark = MARK_MD.match(line)
        if mark:
            fixture = mark.group(1)
        elif FENCE.match(line):
            start = i + 1
            i += 1
            while i < len(lines) and not lines[i].startswith(line[:3]):
                i += 1
            blocks.append((start + 1, lines[start:i], fixture))
            fixture = None
        elif line.startswith("    ") and (i == 0 or lines[i - 1].strip() == "" or MARK_MD.match(lines[i - 1])):
            start = i
            while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
                i += 1
            block = [l[4:] for l in lines[start:i]]
            while block and block[-1].strip() == "":
                block.pop()
            blocks.append((start + 1, block, fixture))
            fixture = None
            continue
        elif line.strip() != "":
            fixture = None
        i += 1
    return blocks


def roff_unescape(line, where):
    def one(m):
        if m.group(0) not in ROFF_ESCAPES:
            raise ValueError(f"{where}: the roff escape {m.group(0)} is not known to the example runner")
        return ROFF_ESCAPES[m.group(0)]

    return ROFF_ESCAPE.sub(one, line)


def roff_blocks(text, document):
    lines = text.split("\n")
    blocks, fixture, i = [], None, 0
    while i < len(lines):
        mark = MARK_ROFF.match(lines[i])
        if mark:
            fixture = mark.group(1)
        elif lines[i] == ".nf":
            start = i + 1
            i += 1
            while i < len(lines) and lines[i] != ".fi":
                i += 1
            block = [roff_unescape(l, f"{document}:{n + 1}") for n, l in enumerate(lines[start:i], start)]
            blocks.append((start + 1, block, fixture))
            fixture = None
        elif not lines[i].startswith('.\\"'):
            fixture = None
        i += 1
    return blocks


def examples_of(document):
    with open(document, encoding="utf-8") as f:
        text = f.read()
    roff = document.endswith((".1", ".8"))
    blocks = roff_blocks(text, document) if roff else markdown_blocks(text)
    examples, unmarked = [], []
    for line, lines, fixture in blocks:
        shows_a_run = any(l.startswith("$ ") for l in lines)
        if fixture is not None:
            examples.append(Example(document, line, fixture, lines))
        elif shows_a_run:
            unmarked.append(f"{document}:{line}: an example with no mark naming its fixture")
    return examples, unmarked


def steps_of(example):
    """(command, the lines it is shown to print) in the block's order."""
    steps = []
    for line in example.lines:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        else:
            raise ValueError(f"{example.document}:{example.line}: the block does not begin with a command")
    return steps


def run(command, work, environment):
    done = subprocess.run(["/bin/sh", "-c", command], cwd=work, env=environment, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    text = done.stdout.decode("utf-8", errors="backslashreplace").replace(work, SHOWN_DIR)
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return done.returncode, [l[:-1] if l.endswith("\r") else l for l in lines]


def check(example, programs):
    """What is wrong with the example, or None."""
    directory = os.path.realpath(tempfile.mkdtemp(prefix="doc-example-"))
    try:
        bin_dir = os.path.join(directory, ".bin")
        os.mkdir(bin_dir)
        for program in programs:
            os.symlink(program, os.path.join(bin_dir, os.path.basename(program)))
        work = os.path.join(directory, "bbs")
        os.mkdir(work)
        environment = {"PATH": bin_dir + ":/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": directory, "TZ": "UTC"}
        # A sanitizer build keeps the status and the stops its test preset asks for.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]
        status, output = run(example.fixture, work, environment)
        if status != 0:
            return f"its fixture `{example.fixture}` ended with status {status}: " + "\n".join(output)
        for command, shown in steps_of(example):
            status, output = run(command, work, environment)
            if status != 0:
                return f"`{command}` ended with status {status}\n" + "\n".join(output)
            if output != shown:
                diff = difflib.unified_diff(shown, output, "as shown", "as printed", lineterm="")
                return f"`{command}` prints other lines than shown:\n" + "\n".join(diff)
        return None
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main(argv):
    if len(argv) < 4:
        print("usage: run_examples.py ZIM_KOR MAKE_USERFILE DOCUMENT...", file=sys.stderr)
        return 64
    programs = [os.path.realpath(p) for p in argv[1:3]]
    faults, count = [], 0
    for document in argv[3:]:
        try:
            examples, unmarked = examples_of(document)
        except ValueError as e:
            faults.append(str(e))
            continue
        faults += unmarked
        count += len(examples) + len(unmarked)
        for example in examples:
            try:
                fault = check(example, programs)
            except ValueError as e:
                fault = str(e)
            if fault:
                faults.append(f"{example.document}:{example.line}: {fault}")
            else:
                print(f"{example.document}:{example.line}: as shown")
    for fault in faults:
        print(fault)
    print(f"{count} examples, {len(faults)} not as shown")
    return 1 if faults or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
