// Sound slots, pitch shifting, the WAV writer, music and its fade, and the
// sound builtins, on the real mixer with the dummy audio driver. Every sound
// is made by sox at test time.
#include <SDL_mixer.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "engine/hooks.h"
#include "engine/sound.h"
#include "engine/soundcheck.h"
#include "runtime/fileexists.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// ASSERT_EQ returns from sh() only, so after a failed command the test is marked failed but
// carries on. The redirection binds to the last command of a chain: in "a && b" only the messages
// of b are dropped.
void sh(const std::string& cmd) { ASSERT_EQ(system((cmd + " 2>/dev/null").c_str()), 0) << cmd; }

// A file that cannot be opened gives an empty vector and no failure of its own. Callers that index
// into the result need an earlier check that the file was written.
std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Opening truncates, so what the file held before is gone. An empty vector writes nothing and
// leaves a file of zero bytes, which the cases for empty files rely on.
void writeBytes(const std::string& path, const std::vector<unsigned char>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

// The extraction directories of zip music in /tmp.
std::set<std::string> musicDirs() {
    // Names go into a set so that two listings compare equal whatever order readdir() returns. The
    // 12 passed to strncmp below is the length of "korvo-music-" and must follow the prefix.
    std::set<std::string> names;
    if (DIR* d = opendir("/tmp")) {
        while (dirent* e = readdir(d))
            if (strncmp(e->d_name, "korvo-music-", 12) == 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A sample made in memory: frames of (left, right).
Mix_Chunk* chunkOf(const std::vector<std::pair<Sint16, Sint16>>& frames) {
    // The struct and its samples come from malloc, and the flag allocated = 1 tells the mixer that
    // the sample buffer belongs to the chunk. Whoever calls this releases the result with
    // freechunk().
    auto* c = static_cast<Mix_Chunk*>(malloc(sizeof(Mix_Chunk)));
    c->allocated = 1;
    // A frame is two 16-bit samples, so four frames give 16 bytes.
    c->alen = (Uint32)(4 * frames.size());
    // malloc(0) may return null. Asking for at least one byte gives an empty sample a real
    // pointer, while alen stays 0.
    c->abuf = static_cast<Uint8*>(malloc(c->alen ? c->alen : 1));
    c->volume = 100;
    for (size_t i = 0; i < frames.size(); i++) {
        // The samples are stored in the machine's own byte order, left at offset 4 * i and right
        // two bytes later. sampleOf() reads them back with the same layout.
        memcpy(c->abuf + 4 * i, &frames[i].first, 2);
        memcpy(c->abuf + 4 * i + 2, &frames[i].second, 2);
    }
    return c;
}

// Side 0 is left and 1 is right: frame 3, right, is read at byte 4 * 3 + 2 = 14. There is no
// bounds check, so callers compare alen with what they expect before they ask.
Sint16 sampleOf(const Mix_Chunk* c, size_t frame, int side) {
    Sint16 s;
    memcpy(&s, c->abuf + 4 * frame + 2 * side, 2);
    return s;
}

// Polls until done() or about five seconds have passed, running the tick.
bool waitFor(const std::function<bool()>& done) {
    // 500 rounds of 10 ms make the five seconds. autotimer() runs after the delay, which is how a
    // music fade moves on during the wait, and the last done() below sees the effect of the final
    // tick. The predicate may run 501 times, so it must bear being called repeatedly.
    for (int i = 0; i < 500; i++) {
        if (done()) return true;
        SDL_Delay(10);
        autotimer();
    }
    return done();
}

// Runs each test with the mixer open and sound enabled. Slots, music, fade interval and error
// state are globals, so whatever a test leaves in them has to be cleared in TearDown(), or the
// next test would start with filled slots or a running fade.
class Sound : public Engine {
protected:
    // A member lives until the fixture is destroyed, which is after TearDown(), so the files are
    // still there while slots and music are being released.
    TempDir dir{"korvo-sound"};
    void SetUp() override {
        Engine::SetUp();
        nodebug = 1;
        // mixeropen and enabledsound are separate states: the first says that the device is held
        // now, the second that sound is switched on at all. Tests further down close the mixer
        // with either value of the second. A failed ASSERT here keeps the test body from running.
        ASSERT_EQ(openmixer(), 0);
        ASSERT_EQ(mixeropen, 1);
        ASSERT_EQ(enabledsound, 1);
    }
    void TearDown() override {
        // A test may end with the mixer closed. It is opened again first so that the slots and the
        // music are released while the mixer runs, and it is closed only after that.
        if (!mixeropen) openmixer();
        // Only filled slots are deleted, because deletesound() on an empty one fails with a
        // message.
        for (int n = 0; n < NUM_SOUNDS; n++)
            if (SDLsound[n]) deletesound(n);
        freemusic();
        fademusic_t = 0;
        closemixer();
        enabledsound = 0;
        error_type = 0;
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    // A tone of the given number of frames, rate and channels, by sox.
    std::string tone(const std::string& name, int frames, int rate = 44100, int channels = 2,
                     const std::string& extra = "-b 16") {
        // The trailing "s" makes sox count the length in samples, not seconds: 4410 at 44100 Hz is
        // 0.1 s. Compressed formats pass an empty extra, which leaves the sample size to sox.
        // Paths stand in single quotes, so they must not contain one.
        std::string p = path(name);
        sh("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n " + extra + " '" + p +
           "' synth " + std::to_string(frames) + "s sine 440");
        return p;
    }
    // The file is copied into a staging folder under its member name, and zip runs from inside
    // that folder, so the archive stores the relative name `as` and not the path of the temporary
    // directory. The folder is shared by all calls of a test, and zip adds to an archive that
    // already exists under the same name.
    std::string zipOf(const std::string& zipname, const std::string& file, const std::string& as) {
        std::string folder = path("zipsrc");
        std::string target = folder + "/" + as;
        sh("mkdir -p \"$(dirname '" + target + "')\" && cp '" + file + "' '" + target + "'");
        sh("cd '" + folder + "' && zip -q -r '" + path(zipname) + "' '" + as + "'");
        return path(zipname);
    }
    // Bytes, not frames. The -1 for an empty slot keeps it apart from a filled slot whose sample
    // has no data, which gives 0.
    int length(int n) const { return SDLsound[n] ? (int)SDLsound[n]->alen : -1; }
};

// ---- loading -------------------------------------------------------------

TEST_F(Sound, LoadsWhatSoxWritesIntoTheDeviceFormat) {
    struct Case {
        const char* name;
        int rate, channels;
        const char* extra;
    } cases[] = {
        {"a.wav", 44100, 2, "-b 16"},
        {"b.wav", 11025, 1, "-b 8"},
        {"c.ogg", 22050, 1, ""},
        {"d.flac", 44100, 2, "-b 16"},
    };
    const int frames = 4410;
    // An automatic choice begins at slot 1, so the cases fill 1, 2, 3 and 4 in turn and the
    // expected number simply counts along.
    int slot = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = tone(c.name, frames, c.rate, c.channels, c.extra);
        EXPECT_EQ(loadsound(f.c_str(), -1), slot);  // lowest free slot from 1
        EXPECT_EQ(soundexists(slot), 1);
        // Converted to 44100 frames per second of 4 bytes: about 0.1 s.
        EXPECT_EQ(length(slot) % 4, 0);
        // The frame count scales with the rate: 4410 frames at 11025 Hz become 4410 * 44100 /
        // 11025 = 17640, and at 22050 Hz 8820. The tolerance of 882 frames, 20 ms, leaves room for
        // what resampling and lossy decoding add or drop at the ends.
        EXPECT_NEAR(length(slot) / 4, frames * 44100 / c.rate, 44100 / 50);
        // The same bytes from a zip archive, decoded from memory.
        std::string zip = zipOf(std::string(c.name) + ".zip", f, std::string("sub/") + c.name);
        // The member is stored as "sub/..." but asked for by its bare name, so the lookup has to
        // match the last part of the path. Slot 900 is reused in every round and its former sound
        // replaced.
        EXPECT_EQ(loadzipsound(zip.c_str(), c.name, 900), 900);
        // Stops the test on a difference, because the memcmp() below reads length(slot) bytes from
        // both buffers.
        ASSERT_EQ(length(900), length(slot));
        EXPECT_EQ(memcmp(SDLsound[900]->abuf, SDLsound[slot]->abuf, length(slot)), 0);
        slot++;
    }
    EXPECT_EQ(length(1), frames * 4);  // no conversion needed: exact
    EXPECT_EQ(loadsound(path("a.wav").c_str(), 0), 0);  // slot 0 only when asked for
}

TEST_F(Sound, SlotNumbersOfTheLoaders) {
    std::string f = tone("t.wav", 100);
    std::string zip = zipOf("t.zip", f, "t.wav");
    // -1 is the request for an automatic slot. Anything below it is refused with -1 and leaves
    // stderr empty, unlike numbers that are too high, which are reported in the cases below.
    std::string err = stderrOf([&] {
        EXPECT_EQ(loadsound(f.c_str(), -2), -1);
        EXPECT_EQ(loadsound(f.c_str(), INT_MIN), -1);
        EXPECT_EQ(loadzipsound(zip.c_str(), "t.wav", -7), -1);
    });
    EXPECT_EQ(err, "");  // refused without a message
    // The calls are lambdas because they must run inside stderrOf(). A null detail means that only
    // the description is checked. The trailing blanks in the descriptions are part of the text
    // compared.
    struct Case {
        std::function<int()> call;
        const char* description;
        const char* detail;
    } cases[] = {
        {[&] { return loadsound(f.c_str(), 1024); },
         "DIZuvoduv error - loadSound: given slot exceed maximum slots number ",
         "DIZuvoduv error - loadSound: slot 1024 exceed maximum sound slots number "},
        {[&] { return loadsound("missing.wav", 3); }, "DIZuvoduv error - loadSound: file not found ",
         "DIZuvoduv error - loadSound: file 'missing.wav' not found "},
        {[&] { return loadsound(dir.str().c_str(), 3); }, "DIZuvoduv error - loadSound: file not found ", nullptr},
        {[&] { return loadzipsound(zip.c_str(), "t.wav", INT_MAX); },
         "DIZuvoduv error - loadZipSound: specified slot exceed maximum slots number ",
         "DIZuvoduv error - loadZipSound: slot 2147483647 exceed maximum sound slots number "},
        {[&] { return loadzipsound("none.zip", "t.wav", 3); }, "DIZuvoduv error - loadZipSound: zip file not found ",
         "DIZuvoduv error - loadZipSound: 'none.zip' not found "},
        {[&] { return loadzipsound(zip.c_str(), "u.wav", 3); },
         "DIZuvoduv error - loadZipSound: sound not found in specified zip file",
         "DIZuvoduv error - loadZipSound: sound 'u.wav' not found in file "},
        {[&] { return loadzipsound(f.c_str(), "t.wav", 3); },  // not an archive
         "DIZuvoduv error - loadZipSound: sound not found in specified zip file", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Cleared before each call, so that the 1 expected afterwards can only come from this case
        // and not from the one before.
        error_type = 0;
        err = stderrOf([&] { EXPECT_EQ(c.call(), -1); });
        EXPECT_EQ(error_type, 1);
        EXPECT_STREQ(error_description, c.description);
        if (c.detail) EXPECT_NE(err.find(c.detail), std::string::npos) << err;
    }
    EXPECT_EQ(soundexists(3), 0);  // no failure touched the slot

    // Full table: the automatic choice gives up, silently.
    ASSERT_EQ(loadsound(f.c_str(), -1), 1);
    // Copies fill 2 up to the last slot. Slot 0 stays empty, and still the automatic choice finds
    // nothing, since it does not offer slot 0.
    for (int n = 2; n < NUM_SOUNDS; n++) ASSERT_EQ(copysound(1, n), 0);
    err = stderrOf([&] { EXPECT_EQ(loadsound(f.c_str(), -1), -1); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(getfreesound(), -1);
    EXPECT_EQ(deletesound(517), 0);
    // The slot just deleted is the only gap at or above 1, so the automatic choice has to return
    // exactly that number.
    EXPECT_EQ(loadsound(f.c_str(), -1), 517);
}

TEST_F(Sound, FilesThatCannotBeDecodedFailTheLoad) {
    std::string wav = tone("w.wav", 44100);
    std::string ogg = tone("o.ogg", 44100, 44100, 2, "");
    std::string flac = tone("f.flac", 44100);
    // The good files are read into memory once, and the broken ones are cut from these bytes:
    // prefixes of a header, a header without samples, half a file.
    std::vector<unsigned char> w = bytesOf(wav), o = bytesOf(ogg), fl = bytesOf(flac);
    sh("/usr/bin/convert -size 16x16 xc:red '" + path("picture.png") + "'");
    // What sox writes by default for 32 bits: the extensible layout SDL does not read.
    tone("deep.wav", 4410, 44100, 2, "-b 32");
    // 44 bytes are the whole header of a plain PCM WAV, and bytes 40 to 43 hold the size of its
    // data chunk. Set to 0xFF they announce almost 4 GiB although the file ends right there.
    std::vector<unsigned char> huge(w.begin(), w.begin() + 44);
    huge[40] = huge[41] = huge[42] = huge[43] = 0xFF;  // data size 4 GiB, nothing after
    // The contents are held as bytes because the loop writes each file under its case name. For
    // picture.png and deep.wav that is the very file the bytes came from, so they must be read
    // before it is truncated.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty.wav", {}},
        {"text.wav", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"head.wav", std::vector<unsigned char>(w.begin(), w.begin() + 20)},
        {"header.wav", std::vector<unsigned char>(w.begin(), w.begin() + 44)},
        {"huge.wav", huge},
        {"riff.wav", {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E'}},
        {"oggs.ogg", std::vector<unsigned char>(o.begin(), o.begin() + 60)},
        {"flac.flac", std::vector<unsigned char>(fl.begin(), fl.begin() + 50)},
        {"picture.png", bytesOf(path("picture.png"))},
        {"deep.wav", bytesOf(path("deep.wav"))},
        {"cut.wav", std::vector<unsigned char>(w.begin(), w.begin() + w.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(c.name), c.bytes);
        // Puts a good sound into slot 7 before each broken file, so that the failing load has
        // something to destroy. The pointer taken next shows whether the slot was touched.
        ASSERT_EQ(loadsound(wav.c_str(), 7), 7);
        const Mix_Chunk* before = SDLsound[7];
        error_type = 0;
        std::string err = stderrOf([&] { EXPECT_EQ(loadsound(path(c.name).c_str(), 7), -1); });
        EXPECT_EQ(error_type, 1);
        EXPECT_STREQ(error_description, "DIZuvoduv error - loadSound: can't decode file ");
        EXPECT_NE(err.find("DIZuvoduv error - loadSound: can't decode file '" + path(c.name) + "': "),
                  std::string::npos)
            << err;
        EXPECT_EQ(SDLsound[7], before);  // the old sound is kept
        // The same archive collects one more member in each round. Each load names its own member,
        // so the earlier ones do not disturb it.
        sh("cd '" + dir.str() + "' && zip -q z.zip '" + c.name + "'");
        err = stderrOf([&] { EXPECT_EQ(loadzipsound(path("z.zip").c_str(), c.name, 8), -1); });
        EXPECT_STREQ(error_description, "DIZuvoduv error - loadZipSound: can't decode sound ");
        EXPECT_NE(err.find(std::string("DIZuvoduv error - loadZipSound: can't decode sound '") + c.name + "' from '"),
                  std::string::npos)
            << err;
        EXPECT_EQ(soundexists(8), 0);
    }
    std::string err = stderrOf([&] { loadsound(path("deep.wav").c_str(), 7); });
    EXPECT_NE(err.find("32-bit PCM in the extensible layout"), std::string::npos) << err;
    // Cut inside the sample data: whatever the decoder keeps plays safely.
    for (const char* name : {"cut.ogg", "cut.flac"}) {
        SCOPED_TRACE(name);
        // A reference, so neither full file is copied. The conditional picks the vector whose name
        // matches the extension.
        const std::vector<unsigned char>& full = std::string(name) == "cut.ogg" ? o : fl;
        writeBytes(path(name), std::vector<unsigned char>(full.begin(), full.begin() + full.size() / 2));
        const int got = loadsound(path(name).c_str(), 9);
        // How much a decoder rescues from half a stream is its own affair, so both outcomes are
        // accepted. What is fixed is that a filled slot holds whole frames and no more than the
        // one second that was encoded.
        EXPECT_TRUE(got == 9 || got == -1) << got;
        if (got == 9) {
            ASSERT_EQ(soundexists(9), 1);
            EXPECT_EQ(length(9) % 4, 0);
            EXPECT_LE(length(9), 44100 * 4);
            EXPECT_EQ(playsound(9, 0, 0), 0);
            stopsound(0);
        }
    }
}

// ---- the checks before the mixer -------------------------------------------

// A PCM WAV of the given layout with `bytes` of silence.
std::vector<unsigned char> pcmWave(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t bytes) {
    // Builds the header by hand so that tests can ask for rates and sizes sox would not write. The
    // fields are little-endian, as WAV demands, and `bytes` is expected to be a multiple of the
    // frame size.
    std::vector<unsigned char> w;
    auto put = [&](uint32_t v, int n) {
        // Low byte first: put(44100, 4) appends 44 AC 00 00, as 44100 is 0xAC44.
        for (int i = 0; i < n; i++) w.push_back((unsigned char)(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    // Bytes per frame: 2 channels of 16 bits give 4, and 1 channel of 8 bits gives 1.
    const uint16_t align = (uint16_t)(channels * bits / 8);
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte chunk header. What remains before the samples is 4
    // bytes of "WAVE", 24 of the fmt chunk and 8 of the data chunk's header, together 36.
    put(36 + bytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    // The product is unsigned and wraps for huge rates, such as 4000000000 * 4. That is harmless
    // to the tests, since the refusals they look for name the rate field written just before.
    put(rate * align, 4);
    put(align, 2);
    put(bits, 2);
    tag("data");
    put(bytes, 4);
    // 8-bit PCM is unsigned with its middle at 0x80, while 16-bit PCM is signed and silent at 0.
    // Filling both with 0 would turn the 8-bit case into a constant offset.
    w.resize(w.size() + bytes, bits == 8 ? 0x80 : 0);
    return w;
}

TEST_F(Sound, WhatSoxWritesPassesTheChecks) {
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"u8.wav", "-r 8000 -c 1 -b 8"},      {"s16.wav", "-r 48000 -c 2 -b 16"},
        {"ms.wav", "-c 1 -e ms-adpcm"},       {"ms2.wav", "-c 2 -e ms-adpcm"},
        {"ima.wav", "-c 1 -e ima-adpcm"},     {"ima2.wav", "-c 2 -e ima-adpcm"},
        {"a.aiff", "-c 2 -b 16"},             {"a.8svx", "-c 1 -b 8"},
        {"a.voc", "-c 1 -b 8"},               {"a.ogg", "-r 22050 -c 1"},
        {"b.ogg", "-r 96000 -c 2"},           {"a.flac", "-r 44100 -c 2 -b 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = path(c.name);
        sh(std::string("sox -n ") + c.options + " '" + f + "' synth 0.2 sine 440");
        const std::vector<unsigned char> b = bytesOf(f);
        // Both uses are asked, and both the memory and the file variant, because the checks differ
        // by use and a valid file must not be turned away by any of them.
        for (SoundUse use : {SoundUse::Sound, SoundUse::Music}) {
            EXPECT_EQ(soundRefusal(b.data(), b.size(), use), "");
            EXPECT_EQ(soundFileRefusal(f.c_str(), use), "");
        }
        // Loadable formats the mixer decodes into a sample.
        if (std::string(c.name) != "a.flac") EXPECT_EQ(loadsound(f.c_str(), 3), 3);
    }
}

TEST_F(Sound, TheLowestRatesTheConverterTakes) {
    // The converter keeps nine filters: 16-bit stereo may double its rate
    // nine times (44 Hz), 8-bit mono, which needs three filters for its
    // format, six times (346 Hz). One hertz less is refused; what passes
    // loads and plays.
    struct Case {
        // Unsigned 32 bits, the width of the field in the file: 4000000000 would not fit an int.
        // For the limit at the low end, 44 Hz doubled nine times is 22528 and a tenth doubling
        // would pass 44100, while 43 * 1024 = 44032 still fits below it and so needs the tenth.
        uint32_t rate;
        uint16_t channels, bits;
        bool passes;
    } cases[] = {
        {44, 2, 16, true}, {43, 2, 16, false}, {346, 1, 8, true}, {345, 1, 8, false},
        {0, 2, 16, false}, {1, 1, 16, false},  {45158300, 2, 16, true}, {4000000000u, 2, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " x " + std::to_string(c.bits));
        // 4000 bytes are 1000 stereo frames of 16 bits. At 44 Hz they last more than 20 seconds,
        // so the music is still running when it is stopped below.
        const std::vector<unsigned char> w = pcmWave(c.rate, c.channels, c.bits, 4000);
        const std::string why = soundRefusal(w.data(), w.size(), SoundUse::Sound);
        EXPECT_EQ(why.empty(), c.passes) << why;
        if (!c.passes) EXPECT_NE(why.find("sample rate of " + std::to_string(c.rate) + " Hz"), std::string::npos);
        writeBytes(path("r.wav"), w);
        // A refused wave ends here, before it is handed to any loader. The rest of the loop shows
        // that what the checks let through really is converted, both as a sample in one go and as
        // streamed music.
        if (!c.passes) continue;
        EXPECT_EQ(loadsound(path("r.wav").c_str(), 4), 4);
        EXPECT_EQ(playsound(4, 0, 0), 0);
        EXPECT_EQ(loadmusic(path("r.wav").c_str()), 0);
        EXPECT_EQ(musicexists(), 1);
        EXPECT_EQ(playmusic(0), 0);
        // Gives the mixer's thread time to pull and convert some of the stream, since playmusic()
        // alone may return before any of it has been converted.
        SDL_Delay(20);
        stopmusic();
        stopsound(0);
    }
}

TEST_F(Sound, ASampleThatOutgrowsItsBufferInConversionIsRefused) {
    // 8-bit mono at 346 Hz grows 256 times (16 bits, stereo, six doublings):
    // from 8 MiB on it would pass the 2 GiB the mixer sizes its buffer with.
    const std::vector<unsigned char> small = pcmWave(346, 1, 8, (8u << 20) - 4096);
    EXPECT_EQ(soundRefusal(small.data(), small.size(), SoundUse::Sound), "");
    const std::vector<unsigned char> big = pcmWave(346, 1, 8, 8u << 20);
    EXPECT_NE(soundRefusal(big.data(), big.size(), SoundUse::Sound).find("grow beyond 2 GiB"), std::string::npos);
    // A music is converted piece by piece as it streams.
    EXPECT_EQ(soundRefusal(big.data(), big.size(), SoundUse::Music), "");
}

// The same bytes can be accepted under one name and refused under another, because the extension
// decides which decoder reads them. The cases pair contents that look harmless from their first
// bytes with a name whose decoder searches further in.
TEST_F(Sound, AMusicIsCheckedAsTheDecoderItsNameChoosesReadsIt) {
    // A WAV at 0 Hz behind bytes that hide it from the mixer's own guess:
    // the name's extension still hands it to a decoder that finds it.
    std::vector<unsigned char> wav = pcmWave(0, 1, 16, 400);
    std::vector<unsigned char> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0};  // division 0
    // A MIDI file wrapped in RIFF: the data chunk announces 14 bytes, exactly the length of the
    // header above, which is then appended. The two lists must be changed together.
    std::vector<unsigned char> rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 14, 0, 0, 0};
    rmid.insert(rmid.end(), midi.begin(), midi.end());
    tone("o.ogg", 2205, 22050, 1, "");
    std::vector<unsigned char> ogg = bytesOf(path("o.ogg"));
    // The first page's rate set to 0 (its checksum no longer matches, so
    // the decoder would drop it: only the checks are asked here).
    ogg[27 + ogg[26] + 12] = ogg[27 + ogg[26] + 13] = ogg[27 + ogg[26] + 14] = ogg[27 + ogg[26] + 15] = 0;
    // 100 bytes in front keep the file from starting with the "OggS" mark, so a look at its first
    // bytes does not recognise it.
    std::vector<unsigned char> junkOgg(100, 'x');
    junkOgg.insert(junkOgg.end(), ogg.begin(), ogg.end());
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* refusal;  // for this name; by the bytes alone it passes
    } cases[] = {
        {"junk.ogg", junkOgg, "a sample rate of 0 Hz"},
        {"rmid.mid", rmid, "a MIDI division of 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(soundRefusal(c.bytes.data(), c.bytes.size(), SoundUse::Music, c.name).find(c.refusal),
                  std::string::npos);
        // An extension that selects no decoder leaves only the bytes to judge by, and by those the
        // file is not recognised as what it contains.
        EXPECT_EQ(soundRefusal(c.bytes.data(), c.bytes.size(), SoundUse::Music, "x.snd"), "");
        writeBytes(path(c.name), c.bytes);
        // The file variant gets no separate name: it has to take the extension from the path it
        // opens.
        EXPECT_NE(soundFileRefusal(path(c.name).c_str(), SoundUse::Music).find(c.refusal), std::string::npos);
    }
    // Named by what it is, or by nothing, a file is checked by its bytes.
    for (const char* name : {"w.wav", "w.snd", "w"})
        EXPECT_EQ(soundRefusal(wav.data(), wav.size(), SoundUse::Music, name), "a sample rate of 0 Hz") << name;
    // The extension is compared without regard to case, and one that is not mapped gives MUS_NONE.
    EXPECT_EQ(musicFormat("A.OGG"), MUS_OGG);
    EXPECT_EQ(musicFormat("song.mod"), MUS_NONE);
}

TEST_F(Sound, FilesTheChecksCannotMeasureAreRefused) {
    // A device that never ends: a check that first read the whole file would not come back, so the
    // kind of file has to be decided before its contents are read.
    EXPECT_EQ(soundFileRefusal("/dev/zero", SoundUse::Sound), "not a regular file");
    std::string err = stderrOf([] { EXPECT_EQ(loadmusic("/dev/zero"), -1); });
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_EQ(soundFileRefusal(path("missing.wav").c_str(), SoundUse::Sound), "");  // the loader says so
    // A pipe nobody writes: refused at once, not waited on.
    ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until somebody opens it for writing. If the check
    // came after the open, this test would hang and not merely fail.
    err = stderrOf([&] {
        EXPECT_EQ(loadsound(path("pipe.wav").c_str(), 2), -1);
        EXPECT_EQ(loadmusic(path("pipe.wav").c_str()), -1);
    });
    EXPECT_NE(err.find("'" + path("pipe.wav") + "': not a regular file"), std::string::npos) << err;
}

// ---- slots ---------------------------------------------------------------

TEST_F(Sound, SlotChecksAndTheirMessages) {
    // The order of the checks shows in some cases: copysound(1024, 5000) has two bad numbers and
    // reports the source. copysound(1, 1024) needs slot 1 filled, so that only the target is left
    // to complain about.
    struct Case {
        std::function<int()> call;
        const char* description;
        const char* detail;
    } cases[] = {
        {[] { return soundexists(1024); }, "DIZuvoduv error - soundExists: invalid sound slot number ",
         "DIZuvoduv error - soundExists: 1024 is an invalid sound slot number"},
        {[] { return soundexists(-1); }, "DIZuvoduv error - soundExists: invalid sound slot number ",
         "DIZuvoduv error - soundExists: -1 is an invalid sound slot number"},
        {[] { return deletesound(INT_MIN); }, "DIZuvoduv error - deleteSound: invalid sound slot number ",
         "DIZuvoduv error - deleteSound: -2147483648 is an invalid sound slot number"},
        {[] { return deletesound(4); }, "DIZuvoduv error - deleteSound: sound slot is yet empty ",
         "DIZuvoduv error - deleteSound: sound slot 4 is yet empty"},
        {[] { return copysound(-1, 2); }, "DIZuvoduv error - copySound: invalid source sound slot number",
         "DIZuvoduv error - copySound: source slot -1 is an invalid sound slot number"},
        {[] { return copysound(1024, 5000); }, "DIZuvoduv error - copySound: invalid source sound slot number",
         "DIZuvoduv error - copySound: source slot 1024 is an invalid sound slot number"},
        {[] { return copysound(1, 1024); }, "DIZuvoduv error - copySound: invalid target sound slot number",
         "DIZuvoduv error - copySound: destination slot 1024 is an invalid sound slot number"},
        {[] { return copysound(4, 1); }, "DIZuvoduv error - copySound: source sound slot is empty ",
         "DIZuvoduv error - copySound: source sound slot 4 is empty"},
        {[] { return playsound(1024, -1, 0); }, "DIZuvoduv error - playSound: invalid sound slot number ",
         "DIZuvoduv error - playSound: 1024 is an invalid sound slot number"},
        {[] { return playsound(4, -1, 0); }, "DIZuvoduv error - playSound: sound slot is empty ",
         "DIZuvoduv error - playSound: sound slot 4 is empty"},
        {[] { return playfreqsound(-3, -1, 2, 0); }, "DIZuvoduv error - playFreqSound: invalid sound slot number ",
         "DIZuvoduv error - playFreqSound: -3 is an invalid sound slot number"},
        {[] { return playfreqsound(4, -1, 2, 0); }, "DIZuvoduv error - playFreqSound: sound slot is empty ",
         "DIZuvoduv error - playFreqSound: sound slot 4 is empty"},
        {[] { return savesound("x.wav", 4); }, "DIZuvoduv error - saveSound: specified sound slot is empty ",
         "DIZuvoduv error - saveSound: sound slot 4 is empty "},
        {[] { return savesound("x.wav", 1024); }, "DIZuvoduv error - saveSound: invalid sound slot number ",
         "DIZuvoduv error - saveSound: 1024 is an invalid sound slot number "},
        {[] { return playmusic(0); }, "DIZuvoduv error - playMusic: music not loaded ",
         "DIZuvoduv error - playMusic: music not loaded"},
    };
    // Comes after the table but before any of its calls, as the lambdas run only in the loop. Slot
    // 4 must stay empty for the cases that expect an empty slot.
    ASSERT_EQ(loadsound(tone("t.wav", 100).c_str(), 1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        error_type = 0;
        std::string err = stderrOf([&] { EXPECT_EQ(c.call(), -1); });
        EXPECT_STREQ(error_description, c.description);
        // Compared as a whole, not searched: an extra newline or a second message would fail the
        // case.
        EXPECT_EQ(err, c.detail);
    }
    EXPECT_EQ(soundexists(1), 1);
    EXPECT_EQ(soundexists(4), 0);
    // A refused save must not have created its target, so the slot has to be checked before the
    // file is opened.
    EXPECT_FALSE(FileExists("x.wav"));
}

TEST_F(Sound, CopiesAreIndependent) {
    ASSERT_EQ(loadsound(tone("t.wav", 22050).c_str(), 1), 1);
    // A copy of the bytes outside the slots. Slot 1 is deleted later, and the comparison after
    // that needs something to compare with.
    std::vector<Uint8> original(SDLsound[1]->abuf, SDLsound[1]->abuf + length(1));
    ASSERT_EQ(copysound(1, 2), 0);
    ASSERT_EQ(copysound(2, 3), 0);
    EXPECT_NE(SDLsound[2], SDLsound[1]);
    EXPECT_NE(SDLsound[2]->abuf, SDLsound[1]->abuf);
    ASSERT_EQ(length(2), length(1));
    EXPECT_EQ(memcmp(SDLsound[2]->abuf, original.data(), original.size()), 0);

    // Loops of -1 repeat without end. A channel found idle further down was therefore stopped by
    // the code and did not just run out of sound.
    ASSERT_EQ(playsound(1, 0, -1), 0);
    ASSERT_EQ(playsound(2, 1, -1), 0);
    EXPECT_EQ(deletesound(1), 0);  // stops channel 0 only
    EXPECT_EQ(vumetersound(0), 0);
    EXPECT_EQ(vumetersound(1), 1);
    ASSERT_EQ(loadsound(tone("u.wav", 100).c_str(), 3), 3);  // replacing the other copy
    EXPECT_EQ(vumetersound(1), 1);
    EXPECT_EQ(memcmp(SDLsound[2]->abuf, original.data(), original.size()), 0);
    EXPECT_EQ(length(3), 400);

    Mix_Chunk* before = SDLsound[2];
    // A copy that first freed its target would free its own source here. The unchanged pointer and
    // the channel that goes on playing show that nothing was released.
    EXPECT_EQ(copysound(2, 2), 0);  // onto itself: nothing changes
    EXPECT_EQ(SDLsound[2], before);
    EXPECT_EQ(vumetersound(1), 1);
    EXPECT_EQ(playsound(2, 2, -1), 0);
    EXPECT_EQ(vumetersound(2), 1);
}

// ---- pitch ---------------------------------------------------------------

TEST_F(Sound, ChangePitchAveragesOrRepeatsFrames) {
    // The values are chosen to show the rounding. At factor 1 the first output averages frames 0
    // and 1: left (0 + 100) / 2 = 50, right (-1 - 2) / 2 = -1.5, cut towards zero to -1. The last
    // frame has no successor and stays 301, -8.
    Mix_Chunk* in = chunkOf({{0, -1}, {100, -2}, {200, -4}, {301, -8}});
    // The factor scales the number of frames: four become 4, 2, 8, or 0 for 0.1, where 0.4 of a
    // frame is cut off. At 0.5 the first output spans frames 0 to 2, (0 + 100 + 200) / 3 = 100,
    // and the second has only 2 and 3 left, (200 + 301) / 2 = 250.
    struct Case {
        float factor;
        std::vector<std::pair<Sint16, Sint16>> out;
    } cases[] = {
        // Each output frame is the mean of input frames Begin..End.
        {1.0f, {{50, -1}, {150, -3}, {250, -6}, {301, -8}}},
        {0.5f, {{100, -2}, {250, -6}}},
        {2.0f, {{0, -1}, {50, -1}, {100, -2}, {150, -3}, {200, -4}, {250, -6}, {301, -8}, {301, -8}}},
        {0.1f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        Mix_Chunk* out = Change_Pitch(in, c.factor);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->volume, 100);
        // Must hold before the loop, since sampleOf() would otherwise read past a shorter buffer.
        ASSERT_EQ(out->alen, 4 * c.out.size());
        for (size_t i = 0; i < c.out.size(); i++) {
            EXPECT_EQ(sampleOf(out, i, 0), c.out[i].first) << i;
            EXPECT_EQ(sampleOf(out, i, 1), c.out[i].second) << i;
        }
        // The result is a new chunk that belongs to the caller. The input stays untouched and is
        // used again for the next factor.
        freechunk(out);
    }
    // Beyond what may be built, and not a number: nothing.
    EXPECT_EQ(Change_Pitch(in, 1e9f), nullptr);
    EXPECT_EQ(Change_Pitch(in, NAN), nullptr);
    EXPECT_EQ(Change_Pitch(in, -1.0f), nullptr);
    freechunk(in);
    // An input without frames is no error: the answer is a chunk of length 0, which differs from
    // the null returned for an impossible factor.
    Mix_Chunk* none = chunkOf({});
    Mix_Chunk* out = Change_Pitch(none, 2.0f);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->alen, 0u);
    freechunk(out);
    freechunk(none);
}

TEST_F(Sound, PlayFreqSoundPlaysAShiftedCopyAndReleasesIt) {
    ASSERT_EQ(loadsound(tone("t.wav", 4410).c_str(), 1), 1);
    const Uint32 frames = SDLsound[1]->alen / 4;
    // The pitch counts semitones, and the length follows 2^(-pitch / 12): 12 halves it, -12
    // doubles it. For 7 the factor is about 0.6674, so 4410 frames shrink to 2943. The expected
    // value narrows the factor to float before multiplying, which can matter for the last frame.
    struct Case {
        float pitch;
        Uint32 frames;
    } cases[] = {{12, frames / 2}, {-12, 2 * frames}, {0, frames}, {7, (Uint32)(frames * (double)(float)pow(2.0, -7.0 / 12))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        // Endless loops on a fixed channel: each round plays over the copy of the round before, so
        // a copy that was not released would raise the count checked below.
        ASSERT_EQ(playfreqsound(1, 3, c.pitch, -1), 0);
        Mix_Chunk* playing = Mix_GetChunk(3);
        ASSERT_NE(playing, nullptr);
        EXPECT_NE(playing, SDLsound[1]);  // a copy, never stored in a slot
        EXPECT_EQ(playing->alen, 4 * c.frames);
        EXPECT_EQ(vumetersound(3), 1);
        EXPECT_EQ(pitchedsounds(), 1);  // the previous copy went with its channel
        EXPECT_EQ(soundexists(1), 1);
    }
    stopsound(3);
    EXPECT_EQ(pitchedsounds(), 0);

    // Played once, the copy goes once its channel has finished.
    ASSERT_EQ(playfreqsound(1, -1, 12, 0), 0);
    EXPECT_EQ(pitchedsounds(), 1);
    // With -1 vumetersound() counts the busy channels. One more call follows the wait, so that the
    // finished copy has had its chance to be released before the count is read.
    ASSERT_TRUE(waitFor([] { return vumetersound(-1) == 0; }));
    vumetersound(-1);
    EXPECT_EQ(pitchedsounds(), 0);

    // A channel the mixer does not have plays nothing and keeps nothing.
    for (int c : {16, 5000, INT_MAX, -2, INT_MIN}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(playfreqsound(1, c, 3, 0), 0);
        EXPECT_EQ(pitchedsounds(), 0);
    }
    // A shift too far down to build is a failure, not a crash.
    error_type = 0;
    // 1000 semitones down would stretch the sound by about 2^83, which no buffer holds. The same
    // distance up, tried below, shrinks it to zero frames and counts as success.
    std::string err = stderrOf([] { EXPECT_EQ(playfreqsound(1, 0, -1000, 0), -1); });
    EXPECT_STREQ(error_description, "DIZuvoduv error - playFreqSound: can't build the pitch-shifted sound ");
    EXPECT_NE(err.find("slot 1"), std::string::npos);
    err = stderrOf([] { EXPECT_EQ(playfreqsound(1, 0, NAN, 0), -1); });
    EXPECT_EQ(playfreqsound(1, 0, 1000, 0), 0);  // so high that nothing is left to play
    EXPECT_EQ(vumetersound(0), 0);
    EXPECT_EQ(pitchedsounds(), 0);
}

// ---- channels ------------------------------------------------------------

TEST_F(Sound, ChannelOperations) {
    ASSERT_EQ(loadsound(tone("t.wav", 44100).c_str(), 1), 1);
    EXPECT_EQ(soundchannels(-1), 16);  // a query
    EXPECT_EQ(vumetersound(-1), 0);
    ASSERT_EQ(playsound(1, 2, -1), 0);
    ASSERT_EQ(playsound(1, -1, -1), 0);  // the first free channel: 0
    EXPECT_EQ(vumetersound(2), 1);
    EXPECT_EQ(vumetersound(0), 1);
    EXPECT_EQ(vumetersound(1), 0);
    EXPECT_EQ(vumetersound(-1), 2);

    // The call returns the volume from before the change, and -1 only reads. Each expected value
    // is therefore what the previous line set: 128, then 40, then 40 again while 500 is cut to the
    // maximum.
    EXPECT_EQ(volumesound(2, 40), 128);
    EXPECT_EQ(volumesound(2, -1), 40);
    EXPECT_EQ(volumesound(2, 500), 40);
    EXPECT_EQ(volumesound(2, -1), 128);  // the mixer's maximum
    EXPECT_EQ(volumesound(3, 8), 128);
    // 15 channels at 128 and one at 8 add up to 1928, and 1928 / 16 is 120 in whole numbers. The
    // next call returns the same average although it sets all the channels to 64.
    EXPECT_EQ(volumesound(-1, -1), (15 * 128 + 8) / 16);  // the average of all channels
    EXPECT_EQ(volumesound(-1, 64), (15 * 128 + 8) / 16);
    EXPECT_EQ(volumesound(5, -1), 64);

    EXPECT_EQ(pausesound(2), 0);
    EXPECT_EQ(Mix_Paused(2), 1);
    EXPECT_EQ(vumetersound(2), 1);  // paused still counts
    EXPECT_EQ(resumesound(-1), 0);
    EXPECT_EQ(Mix_Paused(2), 0);
    // Unlike its neighbours, positionsound() reports success with a value other than 0, and 0
    // means that nothing was done.
    EXPECT_NE(positionsound(2, 90, 100), 0);
    // Neither number fits the type the mixer takes, and the call must succeed all the same.
    EXPECT_NE(positionsound(2, 70000, 300), 0);  // 16-bit angle, 8-bit distance
    EXPECT_EQ(stopsound(2), 0);
    EXPECT_EQ(vumetersound(2), 0);
    EXPECT_EQ(vumetersound(-1), 1);
    EXPECT_EQ(stopsound(-1), 0);
    EXPECT_EQ(vumetersound(-1), 0);

    // Numbers no channel has are ignored by every operation.
    for (int c : {-2, -1000, 16, 5000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(volumesound(c, 10), 0);
        EXPECT_EQ(stopsound(c), 0);
        EXPECT_EQ(pausesound(c), 0);
        EXPECT_EQ(resumesound(c), 0);
        EXPECT_EQ(vumetersound(c), 0);
        // MIX_CHANNEL_POST is -2, which the mixer accepts as the final mix when effects are
        // registered. The result for that number is therefore left open here.
        if (c != MIX_CHANNEL_POST) EXPECT_EQ(positionsound(c, 10, 10), 0);
        EXPECT_EQ(playsound(1, c, 0), 0);
        EXPECT_EQ(vumetersound(-1), 0);
    }
    // Still 64 from before the loop: the attempts to set 10 on numbers without a channel changed
    // none of the real ones.
    EXPECT_EQ(volumesound(-1, -1), 64);

    EXPECT_EQ(soundchannels(4), 4);
    EXPECT_EQ(soundchannels(0), 0);
    EXPECT_EQ(volumesound(-1, 30), 0);  // no channels: no average to divide
    EXPECT_EQ(vumetersound(-1), 0);
    EXPECT_EQ(playsound(1, -1, 0), 0);
    // A request that is too large is cut to the maximum and not refused. That leaves channel 1000
    // available, which the next lines use.
    EXPECT_EQ(soundchannels(INT_MAX), MAX_SOUND_CHANNELS);
    EXPECT_EQ(playsound(1, 1000, -1), 0);
    EXPECT_EQ(vumetersound(1000), 1);
    EXPECT_EQ(soundchannels(16), 16);  // the channels above are halted
    EXPECT_EQ(vumetersound(-1), 0);
}

// ---- writing -------------------------------------------------------------

TEST_F(Sound, SaveSoundWritesEveryFourteenthByte) {
    // The bytes taken lie at 1, 15, 29 and so on. 29 bytes end at offset 28 and give two, 30 bytes
    // reach offset 29 and give three, and a single byte gives none because offset 0 is not used.
    // In general the count is (bytes - 1 + 13) / 14 for anything but an empty sample.
    struct Case {
        Uint32 bytes;
        Uint32 data;
    } cases[] = {{28, 2}, {0, 0}, {1, 0}, {2, 1}, {15, 1}, {16, 2}, {29, 2}, {30, 3}, {4000, 286}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto* chunk = static_cast<Mix_Chunk*>(malloc(sizeof(Mix_Chunk)));
        chunk->allocated = 1;
        chunk->alen = c.bytes;
        chunk->abuf = static_cast<Uint8*>(malloc(c.bytes ? c.bytes : 1));
        chunk->volume = 128;
        // Neighbouring bytes differ by 7 modulo 256, so a byte taken from a slightly wrong offset
        // does not match by chance.
        for (Uint32 i = 0; i < c.bytes; i++) chunk->abuf[i] = (Uint8)(i * 7 + 3);
        // The chunk is put into the slot directly, past the loaders, so the previous one has to be
        // released first or it would leak. From then on the slot owns the new chunk.
        if (SDLsound[5]) deletesound(5);
        SDLsound[5] = chunk;
        // 100 bytes are longer than most of the expected files, so a writer that did not truncate
        // would leave a tail and fail the size check.
        writeBytes(path("out.wav"), std::vector<unsigned char>(100, 'x'));  // replaced, not kept
        ASSERT_EQ(savesound(path("out.wav").c_str(), 5), 0);
        std::vector<unsigned char> f = bytesOf(path("out.wav"));
        ASSERT_EQ(f.size(), 44 + c.data);
        // Reads a little-endian number by starting at its highest byte: 11 2B gives 0x2B11, which
        // is 11025. The size check above guarantees that the header offsets exist.
        auto le = [&](int at, int n) {
            Uint32 v = 0;
            for (int i = n - 1; i >= 0; i--) v = v << 8 | f[at + i];
            return v;
        };
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        EXPECT_EQ(le(4, 4), 36 + c.data);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le(16, 4), 16u);
        EXPECT_EQ(le(20, 2), 1u);
        EXPECT_EQ(le(22, 2), 1u);
        EXPECT_EQ(le(24, 4), 11025u);
        EXPECT_EQ(le(28, 4), 11025u);
        EXPECT_EQ(le(32, 2), 1u);
        EXPECT_EQ(le(34, 2), 8u);
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        EXPECT_EQ(le(40, 4), c.data);
        // All the offsets are odd. In the 16-bit little-endian samples of the device these are the
        // high bytes, which carry the coarse value of a sample.
        for (Uint32 k = 0; k < c.data; k++) EXPECT_EQ(f[44 + k], chunk->abuf[1 + 14 * k]) << k;
    }
    // What sox reads back from a real sound: 8-bit mono at 11025 Hz.
    ASSERT_EQ(loadsound(tone("t.wav", 44100).c_str(), 6), 6);
    ASSERT_EQ(savesound(path("back.wav").c_str(), 6), 0);
    // Returns the output of soxi with its newline, hence the "\n" in the expected texts. If the
    // command cannot run, the result is empty and the comparisons fail.
    auto soxi = [&](const char* option) {
        std::string out;
        if (FILE* p = popen(("soxi " + std::string(option) + " '" + path("back.wav") + "' 2>/dev/null").c_str(), "r")) {
            char buf[64];
            while (size_t got = fread(buf, 1, sizeof buf, p)) out.append(buf, got);
            pclose(p);
        }
        return out;
    };
    EXPECT_EQ(soxi("-r"), "11025\n");
    EXPECT_EQ(soxi("-c"), "1\n");
    EXPECT_EQ(soxi("-b"), "8\n");
    // One second is 176400 bytes, and (176400 - 1 + 13) / 14 gives 12600 samples.
    EXPECT_EQ(soxi("-s"), std::to_string((44100 * 4 - 1 + 13) / 14) + "\n");

    error_type = 0;
    std::string err = stderrOf([&] { EXPECT_EQ(savesound(path("no/such/dir.wav").c_str(), 6), -1); });
    EXPECT_STREQ(error_description, "DIZuvoduv error - saveSound: can't create file ");
    EXPECT_NE(err.find("no/such/dir.wav"), std::string::npos);
    // Opening /dev/full works, but writes to it fail for lack of space. With buffered output that
    // may only show when the buffer is flushed, so the writer has to look at more than its first
    // write. Where the device does not exist the check is skipped.
    if (FILE* full = fopen("/dev/full", "wb")) {  // a device that takes no data
        fclose(full);
        err = stderrOf([&] { EXPECT_EQ(savesound("/dev/full", 6), -1); });
        EXPECT_STREQ(error_description, "DIZuvoduv error - saveSound: can't write file ");
    }
}

// ---- music ---------------------------------------------------------------

TEST_F(Sound, MusicLoadPlayVolumeAndFade) {
    std::string song = tone("song.ogg", 44100 * 20, 44100, 2, "");
    EXPECT_EQ(musicexists(), 0);
    EXPECT_EQ(loadmusic(song.c_str()), 0);
    EXPECT_EQ(musicexists(), 1);
    EXPECT_EQ(playmusic(-1), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(positionmusic(2), 0);
    EXPECT_EQ(pausemusic(), 0);
    EXPECT_EQ(Mix_PausedMusic(), 1);
    EXPECT_EQ(resumemusic(), 0);
    EXPECT_EQ(Mix_PausedMusic(), 0);
    EXPECT_EQ(rewindmusic(), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    speedmusic(3);  // the mixer's business for streamed formats

    EXPECT_EQ(volumemusic(64), 128);
    EXPECT_EQ(volumemusic(-1), 64);
    // Like volumemusic(), fademusic() returns the volume found at the call. Only a positive
    // argument at a volume above 0 starts a fade.
    EXPECT_EQ(fademusic(-1), 64);  // only a question
    EXPECT_EQ(fademusic_t, 0);
    EXPECT_EQ(fademusic(0), 64);  // 0 ms per step: nothing fades
    EXPECT_EQ(fademusic_t, 0);
    EXPECT_EQ(fademusic(1), 64);
    // The argument is the length of the fade in seconds, spread over one step per volume unit:
    // 1000 ms / 64 is 15 ms per step in whole numbers.
    EXPECT_EQ(fademusic_t, 1000 / 64);
    int last = 64;
    bool falling = true;
    // The fade advances because waitFor() runs autotimer() between the looks. Each look compares
    // the volume with the previous one, so a single rise during the fade is remembered in
    // `falling` even if the volume reaches 0 in the end.
    ASSERT_TRUE(waitFor([&] {
        int v = Mix_VolumeMusic(-1);
        falling = falling && v <= last;
        last = v;
        return v == 0;
    }));
    EXPECT_TRUE(falling);
    EXPECT_EQ(fademusic_t, 0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);  // halted at 0
    EXPECT_EQ(volumemusic(-1), 0);     // and it stays there
    EXPECT_EQ(musicexists(), 1);

    // At volume 0 there is nothing to divide by or to fade.
    EXPECT_EQ(playmusic(0), 0);
    // The interval is worked out by dividing by the volume, so volume 0 must be caught before. The
    // music goes on playing, silent, and is not halted.
    EXPECT_EQ(fademusic(2), 0);
    EXPECT_EQ(fademusic_t, 0);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(stopmusic(), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(positionmusic(1), -1);  // nothing playing to position
    EXPECT_EQ(volumemusic(128), 0);

    // A very long fade: the interval does not overflow.
    EXPECT_EQ(fademusic(INT_MAX), 128);
    EXPECT_EQ(fademusic_t, INT_MAX);
    fademusic_t = 0;
}

TEST_F(Sound, MusicFilesThatAreNotMusic) {
    std::string song = tone("song.wav", 44100);
    std::vector<unsigned char> s = bytesOf(song);
    sh("/usr/bin/convert -size 16x16 xc:blue '" + path("picture.png") + "'");
    sh("cp '" + path("picture.png") + "' '" + path("picture.ogg") + "'");
    // The fmt chunk of a plain WAV ends at byte 36, so 30 bytes cut it in the middle. In half.wav
    // the header is whole, but the data chunk announces twice what follows.
    writeBytes(path("cut.wav"), std::vector<unsigned char>(s.begin(), s.begin() + 30));
    writeBytes(path("half.wav"), std::vector<unsigned char>(s.begin(), s.begin() + s.size() / 2));
    writeBytes(path("empty.ogg"), {});
    for (const char* name : {"picture.png", "picture.ogg", "empty.ogg"}) {
        SCOPED_TRACE(name);
        // Loaded anew for each file, because the rejected one takes the music away: here the load
        // reports 0 and leaves no music, in contrast to the group below, where a refusal keeps the
        // old one.
        ASSERT_EQ(loadmusic(song.c_str()), 0);
        ASSERT_EQ(musicexists(), 1);
        EXPECT_EQ(loadmusic(path(name).c_str()), 0);  // 0 even when the mixer rejects it
        EXPECT_EQ(musicexists(), 0);
        std::string err = stderrOf([] { EXPECT_EQ(playmusic(1), -1); });
        EXPECT_EQ(err, "DIZuvoduv error - playMusic: music not loaded");
    }
    // Chunks that run past the end are refused before the mixer reads them.
    for (const char* name : {"cut.wav", "half.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(loadmusic(song.c_str()), 0);
        std::string err = stderrOf([&] { EXPECT_EQ(loadmusic(path(name).c_str()), -1); });
        EXPECT_STREQ(error_description, "DIZuvoduv error - loadMusic: can't decode file ");
        EXPECT_NE(err.find("DIZuvoduv error - loadMusic: can't decode file '" + path(name) + "': "), std::string::npos)
            << err;
        EXPECT_EQ(musicexists(), 1);  // the music before is kept
    }
    ASSERT_EQ(loadmusic(song.c_str()), 0);
    error_type = 0;
    std::string err = stderrOf([] { EXPECT_EQ(loadmusic("none.ogg"), -1); });
    EXPECT_STREQ(error_description, "DIZuvoduv error - loadMusic: file not found ");
    EXPECT_EQ(err, "DIZuvoduv error - loadMusic: file 'none.ogg' not found ");
    // A missing file is noticed before the current music is released.
    EXPECT_EQ(musicexists(), 1);  // kept after a failure
}

TEST_F(Sound, ZipMusicIsPlayedFromMemory) {
    std::string song = tone("song.ogg", 44100, 44100, 2, "");
    std::string wave = tone("wave.wav", 44100);
    std::string zip = zipOf("m.zip", song, "music/theme.ogg");
    sh("cd '" + path("zipsrc") + "' && cp music/theme.ogg top.ogg && cp '" + wave +
       "' music/wave.wav && zip -q '" + zip + "' top.ogg music/wave.wav");
    // Taken before the first load, so that directories left in /tmp by other runs do not count
    // against this one.
    const std::set<std::string> before = musicDirs();
    // Each replaces the one before: the mixer streams from the member's
    // bytes, which must live until the music is released.
    for (const char* member : {"music/theme.ogg", "theme.ogg", "top.ogg", "music/wave.wav", "wave.wav"}) {
        // The members are asked for both by their full path and by their bare name. Each load
        // happens while the previous music is still playing, so its bytes must not be freed before
        // the mixer has let go of it.
        SCOPED_TRACE(member);
        EXPECT_EQ(loadzipmusic(zip.c_str(), member), 0);
        EXPECT_EQ(musicexists(), 1);
        EXPECT_EQ(playmusic(0), 0);
        EXPECT_EQ(Mix_PlayingMusic(), 1);
        SDL_Delay(50);  // the mixer's thread reads the bytes meanwhile
    }
    // The archive may go: nothing is read from it any more.
    ASSERT_EQ(remove(zip.c_str()), 0);
    SDL_Delay(50);
    // The last music, one second long, is only about a tenth of a second in, so it must still be
    // playing from memory although the archive is gone.
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(musicDirs(), before);
    EXPECT_FALSE(FileExists("/tmp/top.ogg"));
    freemusic();
    EXPECT_EQ(musicexists(), 0);

    zip = zipOf("m.zip", song, "music/theme.ogg");
    // There must be music in place for the cases below, which check that no failure takes it away.
    ASSERT_EQ(loadzipmusic(zip.c_str(), "theme.ogg"), 0);
    // The pointers come from c_str() of `zip` and `song`, so neither string may be changed while
    // the table is in use. The last case passes the song itself as the archive.
    struct Case {
        const char* zipfile;
        const char* member;
        const char* description;
        const char* detail;
    } cases[] = {
        {"none.zip", "top.ogg", "DIZuvoduv error - loadZipMusic: zip file not found ",
         "DIZuvoduv error - loadZipMusic: zip file'none.zip' not found "},
        {zip.c_str(), "other.ogg", "DIZuvoduv error - loadZipMusic: music not found in specified zip file ",
         "DIZuvoduv error - loadZipMusic: music 'other.ogg' not found in file '"},
        {zip.c_str(), "../top.ogg", "DIZuvoduv error - loadZipMusic: music not found in specified zip file ",
         nullptr},
        {song.c_str(), "top.ogg", "DIZuvoduv error - loadZipMusic: music not found in specified zip file ",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        error_type = 0;
        std::string err = stderrOf([&] { EXPECT_EQ(loadzipmusic(c.zipfile, c.member), -1); });
        EXPECT_STREQ(error_description, c.description);
        if (c.detail) EXPECT_NE(err.find(c.detail), std::string::npos) << err;
        EXPECT_EQ(musicexists(), 1);
    }
}

// ---- without the mixer -----------------------------------------------------

TEST_F(Sound, WithoutSoundEveryPlayerWarnsAndGivesZero) {
    std::string f = tone("t.wav", 1000);
    std::string song = tone("song.ogg", 44100, 44100, 2, "");
    ASSERT_EQ(loadsound(f.c_str(), 2), 2);
    ASSERT_EQ(loadmusic(song.c_str()), 0);
    // Closed and disabled together, unlike the loan to a video, where enabledsound stays 1 and the
    // same calls keep quiet. The slots and the music were filled before, as nothing can be decoded
    // afterwards.
    closemixer();  // what start-up leaves with --nosound
    enabledsound = 0;
    const char* plain = "Warning: sounds are not enbled";
    // The warnings are compared exactly, including the different spelling in playsound() and the
    // newline that only playfreqsound() prints. Slot 5 is empty, yet no error about it is
    // expected: the warning comes before that check.
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* warning;
    } cases[] = {
        {"playsound", [] { return playsound(2, -1, 0); }, "Warning: sounds are not enabled"},
        {"playsound empty", [] { return playsound(5, -1, 0); }, "Warning: sounds are not enabled"},
        {"playfreqsound", [] { return playfreqsound(5, -1, 3, 0); }, "Warning: sounds are not enbled\n"},
        {"volumesound", [] { return volumesound(-1, 3); }, plain},
        {"stopsound", [] { return stopsound(-1); }, plain},
        {"pausesound", [] { return pausesound(0); }, plain},
        {"resumesound", [] { return resumesound(0); }, plain},
        {"vumetersound", [] { return vumetersound(-1); }, plain},
        {"positionsound", [] { return positionsound(0, 1, 1); }, plain},
        {"soundchannels", [] { return soundchannels(4); }, plain},
        {"playmusic", [] { return playmusic(0); }, plain},
        {"positionmusic", [] { return positionmusic(1); }, plain},
        {"stopmusic", [] { return stopmusic(); }, plain},
        {"pausemusic", [] { return pausemusic(); }, plain},
        {"resumemusic", [] { return resumemusic(); }, plain},
        {"rewindmusic", [] { return rewindmusic(); }, plain},
        {"fademusic", [] { return fademusic(2); }, plain},
        {"volumemusic", [] { return volumemusic(3); }, plain},
        {"speedmusic", [] { return speedmusic(3); }, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err = stderrOf([&] { EXPECT_EQ(c.call(), 0); });
        EXPECT_EQ(err, c.warning);
    }
    EXPECT_EQ(fademusic_t, 0);
    // The slot number is still checked first.
    std::string err = stderrOf([] { EXPECT_EQ(playsound(5000, -1, 0), -1); });
    EXPECT_EQ(err, "DIZuvoduv error - playSound: 5000 is an invalid sound slot number");
    // The rest works on the tables alone; nothing can be decoded.
    EXPECT_EQ(isenabledsound(), 0);
    EXPECT_EQ(soundexists(2), 1);
    EXPECT_EQ(copysound(2, 3), 0);
    EXPECT_EQ(savesound(path("s.wav").c_str(), 3), 0);
    EXPECT_EQ(deletesound(3), 0);
    // The loader returns the slot it would have used although the slot stays empty, as the next
    // line shows. A program run without sound thus sees the usual numbers.
    EXPECT_EQ(loadsound(f.c_str(), -1), 1);
    EXPECT_EQ(soundexists(1), 0);
    EXPECT_EQ(loadmusic(song.c_str()), 0);
    EXPECT_EQ(musicexists(), 1);
}

TEST_F(Sound, WhileAVideoHoldsTheDeviceNothingTouchesTheMixer) {
    std::string f = tone("t.wav", 44100);
    ASSERT_EQ(loadsound(f.c_str(), 1), 1);
    ASSERT_EQ(playfreqsound(1, 0, 5, -1), 0);
    ASSERT_EQ(playsound(1, 1, -1), 0);
    ASSERT_EQ(loadmusic(tone("song.ogg", 44100, 44100, 2, "").c_str()), 0);
    ASSERT_EQ(playmusic(-1), 0);
    ASSERT_EQ(fademusic(100), 128);
    // Closing releases the pitched copy on channel 0 and cancels the fade, whose interval was 100
    // * 1000 / 128 = 781 ms. Slots and music outlive it, as the checks further down show.
    closemixer();
    EXPECT_EQ(enabledsound, 1);
    EXPECT_EQ(pitchedsounds(), 0);
    EXPECT_EQ(fademusic_t, 0);
    std::string err = stderrOf([&] {
        EXPECT_EQ(playsound(1, -1, 0), 0);
        EXPECT_EQ(playfreqsound(1, -1, 2, 0), 0);
        EXPECT_EQ(vumetersound(-1), 0);
        EXPECT_EQ(volumemusic(5), 0);
        EXPECT_EQ(soundchannels(2), 0);
        // As without sound, the load answers with the slot number but stores nothing. Once the
        // mixer is open again, the same call fills the slot.
        EXPECT_EQ(loadsound(f.c_str(), 4), 4);
        EXPECT_EQ(copysound(1, 5), 0);
        EXPECT_EQ(deletesound(5), 0);
        // The fade tick can fire while the device is lent out, so it has to do nothing without an
        // open mixer.
        fademusichandler();
    });
    EXPECT_EQ(err, "");  // sound is on, only lent: no warnings
    EXPECT_EQ(soundexists(4), 0);
    EXPECT_EQ(soundexists(1), 1);
    EXPECT_EQ(musicexists(), 1);

    ASSERT_EQ(openmixer(), 0);  // the video is done
    EXPECT_EQ(playsound(1, -1, -1), 0);
    EXPECT_EQ(vumetersound(-1), 1);
    EXPECT_EQ(playmusic(0), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(loadsound(f.c_str(), 4), 4);
    EXPECT_EQ(soundexists(4), 1);
}

// ---- builtins ------------------------------------------------------------

class SoundBuiltins : public Sound {
protected:
    // Call a routine as the evaluator does: arguments in written order,
    // exactly one result left.
    Number call(void (*routine)(), std::initializer_list<Number> args, std::string* err = nullptr,
                std::initializer_list<const char*> texts = {}) {
        // The depth of the evaluator's stack before the call. A routine must remove all its
        // arguments and push one result, whatever path it takes, or the expressions around it
        // would read the wrong values.
        int before = tos;
        for (const char* t : texts) pushString(t);
        for (Number a : args) pushNumber(a);
        // Texts are pushed before numbers, which suits routines whose file names come first.
        // argCount is how a routine learns which optional arguments were left out.
        argCount = (int)(args.size() + texts.size());
        std::string e = stderrOf(routine);
        if (err) *err = e;
        EXPECT_EQ(tos, before + 1) << "one result, arguments gone";
        // Clears an error the routine may have raised on purpose, so that it does not carry over
        // into the next call.
        error_type = 0;
        return popNumber();
    }
};

TEST_F(SoundBuiltins, ArgumentsDefaultsAndReports) {
    std::string f = tone("t.wav", 4410);
    std::string song = tone("song.ogg", 44100, 44100, 2, "");
    std::string zip = zipOf("z.zip", f, "t.wav");
    std::string zipm = zipOf("m.zip", song, "song.ogg");
    std::string err;
    // The heading of a runtime error. Finding it in the output tells a routine that raised an
    // error from one that only printed its message and returned -1.
    const std::string report = "DIZuvoduv Error \n";

    EXPECT_EQ(call(basLoadSound, {}, nullptr, {f.c_str()}), 1);
    EXPECT_EQ(call(basLoadSound, {9}, nullptr, {f.c_str()}), 9);
    // Slots 1 and 9 are taken by now, so the automatic choice gives 2. The fraction in the next
    // call is cut off: 12.7 becomes slot 12.
    EXPECT_EQ(call(basLoadZipSound, {}, nullptr, {zip.c_str(), "t.wav"}), 2);
    EXPECT_EQ(call(basLoadZipSound, {12.7}, nullptr, {zip.c_str(), "t.wav"}), 12);
    EXPECT_EQ(call(basLoadSound, {1024}, &err, {f.c_str()}), -1);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_EQ(call(basSoundExists, {9}), 1);
    EXPECT_EQ(call(basSoundExists, {1024}, &err), -1);  // no runtime error
    EXPECT_EQ(err.find(report), std::string::npos);
    EXPECT_EQ(call(basCopySound, {9, 20}), 0);
    EXPECT_EQ(call(basSoundExists, {20}), 1);
    EXPECT_EQ(call(basDeleteSound, {20}), 0);
    EXPECT_EQ(call(basDeleteSound, {20}, &err), -1);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_EQ(call(basSaveSound, {9}, nullptr, {"saved.wav"}), 0);
    EXPECT_TRUE(FileExists("saved.wav"));

    EXPECT_EQ(call(basIsEnabledSound, {}), 1);
    EXPECT_EQ(call(basPlaySound, {1, 4}), 0);  // loops default to 0: it ends
    EXPECT_TRUE(waitFor([] { return vumetersound(4) == 0; }));
    EXPECT_EQ(call(basPlaySound, {9, 5, -1}), 0);
    EXPECT_EQ(call(basPlaySound, {30, 5}, &err), -1);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_EQ(call(basPlayFreqSound, {1, 6, 12}), 0);
    // Twelve semitones up halve the frames: alen / 8 is half the frame count, times 4 bytes. The
    // length is read right after the call, while the copy of 2205 frames is still within its 50
    // ms.
    EXPECT_EQ(Mix_GetChunk(6)->alen, SDLsound[1]->alen / 8 * 4);
    EXPECT_TRUE(waitFor([] { return vumetersound(6) == 0; }));
    EXPECT_EQ(call(basPlayFreqSound, {1, 6, -12, -1}), 0);
    EXPECT_EQ(Mix_GetChunk(6)->alen, SDLsound[1]->alen * 2);
    EXPECT_EQ(call(basVuMeterSound, {5}), 1);
    EXPECT_EQ(call(basVolumeSound, {5}), 128);  // only reads
    EXPECT_EQ(call(basVolumeSound, {5, 30}), 128);
    EXPECT_EQ(call(basVolumeSound, {5}), 30);
    EXPECT_EQ(call(basSound3D, {5, 45, 10}), 1);
    EXPECT_EQ(call(basPauseSound, {5}), 0);
    EXPECT_EQ(Mix_Paused(5), 1);
    EXPECT_EQ(call(basResumeSound, {}), 0);  // all channels
    EXPECT_EQ(Mix_Paused(5), 0);
    // Channels 5 and 6 are the two still busy, both started with endless loops. The sounds on 4
    // and the first one on 6 were waited for above.
    EXPECT_EQ(call(basVuMeterSound, {}), 2);
    EXPECT_EQ(call(basStopSound, {5}), 0);
    EXPECT_EQ(call(basStopSound, {}), 0);
    EXPECT_EQ(call(basVuMeterSound, {}), 0);
    EXPECT_EQ(call(basSoundChannels, {8}), 8);

    EXPECT_EQ(call(basMusicExists, {}), 0);
    EXPECT_EQ(call(basPlayMusic, {0}, &err), -1);
    EXPECT_NE(err.find("DIZuvoduv error - playMusic: music not loaded"), std::string::npos);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_EQ(call(basLoadMusic, {}, nullptr, {song.c_str()}), 0);
    EXPECT_EQ(call(basLoadMusic, {}, &err, {"none.ogg"}), -1);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_EQ(call(basLoadZipMusic, {}, nullptr, {zipm.c_str(), "song.ogg"}), 0);
    EXPECT_EQ(call(basMusicExists, {}), 1);
    EXPECT_EQ(call(basPlayMusic, {-1}), 0);
    EXPECT_EQ(call(basPositionMusic, {0}), 0);
    EXPECT_EQ(call(basPauseMusic, {}), 0);
    EXPECT_EQ(call(basResumeMusic, {}), 0);
    EXPECT_EQ(call(basRewindMusic, {}), 0);
    EXPECT_EQ(call(basVolumeMusic, {}), 128);
    EXPECT_EQ(call(basVolumeMusic, {100}), 128);
    EXPECT_EQ(call(basFadeMusic, {}), 100);
    EXPECT_EQ(fademusic_t, 0);
    EXPECT_EQ(call(basFadeMusic, {2}), 100);
    // Two seconds over 100 volume steps are 2000 / 100 = 20 ms per step. The interval is cleared
    // next, before any tick can lower the volume.
    EXPECT_EQ(fademusic_t, 20);
    fademusic_t = 0;
    call(basSpeedMusic, {1});
    EXPECT_EQ(call(basStopMusic, {}), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    // The music is still loaded but was stopped above, and without playing music there is no
    // position to set. The routine turns this -1 into a runtime error.
    EXPECT_EQ(call(basPositionMusic, {3}, &err), -1);
    EXPECT_NE(err.find(report), std::string::npos);
}

}  // namespace
}  // namespace enginetest
