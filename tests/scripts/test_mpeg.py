#!/usr/bin/env python3
"""MPEG video: files made by ffmpeg at test time play onto a screen headless
at every display depth; status, stop, loop, replay, a second load, playback
calls without a video and a screen closed under a playing video; a video
with its sound closes the mixer and deletempeg opens it again (audio on,
the dummy driver); files that are not MPEG end the run with status 2 after
their message. Every wait is bounded.

argv[1] = korvrt, argv[2] = source directory.
"""
import os
import shutil
import subprocess
import sys
import tempfile

KORVRT = sys.argv[1]
TIMEOUT = 120
NODEBUG_LINE = b"debugger disabled\n"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def ffmpeg(work, *args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], cwd=work, check=True,
                   stdin=subprocess.DEVNULL)


def color(c, seconds):
    return ["-f", "lavfi", "-i", "color=c=%s:size=160x120:rate=25" % c, "-t", str(seconds)]


SYSTEM = ["-c:v", "mpeg1video", "-f", "mpeg", "-muxrate", "10080000", "-packetsize", "2048"]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]
AUDIO = ["-c:a", "mp2", "-ac", "2", "-b:a", "128k"]


def make_media(work):
    ffmpeg(work, *color("red", 1), *SYSTEM, "red.mpg")
    ffmpeg(work, *color("blue", 2), *TONE, "-t", "2", *AUDIO, *SYSTEM, "blue.mpg")
    ffmpeg(work, *color("red", 4), "-c:v", "mpeg1video", "-f", "mpeg1video", "red.m1v")
    # ffmpeg's default system-stream packing, whose pictures smpeg cannot
    # decode, and the packing the engine guide gives for smpeg.
    ffmpeg(work, *color("red", 2), "-c:v", "mpeg1video", "-f", "mpeg", "plain.mpg")
    ffmpeg(work, *color("red", 2), *TONE, "-t", "2", *AUDIO, "-c:v", "mpeg1video", "-f", "mpeg", "plainav.mpg")
    ffmpeg(work, *color("red", 2), *TONE, "-t", "2", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg",
           "-packetsize", "2324", "-muxrate", "1411200", "packed.mpg")
    ffmpeg(work, "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", *TONE, "-t", "2",
           "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "vcd", "vcd.mpg")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "tone.wav", "synth", "3", "sine", "440"],
                   cwd=work, check=True)
    with open(os.path.join(work, "junk.mpg"), "wb") as f:
        f.write(bytes((i * 7919 + 13) % 251 for i in range(5000)))
    with open(os.path.join(work, "text.mpg"), "w") as f:
        f.write("this is not a video\n" * 50)
    open(os.path.join(work, "empty.mpg"), "wb").close()
    shutil.copy(FONT, os.path.join(work, "font.mpg"))
    os.mkdir(os.path.join(work, "folder.mpg"))
    os.mkfifo(os.path.join(work, "pipe.mpg"))


# Waits (at most ten seconds) until pixel (x, y) of the current screen has
# the colour whose component is strong, the others weak; 1 when it came.
HELPERS = r'''
function strong(c, part)
    r = c \ 65536 : g = (c \ 256) mod 256 : b = c mod 256
    if part = 0 then
        strong = r > 150 and g < 100 and b < 100
    else
        strong = b > 150 and r < 100 and g < 100
    end if
end function

function waitfor(x, y, part)
    n = 0
    while strong(point(x, y), part) = 0 and n < 1000
        wait(10)
        n = n + 1
    wend
    waitfor = strong(point(x, y), part)
end function

function waitend()
    n = 0
    while statusmpeg() = 1 and n < 2000
        wait(10)
        n = n + 1
    wend
    waitend = n
end function
'''

PLAY = HELPERS + r'''
setdisplay(320, 240, BPP, 1)
autoback(0)
screenopen(1, 160, 120, 0, 0, 160, 120, 0)
print "load "; loadmpeg("red.mpg", 1); " status "; statusmpeg()
print "play "; plaympeg(); " status "; statusmpeg()
print "red "; waitfor(80, 60, 0); " "; waitfor(0, 0, 0); " "; waitfor(159, 119, 0)
screen(0)
print "screen 0 untouched "; point(80, 60)
screen(1)
print "stop "; stopmpeg(); " status "; statusmpeg()
print "delete "; deletempeg(); " status "; statusmpeg(); " sound "; isenabledsound()
print "end"
'''

PLAY_OUT = """load 0 status 0
play 0 status 1
red 1 1 1
screen 0 untouched 0
stop 0 status 0
delete 0 status 0 sound 0
end
"""

LOOP = HELPERS + r'''
setdisplay(320, 240, 32, 1)
autoback(0)
loadmpeg("red.mpg", 0)
plaympeg()
n = waitend()
print "ended by itself "; statusmpeg(); " "; n < 2000
cls
print "plays again "; plaympeg(); " "; statusmpeg(); " "; waitfor(10, 10, 0)
waitend()
cls
print "looping "; plaympeg(1); " "; waitfor(10, 10, 0)
' Twice as long as it took to end: a looping video still plays
m = 0
while statusmpeg() = 1 and m < 2 * n + 100
    wait(10)
    m = m + 1
wend
print "still playing "; statusmpeg()
print "pause "; pausempeg(); " "; statusmpeg(); " resume "; pausempeg(); " "; statusmpeg()
print "rewind "; rewindmpeg(); " "; statusmpeg(); " seek "; seekmpeg(100); " "; seekmpeg(-5); " "; statusmpeg()
print "stop "; stopmpeg(); " "; statusmpeg()
print "end"
'''

LOOP_OUT = """ended by itself 0 1
plays again 0 1 1
looping 0 1
still playing 1
pause 0 0 resume 0 1
rewind 0 1 seek 0 0 1
stop 0 0
end
"""

MISUSE = HELPERS + r'''
setdisplay(320, 240, 32, 1)
autoback(0)
print "no video "; statusmpeg(); " "; plaympeg(); " "; pausempeg(); " "; rewindmpeg()
print "no video "; seekmpeg(10); " "; skipmpeg(1); " "; stopmpeg(); " "; deletempeg()
screenopen(1, 160, 120, 0, 0, 160, 120, 0)
loadmpeg("red.mpg", 0)
plaympeg()
print "first "; waitfor(80, 60, 0)
' A second load without deletempeg replaces the first
print "second "; loadmpeg("blue.mpg", 0); " "; statusmpeg(); " "; plaympeg(1); " "; waitfor(80, 60, 1)
' The screen it plays on closed under it
screen(0)
print "close "; screenclose(1); " "; statusmpeg()
wait(300)
print "still "; statusmpeg()
print "on screen 0 "; plaympeg(); " "; waitfor(80, 60, 1)
print "end"
'''

MISUSE_OUT = """no video 0 -1 -1 -1
no video -1 -1 0 0
first 1
second 0 0 0 1
close 0 1
still 1
on screen 0 0 1
end
"""

PACKING = HELPERS + r'''
setdisplay(320, 240, 32, 1)
autoback(0)
screenopen(1, 160, 120, 0, 0, 160, 120, 0)
print "packed "; loadmpeg("packed.mpg", 0); " "; plaympeg(); " "; waitfor(80, 60, 0)
print "plain "; loadmpeg("plain.mpg", 0)
print "with sound "; loadmpeg("plainav.mpg", 0)
' Still loaded: it plays, without a picture
print "plays "; plaympeg(); " "; deletempeg()
print "end"
'''

PACKING_OUT = """packed 0 0 1
plain -1
with sound -1
plays 0 0
end
"""

SKIP = r'''
autoback(0)
loadmpeg("red.m1v", 0)
plaympeg()
skipmpeg(2.7)
print "skipped "; statusmpeg()
deletempeg()
'''

SOUND = HELPERS + r'''
setdisplay(320, 240, 32, 1)
autoback(0)
s = loadsound("tone.wav")
print "enabled "; isenabledsound(); " sound "; s
playsound(s, 0, -1)
print "playing "; vumetersound(0)
print "load "; loadmpeg("blue.mpg", 1); " enabled "; isenabledsound()
print "mixer closed "; vumetersound(0)
playsound(s, 0)
print "play "; plaympeg(); " "; waitfor(80, 60, 1)
print "again with sound "; loadmpeg("blue.mpg", 1); " "; vumetersound(0); " "; plaympeg(); " "; statusmpeg()
print "delete "; deletempeg(); " enabled "; isenabledsound()
print "sound again "; playsound(s, 0); " "; vumetersound(0)
print "without its sound "; loadmpeg("red.mpg", 0); " "; playsound(s, 1); " "; vumetersound(1)
print "plays "; plaympeg(); " "; waitfor(80, 60, 0)
print "delete "; deletempeg(); " "; vumetersound(1)
print "end"
'''

SOUND_OUT = """enabled 1 sound 1
playing 1
load 0 enabled 1
mixer closed 0
play 0 1
again with sound 0 0 0 1
delete 0 enabled 1
sound again 0 1
without its sound 0 0 1
plays 0 1
delete 0 1
end
"""


def run(work, name, program, sound=False):
    path = os.path.join(work, name + ".korvo")
    with open(path, "w") as f:
        f.write(program)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    args = [KORVRT, "--nodebug", "--nosocket"] + ([] if sound else ["--nosound"]) + [name + ".korvo"]
    try:
        proc = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        failures.append("%s: timed out" % name)
        return None, "", ""
    out = proc.stdout
    if out.startswith(NODEBUG_LINE):
        out = out[len(NODEBUG_LINE):]
    return proc.returncode, out.decode("latin-1"), proc.stderr.decode("latin-1")


def expect(work, name, program, want, sound=False, err_has=(), err_lacks=()):
    code, out, err = run(work, name, program, sound)
    if code is None:
        return
    check(name + " exit status", code == 0, "%s\n%s" % (code, err))
    check(name + " output", out == want, "\n--- expected\n%s--- got\n%s--- stderr\n%s" % (want, out, err))
    for text in err_has:
        check(name + " stderr has " + repr(text), text in err, err)
    for text in err_lacks:
        check(name + " stderr lacks " + repr(text), text not in err, err)


def main():
    with tempfile.TemporaryDirectory(prefix="korvo-mpeg-") as work:
        make_media(work)

        # Directly on 16-, 24- and 32-bit screens, through a 32-bit surface
        # on 8-bit ones (the dummy driver's own depth).
        for bpp in (8, 16, 24, 32):
            expect(work, "play%d" % bpp, PLAY.replace("BPP", str(bpp)), PLAY_OUT,
                   err_has=("Warning: sounds are not enbled",), err_lacks=("Runtime error",))
        expect(work, "loop", LOOP, LOOP_OUT, err_lacks=("Runtime error",))
        # A stream without a picture smpeg can decode is reported at load.
        expect(work, "packing", PACKING, PACKING_OUT,
               err_has=("DIZuvoduv error - loadMpeg: no picture can be decoded from plain.mpg",
                        "DIZuvoduv error - loadMpeg: no picture can be decoded from plainav.mpg",
                        "-packetsize 2324 -muxrate 1411200"),
               err_lacks=("from packed.mpg",))
        expect(work, "misuse", MISUSE, MISUSE_OUT,
               err_has=("DIZuvoduv error - playMpeg: no video loaded", "DIZuvoduv error - pauseMpeg: no video loaded",
                        "DIZuvoduv error - rewindMpeg: no video loaded", "DIZuvoduv error - seekMpeg: no video loaded",
                        "DIZuvoduv error - skipMpeg: no video loaded", "Runtime error: DIZuvoduv Error"))
        # Whole seconds: smpeg reports the skip of an elementary stream, on
        # standard error, which takes the libraries' chatter.
        code, out, err = run(work, "skip", SKIP)
        check("skip exit status", code == 0, "%s\n%s" % (code, err))
        check("skip 2.7 skips 2 seconds", "Skipping 2.000000 seconds" in err, err)
        check("skip chatter off standard output", "Skipping" not in out, out)
        check("skip plays on", "skipped 1" in out, out)

        expect(work, "sound", SOUND, SOUND_OUT, sound=True, err_lacks=("Warning", "Runtime error"))

        # Files smpeg cannot play end the run with status 2 after their message.
        cases = [("junk.mpg", "junk.mpg: not an MPEG stream"), ("text.mpg", "text.mpg: not an MPEG stream"),
                 ("empty.mpg", "empty.mpg: not an MPEG stream"), ("font.mpg", "font.mpg: not an MPEG stream"),
                 ("folder.mpg", "folder.mpg: not an MPEG stream"), ("pipe.mpg", "pipe.mpg: not an MPEG stream"),
                 ("missing.mpg", "missing.mpg: Couldn't open missing.mpg")]
        for sound in (False, True):
            for name, message in cases:
                tag = "%s%s" % (name, " with sound" if sound else "")
                program = 'print "before"\nloadmpeg("%s", %d)\nprint "after"\n' % (name, 1 if sound else 0)
                code, out, err = run(work, "notmpeg", program, sound)
                check(tag + " status", code == 2, "%s\n%s" % (code, err))
                check(tag + " message", message + "\n" in err, err)
                check(tag + " stops there", out == "before\n", out)

        # A stream smpeg's parser never finishes ends the run the same way;
        # should the library ever read it, it plays and the run ends well.
        code, out, err = run(work, "vcd", 'loadmpeg("vcd.mpg", 0)\nplaympeg()\nwait(200)\nprint "played"\n')
        check("parser bound", (code == 2 and "vcd.mpg: the MPEG stream cannot be read\n" in err) or
              (code == 0 and out == "played\n"), "%s %r\n%s" % (code, out, err))

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
