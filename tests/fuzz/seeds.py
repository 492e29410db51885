#!/usr/bin/env python3
"""Seed corpora and the program dictionary for the fuzz targets.

    seeds.py SOURCE_DIR OUT_DIR

OUT_DIR/parse, OUT_DIR/run and OUT_DIR/modes: every program of the tests,
the hostile corpus and the examples; for modes also programs of the random
differential test. OUT_DIR/unzip: archives made by zip (stored,
deflated, in a directory, with data descriptors, encrypted, with a comment,
several members). OUT_DIR/convert: numbers and texts in the layout the
target splits. OUT_DIR/sound: short sounds made by sox in every format the
mixer reads (WAV in 8 and 16 bits and both ADPCMs, AIFF, 8SVX, VOC, Ogg,
FLAC), a MIDI file and a module, each after the byte that chooses its
extension in fuzz_sound. OUT_DIR/korvo.dict: keywords, builtin names and operators.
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


# fuzz_sound's extension table: the first byte of an input picks one.
SOUND_EXTENSIONS = ["wav", "ogg", "flac", "mid", "mp3", "voc", "aiff", "mod"]


def midi():
    track = b"\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track


def module():
    """A four-channel ProTracker module: one sample, one pattern with one note."""
    samples = b"".join(name.ljust(22, b"\0") + struct.pack(">HBBHH", 16 if i == 0 else 0, 0, 64, 0, 1)
                       for i, name in enumerate([b"beep"] + [b""] * 30))
    pattern = bytearray(64 * 4 * 4)
    pattern[0:4] = bytes([0x10, 0xD6, 0x10, 0x00])  # sample 1, note C-2
    head = b"seed".ljust(20, b"\0") + samples + bytes([1, 127]) + bytes(128) + b"M.K."
    return head + bytes(pattern) + bytes((i * 37) & 0xFF for i in range(32))


def sounds(out):
    target = os.path.join(out, "sound")
    os.makedirs(target, exist_ok=True)
    made = [("u8.wav", ["-r", "8000", "-b", "8"]), ("s16.wav", ["-c", "2", "-b", "16"]),
            ("ms.wav", ["-e", "ms-adpcm"]), ("ima.wav", ["-e", "ima-adpcm"]), ("a.aiff", ["-b", "16"]),
            ("a.8svx", ["-b", "8"]), ("a.voc", ["-b", "8"]), ("a.ogg", []), ("a.flac", ["-c", "2", "-b", "16"])]
    with tempfile.TemporaryDirectory() as work:
        for name, options in made:
            path = os.path.join(work, name)
            subprocess.run(["sox", "-n", "-r", "11025", *options, path, "synth", "0.05", "sine", "440"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ext = name.rsplit(".", 1)[1]
            with open(path, "rb") as f:
                data = f.read()
            choice = SOUND_EXTENSIONS.index(ext) if ext in SOUND_EXTENSIONS else SOUND_EXTENSIONS.index("aiff")
            with open(os.path.join(target, name), "wb") as f:
                f.write(bytes([choice]) + data)
    for name, data in (("a.mid", midi()), ("a.mod", module())):
        with open(os.path.join(target, name), "wb") as f:
            f.write(bytes([SOUND_EXTENSIONS.index(name.rsplit(".", 1)[1])]) + data)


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
    sounds(out)
    dictionary(source, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
