// Zip member reader: archives made by zip(1) and Python's zipfile at test
// time, plus hand-built archives with hostile fields.
#include "temp_dir_fixture.h"
#include "unzip/unzip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string
// rather than an error, so a comparison with expected text also catches a missing file.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates first, so the same name can be written again and again with contents of different
// lengths. The stream closes on return, so the bytes are there for the shell command or reader
// that follows.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Text that compresses well but spans several 32 KiB windows.
std::string sampleText(size_t lines) {
    // 7919 shares no factor with 1000, so the number runs through all of 0 to 999 before it
    // repeats: 0, 919, 838 and so on. A thousand lines make 22890 bytes. The output depends on the
    // count alone, which lets tests call it again to get the expected text.
    std::string s;
    for (size_t i = 0; i < lines; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    return s;
}

// Produces a bare deflate stream as zip stores it. The negative window bits leave out the zlib
// header and trailer, which a zip member doesn't have.
std::string rawDeflate(const std::string& in) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH must reach
    // Z_STREAM_END. The string is cut down to total_out afterwards, because the compressed size in
    // the headers is taken from its length.
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The inner call with Z_NULL yields zlib's starting value. Zip records the checksum of the decoded
// bytes, so build() passes the content here and not the deflated data.
uint32_t crcOf(const std::string& s) {
    return uint32_t(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// Overwrites two existing bytes in little-endian order, as zip stores its numbers. Nothing moves,
// so the positions kept in Built stay valid; the string must already reach at + 1.
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
// Four-byte counterpart of put16, lowest byte first: 5 becomes 05 00 00 00.
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
}
// Appends where put16 overwrites. build() lays out records purely by the order of these calls, so
// adding or dropping one shifts the fields after it and breaks the LOC_, CEN_ and END_ offsets.
void add16(std::string& b, uint16_t v) {
    b.push_back(char(v & 0xff));
    b.push_back(char(v >> 8));
}
// Lowest byte first, so 0x04034b50 comes out as 50 4b 03 04, which begins with the letters PK.
void add32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
}

// One member of a hand-built archive; `data` is what is stored in the file.
struct Member {
    // Written as is into both the local header and the directory record, so its length moves what
    // follows. Tests that compute a data position add it by hand to the 30-byte local header.
    std::string name;
    std::string content;   // the decoded bytes
    // build() deflates for the value 8 alone. Other values are written to the headers, but the
    // content goes in unchanged.
    uint16_t method = 0;   // 0 stored, 8 deflated
};

// Byte positions of the records, for patching fields afterwards.
struct Built {
    std::string bytes;
    // Both run parallel to the member list: local[i] and central[i] are where the two headers of
    // member i start, signature included.
    std::vector<size_t> local, central;
    // Start of the end record. Its fixed part is 22 bytes, so the archive comment begins at eocd +
    // 22.
    size_t eocd = 0;
};

// Writes the three parts in file order: each local header with its data, then the central
// directory, then the end record. Each position is noted just before its signature is added. The
// result is consistent, so a test can patch one field and know what caused the failure.
Built build(const std::vector<Member>& members, const std::string& comment = "") {
    Built out;
    std::string& b = out.bytes;
    // Keeps the encoded data of each member, because the directory loop needs the same compressed
    // sizes again after the local headers are done.
    std::vector<std::string> stored;
    for (const Member& m : members) {
        stored.push_back(m.method == 8 ? rawDeflate(m.content) : m.content);
        // This reference lasts only for the current round, since the next push_back may move the
        // strings.
        const std::string& data = stored.back();
        out.local.push_back(b.size());
        add32(b, 0x04034b50);
        add16(b, 20);
        add16(b, 0);
        add16(b, m.method);
        add16(b, 0);
        add16(b, 0x21);
        add32(b, crcOf(m.content));
        add32(b, uint32_t(data.size()));
        add32(b, uint32_t(m.content.size()));
        add16(b, uint16_t(m.name.size()));
        // No extra field, so a member's data starts right after its name, at local + 30 + name
        // length.
        add16(b, 0);
        b += m.name;
        b += data;
    }
    size_t cdStart = b.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        out.central.push_back(b.size());
        add32(b, 0x02014b50);
        // Version made by comes first and version needed, the 20 below, second. The reader's limit
        // of $14 is that same 20, so unpatched archives pass the version check.
        add16(b, 0x031e);
        add16(b, 20);
        add16(b, 0);
        add16(b, m.method);
        add16(b, 0);
        add16(b, 0x21);
        add32(b, crcOf(m.content));
        add32(b, uint32_t(stored[i].size()));
        add32(b, uint32_t(m.content.size()));
        add16(b, uint16_t(m.name.size()));
        add16(b, 0);
        add16(b, 0);
        add16(b, 0);
        add16(b, 0);
        add32(b, 0);
        // Offset of the local header from the start of the archive. This is how a directory entry
        // leads back to its data.
        add32(b, uint32_t(out.local[i]));
        b += m.name;
    }
    // Taken before the signature is added, so it is also the end of the directory: eocd - cdStart
    // is the directory's size.
    out.eocd = b.size();
    add32(b, 0x06054b50);
    add16(b, 0);
    add16(b, 0);
    // The entry count is written twice, once for this disk and once in total. A test that changes
    // the count patches both.
    add16(b, uint16_t(members.size()));
    add16(b, uint16_t(members.size()));
    add32(b, uint32_t(out.eocd - cdStart));
    add32(b, uint32_t(cdStart));
    add16(b, uint16_t(comment.size()));
    b += comment;
    return out;
}

const char kNoEnd[] =
    "Error in zipfile: couldn't find 'end of central dir' signature\n"
    "Error reading 'end of central directory'\n";

// What one load_zipped_file call left behind: return code, decoded bytes, printed text, and
// whether the out parameters were written.
struct Loaded {
    int rc;
    std::string data;
    std::string out;
    bool untouched;  // buf and length left as they were
};

// Calls the reader with recognisable values in both out parameters and collects the result. Since
// messages go to stdout, that is captured around the call and tests can compare it in full.
Loaded load(const std::string& zipfile, const std::string& name) {
    char sentinel = 0;
    char* buf = &sentinel;
    long length = -42;
    testing::internal::CaptureStdout();
    int rc = load_zipped_file(zipfile.c_str(), name.c_str(), &buf, &length);
    // The initialisers run in order, so capturing ends here, before the checks below can print
    // anything. Both values must be unchanged for untouched to be true; writing either one makes
    // it false.
    Loaded r{rc, "", testing::internal::GetCapturedStdout(), buf == &sentinel && length == -42};
    // The buffer is read only after success and only if the pointer was replaced, so the sentinel
    // on the stack is not read as data or passed to free.
    if (rc == 0 && buf != &sentinel) {
        r.data.assign(buf, size_t(length));
        // The buffer holds one byte more than length: a terminating zero that isn't counted. The
        // caller owns the buffer and releases it with free.
        EXPECT_EQ(buf[length], '\0');
        free(buf);
    }
    return r;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own directory. The
// aliases below only give the test groups different names.
class UnzipTest : public testing::Test {
protected:
    // Run a shell command inside the test directory.
    void sh(const std::string& cmd) {
        // The quotes keep a directory path with spaces in one piece, and && stops the command from
        // running elsewhere if cd fails.
        std::string full = "cd '" + dir.str() + "' && " + cmd;
        // ASSERT in a helper returns from the helper only. The test is marked as failed, but its
        // body carries on.
        ASSERT_EQ(system(full.c_str()), 0) << full;
    }
    void python(const std::string& code) {
        // The imports are put in front here, so the snippets can use zipfile and io directly.
        // Relative names in them land in the test directory, because sh() changes to it first.
        writeFile(dir.path() / "make.py", "import zipfile, io\n" + code);
        sh("python3 make.py");
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    // Returns the full path so that the call can be passed straight to load(). Reusing a name
    // replaces the earlier archive, which the table-driven tests rely on.
    std::string writeArchive(const std::string& name, const std::string& bytes) {
        writeFile(dir.path() / name, bytes);
        return path(name);
    }
    TempDir dir{"unzip-test"};
};

using UnzipNames = UnzipTest;
using UnzipArchives = UnzipTest;
using UnzipHostile = UnzipTest;
using UnzipFile = UnzipTest;

// A request matches a member's full name or its last component, ignoring case. Partial names,
// longer paths, directory entries and the empty string don't match. With two logo.bmp members the
// bare name gives the first one, while b/logo.bmp still reaches the second.
TEST_F(UnzipNames, FullPathLastComponentAndCase) {
    python(R"(
z = zipfile.ZipFile('names.zip', 'w', zipfile.ZIP_DEFLATED)
z.writestr('gfx/', '')
z.writestr('gfx/ship.png', 'SHIP')
z.writestr('a/logo.bmp', 'first logo')
z.writestr('b/logo.bmp', 'second logo')
z.writestr('music/', '')
z.writestr('Readme', 'top level')
z.writestr('x' * 300 + '/long-' + 'n' * 200 + '.txt', 'long name')
z.close()
)");
    const std::string zip = path("names.zip");
    // 209 characters, behind a 300-character directory, so a name cut to a short fixed length
    // would show up as a wrong match or a miss.
    const std::string longName = "long-" + std::string(200, 'n') + ".txt";
    struct Case {
        std::string request;
        const char* content;  // nullptr: not found
    } cases[] = {
        {"ship.png", "SHIP"},
        {"SHIP.PNG", "SHIP"},
        {"gfx/ship.png", "SHIP"},
        {"GFX/Ship.Png", "SHIP"},
        {"data/gfx/ship.png", nullptr},
        {"hip.png", nullptr},
        {"ship.pn", nullptr},
        {"logo.bmp", "first logo"},
        {"b/logo.bmp", "second logo"},
        {"readme", "top level"},
        {"gfx", nullptr},
        {"gfx/", nullptr},
        {"music/", nullptr},
        {"", nullptr},
        {longName, "long name"},
        {std::string(300, 'X') + "/" + longName, "long name"},
        // Shares its first 40 characters with the member above: no match.
        {longName.substr(0, 40) + ".txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        Loaded r = load(zip, c.request);
        if (c.content) {
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.data, c.content);
            EXPECT_EQ(r.out, "");
        } else {
            // The message quotes the request in upper case but leaves the archive path alone, so
            // only the request is converted.
            std::string upper = c.request;
            for (char& ch : upper) ch = char(toupper(ch));
            EXPECT_EQ(r.rc, -1);
            EXPECT_TRUE(r.untouched);
            EXPECT_EQ(r.out, "Could not find " + upper + " in zipfile " + zip + "\n");
        }
    }
}

// Runs the same three files through six archives that differ in tool, method and where the sizes
// are stored. The decoded bytes must be the same each time.
TEST_F(UnzipArchives, StoredAndDeflatedGiveTheSameBytes) {
    const std::string text = sampleText(6000);  // well over one 32 KiB window
    // 6000 lines make 137340 bytes against 98304 for three windows, so decoding has to carry on
    // past the point where a 32 KiB window wraps.
    ASSERT_GT(text.size(), 3u * 32768);
    std::string binary;
    // The product is unsigned and wraps at 32 bits, and the cast keeps bits 13 to 20. That gives
    // the same bytes on each run, zeros and high values included, unlike the plain text sample.
    for (int i = 0; i < 70000; ++i) binary.push_back(char((i * 2654435761u) >> 13));
    writeFile(dir.path() / "text.txt", text);
    writeFile(dir.path() / "blob.bin", binary);
    writeFile(dir.path() / "empty.dat", "");
    sh("zip -q -0 zip-stored.zip text.txt blob.bin empty.dat");
    sh("zip -q -9 zip-deflated.zip text.txt blob.bin empty.dat");
    // Written to a pipe, zip puts the sizes in trailing data descriptors.
    sh("zip -q - text.txt blob.bin empty.dat | cat > zip-piped.zip");
    // The Pipe class can't seek, so zipfile can't go back to fill in the local headers and puts
    // the sizes after the data, as zip does when piped. The first two archives also carry a
    // comment behind the end record.
    python(R"(
for name, method in (('py-stored.zip', zipfile.ZIP_STORED), ('py-deflated.zip', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(name, 'w', method) as z:
        for f in ('text.txt', 'blob.bin', 'empty.dat'):
            z.write(f)
        z.comment = b'archive comment'
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as z:
    for f in ('text.txt', 'blob.bin', 'empty.dat'):
        z.write(f)
open('py-streamed.zip', 'wb').write(bytes(pipe.data))
)");
    for (const char* archive : {"zip-stored.zip", "zip-deflated.zip", "zip-piped.zip", "py-stored.zip",
                                "py-deflated.zip", "py-streamed.zip"}) {
        const std::pair<const char*, const std::string*> expectations[] = {{"text.txt", &text},
                                                                          {"blob.bin", &binary}};
        for (const auto& [member, expected] : expectations) {
            SCOPED_TRACE(std::string(archive) + " " + member);
            Loaded r = load(path(archive), member);
            EXPECT_EQ(r.rc, 0) << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.data.size(), expected->size());
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, over 100 KB
            // each, on a mismatch.
            EXPECT_TRUE(r.data == *expected);
        }
        SCOPED_TRACE(archive);
        Loaded r = load(path(archive), "empty.dat");
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(r.data, "");
        // An empty result alone could also mean that nothing was handed out. This shows that a
        // zero-length member still counts as a success that writes the out parameters.
        EXPECT_FALSE(r.untouched);
    }
}

// A member that can't be decoded is reported and passed over, and the search goes on. So
// x/tune.mod prints its complaints and y/tune.mod, which has the same last component, is returned.
TEST_F(UnzipArchives, UnsupportedMethodIsReportedAndSkipped) {
    python(R"(
with zipfile.ZipFile('bz.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('song.mod'), 'bzip2 data ' * 50, zipfile.ZIP_BZIP2)
with zipfile.ZipFile('mixed.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('x/tune.mod'), 'bzip2 data ' * 50, zipfile.ZIP_BZIP2)
    z.writestr(zipfile.ZipInfo('y/tune.mod'), 'plain tune', zipfile.ZIP_STORED)
)");
    const std::string version = "Error in zipfile: version for file %s too new.\nVersion: $2e must be $14 or less\n";
    // Builds the text expected for one bzip2 member. Both complaints are printed, method first and
    // then version, so the reader doesn't stop at the first.
    auto lines = [&](const std::string& name) {
        std::string v = version;
        v.replace(v.find("%s"), 2, name);
        return "Error in zipfile: compression method for file " + name +
               " unsupported.\nMethod: $000c  must be $0000 (Stored) or $0008 (Deflated)\n" + v;
    };
    Loaded bz = load(path("bz.zip"), "song.mod");
    EXPECT_EQ(bz.rc, -1);
    EXPECT_TRUE(bz.untouched);
    EXPECT_EQ(bz.out, lines("song.mod") + "Could not find SONG.MOD in zipfile " + path("bz.zip") + "\n");

    Loaded mixed = load(path("mixed.zip"), "tune.mod");
    // Success doesn't mean silence: the return code is 0 although the skipped member left its
    // messages in the output.
    EXPECT_EQ(mixed.rc, 0);
    EXPECT_EQ(mixed.data, "plain tune");
    EXPECT_EQ(mixed.out, lines("x/tune.mod"));
}

// The encrypted member is treated like an unsupported one: it is named in a message and skipped,
// so the search ends with the usual not-found message.
TEST_F(UnzipArchives, EncryptedMemberIsRefused) {
    writeFile(dir.path() / "secret.txt", "the password protects this");
    sh("zip -q -P hunter2 locked.zip secret.txt");
    Loaded r = load(path("locked.zip"), "secret.txt");
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(r.out, "Error in zipfile: file secret.txt is encrypted, not supported.\n"
                     "Could not find SECRET.TXT in zipfile " + path("locked.zip") + "\n");
}

TEST_F(UnzipArchives, EmptyArchiveAndEndRecordSearch) {
    python(R"(
zipfile.ZipFile('empty.zip', 'w').close()
with zipfile.ZipFile('short-comment.zip', 'w') as z:
    z.writestr('a.txt', 'A')
    z.comment = b'c' * 4000
with zipfile.ZipFile('long-comment.zip', 'w') as z:
    z.writestr('a.txt', 'A')
    z.comment = b'c' * 5000
)");
    Loaded empty = load(path("empty.zip"), "a.txt");
    EXPECT_EQ(empty.rc, -1);
    // An archive with no entries is turned down with the same message as one that spans disks,
    // before any name is looked up, so no not-found message follows.
    EXPECT_EQ(empty.out, "Unsupported zipfile: zipfile cannot span disks\n");

    // With a 4000-byte comment the 22-byte end record starts 4022 bytes from the end, within
    // reach. With 5000 it starts at 5022, out of reach, and the result is 1.
    Loaded near = load(path("short-comment.zip"), "a.txt");
    EXPECT_EQ(near.rc, 0);
    EXPECT_EQ(near.data, "A");
    // The end record is only looked for in the last 4096 bytes.
    Loaded far = load(path("long-comment.zip"), "a.txt");
    EXPECT_EQ(far.rc, 1);
    EXPECT_EQ(far.out, kNoEnd);
}

// Two kinds of failure are told apart: a file that can be read but has no end record gives 1, and
// a path that can't be opened as an archive gives -1.
TEST_F(UnzipArchives, FilesThatAreNotArchives) {
    writeArchive("text.zip", sampleText(40));
    // Has the end record's signature but is only 10 bytes long, less than the 22 a full record
    // takes, so it counts as having none.
    writeArchive("tiny.zip", "PK\x05\x06 short");
    writeArchive("zero.zip", "");
    for (const char* name : {"text.zip", "tiny.zip", "zero.zip"}) {
        SCOPED_TRACE(name);
        Loaded r = load(path(name), "a.txt");
        EXPECT_EQ(r.rc, 1);
        EXPECT_TRUE(r.untouched);
        EXPECT_EQ(r.out, kNoEnd);
    }
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so the reader
    // has to turn it down without blocking or the test would hang.
    ASSERT_EQ(mkfifo(path("fifo.zip").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.zip");
    for (const char* name : {"missing.zip", "fifo.zip", "folder.zip"}) {
        SCOPED_TRACE(name);
        Loaded r = load(path(name), "a.txt");
        EXPECT_EQ(r.rc, -1);
        EXPECT_TRUE(r.untouched);
        EXPECT_EQ(r.out, "Could not open zipfile " + path(name) + "\n");
    }
    // Missing out parameters are a failure, not a crash.
    std::string ok = writeArchive("ok.zip", build({{"a.txt", "A"}}).bytes);
    long length = 0;
    char* buf = nullptr;
    testing::internal::CaptureStdout();
    // The archive is valid and holds a.txt, so the missing pointer is the only reason for these
    // two calls to fail.
    EXPECT_EQ(load_zipped_file(ok.c_str(), "a.txt", nullptr, &length), -1);
    EXPECT_EQ(load_zipped_file(ok.c_str(), "a.txt", &buf, nullptr), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(buf, nullptr);
}

// Field offsets inside the records written by build().
constexpr size_t LOC_FLAGS = 6, LOC_METHOD = 8, LOC_CRC = 14, LOC_CSIZE = 18, LOC_USIZE = 22, LOC_EXTRA = 28;
// Counted from a record's central[i] position. CEN_VERSION and CEN_OS are the low and high byte of
// one 16-bit field, which is why they are one apart and are patched as single bytes.
constexpr size_t CEN_VERSION = 6, CEN_OS = 7, CEN_FLAGS = 8, CEN_CRC = 16, CEN_CSIZE = 20, CEN_USIZE = 24,
                 CEN_NAMELEN = 28, CEN_DISK = 34, CEN_OFFSET = 42;
// Counted from Built::eocd. END_THIS_DISK_ENTRIES and END_ENTRIES are the two copies of the member
// count.
constexpr size_t END_DISK = 4, END_THIS_DISK_ENTRIES = 8, END_ENTRIES = 10, END_SIZE = 12, END_OFFSET = 16;

// Each case changes a few fields in a copy of a good archive and expects one exact return code and
// message. The messages show how far the reader got: faults in the directory end in a not-found
// message, while later ones name the local header, the compressed data or the decoding.
TEST_F(UnzipHostile, LyingFieldsFailCleanly) {
    const std::string content = sampleText(300);
    // The patched member comes second so that its local header isn't at offset 0: 30 bytes of
    // header, 9 of name and 5 of data put it at 44.
    const std::vector<Member> members = {{"first.txt", "first", 0}, {"pic.png", content, 8}};
    const Built base = build(members);
    const size_t dataLen = rawDeflate(content).size();
    const std::string zipName = path("h.zip");
    // Sets both sizes in the local header and in the directory alike. If only one copy changed,
    // the reader would stop at the disagreement and the later size checks would not be reached.
    auto setSizes = [](Built& b, uint32_t csize, uint32_t usize) {
        put32(b.bytes, b.local[1] + LOC_CSIZE, csize);
        put32(b.bytes, b.local[1] + LOC_USIZE, usize);
        put32(b.bytes, b.central[1] + CEN_CSIZE, csize);
        put32(b.bytes, b.central[1] + CEN_USIZE, usize);
    };
    const std::string notFound = "Could not find PIC.PNG in zipfile " + zipName + "\n";
    // An rc of -2 is a marker of this table and not a code from the reader: it accepts any
    // failure, with one of two messages. Positive codes come from decoding, and the same number
    // ends the message.
    struct Case {
        const char* what;
        std::function<void(Built&)> patch;
        int rc;
        std::string out;
    } cases[] = {
        {"central directory offset past the end", [](Built& b) { put32(b.bytes, b.eocd + END_OFFSET, 0x7fffffff); },
         -1, "Error in zipfile: couldn't fseek to start of central directory\n" + notFound},
        {"central directory size past the end", [](Built& b) { put32(b.bytes, b.eocd + END_SIZE, 100000); }, -1,
         "Error in zipfile: couldn't read 100000 bytes from central directory\n" + notFound},
        {"more entries than written", [](Built& b) {
             put16(b.bytes, b.eocd + END_ENTRIES, 9);
             put16(b.bytes, b.eocd + END_THIS_DISK_ENTRIES, 9);
             // With the length at 0, the bytes of pic.png now stand where the next record should
             // start. Despite the promised nine entries, the walk has to end there with a plain
             // not-found message.
             put16(b.bytes, b.central[1] + CEN_NAMELEN, 0);  // the wanted name is gone
         },
         -1, notFound},
        {"name length past the directory", [](Built& b) { put16(b.bytes, b.central[1] + CEN_NAMELEN, 60000); }, -1,
         notFound},
        {"spanning disks", [](Built& b) { put16(b.bytes, b.eocd + END_DISK, 1); }, -1,
         "Unsupported zipfile: zipfile cannot span disks\n"},
        {"member on another disk", [](Built& b) { put16(b.bytes, b.central[1] + CEN_DISK, 2); }, -1,
         "Error in zipfile: zipfile cannot span disks\n" + notFound},
        {"version and system too new", [](Built& b) {
             // Changes the two bytes of one field separately, since the reader judges each on its
             // own and must print both complaints.
             b.bytes[b.central[1] + CEN_VERSION] = 0x2d;
             b.bytes[b.central[1] + CEN_OS] = 3;
         },
         -1,
         "Error in zipfile: version for file pic.png too new.\nVersion: $2d must be $14 or less\n"
         "Error in zipfile: OS for file pic.png not supported.\nOS: $03 must be $00\n" + notFound},
        {"local header offset past the end", [](Built& b) { put32(b.bytes, b.central[1] + CEN_OFFSET, 0x40000000); },
         -1, "Error in zipfile: couldn't fseek to local file header\nError reading 'local file header'\n"},
        {"local header cut by the end", [](Built& b) {
             // Leaves 10 bytes to read where a local header needs 30, so the seek works but the
             // read comes up short.
             put32(b.bytes, b.central[1] + CEN_OFFSET, uint32_t(b.bytes.size() - 10));
         },
         -1, "Error in zipfile: couldn't read 30 bytes from local file headerError reading 'local file header'\n"},
        {"local header points elsewhere", [](Built& b) { put32(b.bytes, b.central[1] + CEN_OFFSET, 4); }, -1,
         "Error reading 'local file header'\n"},
        {"local and central sizes disagree", [](Built& b) { put32(b.bytes, b.local[1] + LOC_USIZE, 5); }, -1,
         "Error reading 'local file header'\n"},
        {"local method unsupported", [](Built& b) { put16(b.bytes, b.local[1] + LOC_METHOD, 14); }, -1,
         "Error in zipfile: compression method for file pic.png unsupported.\n"
         "Method: $000e  must be $0000 (Stored) or $0008 (Deflated)\n"},
        {"compressed size past the end", [&](Built& b) { setSizes(b, 0x00ffffff, uint32_t(content.size())); }, -1,
         "Error in zipfile: couldn't read 16777215 bytes of compressed data\nCould not create input buffer\n"},
        {"local extra field past the end", [](Built& b) { put16(b.bytes, b.local[1] + LOC_EXTRA, 65535); }, -1,
         "Error reading zipfile: fseek to compressed data failed\nCould not create input buffer\n"},
        {"declared size beyond the cap", [&](Built& b) { setSizes(b, uint32_t(dataLen), 0xfffffff0u); }, -1,
         "Error in zipfile: file pic.png declares an unreasonable size of 4294967280 bytes\n"},
        {"declared size beyond any deflate ratio", [&](Built& b) { setSizes(b, uint32_t(dataLen), 200000000u); }, -1,
         "Error in zipfile: file pic.png declares an unreasonable size of 200000000 bytes\n"},
        {"decodes to more than declared", [&](Built& b) { setSizes(b, uint32_t(dataLen), 1000); }, 6,
         "Error inflating compressed file: 6"},
        {"decodes to less than declared", [&](Built& b) { setSizes(b, uint32_t(dataLen), uint32_t(content.size() + 1)); },
         7, "Error inflating compressed file: 7"},
        {"deflate stream cut short", [&](Built& b) {
             // The data stays in the file whole; only the declared length is halved. Decoding must
             // stop at that length rather than read on into bytes that happen to follow.
             put32(b.bytes, b.local[1] + LOC_CSIZE, uint32_t(dataLen / 2));
             put32(b.bytes, b.central[1] + CEN_CSIZE, uint32_t(dataLen / 2));
         },
         5, "Error inflating compressed file: 5"},
        {"corrupted data fails the checksum", [&](Built& b) {
             // 30 bytes of header and 7 of name lead to the data, and half its length to the
             // middle of the stream. Whether one flipped bit there breaks the decoding or only
             // alters the output depends on the stream, hence the open result.
             size_t at = b.local[1] + 30 + 7 + dataLen / 2;
             b.bytes[at] = char(b.bytes[at] ^ 0x10);
         },
         -2, ""},  // some inflate code or the checksum message
        {"checksum mismatch", [](Built& b) {
             // Both copies get the same wrong value, so the headers agree and the failure comes
             // from the checksum of the decoded bytes.
             put32(b.bytes, b.local[1] + LOC_CRC, 0x12345678);
             put32(b.bytes, b.central[1] + CEN_CRC, 0x12345678);
         },
         -1, "Error in zipfile: CRC error in file pic.png\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so patches don't add up.
        Built b = base;
        c.patch(b);
        writeArchive("h.zip", b.bytes);
        Loaded r = load(zipName, "pic.png");
        // Holds for each case, including those that fail only after decoding: nothing may be
        // handed out before the checksum has passed.
        EXPECT_TRUE(r.untouched);
        if (c.rc == -2) {
            EXPECT_NE(r.rc, 0);
            EXPECT_TRUE(r.out.find("Error inflating compressed file: ") == 0 ||
                        r.out == "Error in zipfile: CRC error in file pic.png\n")
                << r.out;
        } else {
            EXPECT_EQ(r.rc, c.rc);
            EXPECT_EQ(r.out, c.out);
        }
    }
    // The unpatched archive reads fine, so the failures above come from the patches.
    writeArchive("h.zip", base.bytes);
    Loaded good = load(zipName, "pic.png");
    EXPECT_EQ(good.rc, 0);
    EXPECT_TRUE(good.data == content);
}

// A member whose header claims 4 GiB of compressed data in a small archive
// is refused on the archive's length before any buffer is asked for: here the
// address space of a child is limited so that such a request would fail.
TEST_F(UnzipHostile, NoBufferIsAskedForBeyondTheArchive) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#else
    Built b = build({{"pic.png", sampleText(300), 8}});
    // 0xffffff00 is 4294967040, the number in the expected message. Both headers get it so that
    // they still agree with each other.
    put32(b.bytes, b.local[0] + LOC_CSIZE, 0xffffff00u);
    put32(b.bytes, b.central[0] + CEN_CSIZE, 0xffffff00u);
    const std::string zip = writeArchive("big.zip", b.bytes);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // fork copies unwritten stdio output. Without this flush the child's own flush would send the
    // parent's pending text into the pipe and spoil the comparison.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first number in statm is the size of the process's address space in pages. If it
        // can't be read, pages stays 0 and the child gives up with code 100.
        long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1) pages = 0;
            fclose(f);
        }
        struct rlimit limit;
        // The limit is what the process already uses plus 1 GiB. Ordinary allocations still work,
        // but a request for nearly 4 GiB can't.
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
        dup2(out[1], STDOUT_FILENO);
        char* buf = nullptr;
        long length = 0;
        int rc = load_zipped_file(zip.c_str(), "pic.png", &buf, &length);
        // _exit doesn't flush stdio, so without this the messages would be lost. It is used so
        // that the child doesn't go on to run the rest of the test program.
        fflush(stdout);
        // The child reports by exit code: 0 for the expected -1, 101 for another result, and 100
        // above when the limit couldn't be set up.
        _exit(rc == -1 ? 0 : 101);
    }
    // While the parent holds a write end open, the read loop below would never see the end of the
    // data.
    close(out[1]);
    std::string text;
    char chunk[512];
    // Reads until the child has exited and its end is closed, and only then waits for it. The
    // other way round, a child blocked on a full pipe would never finish.
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "the limit could not be set";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text, "Error in zipfile: couldn't read 4294967040 bytes of compressed data\nCould not create input buffer\n");
#endif
}

// Feeds hand-made streams to the decoder, each broken in one way with its own code. The headers
// are kept right, so nothing stops the reader before decoding starts.
TEST_F(UnzipHostile, BrokenDeflateBlocks) {
    // The streams are given with explicit lengths because they contain zero bytes, which would
    // otherwise end the string. In the first, a stored block gives its length as 5, whose
    // complement would be 0xfffa, but 0 follows.
    struct Case {
        const char* what;
        std::string stream;
        int rc;
    } cases[] = {
        {"stored block with a bad complement", std::string("\x01\x05\x00\x00\x00hello", 10), 1},
        {"reserved block type", std::string("\x07\x00", 2), 2},
        {"distance before the start", std::string("\x03\x02\x00", 3), 3},
        {"no data at all", std::string(), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b = build({{"m.bin", "hello", 8}});
        // Replace the member's data by the given stream and fix up the sizes.
        const size_t dataAt = b.local[0] + 30 + 5;
        // With a single member, the data runs right up to the directory.
        const size_t oldLen = b.central[0] - dataAt;
        Built fixed = b;
        fixed.bytes = b.bytes.substr(0, dataAt) + c.stream + b.bytes.substr(dataAt + oldLen);
        // Signed, because the new stream may be shorter than the old one; for the empty stream the
        // shift is minus the whole old length.
        const long shift = long(c.stream.size()) - long(oldLen);
        const size_t central = size_t(long(b.central[0]) + shift), eocd = size_t(long(b.eocd) + shift);
        // The local header lies before the data, so its position still holds. The directory and
        // end record have moved, and the writes below use their shifted positions.
        put32(fixed.bytes, b.local[0] + LOC_CSIZE, uint32_t(c.stream.size()));
        put32(fixed.bytes, central + CEN_CSIZE, uint32_t(c.stream.size()));
        // The directory's size is unchanged, so its offset is the only field of the end record
        // that has to follow the move.
        put32(fixed.bytes, eocd + END_OFFSET, uint32_t(central));
        writeArchive("d.zip", fixed.bytes);
        Loaded r = load(path("d.zip"), "m.bin");
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out, "Error inflating compressed file: " + std::to_string(c.rc));
        EXPECT_TRUE(r.untouched);
    }
}

// Stored data is its own decoded form, so both sizes must be equal. Here 12 bytes are present but
// 4000 are declared, the same in both headers, so the member is refused for the mismatch itself.
TEST_F(UnzipHostile, StoredSizesMustAgree) {
    Built b = build({{"s.txt", "stored bytes", 0}});
    put32(b.bytes, b.local[0] + LOC_USIZE, 4000);
    put32(b.bytes, b.central[0] + CEN_USIZE, 4000);
    Loaded r = load(writeArchive("s.zip", b.bytes), "s.txt");
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(r.out, "Couldn't extract uncompressed file\n");
}

// Flag value 8 says that the local header's checksum and sizes are left open. The zeros there must
// not count as a disagreement, and the directory's values are used. No descriptor follows the
// data, so the reader has to manage without one.
TEST_F(UnzipHostile, DataDescriptorSizesComeFromTheDirectory) {
    Built b = build({{"d.txt", sampleText(50), 8}});
    put16(b.bytes, b.local[0] + LOC_FLAGS, 8);
    put16(b.bytes, b.central[0] + CEN_FLAGS, 8);
    for (size_t field : {LOC_CRC, LOC_CSIZE, LOC_USIZE}) put32(b.bytes, b.local[0] + field, 0);
    Loaded r = load(writeArchive("dd.zip", b.bytes), "d.txt");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(r.data == sampleText(50));
}

// Every truncation and every single-byte corruption either fails without
// handing anything out or yields exactly the original bytes.
TEST_F(UnzipHostile, TruncationsAndBitFlips) {
    const std::string content = sampleText(20);
    // One deflated and one stored member, so damage is tried on both paths. The comment puts four
    // bytes behind the end record.
    const Built base = build({{"dir/a.txt", content, 8}, {"b.txt", "bee", 0}}, "note");
    const std::string zipName = path("t.zip");
    // Writes the bytes to t.zip and tries both members. It doesn't say which outcome is right,
    // because damage to an unused field may still allow a good read; it only rules out wrong data
    // and half-finished results.
    auto check = [&](const std::string& bytes, const std::string& what) {
        writeArchive("t.zip", bytes);
        for (const char* name : {"a.txt", "b.txt"}) {
            Loaded r = load(zipName, name);
            if (r.rc == 0)
                EXPECT_TRUE(r.data == (name[0] == 'a' ? content : std::string("bee"))) << what;
            else
                EXPECT_TRUE(r.untouched) << what;
        }
    };
    for (size_t n = 0; n < base.bytes.size(); ++n) {
        // check() leaves t.zip on disk, and the load after it reads that same file, so the order
        // matters.
        check(base.bytes.substr(0, n), "cut at " + std::to_string(n));
        // Only a cut inside the archive comment leaves the end record whole.
        Loaded r = load(zipName, "b.txt");
        // The end record takes 22 bytes, so cuts from eocd + 22 to eocd + 25 only shorten the
        // comment and b.txt can still be read. Any shorter cut loses part of the record and gives
        // 1.
        EXPECT_EQ(r.rc, n >= base.eocd + 22 ? 0 : 1) << "cut at " << n;
    }
    for (size_t i = 0; i < base.bytes.size(); ++i) {
        // Flips the lowest bit, the highest bit and then all eight, giving a small change, a large
        // one and a full inversion of each byte.
        for (unsigned char mask : {0x01, 0x80, 0xff}) {
            std::string bytes = base.bytes;
            bytes[i] = char(bytes[i] ^ mask);
            check(bytes, "flip at " + std::to_string(i));
        }
    }
}

// Covers writing a member to disk: replacing what is there, handling directory parts in the name,
// and leaving nothing behind on failure.
TEST_F(UnzipFile, ExtractsReplacesAndFailsCleanly) {
    fs::create_directory(dir.path() / "gfx");
    writeFile(dir.path() / "gfx" / "ship.png", "ship picture");
    writeFile(dir.path() / "tune.mod", sampleText(400));
    sh("zip -q -r res.zip gfx tune.mod");
    const std::string zip = path("res.zip");
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);

    // An existing file is replaced; a planted symlink is replaced, not followed.
    writeFile(out / "tune.mod", "old contents that are longer than nothing");
    writeFile(dir.path() / "victim", "keep me");
    // If the extraction wrote through this link, victim would get the picture's bytes; the checks
    // below look at both the link and its target.
    fs::create_symlink(dir.path() / "victim", out / "ship.png");
    testing::internal::CaptureStdout();
    EXPECT_EQ(file_unzip(zip.c_str(), "tune.mod", out.c_str()), 0);
    // The lookup ignores case, but the file is created with the spelling of the request, so this
    // makes SHIP.png next to ship.png.
    EXPECT_EQ(file_unzip(zip.c_str(), "SHIP.png", out.c_str()), 0);
    EXPECT_EQ(file_unzip(zip.c_str(), "ship.png", out.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(readFile(out / "tune.mod") == sampleText(400));
    EXPECT_EQ(readFile(out / "SHIP.png"), "ship picture");
    EXPECT_FALSE(fs::is_symlink(out / "ship.png"));
    EXPECT_EQ(readFile(out / "ship.png"), "ship picture");
    EXPECT_EQ(readFile(dir.path() / "victim"), "keep me");

    // Directory parts of the name: used when the directory exists, never created.
    testing::internal::CaptureStdout();
    // The member exists, but out/gfx doesn't, so the file can't be created. The same call succeeds
    // once the test has made the directory.
    EXPECT_EQ(file_unzip(zip.c_str(), "gfx/ship.png", out.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DIZuvoduv error: could not create file " + (out / "gfx/ship.png").string() + "\n");
    EXPECT_FALSE(fs::exists(out / "gfx"));
    fs::create_directory(out / "gfx");
    EXPECT_EQ(file_unzip(zip.c_str(), "gfx/ship.png", out.c_str()), 0);
    EXPECT_EQ(readFile(out / "gfx" / "ship.png"), "ship picture");

    // Counts the direct entries of out, four at this point: tune.mod, SHIP.png, ship.png and gfx.
    const size_t before = size_t(std::distance(fs::directory_iterator(out), fs::directory_iterator()));
    // The archive and directory names are relative and go through path() in the loop. The member
    // name is passed as it is, so that ../ship.png arrives unchanged.
    struct Case {
        const char* zipfile;
        const char* name;
        const char* dirname;
        std::string out;
    } cases[] = {
        {"res.zip", "missing.png", "out",
         "Could not find MISSING.PNG in zipfile " + zip + "\nDIZuvoduv error: file not found  missing.png\n"},
        {"nothing.zip", "ship.png", "out",
         "Could not open zipfile " + path("nothing.zip") + "\nDIZuvoduv error: file not found  ship.png\n"},
        {"res.zip", "../ship.png", "out", "DIZuvoduv error: unsafe file name  ../ship.png\n"},
        {"res.zip", "ship.png", "no-such-dir",
         "DIZuvoduv error: could not create file " + path("no-such-dir") + "/ship.png\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(file_unzip(path(c.zipfile).c_str(), c.name, path(c.dirname).c_str()), -1);
        // A failed lookup prints two messages, the reader's and then the extraction's own. The
        // name with ../ prints just one, so it is refused without a lookup.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
    // No file, temporary or final, was left by the failures.
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(out), fs::directory_iterator())), before);
    // From out, ../ship.png would land here in the test directory, which the entry count above
    // doesn't cover.
    EXPECT_FALSE(fs::exists(dir.path() / "ship.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "no-such-dir"));
}

}  // namespace
