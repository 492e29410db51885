// Zip member reader: finds one member through the central directory and
// returns it stored or inflated (raw DEFLATE through zlib).
#include "unzip/unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/diagnostics.h"

namespace {

// A lookup runs backwards through the archive: readMember takes the end record from the file's
// tail, walks the central directory it points to, then goes to the chosen entry's local header and
// data. load_zipped_file wraps readMember with argument defaults and a flush, and file_unzip adds
// a path check before it and a file write after it. Stored data is read straight into the result,
// while deflated data passes through zip_inflate, which takes its input, window and output from
// the module variables set just before the call. Those variables and the shared input_buffer mean
// calls must not overlap. Both routes end at the same CRC check.
constexpr size_t INPUT_BUFFER_SIZE = 4096;
// The three record sizes cover only the fixed parts. Names, extra fields and comments follow them
// and are added from the lengths each record states.
constexpr size_t END_OF_CENT_DIR_SIZE = 22;
constexpr size_t CENTRAL_DIR_ENT_SIZE = 46;
constexpr size_t LOCAL_FILE_HDR_SIZE = 30;
// zip_inflate decodes in chunks of this size, and readMember allocates the window with the same
// constant, so the two must stay equal.
constexpr size_t SLIDE_SIZE = 32768;

// DEFLATE turns one input byte into at most 1032 output bytes (a 258-byte
// match in two bits); anything claiming more is lying about its size.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;
// Room added on top of the ratio so that very small inputs are not refused: 10 compressed bytes
// may declare up to 10 * 1032 + 1024 = 11344 bytes.
constexpr uint64_t DEFLATE_RATIO_SLACK = 1024;

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;

// zip_inflate results beyond success.
enum {
    INFLATE_OK = 0,
    INFLATE_BAD_STORED_LENGTH = 1,
    INFLATE_BAD_BLOCK_TYPE = 2,
    INFLATE_BAD_DATA = 3,
    INFLATE_NO_MEMORY = 4,
    INFLATE_TRUNCATED = 5,
    INFLATE_TOO_LONG = 6,
    INFLATE_TOO_SHORT = 7,
};

// Filled field by field from raw bytes, never by copying the record over the struct, so padding
// and the host's byte order do not matter.
struct t_end_of_cent_dir {
    uint16_t number_of_this_disk;
    uint16_t number_of_disk_start_cent_dir;
    uint16_t total_entries_cent_dir_this_disk;
    uint16_t total_entries_cent_dir;
    uint32_t size_of_cent_dir;
    uint32_t offset_to_start_of_cent_dir;
    uint16_t zipfile_comment_length;
};

// parseCentralDirEnt fills the numbers only. The filename is assigned by readMember once it has
// checked that the name's bytes lie inside the directory buffer.
struct t_central_dir_ent {
    uint8_t version_made_by;
    uint8_t host_os;
    uint8_t version_needed_to_extract;
    uint8_t os_needed_to_extract;
    uint16_t general_purpose_bit_flag;
    uint16_t compression_method;
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t filename_length;
    uint16_t extra_field_length;
    uint16_t file_comment_length;
    uint16_t disk_number_start;
    uint32_t offset_lcl_hdr_frm_frst_disk;
    std::string filename;
};

// The local copy of the member's data. Its name and extra lengths are needed to find where the
// data begins, and its sizes and CRC are compared with the central entry.
struct t_local_file_hdr {
    uint16_t general_purpose_bit_flag;
    uint16_t compression_method;
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint16_t filename_length;
    uint16_t extra_field_length;
};

// Module state: one archive operation at a time.
unsigned char input_buffer[INPUT_BUFFER_SIZE];
// Length of the open archive, set by readMember before anything else is read. Later offsets and
// sizes are compared with it, so it must be set before create_input_buffer is called.
long long gZipLen = 0;
unsigned char* slide = nullptr;
// Input and output positions for zip_inflate. They borrow buffers owned by readMember, which sets
// them before the call and clears the pointers after it.
const unsigned char* g_nextbyte = nullptr;
size_t g_inleft = 0;
unsigned char* g_outbuf = nullptr;
size_t g_outleft = 0;

// Closes the archive on each of readMember's many early returns.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// These buffers come from malloc and must be released with free, because the result buffer is
// handed to callers who are told to use free() on it.
struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using Bytes = std::unique_ptr<unsigned char, FreeDeleter>;

// Little-endian whatever the host: bytes 34 12 (hex) give 0x1234.
uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
    // Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A message printed as a line of its own.
void say(const char* text) {
    fputs(text, programOut);
    fputc('\n', programOut);
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are. The explicit length keeps zero bytes inside a name.
std::string upperCase(const char* s, size_t n) {
    std::string out(s, n);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Both names upper-cased; any length on either side.
bool nameMatches(const std::string& entry, const std::string& wanted) {
    // An empty wanted name matches nothing, and a trailing slash marks a directory entry.
    if (wanted.empty() || entry.empty() || entry.back() == '/') return false;
    // With equal lengths only the full path can match, since a last component is always shorter
    // than its path.
    if (entry.size() == wanted.size()) return entry == wanted;
    size_t slash = entry.rfind('/');
    if (slash == std::string::npos) return false;
    // Compares what follows the last slash: entry DIR/A.TXT matches wanted A.TXT. A partial path
    // does not match: wanted DIR/A.TXT fails against X/DIR/A.TXT, whose last component is A.TXT.
    return entry.compare(slash + 1, std::string::npos, wanted) == 0;
}

// Only regular files: opening a FIFO or device must not block or misbehave.
FILE* openArchive(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that will be read even if the path changes meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* fp = fdopen(fd, "rb");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (!fp) close(fd);
    return fp;
}

// The caller must supply at least 22 bytes starting at the signature. The signature itself is not
// checked here.
void parseEndOfCentDir(const unsigned char* p, t_end_of_cent_dir& e) {
    e.number_of_this_disk = get16(p + 4);
    e.number_of_disk_start_cent_dir = get16(p + 6);
    e.total_entries_cent_dir_this_disk = get16(p + 8);
    e.total_entries_cent_dir = get16(p + 10);
    e.size_of_cent_dir = get32(p + 12);
    e.offset_to_start_of_cent_dir = get32(p + 16);
    e.zipfile_comment_length = get16(p + 20);
}

// Needs 46 readable bytes at p. Offsets 12 to 15 and 36 to 41 are skipped because nothing here
// uses those fields.
void parseCentralDirEnt(const unsigned char* p, t_central_dir_ent& c) {
    c.version_made_by = p[4];
    c.host_os = p[5];
    c.version_needed_to_extract = p[6];
    c.os_needed_to_extract = p[7];
    c.general_purpose_bit_flag = get16(p + 8);
    c.compression_method = get16(p + 10);
    c.crc32 = get32(p + 16);
    c.compressed_size = get32(p + 20);
    c.uncompressed_size = get32(p + 24);
    c.filename_length = get16(p + 28);
    c.extra_field_length = get16(p + 30);
    c.file_comment_length = get16(p + 32);
    c.disk_number_start = get16(p + 34);
    c.offset_lcl_hdr_frm_frst_disk = get32(p + 42);
}

// Needs 30 readable bytes at p. The signature is left to the caller.
void parseLocalFileHdr(const unsigned char* p, t_local_file_hdr& l) {
    l.general_purpose_bit_flag = get16(p + 6);
    l.compression_method = get16(p + 8);
    l.crc32 = get32(p + 14);
    l.compressed_size = get32(p + 18);
    l.uncompressed_size = get32(p + 22);
    l.filename_length = get16(p + 26);
    l.extra_field_length = get16(p + 28);
}

void printMethodError(const char* name, unsigned method) {
    fprintf(programOut, "Error in zipfile: compression method for file %s unsupported.\n", name);
    fprintf(programOut, "Method: $%04x  must be $0000 (Stored) or $0008 (Deflated)\n", method);
}

// Print every reason the entry cannot be extracted; true when there is none.
bool entryAcceptable(const t_central_dir_ent& cd, const t_end_of_cent_dir& ecd) {
    const char* name = cd.filename.c_str();
    bool ok = true;
    if (cd.compression_method != METHOD_STORED && cd.compression_method != METHOD_DEFLATED) {
        printMethodError(name, cd.compression_method);
        ok = false;
    }
    // The low byte holds the version times ten, so 20 means 2.0; the message shows the same limit
    // as hex $14.
    if (cd.version_needed_to_extract > 20) {
        fprintf(programOut, "Error in zipfile: version for file %s too new.\n", name);
        fprintf(programOut, "Version: $%02x must be $14 or less\n", cd.version_needed_to_extract);
        ok = false;
    }
    if (cd.os_needed_to_extract != 0) {
        fprintf(programOut, "Error in zipfile: OS for file %s not supported.\n", name);
        fprintf(programOut, "OS: $%02x must be $00\n", cd.os_needed_to_extract);
        ok = false;
    }
    if (cd.disk_number_start != ecd.number_of_this_disk) {
        say("Error in zipfile: zipfile cannot span disks");
        ok = false;
    }
    // Without the password the bytes would be handed out still encrypted.
    if (cd.general_purpose_bit_flag & FLAG_ENCRYPTED) {
        fprintf(programOut, "Error in zipfile: file %s is encrypted, not supported.\n", name);
        ok = false;
    }
    return ok;
}

// Read `size` stored bytes at `offset` into a new buffer with one spare byte.
// The sizes are checked against the archive's length before anything is
// allocated: a lying header must not make the reader ask for gigabytes.
int create_input_buffer(FILE* fp, uint64_t offset, uint32_t size, Bytes& inbuf) {
    // Seeking past the end of a file can succeed, so the offset is compared with the length
    // explicitly.
    if (offset > uint64_t(gZipLen) || fseeko(fp, off_t(offset), SEEK_SET) != 0) {
        say("Error reading zipfile: fseek to compressed data failed");
        return -1;
    }
    // The sum is done in 64 bits because offset is uint64_t, so a size near 4 GiB cannot wrap
    // round and pass.
    if (offset + size > uint64_t(gZipLen)) {
        fprintf(programOut, "Error in zipfile: couldn't read %u bytes of compressed data\n", size);
        return -1;
    }
    // The spare byte lets stored data serve directly as the final result with its closing NUL. It
    // also keeps the request above zero for an empty member.
    inbuf.reset(static_cast<unsigned char*>(malloc(size_t(size) + 1)));
    if (!inbuf) {
        fprintf(programOut, "Couldn't allocate %u bytes for input buffer\n", size);
        return -1;
    }
    if (fread(inbuf.get(), 1, size, fp) != size) {
        fprintf(programOut, "Error in zipfile: couldn't read %u bytes of compressed data\n", size);
        inbuf.reset();
        return -1;
    }
    return 0;
}

// Append decoded bytes at g_outbuf; refuses to run past the declared size.
bool inflate_FLUSH(const unsigned char* buffer, size_t n) {
    // Nothing is copied when the chunk does not fit, so the output buffer is never overrun, not
    // even by part of a chunk.
    if (n > g_outleft) return false;
    memcpy(g_outbuf, buffer, n);
    g_outbuf += n;
    g_outleft -= n;
    return true;
}

// Decodes g_inleft bytes from g_nextbyte into g_outbuf, one window at a time. It succeeds only
// when the stream ends and exactly the declared number of bytes came out. The caller must have set
// slide and the four g_ variables.
int zip_inflate() {
    z_stream strm;
    // Zeroed allocator fields make zlib use its default allocation functions.
    memset(&strm, 0, sizeof strm);
    // Negative window bits select raw DEFLATE without a zlib header or trailer. Such a stream
    // carries no checksum, so readMember compares the CRC itself.
    if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) return INFLATE_NO_MEMORY;
    strm.next_in = const_cast<Bytef*>(g_nextbyte);
    strm.avail_in = uInt(g_inleft);
    int result = INFLATE_OK;
    for (;;) {
        // The window is reused from its start on each pass. That is possible because zlib keeps
        // its own history for back references.
        strm.next_out = slide;
        strm.avail_out = uInt(SLIDE_SIZE);
        int ret = inflate(&strm, Z_NO_FLUSH);
        size_t n = SLIDE_SIZE - strm.avail_out;
        // Output is stored before ret is examined, since the call that reports the end of the
        // stream may also deliver the last bytes. If 100 bytes are declared and the chunk holds
        // 150, the flush refuses it and the result is INFLATE_TOO_LONG.
        if (n > 0 && !inflate_FLUSH(slide, n)) {
            result = INFLATE_TOO_LONG;
            break;
        }
        if (ret == Z_STREAM_END) {
            // If 100 bytes are declared and the stream ends after 60, g_outleft is still 40 and
            // the member is refused.
            if (g_outleft != 0) result = INFLATE_TOO_SHORT;
            break;
        }
        if (ret == Z_OK) continue;
        // Each pass offers a full empty window, so lack of progress can only mean lack of input.
        if (ret == Z_BUF_ERROR)
            result = INFLATE_TRUNCATED;  // input used up before the final block
        else if (ret == Z_MEM_ERROR)
            result = INFLATE_NO_MEMORY;
        else if (strm.msg && strcmp(strm.msg, "invalid stored block lengths") == 0)
            result = INFLATE_BAD_STORED_LENGTH;
        else if (strm.msg && strcmp(strm.msg, "invalid block type") == 0)
            result = INFLATE_BAD_BLOCK_TYPE;
        else
            result = INFLATE_BAD_DATA;
        break;
    }
    inflateEnd(&strm);
    return result;
}

// Starts from zlib's initial CRC value; for size 0 that value is returned unchanged.
uint32_t checksum(const unsigned char* data, uint32_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    return uint32_t(crc32(crc, data, uInt(size)));
}

// Returns early at the first failure and writes *buf and *length only at the very end, so callers
// see them untouched on failure. Expects non-null arguments and a maxLength of at least 0, which
// load_zipped_file provides.
int readMember(const char* zipfile, const char* filename, char** buf, long* length, long maxLength) {
    FilePtr fp(openArchive(zipfile));
    if (!fp) {
        fprintf(programOut, "Could not open zipfile %s\n", zipfile);
        return -1;
    }
    if (fseeko(fp.get(), 0, SEEK_END) != 0 || (gZipLen = ftello(fp.get())) < 0) {
        say("Error in zipfile: get_file_length() failed");
        return -1;
    }

    // A file shorter than the buffer is read whole: at 100 bytes, tail is 100 and the seek goes to
    // 0.
    size_t tail = gZipLen < (long long)INPUT_BUFFER_SIZE ? size_t(gZipLen) : INPUT_BUFFER_SIZE;
    if (fseeko(fp.get(), off_t(gZipLen - (long long)tail), SEEK_SET) != 0) {
        say("Error in zipfile: fseek failed");
        say("Error reading 'end of central directory'");
        return -1;
    }
    if (fread(input_buffer, 1, tail, fp.get()) != tail) {
        fprintf(programOut, "Error in zipfile: couldn't read %d bytes from end of file\n", int(tail));
        say("Error reading 'end of central directory'");
        return -1;
    }
    long found = -1;
    if (tail >= END_OF_CENT_DIR_SIZE) {
        // Starts at the last position where a full 22-byte record fits (4074 for a 4096-byte tail)
        // and moves back, so the signature nearest the end wins. The index is signed so that the
        // loop can end below 0.
        for (long i = long(tail - END_OF_CENT_DIR_SIZE); i >= 0; --i) {
            const unsigned char* p = input_buffer + i;
            if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        say("Error in zipfile: couldn't find 'end of central dir' signature");
        say("Error reading 'end of central directory'");
        return 1;
    }
    t_end_of_cent_dir ecd;
    parseEndOfCentDir(input_buffer + found, ecd);
    // An archive with no entries is also turned away here, with the same message.
    if (ecd.number_of_this_disk != ecd.number_of_disk_start_cent_dir || ecd.total_entries_cent_dir == 0 ||
        ecd.total_entries_cent_dir_this_disk != ecd.total_entries_cent_dir) {
        say("Unsupported zipfile: zipfile cannot span disks");
        return -1;
    }

    const std::string wanted = upperCase(filename, strlen(filename));
    // The whole central directory, as long as it lies inside the file.
    const uint64_t cdStart = ecd.offset_to_start_of_cent_dir;
    const uint32_t cdSize = ecd.size_of_cent_dir;
    std::unique_ptr<unsigned char[]> cdBuf;
    if (cdStart > uint64_t(gZipLen) || fseeko(fp.get(), off_t(cdStart), SEEK_SET) != 0) {
        say("Error in zipfile: couldn't fseek to start of central directory");
        fprintf(programOut, "Could not find %s in zipfile %s\n", wanted.c_str(), zipfile);
        return -1;
    }
    // An out-of-range directory leaves cdBuf null, which the next test reports as a read failure.
    // The extra byte keeps the request non-zero for an empty directory.
    if (cdStart + cdSize <= uint64_t(gZipLen)) cdBuf.reset(new (std::nothrow) unsigned char[size_t(cdSize) + 1]);
    if (!cdBuf || fread(cdBuf.get(), 1, cdSize, fp.get()) != cdSize) {
        fprintf(programOut, "Error in zipfile: couldn't read %u bytes from central directory\n", cdSize);
        fprintf(programOut, "Could not find %s in zipfile %s\n", wanted.c_str(), zipfile);
        return -1;
    }

    t_central_dir_ent cd;
    bool accepted = false;
    size_t pos = 0;
    for (unsigned entry = 0; entry < ecd.total_entries_cent_dir; ++entry) {
        // The first test must precede the subtraction: both values are unsigned, and pos can
        // overshoot cdSize because the previous entry's lengths are added unchecked.
        if (pos > cdSize || cdSize - pos < CENTRAL_DIR_ENT_SIZE) break;
        const unsigned char* p = cdBuf.get() + pos;
        parseCentralDirEnt(p, cd);
        // The name must lie inside the buffer before it is copied. The subtraction cannot wrap,
        // since the test above left at least 46 bytes.
        if (cdSize - pos - CENTRAL_DIR_ENT_SIZE < cd.filename_length) break;
        cd.filename.assign(reinterpret_cast<const char*>(p + CENTRAL_DIR_ENT_SIZE), cd.filename_length);
        // The name is tested first, so entryAcceptable prints complaints only about entries that
        // were asked for.
        if (nameMatches(upperCase(cd.filename.data(), cd.filename.size()), wanted) && entryAcceptable(cd, ecd)) {
            accepted = true;
            break;
        }
        // With a 5-byte name, no extra field and no comment, the next entry starts 46 + 5 = 51
        // bytes further on.
        pos += CENTRAL_DIR_ENT_SIZE + cd.filename_length + cd.extra_field_length + cd.file_comment_length;
    }
    cdBuf.reset();
    if (!accepted) {
        fprintf(programOut, "Could not find %s in zipfile %s\n", wanted.c_str(), zipfile);
        return -1;
    }

    const uint64_t lhOffset = cd.offset_lcl_hdr_frm_frst_disk;
    if (lhOffset > uint64_t(gZipLen) || fseeko(fp.get(), off_t(lhOffset), SEEK_SET) != 0) {
        say("Error in zipfile: couldn't fseek to local file header");
        say("Error reading 'local file header'");
        return -1;
    }
    // Reuses input_buffer, whose end record has already been parsed into ecd.
    if (fread(input_buffer, 1, LOCAL_FILE_HDR_SIZE, fp.get()) != LOCAL_FILE_HDR_SIZE) {
        fprintf(programOut, "Error in zipfile: couldn't read %d bytes from local file header", int(LOCAL_FILE_HDR_SIZE));
        say("Error reading 'local file header'");
        return -1;
    }
    t_local_file_hdr lh;
    parseLocalFileHdr(input_buffer, lh);
    const bool signatureOk =
        input_buffer[0] == 'P' && input_buffer[1] == 'K' && input_buffer[2] == 3 && input_buffer[3] == 4;
    // With a data descriptor the local sizes are zero; the central copy holds them.
    uint32_t csize = lh.compressed_size, usize = lh.uncompressed_size, crc = lh.crc32;
    if (lh.general_purpose_bit_flag & FLAG_DATA_DESCRIPTOR) {
        csize = cd.compressed_size;
        usize = cd.uncompressed_size;
        crc = cd.crc32;
    }
    // Both headers must agree on sizes and CRC. For members with a data descriptor the values were
    // just taken from cd, so only the signature can fail here.
    if (!signatureOk || csize != cd.compressed_size || usize != cd.uncompressed_size || crc != cd.crc32) {
        say("Error reading 'local file header'");
        return -1;
    }
    const char* name = cd.filename.c_str();
    if (lh.compression_method != METHOD_STORED && lh.compression_method != METHOD_DEFLATED) {
        printMethodError(name, lh.compression_method);
        return -1;
    }
    // Must come before any allocation based on usize. The ratio is worked out in 64 bits, as csize
    // * 1032 can exceed 32 bits.
    if (usize > uint64_t(ZIP_MAX_MEMBER_SIZE) ||
        (lh.compression_method == METHOD_DEFLATED &&
         usize > uint64_t(csize) * MAX_DEFLATE_RATIO + DEFLATE_RATIO_SLACK)) {
        fprintf(programOut, "Error in zipfile: file %s declares an unreasonable size of %u bytes\n", name, usize);
        return -1;
    }
    // The cast relies on maxLength not being negative; a negative value would turn into a huge
    // limit.
    if (usize > uint64_t(maxLength)) {
        fprintf(programOut, "Error in zipfile: file %s holds %u bytes, more than the %ld wanted\n", name, usize, maxLength);
        return ZIP_TOO_LARGE;
    }
    // Uses the local header's own lengths, because its extra field may differ in size from the
    // central one. A header at 0 with a 5-byte name and no extra field puts the data at 35.
    const uint64_t dataStart = lhOffset + LOCAL_FILE_HDR_SIZE + lh.filename_length + lh.extra_field_length;

    Bytes result;
    if (lh.compression_method == METHOD_STORED) {
        // Stored data is its own output, so differing sizes are refused. This also makes usize a
        // valid index for the closing NUL.
        if (usize != csize || create_input_buffer(fp.get(), dataStart, csize, result) != 0) {
            say("Couldn't extract uncompressed file");
            return -1;
        }
    } else {
        Bytes inbuf;
        if (create_input_buffer(fp.get(), dataStart, csize, inbuf) != 0) {
            say("Could not create input buffer");
            return -1;
        }
        // One byte more than declared, for the NUL; g_outleft is set to usize, so the decoder
        // cannot use that byte.
        result.reset(static_cast<unsigned char*>(malloc(size_t(usize) + 1)));
        if (!result) {
            fprintf(programOut, "Couldn't allocate %u bytes for output buffer\n", usize);
            return -1;
        }
        Bytes window(static_cast<unsigned char*>(malloc(SLIDE_SIZE)));
        if (!window) {
            say("Could not create 32K sliding window");
            return -1;
        }
        slide = window.get();
        g_nextbyte = inbuf.get();
        g_inleft = csize;
        g_outbuf = result.get();
        g_outleft = usize;
        int code = zip_inflate();
        // The pointers are cleared on success and failure alike, before the window and input
        // buffers are freed at the end of this block.
        slide = nullptr;
        g_nextbyte = nullptr;
        g_outbuf = nullptr;
        if (code != 0) {
            fprintf(programOut, "Error inflating compressed file: %d", code);
            return code;
        }
    }
    result.get()[usize] = 0;
    // Covers the data without the added NUL. On a mismatch the buffer is freed by its owner and
    // the caller gets nothing.
    if (checksum(result.get(), usize) != crc) {
        fprintf(programOut, "Error in zipfile: CRC error in file %s\n", name);
        return -1;
    }
    *buf = reinterpret_cast<char*>(result.release());
    *length = long(usize);
    return 0;
}

// A ".." component would let the name escape the extraction directory.
bool safeMemberPath(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Write to a fresh temporary name beside the target, then rename over it:
// an existing file (or a planted symlink) is replaced, never written through.
bool writeWholeFile(const std::string& path, const unsigned char* data, size_t size) {
    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the X characters in place, so temp holds the real file name for the rename
    // and unlink below.
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < size) {
        // A write may take only part of the data, so the loop continues from done. An interrupted
        // call is repeated, and a result of 0 counts as failure rather than looping forever.
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // Close may report a write error that was delayed, so its result is checked before the rename
    // can replace the target.
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
    // Whatever step failed, the temporary file is removed and an existing target keeps its old
    // contents.
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace

// Null names become empty strings, which end in an ordinary failure. A null buf or length gives -1
// without a message, and a negative maxLength counts as 0, which admits only empty members.
int load_zipped_file(const char* zipfile, const char* filename, char** buf, long* length, long maxLength) {
    if (!zipfile) zipfile = "";
    if (!filename) filename = "";
    int result = -1;
    if (buf && length) result = readMember(zipfile, filename, buf, length, maxLength < 0 ? 0 : maxLength);
    fflush(programOut);
    return result;
}

// The name is checked before the archive is opened. Any non-zero result of the load, including
// positive inflate codes, becomes -1 here, after the more specific message has been printed.
int file_unzip(const char* zipfile, const char* filename, const char* tmpdir) {
    const std::string name = filename ? filename : "";
    const std::string path = std::string(tmpdir ? tmpdir : "") + "/" + name;
    if (!safeMemberPath(name)) {
        fprintf(programOut, "DIZuvoduv error: unsafe file name  %s\n", name.c_str());
        fflush(programOut);
        return -1;
    }
    char* data = nullptr;
    long size = 0;
    if (load_zipped_file(zipfile, name.c_str(), &data, &size) != 0) {
        fprintf(programOut, "DIZuvoduv error: file not found  %s\n", name.c_str());
        fflush(programOut);
        return -1;
    }
    // The size leaves out the added NUL, so the file holds exactly the member's bytes. The buffer
    // is freed before the outcome is examined, which covers both paths.
    bool written = writeWholeFile(path, reinterpret_cast<unsigned char*>(data), size_t(size));
    free(data);
    if (!written) {
        fprintf(programOut, "DIZuvoduv error: could not create file %s\n", path.c_str());
        fflush(programOut);
        return -1;
    }
    return 0;
}
