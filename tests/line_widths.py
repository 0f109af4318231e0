#!/usr/bin/env python3
"""Every line the program prints of its own (the syntax text, --help,
--version) and every line of its manual as man shows it fits 80 columns.

    line_widths.py ZIM_KOR MANPAGE

The manual is rendered by groff as man renders it for an 80-column
terminal; without groff, the lines man would show as written (.nf blocks)
are read from the source."""
import os
import re
import shutil
import subprocess
import sys

COLUMNS = 80


def program_lines(program):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    texts = {}
    for words in ([], ["--help"], ["--version"]):
        ran = subprocess.run([program] + words, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
        texts["zim_kor " + " ".join(words) if words else "zim_kor"] = ran.stdout.decode("utf-8")
    return texts


def source_nofill_lines(manpage):
    """The .nf blocks of the source, with groff's escapes of one column each."""
    lines, nofill = [], False
    with open(manpage, encoding="utf-8") as source:
        for line in source:
            line = line.rstrip("\n")
            if line.startswith(".nf"):
                nofill = True
            elif line.startswith(".fi"):
                nofill = False
            elif nofill and not line.startswith("."):
                lines.append(re.sub(r"\\\(..|\\\[[^]]*\]|\\.", "x", line))
    return "\n".join("       " + line for line in lines)


def manual_text(manpage):
    groff = shutil.which("groff")
    if groff is None:
        return "(source) " + manpage, source_nofill_lines(manpage)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    rendered = subprocess.run([groff, "-t", "-man", "-Tutf8", "-P-cbou", manpage], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, check=True)
    return "man " + manpage, rendered.stdout.decode("utf-8")


def main():
    program, manpage = sys.argv[1], sys.argv[2]
    texts = program_lines(program)
    name, text = manual_text(manpage)
    texts[name] = text
    wide = 0
    for what, text in texts.items():
        for number, line in enumerate(text.split("\n"), 1):
            if len(line) > COLUMNS:
                print(f"{what}: line {number} is {len(line)} columns: {line}")
                wide += 1
    print(f"{sum(len(t.splitlines()) for t in texts.values())} lines, {wide} wider than {COLUMNS} columns")
    return 1 if wide else 0


if __name__ == "__main__":
    sys.exit(main())
