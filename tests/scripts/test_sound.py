#!/usr/bin/env python3
"""Sound builtins with audio on (the dummy audio driver): sounds made by sox
in WAV, OGG and FLAC, read from files and from a zip archive, played,
pitch-shifted, copied and written back; music loaded, faded and read from a
zip archive (from memory: nothing is written to /tmp). Every wait is bounded.

argv[1] = korvrt, argv[2] = source directory.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

KORVRT = sys.argv[1]
TIMEOUT = 120
NODEBUG_LINE = b"debugger disabled\n"
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def sh(*cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone(work, name, frames, rate=44100, channels=2, extra=("-b", "16")):
    sh("sox", "-r", str(rate), "-c", str(channels), "-n", *extra, name,
       "synth", "%ds" % frames, "sine", "440", cwd=work)


def music_dirs():
    return {d for d in os.listdir("/tmp") if d.startswith("korvo-music-")}


PROGRAM = r'''
print "enabled "; isenabledsound()
a = loadsound("tone.wav")
b = loadsound("tone.ogg")
c = loadsound("tone.flac")
z = loadzipsound("pack.zip", "sfx/short.wav")
print "slots "; a; " "; b; " "; c; " "; z
print "exist "; soundexists(a); soundexists(b); soundexists(c); soundexists(z)
print "copy "; copysound(a, 10); " "; deletesound(a); " "; soundexists(a); soundexists(10)
print "save "; savesound("saved.wav", 10)
playsound(10, 0, -1)
print "playing "; vumetersound(0); " "; vumetersound()
print "volume "; volumesound(0, 50); " "; soundvolume(0)
print "stop "; stopsound(0); " "; vumetersound(0)
print "pitched "; playfreqsound(z, 1, 12)
t = timer()
while vumetersound(1) > 0 and timer() - t < 20000
    wait(10)
wend
print "pitched ended "; vumetersound(1)
print "picture as sound "; loadsound("picture.png", 20); " "; soundexists(20)
print "music "; loadmusic("song.ogg"); " "; musicexists(); " "; playmusic(-1)
print "music volume "; volumemusic(64); " "; musicvolume()
print "fade "; fademusic(1)
t = timer()
while musicvolume() > 0 and timer() - t < 20000
    wait(10)
wend
print "faded "; musicvolume()
print "zip music "; loadzipmusic("pack.zip", "music/song.ogg"); " "; musicexists()
print "play it "; playmusic(0)
print "picture as music "; loadmusic("picture.png"); " "; musicexists()
print "play nothing "; playmusic(0)
print "done"
'''

EXPECTED = """enabled 1
slots 1 2 3 4
exist 1111
copy 0 0 01
save 0
playing 1 1
volume 128 50
stop 0 0
pitched 0
pitched ended 0
picture as sound -1 0
music 0 1 0
music volume 128 64
fade 64
faded 0
zip music 0 1
play it 0
picture as music 0 0
play nothing -1
done
"""


def expected_wav(source):
    """What savesound writes for a slot holding this 44100 Hz stereo
    16-bit file: every 14th byte of the sample from offset 1, as 8-bit
    mono at 11025 Hz."""
    with wave.open(source, "rb") as w:
        assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (44100, 2, 2)
        data = w.readframes(w.getnframes())[1::14]
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 11025, 11025, 1, 8) +
            b"data" + struct.pack("<I", len(data)) + data)


def main():
    with tempfile.TemporaryDirectory(prefix="korvo-sound-") as work:
        tone(work, "tone.wav", 22050)
        tone(work, "tone.ogg", 22050, 22050, 1, ())
        tone(work, "tone.flac", 22050)
        tone(work, "short.wav", 2205)
        tone(work, "song.ogg", 44100 * 30, extra=())
        sh("/usr/bin/convert", "-size", "8x8", "xc:green", "picture.png", cwd=work)
        os.makedirs(os.path.join(work, "pack", "sfx"))
        os.makedirs(os.path.join(work, "pack", "music"))
        os.link(os.path.join(work, "short.wav"), os.path.join(work, "pack", "sfx", "short.wav"))
        os.link(os.path.join(work, "song.ogg"), os.path.join(work, "pack", "music", "song.ogg"))
        sh("zip", "-q", "-r", "../pack.zip", "sfx", "music", cwd=os.path.join(work, "pack"))
        with open(os.path.join(work, "sound.korvo"), "w") as f:
            f.write(PROGRAM)

        before = music_dirs()
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        try:
            proc = subprocess.run([KORVRT, "--nodebug", "--nosocket", "sound.korvo"], cwd=work, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            print("korvrt timed out")
            return 1
        out = proc.stdout
        if out.startswith(NODEBUG_LINE):
            out = out[len(NODEBUG_LINE):]
        err = proc.stderr.decode("latin-1")
        check("exit status", proc.returncode == 0, "%d\n%s" % (proc.returncode, err))
        check("output", out.decode("latin-1") == EXPECTED,
              "\n--- expected\n%s--- got\n%s--- stderr\n%s" % (EXPECTED, out.decode("latin-1"), err))
        check("no music report", "DIZuvoduv error - playMusic: music not loaded" in err, err)
        # The picture loaded as a sound, and playmusic without a music.
        check("two runtime errors", err.count("Runtime error: DIZuvoduv Error") == 2, err)
        check("picture refused", "loadSound: can't decode file 'picture.png'" in err, err)
        check("no warnings", "Warning" not in err, err)

        saved = os.path.join(work, "saved.wav")
        want = expected_wav(os.path.join(work, "tone.wav"))
        got = open(saved, "rb").read() if os.path.exists(saved) else b""
        check("savesound bytes", got == want,
              "%d bytes, expected %d; header %r" % (len(got), len(want), got[:44]))

        # The extraction directory is gone (others' runs may hold one briefly).
        deadline = time.monotonic() + 10
        while music_dirs() - before and time.monotonic() < deadline:
            time.sleep(0.1)
        check("nothing left in /tmp", not (music_dirs() - before), str(music_dirs() - before))

    killed_during_zip_music()
    for f in failures:
        print(f)
    return 1 if failures else 0


KILLED = r'''
for i = 1 to 1000000
    r = loadzipmusic("big.zip", "big.wav")
    if i = 2 then
        open "ready" for output as #1
        close #1
    end if
next
'''


def killed_during_zip_music():
    """A run killed by SIGKILL while it reads a large music member over and
    over leaves nothing behind: the member is never written to disk."""
    with tempfile.TemporaryDirectory(prefix="korvo-sound-kill-") as work:
        # 10 MB of silence deflate to a few kilobytes; reading it takes a while.
        sh("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "big.wav", "trim", "0", "60", cwd=work)
        sh("zip", "-q", "-9", "big.zip", "big.wav", cwd=work)
        os.remove(os.path.join(work, "big.wav"))
        with open(os.path.join(work, "killed.korvo"), "w") as f:
            f.write(KILLED)
        before = music_dirs()
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen([KORVRT, "--nodebug", "--nosocket", "killed.korvo"], cwd=work, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(work, "ready")) and proc.poll() is None \
                and time.monotonic() < deadline:
            time.sleep(0.05)
        ready = os.path.exists(os.path.join(work, "ready"))
        time.sleep(0.3)
        proc.kill()
        err = proc.communicate(timeout=30)[1].decode("latin-1")
        check("zip music loads before the kill", ready, err[-2000:])
        check("nothing left in /tmp after SIGKILL", not (music_dirs() - before), str(music_dirs() - before))
        left = [n for n in os.listdir("/tmp") if "big.wav" in n]
        check("no member file in /tmp", not left, str(left))


if __name__ == "__main__":
    sys.exit(main())
