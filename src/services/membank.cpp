// Memory banks: owned blocks and base banks over engine objects.
#include "services/membank.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/image.h"
#include "engine/screen.h"
#include "engine/sound.h"
#include "runtime/diagnostics.h"
#include "runtime/wholefile.h"

uint8_t* membank[NUM_MEMBANKS];
int banksize[NUM_MEMBANKS];
int curbank = 0;

namespace {

const char* const NOT_ALLOCATED = "membank Error:memory bank not allocated. Fill all memory?  ";
const char* const IMAGE_NOT_FOUND = "membank Error:image not found ";

enum class Over { Nothing, Image, ImageCC, Screen, Sound };

// What a base bank lies over: the kind and number of the object, and the
// shape its size and addresses were derived from (a surface's geometry, a
// sample's length). The bank follows its slot: while the slot holds an
// object of that shape the bank reaches that object's memory, whichever
// object it is; once the slot is empty or holds another shape, the bank is
// dropped.
struct Base {
    Over kind = Over::Nothing;
    int n = 0;
    int w = 0, h = 0, bpp = 0, pitch = 0;
};

Base bankbase[NUM_MEMBANKS];

int fail(const char* description) {
    eSetErrorDescription("%s", description);
    return -1;
}

// The table index a bank number stands for, or -1 (recorded) when it lies
// outside the table.
int resolve(int bank) {
    if (bank == -1) bank = curbank;
    if (bank < 0 || bank >= NUM_MEMBANKS) return fail("membank Error:bank number out of range ");
    return bank;
}

int clampSize(int64_t size) { return (int)std::min<int64_t>(size, INT_MAX); }

SDL_Surface* surfaceOf(Over kind, int n) {
    switch (kind) {
    case Over::Image:
        return validImage(n) ? SDLimage[n] : nullptr;
    case Over::ImageCC:
        return validImage(n) ? SDLimageCC[n] : nullptr;
    case Over::Screen:
        return n >= 0 && n < NUM_SCREENS && SDLscreen_live[n] != 0 ? SDLscreen[n] : nullptr;
    default:
        return nullptr;
    }
}

Mix_Chunk* soundOf(int n) { return n >= 0 && n < NUM_SOUNDS ? SDLsound[n] : nullptr; }

void forget(int b) {
    membank[b] = nullptr;
    banksize[b] = 0;
    bankbase[b] = Base{};
}

// Release what the bank owns (never an engine object's memory) and forget it.
void release(int b) {
    if (bankbase[b].kind == Over::Nothing) free(membank[b]);
    forget(b);
}

void owned(int b, uint8_t* block, int size) {
    release(b);
    membank[b] = block;
    banksize[b] = size;
}

// Whether bank b is in use. A base bank whose slot is empty or holds an
// object of another shape is dropped here, before anyone reads its pointer.
bool inUse(int b) {
    const Base& base = bankbase[b];
    if (base.kind == Over::Nothing) return membank[b] != nullptr;
    bool same;
    if (base.kind == Over::Sound) {
        Mix_Chunk* c = soundOf(base.n);
        same = c && c->abuf && clampSize(c->alen) == banksize[b];
        if (same) membank[b] = c->abuf;
    } else {
        SDL_Surface* s = surfaceOf(base.kind, base.n);
        same = s && s->w == base.w && s->h == base.h && s->format->BytesPerPixel == base.bpp && s->pitch == base.pitch;
    }
    if (!same) forget(b);
    return same;
}

// The bytes of one bank for the length of one operation. A surface that
// needs locking stays locked meanwhile (its pixels may move between locks),
// and its rows are seen packed: byte a of the bank is byte a % row of row
// a / row of the picture.
class Window {
public:
    explicit Window(int b) {
        if (!inUse(b)) return;
        const Base& base = bankbase[b];
        if (base.kind == Over::Nothing || base.kind == Over::Sound) {
            p_ = membank[b];
            size_ = banksize[b];
            return;
        }
        SDL_Surface* s = surfaceOf(base.kind, base.n);
        if (SDL_MUSTLOCK(s)) {
            if (SDL_LockSurface(s) != 0) return;
            locked_ = s;
        }
        if (!s->pixels) return;
        p_ = membank[b] = static_cast<uint8_t*>(s->pixels);
        size_ = banksize[b];
        row_ = base.w * base.bpp;
        pitch_ = base.pitch;
    }
    ~Window() {
        if (locked_) SDL_UnlockSurface(locked_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    int64_t size() const { return size_; }
    bool contiguous() const { return row_ == 0 || row_ == pitch_; }
    // Address of byte a, 0 <= a < size().
    uint8_t* at(int64_t a) const { return contiguous() ? p_ + a : p_ + a / row_ * pitch_ + a % row_; }
    // How many of the n bytes from a lie one after the other in memory.
    int64_t run(int64_t a, int64_t n) const { return contiguous() ? n : std::min(n, row_ - a % row_); }

    void read(int64_t a, uint8_t* to, int64_t n) const {
        while (n > 0) {
            int64_t k = run(a, n);
            memcpy(to, at(a), (size_t)k);
            a += k, to += k, n -= k;
        }
    }
    void write(int64_t a, const uint8_t* from, int64_t n) const {
        while (n > 0) {
            int64_t k = run(a, n);
            memcpy(at(a), from, (size_t)k);
            a += k, from += k, n -= k;
        }
    }

private:
    uint8_t* p_ = nullptr;
    int64_t size_ = 0;
    int row_ = 0, pitch_ = 0;
    SDL_Surface* locked_ = nullptr;
};

// Lay bank b over a surface and make it current.
int laySurface(int b, Over kind, int n, SDL_Surface* s) {
    int bpp = s->format->BytesPerPixel;
    release(b);
    bankbase[b] = Base{kind, n, s->w, s->h, bpp, s->pitch};
    banksize[b] = clampSize((int64_t)s->w * s->h * bpp);
    membank[b] = static_cast<uint8_t*>(s->pixels);
    curbank = b;
    return 0;
}

struct Messages {
    const char* negative;
    const char* beyond;
};

const Messages POKE{"membank Error:poke must be used  with positive address ",
                    "membank Error:poke address out of bank "};
const Messages DOKE{"membank Error:doke must be used  with positive address ",
                    "membank Error:doke address out of bank "};
const Messages LOKE{"membank Error:loke must be used  with positive address ",
                    "membank Error:loke address out of bank "};
const Messages PEEK{"membank Error:peek must be used with positive address ",
                    "membank Error:peek address out of bank "};
const Messages DEEK{"membank Error:deek must be used with positive address ",
                    "membank Error:deek address out of bank "};
const Messages LEEK{"membank Error:leek must be used with positive address ",
                    "membank Error:leek address out of bank "};

// Write the low width bytes of value at address, lowest byte first.
int store(int bank, int address, uint32_t value, int width, const Messages& m) {
    int b = resolve(bank);
    if (b < 0) return -1;
    if (address < 0) return fail(m.negative);
    Window w(b);
    if ((int64_t)address + width > w.size()) return fail(m.beyond);
    uint8_t bytes[4];
    for (int i = 0; i < width; i++) bytes[i] = (uint8_t)(value >> (8 * i));
    w.write(address, bytes, width);
    return 0;
}

// Read width bytes at address as an unsigned little-endian value.
int fetch(int bank, int address, int width, const Messages& m, uint32_t* value) {
    int b = resolve(bank);
    if (b < 0) return -1;
    if (address < 0) return fail(m.negative);
    Window w(b);
    if ((int64_t)address + width > w.size()) return fail(m.beyond);
    uint8_t bytes[4];
    w.read(address, bytes, width);
    *value = 0;
    for (int i = width; i-- > 0;) *value = *value << 8 | bytes[i];
    return 0;
}

// Open without blocking, so a pipe with nobody at the other end cannot hang
// the run; reads and writes block as usual afterwards.
FILE* openFile(const char* name, int flags, const char* how, struct stat* st) {
    int fd = open(name ? name : "", flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = nullptr;
    if (fstat(fd, st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || !(f = fdopen(fd, how)))
        close(fd);
    return f;
}

}  // namespace

void init_membank() {
    for (int b = 0; b < NUM_MEMBANKS; b++) release(b);
    curbank = 0;
}

int reservebank(int bank, int size) {
    int b = resolve(bank);
    if (b < 0) return -1;
    if (size < 0) return fail(NOT_ALLOCATED);
    // The new block first: a failed allocation leaves the bank as it was.
    auto* block = static_cast<uint8_t*>(calloc(size ? (size_t)size : 1, 1));
    if (!block) return fail(NOT_ALLOCATED);
    owned(b, block, size);
    curbank = b;
    return 0;
}

int baseimage(int bank, int n) {
    int b = resolve(bank);
    if (b < 0) return -1;
    if (!validImage(n) || !SDLimage[n]) return fail(IMAGE_NOT_FOUND);
    return laySurface(b, Over::Image, n, SDLimage[n]);
}

int baseimageCC(int bank, int n) {
    int b = resolve(bank);
    if (b < 0) return -1;
    if (!validImage(n) || !SDLimage[n] || !SDLimageCC[n]) return fail(IMAGE_NOT_FOUND);
    SDL_Surface* plain = SDLimage[n];
    SDL_Surface* made = SDL_CreateRGBSurface(SDL_SWSURFACE, plain->w, plain->h, 32, 0, 0, 0, 0);
    SDL_Surface* fresh = made ? SDL_DisplayFormat(made) : nullptr;
    if (made) SDL_FreeSurface(made);
    // The old copy stays when a new one cannot be made.
    if (!fresh) return fail("membank Error:colour-keyed image not created ");
    SDL_BlitSurface(plain, nullptr, fresh, nullptr);
    // Keyed without run-length encoding, so what the bank writes is what
    // sprites and bobs draw.
    SDL_SetColorKey(fresh, SDL_SRCCOLORKEY, pictureKey(fresh));
    SDL_FreeSurface(SDLimageCC[n]);
    SDLimageCC[n] = fresh;
    return laySurface(b, Over::ImageCC, n, fresh);
}

int basescreen(int bank, int n) {
    int b = resolve(bank);
    if (b < 0) return -1;
    SDL_Surface* s = surfaceOf(Over::Screen, n);
    if (!s) return fail("membank Error:screen not opened ");
    return laySurface(b, Over::Screen, n, s);
}

int basesound(int bank, int n) {
    int b = resolve(bank);
    if (b < 0) return -1;
    Mix_Chunk* c = soundOf(n);
    if (!c || !c->abuf) return fail("membank Error:sound not found ");
    release(b);
    bankbase[b] = Base{Over::Sound, n, 0, 0, 0, 0};
    banksize[b] = clampSize(c->alen);
    membank[b] = c->abuf;
    curbank = b;
    return 0;
}

// Both forget the bank; memory the bank owns is released by either, so
// that forgetting a reserved bank cannot lose its block.
int freebase(int bank) { return freebank(bank); }

int freebank(int bank) {
    int b = resolve(bank);
    if (b < 0) return -1;
    release(b);
    if (curbank == b) curbank = 0;
    return 0;
}

int copybank(int s, int d) {
    int rs = resolve(s);
    if (rs < 0) return -1;
    int rd = resolve(d);
    if (rd < 0) return -1;
    if (!inUse(rs)) return fail("membank Error:source bank not found ");
    uint8_t* block;
    int size;
    {
        // Copied before the destination lets go, so a bank copied onto
        // itself reads bytes that are still there.
        Window from(rs);
        size = (int)from.size();
        block = static_cast<uint8_t*>(malloc(size ? (size_t)size : 1));
        if (!block) return fail(NOT_ALLOCATED);
        from.read(0, block, size);
    }
    owned(rd, block, size);
    return 0;
}

int loadbank(const char* filename, int bank) {
    int b = resolve(bank);
    if (b < 0) return -1;
    struct stat st;
    FILE* f = openFile(filename, O_RDONLY, "rb", &st);
    // Only a regular file has a length to measure.
    if (f && !S_ISREG(st.st_mode)) {
        fclose(f);
        f = nullptr;
    }
    if (!f) return fail("membank Error:cold not open the file for loading ");
    if (st.st_size > INT_MAX) {
        fclose(f);
        return fail("membank Error:file too large for a bank ");
    }
    int size = (int)st.st_size;
    auto* block = static_cast<uint8_t*>(calloc(size ? (size_t)size : 1, 1));
    if (!block) {
        fclose(f);
        return fail(NOT_ALLOCATED);
    }
    bool complete = size > 0;
    for (int at = 0; at < size && complete;) {
        size_t piece = (size_t)std::min(size - at, BANK_FILE_PIECE);
        complete = fread(block + at, 1, piece, f) == piece;
        at += (int)piece;
    }
    fclose(f);
    owned(b, block, size);
    return complete ? 1 : 0;
}

int savebank(const char* filename, int bank) {
    int b = resolve(bank);
    if (b < 0) return -1;
    FILE* f = wholeFileCreate(filename);
    if (!f) return fail("membank Error:cold not open the file for saving ");
    bool written = true;
    int64_t size;
    {
        Window w(b);
        size = w.size();
        for (int64_t at = 0; at < size && written;) {
            int64_t piece = w.run(at, std::min<int64_t>(size - at, BANK_FILE_PIECE));
            written = fwrite(w.at(at), 1, (size_t)piece, f) == (size_t)piece;
            at += piece;
        }
    }
    // A short write, also one the system refused late, leaves no file. An
    // empty bank makes an empty file.
    return wholeFileClose(f, filename, written) && size > 0 ? 1 : 0;
}

int setbank(int bank) {
    if (bank == -1) return curbank;
    int b = resolve(bank);
    if (b < 0) return -1;
    curbank = b;
    return inUse(b) ? 0 : fail("membank Error:bank not used or not allocated ");
}

int sizebank(int bank) {
    int b = resolve(bank);
    if (b < 0) return -1;
    inUse(b);
    return banksize[b];
}

int poke(int bank, int address, int value) { return store(bank, address, (uint32_t)value, 1, POKE); }
int doke(int bank, int address, int value) { return store(bank, address, (uint32_t)value, 2, DOKE); }
int loke(int bank, int address, int value) { return store(bank, address, (uint32_t)value, 4, LOKE); }

int peek(int bank, int address) {
    uint32_t v;
    return fetch(bank, address, 1, PEEK, &v) < 0 ? -1 : (int)v;
}

int deek(int bank, int address) {
    uint32_t v;
    return fetch(bank, address, 2, DEEK, &v) < 0 ? -1 : (int)v;
}

int leekValue(int bank, int address, int32_t* value) {
    uint32_t v;
    if (fetch(bank, address, 4, LEEK, &v) < 0) return -1;
    *value = (int32_t)v;
    return 0;
}

int leek(int bank, int address) {
    int32_t v;
    return leekValue(bank, address, &v) < 0 ? -1 : v;
}

int memcopy(int sbank, int s, int dbank, int d, int size) {
    int rs = resolve(sbank);
    if (rs < 0) return -1;
    int rd = resolve(dbank);
    if (rd < 0) return -1;
    Window from(rs);
    if (s < 0 || size < 0 || (int64_t)s + size > from.size())
        return fail("membank Error:copy source read out of bank ");
    Window to(rd);
    if (d < 0 || (int64_t)d + size > to.size()) return fail("membank Error:copy dest write out of bank ");
    if (size == 0) return 0;
    if (from.contiguous() && to.contiguous()) {
        memmove(to.at(d), from.at(s), (size_t)size);
    } else {
        // Rows of a picture: through a buffer, so overlapping ranges of one
        // picture are copied as a move would.
        std::vector<uint8_t> bytes((size_t)size);
        from.read(s, bytes.data(), size);
        to.write(d, bytes.data(), size);
    }
    return 0;
}
