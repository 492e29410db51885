#include "services/strings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <malloc.h>

#include "runtime/diagnostics.h"

namespace strings {

namespace {

// The "C" locale's white space, independent of the process locale.
bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A position or count clamped to 0..limit.
size_t clampTo(int64_t v, size_t limit) {
    // Negative values are caught first, since the unsigned cast below would turn -1 into a huge
    // number and clamp it to limit instead of 0.
    if (v < 0) return 0;
    return (uint64_t)v > limit ? limit : (size_t)v;
}

} // namespace

// The unsigned cast keeps high bytes positive: 0xE9 gives 233, not -23.
int asc(std::string_view string) { return string.empty() ? 0 : (unsigned char)string[0]; }

unsigned char chrByte(int32_t v) {
    int16_t code = (v < INT16_MIN || v > INT16_MAX) ? INT16_MIN : (int16_t)v;
    return (unsigned char)(code & 0xFF);
}

std::string chr(int32_t v) {
    unsigned char byte = chrByte(v);
    if (byte == 0) return "";
    return std::string(1, (char)byte);
}

std::string insert(std::string_view source, std::string_view target, int32_t position) {
    size_t at = clampTo(position, source.size());
    std::string result;
    result.reserve(source.size() + target.size());
    result.append(source, 0, at).append(target).append(source, at, std::string::npos);
    return result;
}

int64_t instr(int32_t start, std::string_view find, std::string_view search) {
    if (search.empty() || find.empty()) return 0;
    // Widened before subtracting, as INT32_MIN - 1 overflows 32 bits. A start past the end leaves
    // from at the size, where a non-empty find cannot match.
    size_t from = clampTo((int64_t)start - 1, search.size());
    size_t at = search.find(find, from);
    return at == std::string::npos ? 0 : (int64_t)at + 1;
}

int64_t rinstr(std::string_view search, std::string_view find, int32_t start) {
    if (search.empty() || find.empty()) return 0;
    int64_t s = (int64_t)start - 1;
    // Beyond the last byte nothing more can begin, so the end is the limit.
    size_t from = (s <= 0 || (uint64_t)s >= search.size()) ? search.size() - 1 : (size_t)s;
    // rfind limits where a match begins, not where it ends: "ab" in "abab" with start 3 gives 3,
    // with start 2 gives 1.
    size_t at = search.rfind(find, from);
    return at == std::string::npos ? 0 : (int64_t)at + 1;
}

std::string lcase(std::string_view string) {
    std::string result(string);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return result;
}

std::string ucase(std::string_view string) {
    std::string result(string);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return result;
}

std::string_view left(std::string_view string, int32_t pos) {
    return string.substr(0, clampTo(pos, string.size()));
}

std::string_view right(std::string_view string, int32_t pos) {
    size_t n = clampTo(pos, string.size());
    return string.substr(string.size() - n);
}

int64_t len(std::string_view string) { return (int64_t)string.size(); }

std::string_view ltrim(std::string_view string) {
    size_t i = 0;
    while (i < string.size() && isBlank((unsigned char)string[i])) i++;
    return string.substr(i);
}

std::string_view rtrim(std::string_view string) {
    size_t n = string.size();
    while (n > 0 && isBlank((unsigned char)string[n - 1])) n--;
    return string.substr(0, n);
}

std::string_view trim(std::string_view string) { return ltrim(rtrim(string)); }

bool midStartValid(std::string_view string, int32_t i) {
    return i >= 1 && (uint64_t)i <= string.size();
}

std::string_view mid(std::string_view string, int32_t i, int32_t n) {
    // substr throws when its start lies past the end, and i = 0 would wrap to the largest offset,
    // so the check must come first.
    if (!midStartValid(string, i)) return "";
    return string.substr((size_t)i - 1, n <= 0 ? std::string::npos : (size_t)n);
}

std::string replace(std::string_view src, std::string_view rep, int32_t i) {
    std::string result(src);
    size_t at = clampTo(i, result.size());
    // rep is cut to the room left, so as many bytes go in as come out: "hello" with "XYZ" at 3
    // gives "helXY".
    size_t n = std::min(rep.size(), result.size() - at);
    result.replace(at, n, rep, 0, n);
    return result;
}

std::string replacesubstr(int32_t start, std::string_view source, std::string_view find, std::string_view with) {
    size_t i = clampTo(start, source.size());
    std::string result(source, 0, i);
    while (i < source.size()) {
        // Replacing "a" by "b" in "aaa" gives "bab", as the byte after a match is copied
        // unexamined. That copy also moves i on when find is empty, so the loop still ends.
        if (source.compare(i, find.size(), find) == 0) {
            result += with;
            i += find.size();
            // The byte right after a replacement is never a match start.
            if (i < source.size()) result += source[i++];
        } else {
            result += source[i++];
        }
    }
    return result;
}

std::string reverse(std::string_view string) { return std::string(string.rbegin(), string.rend()); }

int64_t tally(std::string_view src, std::string_view sub, int32_t start) {
    int64_t count = 0;
    // i moves one byte even after a match, so "aa" counts twice in "aaa".
    for (size_t i = clampTo(start, src.size()); i < src.size(); i++)
        if (src.compare(i, sub.size(), sub) == 0) count++;
    return count;
}

std::string str(int32_t v) { return std::to_string(v); }

Number val(const char* string) { return textToNumber(string); }

char* space(int32_t n) {
    size_t count = n <= 0 ? 1 : (size_t)n;
    char* result = (char*)eMalloc(count + 1);
    memset(result, ' ', count);
    result[count] = 0;
    return result;
}

char* string(int32_t n, std::string_view string) {
    size_t count = n <= 0 ? 0 : (size_t)n;
    size_t total;
    // A size that cannot even be computed is one no allocation can satisfy.
    if (__builtin_mul_overflow(count, string.size(), &total) || total >= SIZE_MAX) total = SIZE_MAX - 1;
    // total is at most SIZE_MAX - 1 here, so adding the terminator cannot wrap to 0.
    char* result = (char*)eMalloc(total + 1);
    char* p = result;
    for (size_t k = 0; k < count && !string.empty(); k++, p += string.size())
        memcpy(p, string.data(), string.size());
    *p = 0;
    return result;
}

char* concat(char* left, const char* right) { return concat(left, strlen(left), right); }

char* concat(char* left, size_t leftLength, std::string_view right) {
    size_t need = leftLength + right.size() + 1;
    // The allocator reports the block's real capacity, so none is stored; left must therefore come
    // from malloc. Needing 40 bytes asks for 40, needing 100 asks for 150. right must not point
    // into left, because eRealloc may move the block before the copy.
    if (malloc_usable_size(left) < need) left = (char*)eRealloc(left, need < 64 ? need : need + need / 2);
    memcpy(left + leftLength, right.data(), right.size());
    left[need - 1] = 0;
    return left;
}

void concatOperands() {
    PoppedText right;
    Variant* top = tos > 0 ? &stack[tos] : nullptr;
    if (top && top->datatype == DATA_STRING) {
        size_t l = textLength(top);
        // A right side read from the left cell itself (a reference to it, as
        // a full stack's reused top cell makes) would move as the left text grows.
        const char* from = right.c_str();
        if (!(from >= top->value.string && from <= top->value.string + l)) {
            // A text of its own: it grows in place.
            char* left = top->value.string;
            vacate(top);
            tos--;
            size_t r = right.size();
            pushStringOwned(concat(left, l, right.view()), l + r);
            return;
        }
    }
    PoppedText left;
    size_t l = left.size(), r = right.size();
    char* joined = (char*)eMalloc(l + r + 1);
    memcpy(joined, left.c_str(), l);
    memcpy(joined + l, right.c_str(), r + 1);
    pushStringOwned(joined, l + r);
}

bool concatInto(Variant* dst) {
    if (tos < 2 || dst->datatype != DATA_STRING) return false;
    Variant* left = &stack[tos - 1];
    Variant* top = &stack[tos];
    if (left->datatype != DATA_REF || left->value.ref != dst) return false;
    // The right side must not be the destination: by a reference to it, or
    // as the cell itself (a full stack reuses its top cell, a variable's too).
    if (top == dst || (top->datatype == DATA_REF && top->value.ref == dst)) return false;
    PoppedText right;
    vacate(left);
    tos--;
    size_t l = textLength(dst), r = right.size();
    setText(dst, concat(dst->value.string, l, right.view()), l + r);
    return true;
}

void appendText(Variant* dst, std::string_view text) {
    size_t l = textLength(dst);
    setText(dst, concat(dst->value.string, l, text), l + text.size());
}

} // namespace strings
