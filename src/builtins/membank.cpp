// Memory-bank builtins over the banks service: pop the arguments, call, push
// one result.
#include <cstdint>
#include <string>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "services/membank.h"

namespace {

void checked(int status) { pushStatus(status, MEMBANK_ERROR); }

// Addresses, offsets, sizes and the loke value: truncated to 64 bits, of
// which the low 32 are used.
int popLow32() { return (int32_t)(uint32_t)(uint64_t)numberToInt64(popNumber()); }

// The poke value: a 16-bit integer, anything outside it -32768.
int popShort() {
    int v = popInt();
    return v < -32768 || v > 32767 ? -32768 : v;
}

// The optional bank of the poke and peek families, written first and so
// popped last: the current bank when the call left it out.
int popBankBefore(int required) { return argCount > required ? popInt() : -1; }

// loadbank and savebank name the file in their report.
void fileStatus(int status, const std::string& name) { pushStatus(status, (name + " not found Error\n").c_str()); }

}  // namespace

void basReserveBank() {
    int size = popLow32();
    int bank = popInt();
    checked(reservebank(bank, size));
}

void basBaseImage() {
    int n = popInt();
    int bank = popInt();
    checked(baseimage(bank, n));
}

void basBaseImageCC() {
    int n = popInt();
    int bank = popInt();
    checked(baseimageCC(bank, n));
}

void basBaseScreen() {
    int n = popInt();
    int bank = popInt();
    checked(basescreen(bank, n));
}

void basBaseSound() {
    int n = popInt();
    int bank = popInt();
    checked(basesound(bank, n));
}

void basFreeBase() { checked(freebase(popInt())); }

void basFreeBank() { checked(freebank(popInt())); }

void basCopyBank() {
    int d = popInt();
    int s = popInt();
    checked(copybank(s, d));
}

void basLoadBank() {
    int bank = popIntOr(1, -1);
    std::string name = popText();
    fileStatus(loadbank(name.c_str(), bank), name);
}

void basSaveBank() {
    int bank = popIntOr(1, -1);
    std::string name = popText();
    fileStatus(savebank(name.c_str(), bank), name);
}

void basSetBank() {
    if (argCount == 0) {
        pushNumber(setbank(-1));
        return;
    }
    checked(setbank(popInt()));
}

void basSizeBank() { checked(sizebank(popIntOr(0, -1))); }

void basPoke() {
    int value = popShort();
    int address = popLow32();
    int bank = popBankBefore(2);
    checked(poke(bank, address, value));
}

void basDoke() {
    int value = popInt();
    int address = popLow32();
    int bank = popBankBefore(2);
    checked(doke(bank, address, value));
}

void basLoke() {
    int value = popLow32();
    int address = popLow32();
    int bank = popBankBefore(2);
    checked(loke(bank, address, value));
}

void basPeek() {
    int address = popLow32();
    int bank = popBankBefore(1);
    checked(peek(bank, address));
}

void basDeek() {
    int address = popLow32();
    int bank = popBankBefore(1);
    checked(deek(bank, address));
}

// A stored -1 is a value like any other: only a failed read is reported.
void basLeek() {
    int address = popLow32();
    int bank = popBankBefore(1);
    int32_t value;
    if (leekValue(bank, address, &value) < 0) {
        pushStatus(-1, MEMBANK_ERROR);
        return;
    }
    pushNumber(value);
}

void basMemCopy() {
    int size = popLow32();
    int d = popLow32();
    int dbank = popInt();
    int s = popLow32();
    int sbank = popInt();
    pushStatus(memcopy(sbank, s, dbank, d, size), ENGINE_ERROR);
}
