#!/usr/bin/env python3
"""Seed corpora and the program dictionary for the fuzz targets.

    seeds.py SOURCE_DIR OUT_DIR

OUT_DIR/parse, OUT_DIR/run and OUT_DIR/modes: every program of the tests,
the hostile corpus and the examples; for modes also programs of the random
differential test. OUT_DIR/unzip: archives made by zip (stored,
deflated, in a directory, with data descriptors, encrypted, with a comment,
several members). OUT_DIR/convert: numbers and texts in the layout the
target splits. OUT_DIR/korvo.dict: keywords, builtin names and operators.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile


def programs(source, out):
    patterns = ["tests/programs/*.korvo", "tests/programs/*.files/**/*.korvo", "tests/hostile/*.korvo",
                "examples/**/*.korvo", "bench/programs/*.korvo"]
    for target in ("parse", "run", "modes"):
        os.makedirs(os.path.join(out, target), exist_ok=True)
        n = 0
        for pattern in patterns:
            for path in sorted(glob.glob(os.path.join(source, pattern), recursive=True)):
                n += 1
                shutil.copy(path, os.path.join(out, target, "%03d_%s" % (n, os.path.basename(path))))
    # The random programs of the differential test reach the evaluator's shortcuts.
    sys.path.insert(0, os.path.join(source, "tests", "scripts"))
    import test_differential
    for seed in range(60):
        with open(os.path.join(out, "modes", "random%02d.korvo" % seed), "w") as f:
            f.write(test_differential.make(seed))


def archives(out):
    target = os.path.join(out, "unzip")
    os.makedirs(target, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        def sh(*cmd):
            subprocess.run(cmd, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        with open(os.path.join(work, "lib.korvo"), "w") as f:
            f.write('print "lib"\n' * 20)
        sh("/usr/bin/convert", "-size", "8x8", "xc:red", "pic.png")
        os.makedirs(os.path.join(work, "sub"))
        shutil.copy(os.path.join(work, "lib.korvo"), os.path.join(work, "sub", "lib.korvo"))
        open(os.path.join(work, "empty"), "w").close()
        made = [
            ("stored.zip", ["-0", "lib.korvo", "pic.png"]),
            ("deflated.zip", ["-9", "lib.korvo", "pic.png"]),
            ("directory.zip", ["-r", "sub"]),
            ("descriptors.zip", ["-fd", "lib.korvo", "pic.png"]),
            ("encrypted.zip", ["-P", "secret", "lib.korvo"]),
            ("several.zip", ["lib.korvo", "pic.png", "empty", "sub/lib.korvo"]),
        ]
        for name, args in made:
            sh("zip", "-q", name, *args)
        sh("zip", "-q", "comment.zip", "lib.korvo")
        subprocess.run(["zip", "-q", "-z", "comment.zip"], cwd=work, input=b"a comment\n.\n", check=True)
        for name in [m[0] for m in made] + ["comment.zip"]:
            shutil.copy(os.path.join(work, name), os.path.join(target, name))


def conversions(out):
    target = os.path.join(out, "convert")
    os.makedirs(target, exist_ok=True)
    texts = ["123", "-0", "1e308", "1e-320", "0.1", "inf", "nan", " 12abc", "0x1F", "-2147483649",
             "9" * 400, "", "  trim me  ", "a,b,,c", "\xff\x80text"]
    values = [(0, 0, 0, 0.0), (-1, 7, 3, 2.5), (2147483647, -2147483648, 16383, 1.0),
              (5, 2, -16383, -0.0), (1, 1, 100, float("inf")), (3, 65535, 0, float("nan"))]
    n = 0
    for i, j, k, d in values:
        for t in texts:
            n += 1
            data = struct.pack("<iiid", i, j, k, d) + t.encode("latin-1") + b"\0l\0LL"
            with open(os.path.join(target, "seed%03d" % n), "wb") as f:
                f.write(data)


def dictionary(source, out):
    words = set()
    with open(os.path.join(source, "src", "language", "keywords.cpp")) as f:
        words.update(re.findall(r'\{"([a-z]+)", K_', f.read()))
    with open(os.path.join(source, "src", "builtins", "registry.cpp")) as f:
        words.update(re.findall(r'\{"([a-z_$0-9]+)", bas', f.read()))
    assert len(words) > 400, "the keyword and builtin tables were not read"
    operators = ["<>", "<=", ">=", "<<", ">>", "+=", "-=", "*=", "/=", "\n", "\"", "'", ":", "[]", "...",
                 "option qbasic", "option explicit", "end if", "end sub", "end function", "end select",
                 "for each", "exit for", "exit while", "exit do", "case else", "&h", "&b", "`"]
    with open(os.path.join(out, "korvo.dict"), "w") as f:
        for w in sorted(words) + operators:
            f.write('"%s"\n' % "".join(c if c.isprintable() and c not in '"\\' else "\\x%02x" % ord(c) for c in w))


def main():
    source, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    programs(source, out)
    archives(out)
    conversions(out)
    dictionary(source, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
