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


# ---- sound files the mixer must not be given ----
# Built byte by byte (or patched from what sox writes) with the declared
# rates, channel counts and lengths that crashed or hung SDL_mixer.

def wav(rate=22050, ch=1, bits=16, fmt=1, align=None, data=b"\0" * 2000, datalen=None, fmtlen=None,
        extra=b"", before=b""):
    if align is None:
        align = max(ch * bits // 8, 1)
    f = struct.pack("<HHIIHH", fmt, ch & 0xFFFF, rate & 0xFFFFFFFF, (rate * align) & 0xFFFFFFFF, align, bits) + extra
    body = (b"WAVE" + before + b"fmt " + struct.pack("<I", len(f) if fmtlen is None else fmtlen) + f +
            b"data" + struct.pack("<I", len(data) if datalen is None else datalen) + data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def ms_adpcm(perblock, align=256, ch=1):
    coefs = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    extra = struct.pack("<HHH", 32, perblock, 7) + b"".join(struct.pack("<hh", a, b) for a, b in coefs)
    return wav(fmt=2, ch=ch, bits=4, align=align, extra=extra, data=b"\0" * (align * 4))


def ima_adpcm(perblock, align=256, ch=1):
    return wav(fmt=0x11, ch=ch, bits=4, align=align, extra=struct.pack("<HH", 2, perblock), data=b"\0" * (align * 4))


def sane(rate):
    """An 80-bit extended float for a positive integer rate, 0 for 0."""
    if rate == 0:
        return b"\0" * 10
    e = rate.bit_length() - 1
    return struct.pack(">HQ", 16383 + e, rate << (63 - e))


def aiff(rate=22050, ch=1, bits=16, frames=1000, comm_len=None, ssnd=True, data=None):
    comm = struct.pack(">hIh", ch, frames, bits) + sane(rate)
    if data is None:
        data = b"\0" * (frames * max(ch, 1) * max(bits // 8, 1))
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm) if comm_len is None else comm_len) + comm
    if ssnd:
        body += b"SSND" + struct.pack(">III", len(data) + 8, 0, 0) + data
    return b"FORM" + struct.pack(">I", len(body)) + body


def svx(rate):
    vhdr = struct.pack(">IIIHBBI", 1000, 0, 0, rate, 1, 0, 0x10000)
    body = b"8SVX" + b"VHDR" + struct.pack(">I", len(vhdr)) + vhdr + b"BODY" + struct.pack(">I", 1000) + b"\0" * 1000
    return b"FORM" + struct.pack(">I", len(body)) + body


def voc(*blocks):
    out = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129)
    for t, payload in blocks:
        out += bytes([t]) + struct.pack("<I", len(payload))[:3] + payload
    return out + b"\0"


def voc9(rate, bits=8, ch=1, n=1000):
    return voc((9, struct.pack("<IBBHI", rate, bits, ch, 0, 0) + b"\x80" * n))


def voc8(mode):
    return voc((8, struct.pack("<HBB", 0xD000, 0, mode)), (1, b"\xa6\x00" + b"\x80" * 1000))


def ogg_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def ogg_patch(data, rate=None, last_granule=None, serial=None):
    """Patch the rate in the Vorbis identification header (first page), the
    last page's granule position or every page's stream serial number of an
    Ogg file, and put the page checksums right."""
    d = bytearray(data)
    pages = []
    i = 0
    while i + 27 <= len(d) and d[i:i + 4] == b"OggS":
        n = d[i + 26]
        size = 27 + n + sum(d[i + 27:i + 27 + n])
        pages.append((i, size))
        i += size
    first = pages[0][0]
    packet = first + 27 + d[first + 26]
    if rate is not None:
        struct.pack_into("<I", d, packet + 12, rate)
    if last_granule is not None:
        struct.pack_into("<q", d, pages[-1][0] + 6, last_granule)
    for start, size in pages:
        if serial is not None:
            struct.pack_into("<I", d, start + 14, serial)
        struct.pack_into("<I", d, start + 22, 0)
        struct.pack_into("<I", d, start + 22, ogg_crc(bytes(d[start:start + size])))
    return bytes(d)


def flac_patch(data, rate=None, samples=None):
    """Set the 20-bit sample rate or the 36-bit sample count of a FLAC file's
    stream information."""
    d = bytearray(data)
    info = 8
    if rate is not None:
        d[info + 10] = (rate >> 12) & 0xFF
        d[info + 11] = (rate >> 4) & 0xFF
        d[info + 12] = ((rate & 0xF) << 4) | (d[info + 12] & 0x0F)
    if samples is not None:
        d[info + 13] = (d[info + 13] & 0xF0) | (samples >> 32)
        struct.pack_into(">I", d, info + 14, samples & 0xFFFFFFFF)
    return bytes(d)


def flac_without_info(data):
    """The stream information block turned into an application block."""
    d = bytearray(data)
    d[4] = (d[4] & 0x80) | 2
    return bytes(d)


def flac_first_frame_cut(data):
    """The first frame taken out: the next one starts past sample 0."""
    first = data.index(b"\xff\xf8", 8 + 34)
    second = data.index(b"\xff\xf8", first + 16)
    return data[:first] + data[second:]


def voc_after_terminator():
    return voc((1, b"\xa6\x00" + b"\x80" * 100)) + bytes([1]) + struct.pack("<I", 5002)[:3] + b"\xa6\x00" + b"\x80" * 5000


def midi(division=96, track_len=None):
    track = b"\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" +
            struct.pack(">I", len(track) if track_len is None else track_len) + track)


def sox_bytes(ext, *options, seconds="0.3"):
    with tempfile.TemporaryDirectory(prefix="korvo-hostile-sox-") as work:
        sh(work, "sox", "-n", "-r", "22050", "-c", "1", *options, "a." + ext, "synth", seconds, "sine", "440")
        with open(os.path.join(work, "a." + ext), "rb") as f:
            return f.read()


def sound_file(ext, make):
    """The file as t.EXT and in s.zip, loaded by every sound and music loader."""
    def files(work):
        name = "t." + ext
        write(work, name, make())
        sh(work, "zip", "-q", "-0", "s.zip", name)
        with open(os.path.join(HOSTILE, "sound_file.korvo")) as f:
            write(work, "main.korvo", f.read().replace("t.wav", name))
    return files


# Every loader refuses it: the program goes on.
REFUSED_ALL = ["sound -1", "zip sound -1", "music -1", "zip music -1", "end"]
# Refused as a sound; as a music it streams (or is no music format).
REFUSED_SOUND = ["sound -1", "zip sound -1", "music 0", "zip music 0", "end"]
REFUSED_MUSIC = ["music -1", "zip music -1", "end"]

# name, extension, bytes, stdout substrings, the refusal on stderr
SOUND_FILES = [
    ("wav_rate_0", "wav", lambda: wav(rate=0), REFUSED_ALL, "a sample rate of 0 Hz"),
    ("wav_rate_1", "wav", lambda: wav(rate=1), REFUSED_ALL, "a sample rate of 1 Hz"),
    ("wav_rate_4294967295", "wav", lambda: wav(rate=0xFFFFFFFF), REFUSED_ALL, "a sample rate of 4294967295 Hz"),
    ("wav_channels_0", "wav", lambda: wav(ch=0), REFUSED_ALL, "0 channels"),
    ("wav_channels_256", "wav", lambda: wav(ch=256, align=512), REFUSED_ALL, "256 channels"),
    ("wav_data_4294967280", "wav", lambda: wav(datalen=0xFFFFFFF0), REFUSED_ALL,
     "the chunk 'data' of 4294967280 bytes runs past the end of the file"),
    ("wav_fmt_4294967280", "wav", lambda: wav(fmtlen=0xFFFFFFF0), REFUSED_ALL,
     "the chunk 'fmt ' of 4294967280 bytes runs past the end of the file"),
    ("wav_fmt_8_bytes", "wav", lambda: wav(fmtlen=8), REFUSED_ALL, "a format chunk of 8 bytes"),
    ("wav_list_2147483632", "wav", lambda: wav(before=b"LIST" + struct.pack("<I", 0x7FFFFFF0) + b"INFO"),
     REFUSED_ALL, "the chunk 'LIST' of 2147483632 bytes runs past the end of the file"),
    ("wav_no_data_chunk", "wav", lambda: wav()[:36], REFUSED_ALL, "no data chunk"),
    ("wav_ms_adpcm_blocks", "wav", lambda: ms_adpcm(5000), REFUSED_ALL,
     "ADPCM blocks of 256 bytes holding 5000 samples"),
    ("wav_ima_adpcm_blocks", "wav", lambda: ima_adpcm(5000), REFUSED_ALL,
     "ADPCM blocks of 256 bytes holding 5000 samples"),
    ("wav_ima_adpcm_3_channels", "wav", lambda: ima_adpcm(505, 256, 3), REFUSED_ALL, "ADPCM with 3 channels"),
    ("wav_32_bit_as_sox_writes", "wav", lambda: sox_bytes("wav", "-b", "32"), REFUSED_ALL,
     "32-bit PCM in the extensible layout"),
    ("wav_grows_past_2GiB", "wav", lambda: wav(rate=400, bits=8, data=b"\x80" * (17 << 20)), REFUSED_SOUND,
     "bytes of samples grow beyond 2 GiB in conversion"),
    ("aiff_rate_0", "aiff", lambda: aiff(rate=0), REFUSED_ALL, "a sample rate of 1 Hz"),
    ("aiff_rate_1", "aiff", lambda: aiff(rate=1), REFUSED_ALL, "a sample rate of 1 Hz"),
    ("aiff_channels_0", "aiff", lambda: aiff(ch=0), REFUSED_ALL, "0 channels"),
    ("aiff_comm_4294967280", "aiff", lambda: aiff(comm_len=0xFFFFFFF0), REFUSED_ALL,
     "the chunk 'COMM' of 4294967280 bytes runs past the end of the file"),
    ("aiff_no_ssnd", "aiff", lambda: aiff(ssnd=False), REFUSED_ALL, "no COMM and SSND chunks"),
    ("aiff_frames_past_end", "aiff", lambda: aiff(frames=0x7FFFFFFF, data=b"\0" * 100), REFUSED_ALL,
     "bytes of samples run past the end of the file"),
    ("8svx_rate_0", "iff", lambda: svx(0), REFUSED_ALL, "a sample rate of 0 Hz"),
    ("8svx_rate_1", "iff", lambda: svx(1), REFUSED_ALL, "a sample rate of 1 Hz"),
    ("voc_rate_0", "voc", lambda: voc9(0), REFUSED_SOUND, "VOC Sample rate is zero?"),
    ("voc_rate_1", "voc", lambda: voc9(1), REFUSED_SOUND, "a sample rate of 1 Hz"),
    ("voc_channels_0", "voc", lambda: voc9(22050, ch=0), REFUSED_SOUND, "0 channels"),
    # The loader divides by the channels known so far, reads a layout no
    # block set, divides by 256 minus the rate code, and writes a block
    # met after an empty one or the terminator past its buffer.
    ("voc_extended_mono_first", "voc", lambda: voc8(0), REFUSED_SOUND,
     "a mono VOC extended block before the file's layout is known"),
    ("voc_silence_first", "voc", lambda: voc((3, b"\xff\x00\xa6"), (1, b"\xa6\x00" + b"\x80" * 1000)), REFUSED_SOUND,
     "a VOC file whose first block leaves its sample layout unset"),
    ("voc_silence_after_code_256", "voc",
     lambda: voc((8, struct.pack("<HBB", 256, 0, 1)), (1, b"\xa6\x00" + b"\x80" * 100), (3, b"\x10\x00\xa6")),
     REFUSED_SOUND, "a VOC silence block after the rate code 256"),
    ("voc_sound_after_empty_block", "voc", lambda: voc((1, b"\xa6\x00"), (1, b"\xa6\x00" + b"\x80" * 5000)),
     REFUSED_SOUND, "sound after an empty VOC block or a terminator"),
    ("voc_sound_after_terminator", "voc", voc_after_terminator, REFUSED_SOUND,
     "sound after an empty VOC block or a terminator"),
    ("voc_150000_silences", "voc", lambda: voc(*([(1, b"\xa6\x00" + b"\x80" * 10)] + [(3, b"\xff\xff\xa6")] * 150000)),
     REFUSED_SOUND, "bytes of samples grow beyond 2 GiB in conversion"),
    ("ogg_rate_1", "ogg", lambda: ogg_patch(sox_bytes("ogg"), rate=1), REFUSED_ALL, "a sample rate of 1 Hz"),
    ("ogg_rate_4294967295", "ogg", lambda: ogg_patch(sox_bytes("ogg"), rate=0xFFFFFFFF), REFUSED_ALL,
     "a sample rate of 4294967295 Hz"),
    # A chained stream sets the converter up anew at its second link, which
    # the music reaches while the program waits.
    ("ogg_second_link_rate_1", "ogg",
     lambda: sox_bytes("ogg", seconds="0.02") + ogg_patch(sox_bytes("ogg"), rate=1, serial=0x12345678), REFUSED_ALL,
     "a sample rate of 1 Hz"),
    ("ogg_granule_2pow40", "ogg", lambda: ogg_patch(sox_bytes("ogg"), last_granule=1 << 40), REFUSED_SOUND,
     "bytes of samples grow beyond 2 GiB in conversion"),
    ("flac_rate_0", "flac", lambda: flac_patch(sox_bytes("flac", "-b", "16"), rate=0), REFUSED_ALL,
     "a sample rate of 0 Hz"),
    ("flac_rate_1", "flac", lambda: flac_patch(sox_bytes("flac", "-b", "16"), rate=1), REFUSED_ALL,
     "a sample rate of 1 Hz"),
    # The sound's buffer is sized by the declared count; every frame is written.
    ("flac_declares_10_samples", "flac", lambda: flac_patch(sox_bytes("flac", "-c", "2", "-b", "16"), samples=10),
     REFUSED_SOUND, "FLAC frames of 6615 samples where the stream declares 10"),
    # Without it both loaders hand the converter a layout never set.
    ("flac_without_stream_information", "flac", lambda: flac_without_info(sox_bytes("flac", "-c", "2", "-b", "16")),
     REFUSED_ALL, "a FLAC stream without its stream information"),
    # The sound's buffer is allocated at the frame of sample 0.
    ("flac_first_frame_cut", "flac",
     lambda: flac_first_frame_cut(sox_bytes("flac", "-c", "2", "-b", "16", seconds="1")), REFUSED_SOUND,
     "FLAC frames that do not start at the stream's first sample"),
    ("midi_division_0", "mid", lambda: midi(division=0), REFUSED_MUSIC, "a MIDI division of 0"),
    ("midi_track_4294967280", "mid", lambda: midi(track_len=0xFFFFFFF0), REFUSED_MUSIC,
     "the MIDI chunk 'MTrk' of 4294967280 bytes runs past the end of the file"),
]

# What passes the checks still loads and plays.
GOOD_SOUNDS = [
    ("wav_16_bit", "wav", lambda: sox_bytes("wav", "-b", "16"), ["sound 1", "zip sound 2", "music 0", "play 0"]),
    ("wav_ms_adpcm", "wav", lambda: ms_adpcm(500), ["sound 1", "zip sound 2", "end"]),
    ("wav_ima_adpcm", "wav", lambda: ima_adpcm(505), ["sound 1", "zip sound 2", "end"]),
    ("voc_8_bit", "voc", lambda: sox_bytes("voc", "-b", "8"), ["sound 1", "zip sound 2", "end"]),
    ("voc_extended_stereo", "voc", lambda: voc8(1), ["sound 1", "zip sound 2", "end"]),
    ("aiff_16_bit", "aiff", lambda: sox_bytes("aiff", "-b", "16"), ["sound 1", "zip sound 2", "music 0", "play 0"]),
    ("midi", "mid", midi, ["music 0", "play 0", "zip music 0", "end"]),
]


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
] + [
    # Each crashed (SIGSEGV in the converter, a double free) or hung the
    # run before it was checked.
    ("sound_" + name, sound_file(ext, make), True, 0, out, ["can't decode", refusal])
    for name, ext, make, out, refusal in SOUND_FILES
] + [
    ("sound_good_" + name, sound_file(ext, make), True, 0, out + ["end"], [])
    for name, ext, make, out in GOOD_SOUNDS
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
