// Checks of sound and music bytes before SDL_mixer sees them: each format
// is walked as the mixer's loader walks it, and what the loader would pass
// on to SDL's converter is checked against what the converter survives.
#include "engine/soundcheck.h"

#include <FLAC/stream_decoder.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/sound.h"
#include "runtime/library.h"

namespace {

// The bytes of a sound, in memory or in an open file.
class Bytes {
public:
    Bytes(const unsigned char* data, uint64_t size) : mem_(data), size_(size) {}
    Bytes(FILE* file, uint64_t size) : file_(file), size_(size) {}
    uint64_t size() const { return size_; }
    // n bytes at offset `at`; false when they are not all there.
    bool read(uint64_t at, void* out, size_t n) const {
        if (at > size_ || n > size_ - at) return false;
        if (mem_) {
            if (n) memcpy(out, mem_ + at, n);
            return true;
        }
        return fseeko(file_, (off_t)at, SEEK_SET) == 0 && fread(out, 1, n, file_) == n;
    }
    bool has(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }
    // Where the four bytes of `tag` next occur from `at` on, or size().
    uint64_t find(uint64_t at, const char* tag) const {
        unsigned char block[65536];
        // Pages and chunks mostly follow each other directly.
        if (read(at, block, 4) && !memcmp(block, tag, 4)) return at;
        while (at + 4 <= size_) {
            const size_t n = (size_t)std::min<uint64_t>(sizeof block, size_ - at);
            if (!read(at, block, n)) break;
            if (const void* hit = memmem(block, n, tag, 4))
                return at + (uint64_t)((const unsigned char*)hit - block);
            if (n < sizeof block) break;
            at += n - 3;
        }
        return size_;
    }

private:
    const unsigned char* mem_ = nullptr;
    FILE* file_ = nullptr;
    uint64_t size_;
};

uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }
uint16_t be16(const unsigned char* p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) { return (uint32_t)be16(p) << 16 | be16(p + 2); }

std::string text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* fmt, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string chunkName(const unsigned char* id) {
    std::string s;
    for (int i = 0; i < 4; i++) s += (id[i] >= 32 && id[i] < 127) ? (char)id[i] : '?';
    return s;
}

// The format the mixer converts to: the device's.
struct Device {
    int rate = 44100;
    int channels = 2;
    uint16_t format = AUDIO_S16LSB;
};

Device device() {
    Device d;
    int rate, channels;
    Uint16 format;
    if (mixer.library.usable() && mixer.Mix_QuerySpec(&rate, &format, &channels)) {
        d.rate = rate;
        d.channels = channels;
        d.format = format;
    }
    return d;
}

constexpr int MAX_FILTERS = 9;

// What SDL_BuildAudioCVT of SDL 1.2 makes of a source layout: it keeps at
// most nine filters (its table has ten, the last a terminator), loops for
// ever on no channels and wraps its rate arithmetic past 2^31. The result
// is the factor by which the converted sample outgrows the decoded one
// (len_mult), or 0 when the converter must not be asked (why says why).
uint64_t conversionGrowth(uint16_t format, uint64_t channels, uint64_t rate, const Device& dev, std::string& why) {
    if (rate == 0 || rate > INT_MAX) {
        why = text("a sample rate of %llu Hz", (unsigned long long)rate);
        return 0;
    }
    // The mixer's channel counts are bytes.
    if (channels == 0 || channels > 255) {
        why = text("%llu channels", (unsigned long long)channels);
        return 0;
    }
    int filters = 0;
    uint64_t growth = 1;
    const uint16_t dst = dev.format;
    if (((format ^ dst) & 0x1000) && (format & 0xFF) == 16 && (dst & 0xFF) == 16) filters++;
    if ((format ^ dst) & 0x8000) filters++;
    if ((format & 0xFF) != (dst & 0xFF)) {
        filters++;
        if ((dst & 0xFF) == 16) growth *= 2;
    }
    uint64_t ch = channels;
    const uint64_t dch = (uint64_t)dev.channels;
    if (ch != dch) {
        if (ch == 1 && dch > 1) filters++, ch = 2, growth *= 2;
        if (ch == 2 && dch == 6) filters++, ch = 6, growth *= 3;
        if (ch == 2 && dch == 4) filters++, ch = 4, growth *= 2;
        while (ch * 2 <= dch) filters++, ch *= 2, growth *= 2;
        if (ch == 6 && dch <= 2) filters++, ch = 2;
        if (ch == 6 && dch == 4) filters++, ch = 4;
        while (ch % 2 == 0 && ch / 2 >= dch) filters++, ch /= 2;
    }
    const uint64_t drate = (uint64_t)dev.rate;
    if (rate / 100 != drate / 100) {
        const bool up = rate < drate;
        const uint64_t hi = up ? drate : rate;
        uint64_t lo = up ? rate : drate;
        while ((lo * 2) / 100 <= hi / 100) {
            filters++;
            if (up) growth *= 2;
            lo *= 2;
            if (filters > MAX_FILTERS) break;
        }
    }
    if (filters > MAX_FILTERS) {
        why = text("a sample rate of %llu Hz (%llu channels), beyond what the mixer converts", (unsigned long long)rate,
                   (unsigned long long)channels);
        return 0;
    }
    return growth;
}

// A layout the converter takes; a sound also fits, converted, in the int
// the mixer sizes its buffer with.
std::string convertible(uint16_t format, uint64_t channels, uint64_t rate, uint64_t bytes, SoundUse use) {
    std::string why;
    const uint64_t growth = conversionGrowth(format, channels, rate, device(), why);
    if (!growth) return why;
    if (use == SoundUse::Sound && bytes > (uint64_t)INT_MAX / growth)
        return text("%llu bytes of samples grow beyond 2 GiB in conversion", (unsigned long long)bytes);
    return "";
}

// ---- WAV: SDL_LoadWAV_RW for sounds, the mixer's wave stream for music ----

constexpr uint16_t PCM = 1, MS_ADPCM = 2, FLOAT = 3, IMA_ADPCM = 0x11, EXTENSIBLE = 0xFFFE;

std::string checkWave(const Bytes& in, uint64_t pos, SoundUse use) {
    unsigned char fmt[50] = {};
    bool haveFormat = false;
    uint16_t encoding = 0, channels = 0, blockalign = 0, bits = 0, perBlock = 0;
    uint32_t rate = 0;
    for (;;) {
        unsigned char h[8];
        if (!in.read(pos, h, 8)) return haveFormat ? "no data chunk" : "no format chunk";
        const uint32_t len = le32(h + 4);
        // Both loaders read a chunk's length as an int; the stream loader
        // frees the chunk twice when it is not all there.
        if (len > INT_MAX || !in.has(pos + 8, len))
            return text("the chunk '%s' of %u bytes runs past the end of the file", chunkName(h).c_str(), len);
        const bool skipped = !memcmp(h, "fact", 4) || !memcmp(h, "LIST", 4);
        if (!haveFormat) {
            if (skipped) {
                pos += 8 + (uint64_t)len;
                continue;
            }
            if (memcmp(h, "fmt ", 4)) return "no format chunk";
            if (len < 16) return text("a format chunk of %u bytes", len);
            in.read(pos + 8, fmt, len < sizeof fmt ? len : sizeof fmt);
            haveFormat = true;
            encoding = le16(fmt);
            channels = le16(fmt + 2);
            rate = le32(fmt + 4);
            blockalign = le16(fmt + 12);
            bits = le16(fmt + 14);
            perBlock = le16(fmt + 18);
            if (encoding == PCM) {
                if (bits != 8 && bits != 16) return text("%u-bit samples (the mixer takes 8 or 16)", bits);
            } else if (encoding == MS_ADPCM || encoding == IMA_ADPCM) {
                // The decoders keep state for two channels and trust the
                // block layout to size their output.
                if (channels < 1 || channels > 2) return text("ADPCM with %u channels", channels);
                if (bits != 4) return text("ADPCM with %u-bit samples", bits);
                const unsigned header = encoding == MS_ADPCM ? 7u * channels : 4u * channels;
                if (len < (encoding == MS_ADPCM ? 50u : 20u)) return text("an ADPCM format chunk of %u bytes", len);
                if (encoding == MS_ADPCM && le16(fmt + 20) != 7) return "MS ADPCM without its 7 coefficients";
                bool fits;
                if (encoding == MS_ADPCM)
                    fits = blockalign >= header && (blockalign - header) * 2 % channels == 0 &&
                           perBlock == (blockalign - header) * 2 / channels + 2;
                else
                    fits = blockalign > header && (blockalign - header) % (4 * channels) == 0 &&
                           perBlock == (blockalign - header) / (4 * channels) * 8 + 1;
                if (!fits) return text("ADPCM blocks of %u bytes holding %u samples", blockalign, perBlock);
            } else if (encoding == EXTENSIBLE && len >= 26 && le16(fmt + 24) == PCM) {
                // What sox writes for more than 16 bits or two channels.
                return text("%u-bit PCM in the extensible layout (the mixer takes plain 8- or 16-bit PCM)", bits);
            } else if (encoding == FLOAT || (encoding == EXTENSIBLE && len >= 26 && le16(fmt + 24) == FLOAT)) {
                return "floating-point samples (the mixer takes 8- or 16-bit PCM)";
            } else {
                return text("the WAVE encoding 0x%04x (the mixer takes PCM and ADPCM)", encoding);
            }
        } else if (!memcmp(h, "data", 4)) {
            uint64_t bytes = len;
            if (encoding != PCM) bytes = (uint64_t)(len / blockalign) * perBlock * channels * 2;
            return convertible(bits == 8 ? AUDIO_U8 : AUDIO_S16LSB, channels, rate, bytes, use);
        }
        pos += 8 + (uint64_t)len;
    }
}

// ---- AIFF and 8SVX (IFF, big-endian, chunks padded to even lengths) ----

// The mixer's reading of the 80-bit sample rate.
uint32_t saneRate(const unsigned char* s) {
    if (s[0] & 0x80) return 0;
    if (s[0] <= 0x3F) return 1;
    if (s[0] > 0x40) return 0x4000000;
    if (s[0] == 0x40 && s[1] > 0x1C) return 800000000;
    return ((uint32_t)s[2] << 23 | (uint32_t)s[3] << 15 | (uint32_t)s[4] << 7 | (uint32_t)s[5] >> 1) >> (29 - s[1]);
}

std::string checkIff(const Bytes& in, SoundUse use) {
    unsigned char kind[4];
    if (!in.read(8, kind, 4)) return "a FORM file cut short";
    const bool aiff = !memcmp(kind, "AIFF", 4);
    if (!aiff && memcmp(kind, "8SVX", 4)) return text("a FORM file of type '%s'", chunkName(kind).c_str());
    bool common = false, sound = false;
    uint64_t channels = 0, samples = 0, bits = 0, rate = 0, start = 0;
    uint64_t pos = 12;
    while (!(common && sound)) {
        unsigned char h[8];
        if (!in.read(pos, h, 8)) return aiff ? "no COMM and SSND chunks" : "no VHDR and BODY chunks";
        const uint32_t len = be32(h + 4);
        // The loader stops at an empty chunk and then misses what it needs.
        if (len == 0) return text("an empty chunk '%s'", chunkName(h).c_str());
        if (len > INT_MAX || !in.has(pos + 8, len))
            return text("the chunk '%s' of %u bytes runs past the end of the file", chunkName(h).c_str(), len);
        unsigned char b[18] = {};
        in.read(pos + 8, b, len < sizeof b ? len : sizeof b);
        if (aiff && !memcmp(h, "COMM", 4)) {
            if (len < 18) return text("a COMM chunk of %u bytes", len);
            common = true;
            channels = be16(b);
            samples = be32(b + 2);
            bits = be16(b + 6);
            rate = saneRate(b + 8);
        } else if (aiff && !memcmp(h, "SSND", 4)) {
            if (len < 8) return text("an SSND chunk of %u bytes", len);
            sound = true;
            start = pos + 16 + be32(b);
        } else if (!aiff && !memcmp(h, "VHDR", 4)) {
            if (len < 14) return text("a VHDR chunk of %u bytes", len);
            common = true;
            rate = be16(b + 12);
            channels = 1;
            bits = 8;
        } else if (!aiff && !memcmp(h, "BODY", 4)) {
            sound = true;
            samples = len;
            start = pos + 8;
        }
        pos += 8 + (uint64_t)len + (len & 1);
    }
    if (bits != 8 && bits != 16) return text("%llu-bit samples (the mixer takes 8 or 16)", (unsigned long long)bits);
    const uint64_t bytes = channels * samples * (bits / 8);
    if (!in.has(start, bytes)) return text("%llu bytes of samples run past the end of the file", (unsigned long long)bytes);
    return convertible(bits == 8 ? AUDIO_S8 : AUDIO_S16MSB, channels, rate, bytes, use);
}

// ---- VOC (Creative Voice File), sounds only ----

// The mixer's VOC loader, block by block: what it keeps between blocks and
// the sample layout it hands the converter.
class VocWalk {
public:
    static constexpr uint32_t UNSET = 0xFFFFFFFF;  // the loader's -1 in a Uint32

    VocWalk(const Bytes& in, uint64_t pos) : in_(in), pos_(pos) {}

    enum Step { FAILS, GOES_ON, MUST_NOT_RUN };

    // voc_get_block: reads blocks until one has bytes to give (or the end).
    Step next() {
        silent = false;
        while (rest == 0) {
            unsigned char t, l[3], b[6];
            if (!get(&t, 1) || t == 0 || !get(l, 3)) return GOES_ON;
            const uint32_t len = l[0] | l[1] << 8 | l[2] << 16;
            switch (t) {
            case 1:  // sound data: a rate code unless an extended block gave one
                if (!get(b, 1)) return FAILS;
                if (!extended_) {
                    if (b[0] == 0 || (rate != UNSET && b[0] != rate)) return FAILS;
                    rate = b[0];
                    freq = (uint16_t)(int)(1000000.0 / (256 - rate));
                    dataChannels_ = 1;
                }
                if (!get(b, 1) || b[0] != 0) return FAILS;
                extended_ = false;
                rest = len - 2;
                size = 1;
                return GOES_ON;
            case 9: {  // new format: rate, bits and channels given outright
                if (!get(b, 4)) return FAILS;
                const uint32_t r = le32(b);
                if (r == 0 || (rate != UNSET && r != rate)) return FAILS;
                rate = r;
                freq = (int)r;
                if (!get(b, 2) || (b[0] != 8 && b[0] != 16)) return FAILS;
                size = b[0] / 8;
                dataChannels_ = b[1];
                if (!get(b, 6)) return FAILS;
                rest = len - 12;
                return GOES_ON;
            }
            case 2:  // more sound data
                rest = len;
                return GOES_ON;
            case 3: {  // silence, its length scaled between rate codes
                if (!get(b, 3) || b[2] == 0) return FAILS;
                uint16_t period = le16(b);
                const unsigned code = b[2];
                if (rate != UNSET && code != rate) {
                    if (rate == 256) return refuse("a VOC silence block after the rate code 256");
                    period = (uint16_t)((uint32_t)((int)period * (int)(256 - code)) / (256u - rate));
                } else {
                    rate = code;
                }
                rest = period;
                silent = true;
                return GOES_ON;
            }
            case 8: {  // extended: the rate code of the next data block
                extended_ = true;
                if (!get(b, 2)) return FAILS;
                const uint16_t r = le16(b);
                if (r == 0 || (rate != UNSET && r != rate)) return FAILS;
                rate = r;
                if (!get(b, 2) || b[0] != 0) return FAILS;
                if (b[1]) channels = 2;
                // The loader divides by the channel count it has so far.
                if (channels == 0) return refuse("a mono VOC extended block before the file's layout is known");
                freq = (int)((256000000L / (65536L - rate)) / channels);
                continue;
            }
            case 4:  // a marker, then skipped like the rest
                if (!get(b, 2)) return FAILS;
                [[fallthrough]];
            default:
                if (!in_.has(pos_, len)) return FAILS;
                pos_ += len;
            }
        }
        return GOES_ON;
    }

    // voc_read: the samples of the current block, as the loader counts them
    // (0 ends its loop).
    Step read(uint64_t& done) {
        done = 0;
        if (rest == 0) {
            // It reads on past an empty block or a terminator, and what it
            // finds there it writes past the end of its buffer.
            const Step s = next();
            if (s == MUST_NOT_RUN) return s;
            if (s == GOES_ON && rest > 0) return refuse("sound after an empty VOC block or a terminator");
            return GOES_ON;
        }
        if (silent) {
            done = rest;
            rest = 0;
            return GOES_ON;
        }
        done = std::min<uint64_t>(rest, in_.size() - std::min(pos_, in_.size()));
        pos_ += done;
        rest -= (uint32_t)done;
        if (size == 2) done >>= 1;
        return GOES_ON;
    }

    // The first block's layout, as the loader fixes it; false when the
    // loader would read fields it never set.
    bool fixLayout() {
        if (size == 0 || (channels == 0 && dataChannels_ < 0)) return false;
        if (channels == 0) channels = (unsigned)dataChannels_;
        return true;
    }

    std::string why;
    uint32_t rate = UNSET, rest = 0, size = 0;
    bool silent = false;
    int freq = 0;           // as handed to the converter
    unsigned channels = 0;  // as handed to the converter

private:
    bool get(void* out, size_t n) {
        const bool ok = in_.read(pos_, out, n);
        pos_ += n;
        return ok;
    }
    Step refuse(const char* reason) {
        why = reason;
        return MUST_NOT_RUN;
    }

    const Bytes& in_;
    uint64_t pos_;
    bool extended_ = false;
    int dataChannels_ = -1;
};

std::string checkVoc(const Bytes& in) {
    unsigned char h[22];
    if (!in.read(0, h, 22) || memcmp(h, "Creative Voice File\x1a", 20)) return "not a Creative Voice File";
    VocWalk v(in, le16(h + 20));
    VocWalk::Step step = v.next();
    // Where the loader gives up, it says why itself.
    if (step != VocWalk::GOES_ON) return v.why;
    if (v.rate == VocWalk::UNSET) return "";
    if (!v.fixLayout()) return "a VOC file whose first block leaves its sample layout unset";
    uint64_t length = v.rest;
    for (;;) {
        uint64_t done;
        if (v.read(done) == VocWalk::MUST_NOT_RUN) return v.why;
        if (done == 0) break;
        step = v.next();
        if (step != VocWalk::GOES_ON) return v.why;
        length += v.rest;
        // The loader's Uint32 length must not wrap, nor grow past 2 GiB.
        if (length > (uint64_t)INT_MAX)
            return text("%llu bytes of samples grow beyond 2 GiB in conversion", (unsigned long long)length);
    }
    const uint16_t format = v.size == 2 ? AUDIO_S16LSB : AUDIO_U8;
    return convertible(format, v.channels, (uint32_t)v.freq, length, SoundUse::Sound);
}

// ---- Ogg Vorbis ----

// Each logical stream begins with a page flagged as the first of its
// stream, whose packet is the Vorbis identification header: its rate and
// channels set up the converter, for a chained stream anew at each link.
// The decoder finds pages by their capture pattern wherever they are.
std::string checkOgg(const Bytes& in, SoundUse use) {
    constexpr uint64_t LIMIT = 1ull << 40;
    std::map<uint32_t, uint64_t> last;
    uint64_t growth = 0;
    uint64_t channels = 1;
    unsigned char h[27];
    for (uint64_t pos = in.find(0, "OggS"); pos < in.size(); pos = in.find(pos, "OggS")) {
        unsigned char s[255];
        if (!in.read(pos, h, 27) || !in.read(pos + 27, s, h[26])) break;
        uint64_t body = 0;
        for (int i = 0; i < h[26]; i++) body += s[i];
        unsigned char id[30];
        const uint64_t packet = pos + 27 + h[26];
        if ((h[5] & 2) && in.read(packet, id, 30) && id[0] == 1 && !memcmp(id + 1, "vorbis", 6)) {
            std::string why;
            const uint64_t g = conversionGrowth(AUDIO_S16LSB, id[11], le32(id + 12), device(), why);
            if (!g) return why;
            growth = std::max(growth, g);
            channels = std::max<uint64_t>(channels, id[11]);
        }
        // The decoded length comes from the granule positions: the largest
        // of each logical stream, summed, bounds what the decoder counts.
        const int64_t granule = (int64_t)((uint64_t)le32(h + 6) | (uint64_t)le32(h + 10) << 32);
        uint64_t& most = last[le32(h + 14)];
        if (granule > 0 && (uint64_t)granule > most) most = std::min((uint64_t)granule, LIMIT);
        pos = packet + body > pos + 4 ? packet + body : pos + 4;
    }
    // Not Vorbis: the decoder refuses it itself.
    if (!growth || use == SoundUse::Music) return "";
    uint64_t samples = 0;
    for (const auto& [serial, most] : last) samples = std::min(samples + most, LIMIT);
    if (samples * channels * 2 > (uint64_t)INT_MAX / growth)
        return text("%llu bytes of samples grow beyond 2 GiB in conversion", (unsigned long long)(samples * channels * 2));
    return "";
}

// ---- FLAC ----

// libFLAC, loaded by the first FLAC stream checked.
#define KORVO_FLAC_FUNCTIONS(F)                                                                          \
    F(FLAC__stream_decoder_new) F(FLAC__stream_decoder_delete) F(FLAC__stream_decoder_init_stream)     \
    F(FLAC__stream_decoder_process_until_end_of_metadata) F(FLAC__stream_decoder_process_until_end_of_stream)
KORVO_LIBRARY(FlacLibrary, "libFLAC.so.12", KORVO_FLAC_FUNCTIONS)
FlacLibrary flac;

// What libFLAC hands the mixer's callbacks as it reads the bytes: the
// stream information (the last block of it wins, as in the mixer) and the
// frames.
struct FlacStream {
    const Bytes* in;
    uint64_t pos = 0;
    bool info = false;
    uint64_t rate = 0, channels = 0, declared = 0;
    bool frames = false;      // any frame decoded
    bool startsAtZero = true; // the first frame is the stream's first sample
    uint64_t samples = 0;     // per channel, over all frames
    unsigned frameChannels = 0;
    bool mixed = false;       // frames of more than one channel count
};

FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte* out, size_t* n, void* data) {
    FlacStream& f = *static_cast<FlacStream*>(data);
    const size_t got = (size_t)std::min<uint64_t>(*n, f.in->size() - std::min(f.pos, f.in->size()));
    if (got == 0 || !f.in->read(f.pos, out, got)) {
        *n = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    f.pos += got;
    *n = got;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void flacMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    FlacStream& f = *static_cast<FlacStream*>(data);
    f.info = true;
    f.rate = m->data.stream_info.sample_rate;
    f.channels = m->data.stream_info.channels;
    f.declared = m->data.stream_info.total_samples;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                                         void* data) {
    FlacStream& f = *static_cast<FlacStream*>(data);
    if (!f.frames) {
        f.frames = true;
        f.startsAtZero = frame->header.number.sample_number == 0;
        f.frameChannels = frame->header.channels;
    }
    f.samples += frame->header.blocksize;
    if (frame->header.channels != f.frameChannels) f.mixed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// The music decoder reads the metadata when it opens; a sound is decoded
// whole into a buffer sized by the sample count the stream information
// declares, allocated at the frame of sample 0, and every frame is written
// into it. Without stream information both use a layout never set.
std::string checkFlac(const Bytes& in, SoundUse use) {
    if (!flac.load()) return text("can't load library %s: %s", flac.library.soname(), flac.library.failure());
    FLAC__StreamDecoder* decoder = flac.FLAC__stream_decoder_new();
    if (!decoder) return "no memory to check the FLAC stream";
    FlacStream f{&in};
    const bool opened = flac.FLAC__stream_decoder_init_stream(decoder, flacRead, nullptr, nullptr, nullptr, nullptr, flacWrite,
                                                         flacMetadata, flacError,
                                                         &f) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (opened) {
        if (use == SoundUse::Music)
            flac.FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        else
            flac.FLAC__stream_decoder_process_until_end_of_stream(decoder);
    }
    flac.FLAC__stream_decoder_delete(decoder);
    if (!opened) return "no memory to check the FLAC stream";
    if (!f.info) return "a FLAC stream without its stream information";
    std::string why = convertible(AUDIO_S16LSB, f.channels, f.rate, f.declared * f.channels * 2, use);
    // The mixer refuses a sound that declares no length before any write.
    if (!why.empty() || use == SoundUse::Music || f.declared == 0 || !f.frames) return why;
    if (!f.startsAtZero) return "FLAC frames that do not start at the stream's first sample";
    if (f.mixed || f.frameChannels != f.channels) return "FLAC frames of another channel count than the stream's";
    if (f.samples > f.declared)
        return text("FLAC frames of %llu samples where the stream declares %llu", (unsigned long long)f.samples,
                    (unsigned long long)f.declared);
    return "";
}

// ---- MIDI (music only) ----

std::string checkMidi(const Bytes& in, uint64_t at) {
    unsigned char h[14];
    if (!in.read(at, h, 14)) return "a MIDI header cut short";
    const uint32_t headerLen = be32(h + 4);
    if (headerLen < 6 || !in.has(at + 8, headerLen)) return text("a MIDI header of %u bytes", headerLen);
    // Tempo is computed by dividing by the ticks per quarter note.
    if (be16(h + 12) == 0) return "a MIDI division of 0";
    uint64_t pos = at + 8 + (uint64_t)headerLen;
    unsigned char c[8];
    while (in.read(pos, c, 8)) {
        const uint32_t len = be32(c + 4);
        if (len > INT_MAX || !in.has(pos + 8, len))
            return text("the MIDI chunk '%s' of %u bytes runs past the end of the file", chunkName(c).c_str(), len);
        pos += 8 + (uint64_t)len;
    }
    return "";
}

std::string checkSound(const Bytes& in) {
    unsigned char m[12] = {};
    in.read(0, m, in.size() < 12 ? (size_t)in.size() : 12);
    const bool riff = !memcmp(m, "RIFF", 4);
    // Mix_LoadWAV_RW goes by the first four bytes.
    if (riff || !memcmp(m, "WAVE", 4)) {
        if (in.size() < 12) return "a WAVE file cut short";
        // SDL also takes the form whose second word is WAVE.
        if (!memcmp(m + 4, "WAVE", 4)) return checkWave(in, 8, SoundUse::Sound);
        if (riff && !memcmp(m + 8, "WAVE", 4)) return checkWave(in, 12, SoundUse::Sound);
        return "not a WAVE file";
    }
    if (!memcmp(m, "FORM", 4)) return checkIff(in, SoundUse::Sound);
    if (!memcmp(m, "OggS", 4)) return checkOgg(in, SoundUse::Sound);
    if (!memcmp(m, "fLaC", 4)) return checkFlac(in, SoundUse::Sound);
    if (!memcmp(m, "Crea", 4)) return checkVoc(in);
    return "";
}

// What each music decoder reads when it is given the bytes.
std::string checkMusic(const Bytes& in, Mix_MusicType type) {
    unsigned char m[12] = {};
    in.read(0, m, in.size() < 12 ? (size_t)in.size() : 12);
    const bool riff = !memcmp(m, "RIFF", 4);
    switch (type) {
    case MUS_WAV:  // the wave stream takes RIFF and FORM files
        if (riff) return checkWave(in, 12, SoundUse::Music);
        if (!memcmp(m, "FORM", 4)) return checkIff(in, SoundUse::Music);
        return "";
    case MUS_OGG:  // the decoder looks for pages wherever they are
        return checkOgg(in, SoundUse::Music);
    case MUS_FLAC:
        return checkFlac(in, SoundUse::Music);
    case MUS_MID:
        if (!memcmp(m, "MThd", 4)) return checkMidi(in, 0);
        // A RIFF MIDI file holds a standard one.
        if (riff && !memcmp(m + 8, "RMID", 4)) {
            const uint64_t at = in.find(12, "MThd");
            return at < in.size() ? checkMidi(in, at) : "";
        }
        return "";
    case MUS_NONE:
        // Mix_LoadMUS_RW goes by the first twelve bytes; what it does not
        // recognise goes to the module player, which tests it itself.
        if (in.size() < 12) return "";
        if (riff && !memcmp(m + 8, "WAVE", 4)) return checkMusic(in, MUS_WAV);
        if (!memcmp(m, "FORM", 4)) return checkMusic(in, MUS_WAV);
        if (!memcmp(m, "OggS", 4)) return checkMusic(in, MUS_OGG);
        if (!memcmp(m, "fLaC", 4)) return checkMusic(in, MUS_FLAC);
        if (!memcmp(m, "MThd", 4)) return checkMusic(in, MUS_MID);
        return "";
    default:  // MP3 (libmad finds its frames itself), modules
        return "";
    }
}

std::string check(const Bytes& in, SoundUse use, const char* name) {
    return use == SoundUse::Sound ? checkSound(in) : checkMusic(in, musicFormat(name ? name : ""));
}

}  // namespace

Mix_MusicType musicFormat(const char* name) {
    const char* dot = strrchr(name, '.');
    if (!dot) return MUS_NONE;
    auto is = [&](const char* ext) { return strcasecmp(dot + 1, ext) == 0; };
    if (is("wav")) return MUS_WAV;
    if (is("mid") || is("midi") || is("kar")) return MUS_MID;
    if (is("ogg")) return MUS_OGG;
    if (is("flac")) return MUS_FLAC;
    if (is("mpg") || is("mpeg") || is("mp3") || is("mad")) return MUS_MP3;
    return MUS_NONE;
}

std::string soundRefusal(const unsigned char* data, size_t size, SoundUse use, const char* name) {
    return check(Bytes(data, size), use, name);
}

std::string soundFileRefusal(const char* path, SoundUse use) {
    // Without blocking: a pipe nobody writes must not hang the run.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat st;
    // Only a regular file has a size to check the lengths against.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "not a regular file";
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return "";
    }
    std::string why = check(Bytes(f, (uint64_t)st.st_size), use, path);
    fclose(f);
    return why;
}
