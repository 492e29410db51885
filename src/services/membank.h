// Memory banks: 255 numbered blocks of bytes with byte, 16-bit and 32-bit
// access (little-endian), copies between them and transfers to and from
// files. A bank owns a block it reserved, copied or loaded, or is a base
// bank laid over engine memory: the pixels of an image, of its colour-keyed
// copy or of a screen, or the samples of a sound.
//
// A base bank follows its slot, checked on every use: while the image,
// screen or sound slot holds an object of the shape the bank was laid over
// (same size and layout), the bank reaches that object's memory; once the
// slot is empty or holds another shape the bank is dropped (no longer in
// use), so no access reaches released memory. The pixels of a picture are
// seen packed, row after row, whatever padding the library keeps at the
// end of each row.
#pragma once
#include <cstdint>

constexpr int NUM_MEMBANKS = 255;
// Largest piece read from or written to a file at once.
constexpr int BANK_FILE_PIECE = 65534;

// The block of each bank (null when the bank is not in use; for a base bank
// the object's memory as last checked) and its size in bytes.
extern uint8_t* membank[NUM_MEMBANKS];
extern int banksize[NUM_MEMBANKS];
// The bank a bank number of -1 stands for.
extern int curbank;

// Every bank unused, sizes 0, bank 0 current (start-up).
void init_membank();

// Each returns -1 on failure with error_type 1 and the reason in
// error_description; a failed operation changes no bank and writes nothing.
// Bank -1 is the current bank wherever a bank number is taken.
int reservebank(int bank, int size);
int baseimage(int bank, int n);
int baseimageCC(int bank, int n);
int basescreen(int bank, int n);
int basesound(int bank, int n);
int freebase(int bank);
int freebank(int bank);
int copybank(int s, int d);
// 1 when the whole file was read (saved), 0 for an empty file (bank) or a
// short read (write), -1 when the file cannot be opened.
int loadbank(const char* filename, int bank);
int savebank(const char* filename, int bank);
// -1 gives the current bank; otherwise the bank becomes current, and the
// result is -1 when it is not in use.
int setbank(int bank);
int sizebank(int bank);
// Write the low 8, 16 or 32 bits of value at address.
int poke(int bank, int address, int value);
int doke(int bank, int address, int value);
int loke(int bank, int address, int value);
// The byte (0-255), the unsigned 16-bit value, the signed 32-bit value.
int peek(int bank, int address);
int deek(int bank, int address);
int leek(int bank, int address);
// leek with the status apart from the value, so that a stored -1 can be
// told from a failure: 0 and *value set, or -1.
int leekValue(int bank, int address, int32_t* value);
// size bytes from offset s of sbank to offset d of dbank, overlapping
// ranges of one bank included.
int memcopy(int sbank, int s, int dbank, int d, int size);
