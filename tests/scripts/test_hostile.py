#!/usr/bin/env python3
"""Hostile inputs: each runs headless with a timeout and must end clearly.

The programs live in tests/hostile/ (see its README.md); the large and binary
inputs (garbage, deep nesting, long lines, include chains, broken archives,
cut media files, calls of every builtin with extreme arguments) are made here
in each case's own directory. A case passes when korvrt is not killed by a
signal, exits with the expected status and writes the expected substrings.

argv[1] = korvrt, argv[2] = source directory.
"""
import concurrent.futures
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

KORVRT = sys.argv[1]
SOURCE = sys.argv[2]
HOSTILE = os.path.join(SOURCE, "tests", "hostile")
TIMEOUT = 180
CONVERT = "/usr/bin/convert"


def write(work, name, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(work, name), mode) as f:
        f.write(data)


def copy(work, name):
    shutil.copy(os.path.join(HOSTILE, name), work)


def sh(work, *cmd):
    subprocess.run(cmd, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- inputs made at test time ----

def garbage(work):
    rng = random.Random(20131)
    write(work, "main.korvo", bytes(rng.randrange(256) for _ in range(65536)))


def parens(work):
    write(work, "main.korvo", "x = " + "(" * 100000 + "1" + ")" * 100000 + '\nprint "after"\n')


def deep_power(work):
    # Operators may end a line, so one expression can nest past any line piece.
    write(work, "main.korvo", "x = 2" + " ^\n1" * 100000 + '\nprint "after "; x\n')


def deep_blocks(work):
    n = 20000
    write(work, "main.korvo", "if 1 then\n" * n + 'print "inside"\n' + "end if\n" * n + 'print "after"\n')


def long_line(work):
    write(work, "main.korvo", 's = "' + "a" * (1 << 20) + '"\nprint "after"\n')


def long_code_line(work):
    write(work, "main.korvo", "x = 0" + " + 1" * (1 << 18) + '\nprint "after"\n')


def include_chain(work):
    for i in range(1, 34):
        text = ('include "inc%d.korvo"\n' % (i + 1) if i < 33 else "") + 'print "level %d"\n' % i
        write(work, "inc%d.korvo" % i if i > 1 else "main.korvo", text)


def include_self(work):
    copy(work, "include_self.korvo")
    os.rename(os.path.join(work, "include_self.korvo"), os.path.join(work, "main.korvo"))
    # The program includes itself by its own name.
    shutil.copy(os.path.join(work, "main.korvo"), os.path.join(work, "include_self.korvo"))


def archive(work):
    """A good archive with a source member and a picture, made by zip."""
    sh(work, CONVERT, "-size", "64x48", "xc:blue", "pic.png")
    write(work, "lib.korvo", 'print "lib loaded"\n' + "' " + "z" * 200 + "\n")
    sh(work, "zip", "-q", "-9", "good.zip", "lib.korvo", "pic.png")
    os.remove(os.path.join(work, "lib.korvo"))
    os.remove(os.path.join(work, "pic.png"))
    with open(os.path.join(work, "good.zip"), "rb") as f:
        return f.read()


def patch_member(data, member, local_offset, central_offset, value):
    """Set one 32-bit field of a member in both its local and central headers."""
    d = bytearray(data)
    for signature, name_len_at, name_at, field_at in ((b"PK\x03\x04", 26, 30, local_offset),
                                                     (b"PK\x01\x02", 28, 46, central_offset)):
        i = d.find(signature)
        while i >= 0:
            n = struct.unpack_from("<H", d, i + name_len_at)[0]
            if bytes(d[i + name_at:i + name_at + n]) == member:
                struct.pack_into("<I", d, i + field_at, value)
            i = d.find(signature, i + 4)
    return bytes(d)


def uncompressed_size(data, member, delta):
    def patch(d):
        i = d.find(b"PK\x03\x04")
        while i >= 0:
            n = struct.unpack_from("<H", d, i + 26)[0]
            if d[i + 30:i + 30 + n] == member:
                size = struct.unpack_from("<I", d, i + 22)[0]
                return patch_member(d, member, 22, 24, size + delta)
            i = d.find(b"PK\x03\x04", i + 4)
        raise AssertionError("member not found")
    return patch(data)


def zip_case(make):
    def files(work):
        data = make(work, archive(work))
        write(work, "a.zip", data)
        copy(work, "zip_use.korvo")
        os.rename(os.path.join(work, "zip_use.korvo"), os.path.join(work, "main.korvo"))
    return files


def both_sizes(value):
    def make(work, data):
        for m in (b"lib.korvo", b"pic.png"):
            data = patch_member(data, m, 22, 24, value)
        return data
    return make


def bomb(declared):
    """50 MB of zeros deflated into a few kilobytes, declaring `declared` bytes."""
    def make(work, data):
        write(work, "lib.korvo", b"\0" * (50 << 20))
        write(work, "pic.png", b"\0" * (50 << 20))
        sh(work, "zip", "-q", "-9", "bomb.zip", "lib.korvo", "pic.png")
        with open(os.path.join(work, "bomb.zip"), "rb") as f:
            bomb_data = f.read()
        for m in (b"lib.korvo", b"pic.png"):
            bomb_data = patch_member(bomb_data, m, 22, 24, declared)
        return bomb_data
    return make


def media(cut):
    def files(work):
        sh(work, CONVERT, "-size", "64x48", "gradient:red-blue", "full.png")
        sh(work, "sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "full.wav", "synth", "0.5", "sine", "440")
        sh(work, "sox", "-n", "-r", "22050", "-c", "1", "full.ogg", "synth", "0.5", "sine", "440")
        for ext in ("png", "wav", "ogg"):
            with open(os.path.join(work, "full." + ext), "rb") as f:
                data = f.read()
            write(work, "t." + ext, cut(data))
        copy(work, "media.korvo")
        os.rename(os.path.join(work, "media.korvo"), os.path.join(work, "main.korvo"))
    return files


def mpeg(cut):
    def files(work):
        sh(work, "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
           "-t", "1", "-c:v", "mpeg1video", "-f", "mpeg", "full.mpg")
        with open(os.path.join(work, "full.mpg"), "rb") as f:
            write(work, "t.mpg", cut(f.read()))
        copy(work, "mpeg.korvo")
        os.rename(os.path.join(work, "mpeg.korvo"), os.path.join(work, "main.korvo"))
    return files


def sqlite_files(work):
    write(work, "notdb.db", random.Random(7).randbytes(5000))
    write(work, "fakehead.db", b"SQLite format 3\0" + b"garbage" * 20)
    copy(work, "sqlite_notdb.korvo")
    os.rename(os.path.join(work, "sqlite_notdb.korvo"), os.path.join(work, "main.korvo"))


def static(name):
    def files(work):
        copy(work, name)
        os.rename(os.path.join(work, name), os.path.join(work, "main.korvo"))
    return files


# Builtins that wait by design (for a key, a joystick button, the line editor,
# a time), run a shell command, stop the program, end it when the file is no
# MPEG stream, or reach for the network.
NOT_CALLED = {"wait", "waitkey", "waitbjoy", "inputs", "zoneinputs", "shell", "stop", "loadmpeg", "connectsock"}


def builtin_rows():
    with open(os.path.join(SOURCE, "src", "builtins", "registry.cpp")) as f:
        text = f.read()
    rows = re.findall(r'\{"([a-z_$0-9]+)", (\w+), (\d+), (\d+)\}', text)
    assert len(rows) > 400, "the builtin table was not read"
    return [(name, int(args), int(opt)) for name, _, args, opt in rows if name not in NOT_CALLED]


def call_lines(name, args):
    lines = ["r = %s(%s)" % (name, ", ".join(args))]
    # A negative automatic period is a wait of that many milliseconds before
    # every later composite; put it back so the rest of the program runs.
    if name in ("setautoback", "autoback"):
        lines.append("r = autoback(0)")
    return lines


EXTREMES = {
    "2pow31": "2147483648",
    "minus1": "-1",
    "below_int_min": "0 - 2147483649",
    "infinity": "10 ^ 309",
    "nan": "10 ^ 309 - 10 ^ 309",
    "text_2pow31": '"2147483648"',
    "text_100000": 'string$(100000, "9")',
}


def every_builtin_all(value, extra):
    """Every builtin with all its arguments set to one extreme value."""
    def files(work):
        lines = ["v = " + value]
        for name, args, opt in builtin_rows():
            lines += call_lines(name, ["v"] * (args + min(opt, extra)))
        lines.append('print "end"')
        write(work, "main.korvo", "\n".join(lines) + "\n")
    return files


def every_builtin_one_at_a_time(work):
    """Every builtin with ordinary arguments but one, on live objects."""
    lines = ["setdisplay(320, 240, 32, 1)", "ink(rgb(255, 0, 0))", "bar(0, 0, 50, 50)",
             "r = grab(1, 0, 0, 20, 20)", "r = screenopen(1, 100, 100, 0, 0, 100, 100, 0)", "screen(0)",
             "sprite(1, 5, 5, 1)", "bob(1, 5, 5, 1)", 'open "f.txt" for output as #1', 'print #1, "x"',
             'r = sql_open("d.db", 1)']
    for i, value in enumerate(EXTREMES.values()):
        lines.append("v%d = %s" % (i, value))
    for name, args, opt in builtin_rows():
        n = args + min(opt, 3)
        for i in range(len(EXTREMES)):
            for pos in range(n):
                a = ["1"] * n
                a[pos] = "v%d" % i
                lines += call_lines(name, a)
    lines.append('print "end"')
    write(work, "main.korvo", "\n".join(lines) + "\n")


# name, files, sound on, exit status, stdout substrings, stderr substrings
CASES = [
    ("garbage", garbage, False, 0, [], ["Syntax error"]),
    ("parens_100000", parens, False, 0, ["after"], ["Syntax error"]),
    ("power_chain_100000", deep_power, False, 0, ["after"], ["eval: expression nested too deeply"]),
    ("blocks_20000", deep_blocks, False, 0, [], ["parser stack limit of 10000 entries exceeded"]),
    ("line_1MB_text", long_line, False, 0, ["after"], ["End of line reached before closing quote"]),
    ("line_1MB_code", long_code_line, False, 0, ["after"], ["Syntax error"]),
    ("include_33_nested", include_chain, False, 0, ["level 16", "level 1\n"],
     ["Can't include inc17.korvo, include stack depth of 16 exceeded"]),
    ("include_self", include_self, False, 0, ["self"], ["include stack depth of 16 exceeded"]),
    # A device would be read for ever: refused like a directory.
    ("include_device", lambda w: write(w, "main.korvo", 'include "/dev/zero"\nprint "after"\n'), False, 0,
     ["after"], ["Unable to open file /dev/zero"]),
    ("zip_good", zip_case(lambda w, d: d), False, 0, ["lib loaded", "image 1", "end"], []),
    ("zip_truncated_half", zip_case(lambda w, d: d[:len(d) // 2]), False, 0,
     ["couldn't find 'end of central dir' signature", "end"], ["pic.png not found"]),
    ("zip_truncated_tail", zip_case(lambda w, d: d[:-10]), False, 0,
     ["couldn't find 'end of central dir' signature", "end"], ["pic.png not found"]),
    ("zip_truncated_data", zip_case(lambda w, d: d[:60] + d[-200:]), False, 0, ["end"], ["pic.png not found"]),
    ("zip_size_too_small", zip_case(both_sizes(100)), False, 0,
     ["Error inflating compressed file: 6", "end"], ["pic.png not found"]),
    ("zip_size_4GB", zip_case(both_sizes(0xFFFFFFF0)), False, 0,
     ["declares an unreasonable size of 4294967280 bytes", "end"], ["pic.png not found"]),
    ("zip_size_a_little_large", zip_case(lambda w, d: uncompressed_size(d, b"lib.korvo", 100)), False, 0,
     ["Error inflating compressed file: 7", "image 1", "end"], []),
    ("zip_compressed_size_4GB", zip_case(lambda w, d: patch_member(d, b"pic.png", 18, 20, 0xFFFFFF00)), False,
     0, ["couldn't read 4294967040 bytes of compressed data", "lib loaded", "end"], ["pic.png not found"]),
    ("zip_bomb_declared_small", zip_case(bomb(1000)), False, 0,
     ["Error inflating compressed file: 6", "end"], ["pic.png not found"]),
    ("zip_bomb_declared_4GB", zip_case(bomb(0xFFFFFFFF)), False, 0,
     ["declares an unreasonable size of 4294967295 bytes", "end"], ["pic.png not found"]),
    ("media_half", media(lambda d: d[:len(d) // 2]), True, 0, ["end"], ["t.png not found"]),
    ("media_header_only", media(lambda d: d[:40]), True, 0, ["end"], ["t.png not found"]),
    ("media_empty", media(lambda d: b""), True, 0, ["end"], ["t.png not found"]),
    # ffmpeg's default packing: smpeg reads the half file but decodes no picture of it.
    ("mpeg_half", mpeg(lambda d: d[:len(d) // 2]), True, 0, ["mpeg -1", "end"],
     ["loadMpeg: no picture can be decoded from t.mpg"]),
    ("mpeg_empty", mpeg(lambda d: b""), True, 2, ["mpeg "], ["t.mpg: "]),
    ("sqlite_not_a_database", sqlite_files, False, 0,
     ["SQLERROR: (file is not a database)", "end"], ["SQL Error"]),
    ("array_keys_10000", static("long_keys.korvo"), False, 0, ["end"], ["Array key exceeds 256 characters"]),
    ("recursion_scope_limit", static("recursion.korvo"), False, 0, ["100\n254\n", "end"],
     ["stack oldScope overflow"]),
    ("every_builtin_one_extreme_argument", every_builtin_one_at_a_time, True, 0, ["end"], ["Runtime error"]),
] + [
    ("every_builtin_all_%s_%s" % (label, "fewest" if extra == 0 else "most"), every_builtin_all(v, extra),
     False, 0, ["end"], ["Runtime error"])
    for label, v in EXTREMES.items() for extra in (0, 8)
] + [
    # Cut in its first pack (26 to about 2070 bytes of this file) smpeg's
    # SMPEG_new never returned: such a file is refused before smpeg reads it.
    ("mpeg_first_pack_cut_%d" % n, mpeg(lambda d, n=n: d[:n]), True, 2, ["mpeg "],
     ["t.mpg: the MPEG stream is cut short"])
    for n in (26, 40, 1000, 2060)
]


# ---- source files: their size, their start, their nesting, archive members ----

def zip_source_member(member, content):
    """zip_use.korvo's archive with the source member given as (name, bytes)."""
    def files(work):
        sh(work, CONVERT, "-size", "64x48", "xc:blue", "pic.png")
        with zipfile.ZipFile(os.path.join(work, "a.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            with z.open(member, "w") as f:
                for piece in content():
                    f.write(piece)
            z.write(os.path.join(work, "pic.png"), "pic.png")
        os.remove(os.path.join(work, "pic.png"))
        copy(work, "zip_use.korvo")
        with open(os.path.join(work, "zip_use.korvo")) as f:
            program = f.read().replace('"lib.korvo"', '"%s"' % member)
        os.remove(os.path.join(work, "zip_use.korvo"))
        write(work, "main.korvo", program)
    return files


def nul_gib():
    # 1 GiB of NUL bytes: a 1 MiB archive.
    chunk = b"\0" * (1 << 20)
    for _ in range(1024):
        yield chunk


def oversized_include(work):
    write(work, "big.korvo", b"' padding\n" * ((16 << 20) // 10 + 1))
    write(work, "main.korvo", 'include "big.korvo"\nprint "after"\n')


def nested_blocks(n):
    def files(work):
        write(work, "main.korvo", "if 1 then\n" * n + 'print "inside"\n' + "end if\n" * n + 'print "after"\n')
    return files


def byte_order_marks(work):
    write(work, "lib.korvo", b'\xef\xbb\xbfprint "bom lib"\n')
    write(work, "main.korvo", b'\xef\xbb\xbfprint "bom main"\ninclude "lib.korvo"\nprint "after"\n')


SOURCE_CASES = [
    # Refused on its declared size before anything is inflated.
    ("zip_source_member_1GiB_of_nul", zip_source_member("lib.korvo", nul_gib), False, 0,
     ["holds 1073741824 bytes, more than the 16777216 wanted", "image 1", "end"],
     ["Can't read a.zip:lib.korvo, a source file may hold at most 16777216 bytes"]),
    ("zip_source_member_in_a_folder",
     zip_source_member("sub/lib.korvo", lambda: iter([b'print "lib in sub"\n'])), False, 0,
     ["lib in sub", "image 1", "end"], [], ["rror"]),
    ("source_main_over_16MiB", lambda w: write(w, "main.korvo", b"' padding\n" * ((16 << 20) // 10 + 1)), False,
     255, [], ["Can't read main.korvo, a source file may hold at most 16777216 bytes"]),
    ("source_include_over_16MiB", oversized_include, False, 0, ["after"],
     ["Can't read big.korvo, a source file may hold at most 16777216 bytes"]),
    ("blocks_33_nested", nested_blocks(33), False, 0, ["inside", "after"], [], ["error"]),
    ("blocks_1000_nested", nested_blocks(1000), False, 0, ["inside", "after"], [], ["error"]),
    ("byte_order_marks", byte_order_marks, False, 0, ["bom main", "bom lib", "after"], [], ["error"]),
]
CASES += SOURCE_CASES

def run_case(case):
    name, make, sound, code, out_has, err_has = case[:6]
    # An optional seventh field: substrings standard error must not hold.
    err_lacks = case[6] if len(case) > 6 else []
    with tempfile.TemporaryDirectory(prefix="korvo-hostile-") as work:
        make(work)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        cmd = [KORVRT, "--nodebug"] + ([] if sound else ["--nosound"]) + ["main.korvo"]
        try:
            proc = subprocess.run(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return ["%s: no end within %d s" % (name, TIMEOUT)]
    out = proc.stdout.decode("latin-1")
    err = proc.stderr.decode("latin-1")
    failures = []
    if proc.returncode < 0:
        failures.append("killed by signal %d" % -proc.returncode)
    elif proc.returncode != code:
        failures.append("exit status %d, expected %d" % (proc.returncode, code))
    for s in out_has:
        if s not in out:
            failures.append("stdout lacks %r" % s)
    for s in err_has:
        if s not in err:
            failures.append("stderr lacks %r" % s)
    for s in err_lacks:
        if s in err:
            failures.append("stderr holds %r" % s)
    for s in ("ERROR: AddressSanitizer", "runtime error:"):
        if s in err:
            failures.append("sanitizer report")
    if failures:
        return ["%s: %s\n--- stdout (end)\n%s\n--- stderr (end)\n%s" % (
            name, "; ".join(failures), out[-1500:], err[-3000:])]
    return []


def main():
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(run_case, CASES))
    failures = [f for r in results for f in r]
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
