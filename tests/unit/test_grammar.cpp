// The grammar as a user meets it: the runtime is run on small programs and
// its interleaved output and reports are compared in order, and on large or
// broken inputs it must end cleanly with its report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir_fixture.h"

namespace fs = std::filesystem;

namespace {

// The defaults describe a run that never started: status -1 and no events, so tests expecting exit
// status 0 or particular events fail.
struct Outcome {
    std::vector<std::string> events;  // output lines and "file:line class: message" reports
    // The exit code, or -1 when the shell did not exit normally.
    int status = -1;
    // True for a crash and also for a run stopped by the time limit.
    bool signalled = false;
    size_t reports = 0;
    std::string text;  // everything, as written
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes the source as t.korvo and the extra files beside it in a fresh directory, runs the
// interpreter there through a shell, and turns its combined output into events. Each three-line
// report is folded into one event, so a test can compare output and reports as one ordered list.
Outcome runProgram(const std::string& source, const Files& files = {}) {
    Outcome run;
    TempDir dir("korvo-grammar");
    if (dir.path().empty()) return run;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the interpreter starts. Binary mode keeps NUL and other odd bytes intact.
    std::ofstream(dir.path() / "t.korvo", std::ios::binary) << source;
    for (const auto& f : files) std::ofstream(dir.path() / f.first, std::ios::binary) << f.second;
    // The dummy SDL drivers let it run without a display or sound device, the time limit ends a
    // program that loops, and joining standard error to standard output keeps reports in the same
    // stream as the printed lines.
    std::string cmd = "cd '" + dir.str() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 '" +
                      KORVO_BINARY_DIR + "/korvrt' --nodebug --nosound t.korvo 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buffer[65536];
    // Appending by length keeps NUL bytes in the output. If popen failed, the loop is skipped and
    // the status below stays -1.
    for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    int status = p ? pclose(p) : -1;
    run.text = out;
    // The shell turns a child's death by signal into 128 plus the signal number, for example 139
    // for a segmentation fault, and timeout exits with 124 when the limit is reached. So any exit
    // code from 124 up counts as an abnormal end.
    run.signalled = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) >= 124);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    std::vector<std::string> lines;
    // The comparison includes the end of the text, so a final line without a line feed is kept.
    // Text that does end in one yields an extra empty line, which the event loop drops.
    for (size_t start = 0; start <= out.size();) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    const std::string header = "File \"";
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& l = lines[i];
        size_t mark = l.find("\" , line ");
        // The message stands on the line after the header, so a header that is the very last line
        // is treated as ordinary output.
        if (l.rfind(header, 0) == 0 && mark != std::string::npos && i + 1 < lines.size()) {
            run.events.push_back(l.substr(header.size(), mark - header.size()) + ":" + l.substr(mark + 9) + " " +
                                 lines[i + 1]);
            run.reports++;
            // Together with the loop's own increment this passes three lines: header, message and
            // source.
            i += 2;  // the quoted source line
            continue;
        }
        // Blank lines and the startup notice are left out, so a blank line printed by a program
        // shows only in the full text.
        if (!l.empty() && l != "debugger disabled") run.events.push_back(l);
    }
    return run;
}

// Ends every event with a line feed, so a failed comparison of two lists is shown as a difference
// by line.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += e + "\n";
    return s;
}

// Each case runs a small program and compares the complete event list, so a missing, extra or
// displaced report fails it.
TEST(Grammar, StatementsAndReportsInterleaveInProgramOrder) {
    struct Case {
        const char* what;
        const char* source;
        // The order matters as much as the text. For "print 2 3" the extra 3 is reported first,
        // yet 2 is still printed; then the 3 is reported as an unassigned expression, and the
        // correct third line draws one more syntax error before it prints 4.
        std::vector<std::string> events;
    } cases[] = {
        {"a top-level statement runs before the next line is read",
         "print 1\nprint 2 3\nprint 4\n",
         {"1", "t.korvo:2 Syntax error: Parse error: expected end-of-line, but got 3",
          "t.korvo:2 Syntax error: syntax error", "2", "t.korvo:2 Syntax error: result of expression not assigned",
          "t.korvo:2 Syntax error: syntax error", "t.korvo:3 Syntax error: syntax error", "4"}},
        {"a report made while the next line's first token is read follows the statement before it",
         "print 1\n\"open\n",
         {"1", "t.korvo:2 Syntax error: End of line reached before closing quote",
          "t.korvo:2 Syntax error: End of line reached before closing quote",
          "t.korvo:2 Syntax error: Parse error: expected end-of-line, but got end-of-file",
          "t.korvo:2 Syntax error: result of expression not assigned", "t.korvo:2 Syntax error: syntax error"}},
        {"a terminator with nothing open is reported and nothing more",
         "end if\nprint 1\n",
         {"t.korvo:1 Syntax error: End If without If", "1"}},
        {"a wrong terminator names both ends",
         "while 0\nloop\nprint 1\n",
         {"t.korvo:2 Syntax error: expected End While, not Loop", "1"}},
        {"a block still open at the end of the input is reported and not run",
         "print 0\nif 1 then\n  print 1\n",
         {"0", "t.korvo:3 Syntax error: expected End If, not end-of-file",
          "t.korvo:3 Syntax error: Parse error: expected end-of-line, but got end-of-file",
          "t.korvo:3 Syntax error: syntax error"}},
        {"next takes no variable",
         "for i = 1 to 2\n  print i\nnext i\n",
         {"t.korvo:3 Syntax error: Parse error: expected end-of-line, but got i", "t.korvo:3 Syntax error: syntax error",
          "1", "2", "t.korvo:3 Syntax error: result of expression not assigned", "t.korvo:3 Syntax error: syntax error"}},
        {"a builtin named alone is called with no arguments",
         "sub s\n  x = sin 3\nend sub\nprint \"parsed\"\n",
         {"t.korvo:2 Syntax error: function sin expects 1 args, not 0",
          "t.korvo:2 Syntax error: Parse error: expected end-of-line, but got 3",
          "t.korvo:2 Syntax error: result of expression not assigned", "t.korvo:3 Syntax error: syntax error",
          "t.korvo:3 Syntax error: syntax error", "t.korvo:3 Syntax error: syntax error",
          "t.korvo:4 Syntax error: syntax error", "parsed"}},
        {"a call at the start of a statement is the statement",
         "function f(a)\n  f = a\nend function\nf(1) + 2\nprint f(3) + 2\n",
         {"t.korvo:4 Syntax error: Parse error: expected end-of-line, but got +", "t.korvo:4 Syntax error: syntax error",
          "t.korvo:4 Syntax error: result of expression not assigned", "t.korvo:4 Syntax error: syntax error",
          "t.korvo:5 Syntax error: syntax error", "5"}},
        {"one missing bracket is reported once, however much recovery discards",
         "print 1\nx = (1 2 3 4 5 6 7 8 9\nprint 2\nprint 3)\nprint 4\n",
         {"1", "t.korvo:2 Syntax error: Parse error: expected an expression, but got 2",
          "t.korvo:4 Syntax error: syntax error", "t.korvo:5 Syntax error: syntax error", "4"}},
        {"member calls chain from the left; as statements their result is dropped",
         "obj = 0\nobj.m(1)\nobj.first.second\ny = obj.M(2) + 1\nobj.m(1) + 2\nprint \"done\"\n",
         {"t.korvo:2 Runtime error: can't resolve method null.m", "t.korvo:3 Runtime error: can't resolve method null.first",
          "t.korvo:3 Runtime error: can't resolve method null.second",
          "t.korvo:4 Runtime error: can't resolve method null.m",
          "t.korvo:5 Syntax error: result of expression not assigned",
          "t.korvo:5 Runtime error: can't resolve method null.m", "done"}},
        {"a parameter is the routine's own name whatever a global is called",
         "x = 5\nsub s(x)\n  print x\nend sub\ns(7)\nprint x\n",
         {"7", "5"}},
        {"a terminator inside a routine closes it",
         "sub s\n  print \"in s\"\nend sub\ns\nend sub\n",
         {"in s", "t.korvo:5 Syntax error: End Sub without Sub"}},
    };
    for (const Case& c : cases) {
        Outcome run = runProgram(c.source);
        EXPECT_EQ(joined(run.events), joined(c.events)) << c.what;
        // Syntax and runtime reports do not change the exit status, so even a program full of
        // errors ends with 0.
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

TEST(Grammar, AnIncludedFileIsReadBeforeTheRestOfTheIncludingFile) {
    Files files = {{"lib.korvo", "#!/usr/bin/env korvrt\nprint \"lib 2\"\nprint \"lib 3\" 3\n"},
                   {"inner.korvo", "print \"inner\"\n"}};
    // The statement after the colon prints "same line" before "lib 2": the including line is
    // finished first, and only then is the included file read.
    Outcome run = runProgram("print \"main 1\"\ninclude \"lib.korvo\": print \"same line\"\nprint \"main 3\" 3\n"
                         "include \"inner.korvo\"\nprint \"main 5\"\n",
                         files);
    std::vector<std::string> expected = {
        "main 1", "same line", "lib 2",
        "lib.korvo:3 Syntax error: Parse error: expected end-of-line, but got 3", "lib.korvo:3 Syntax error: syntax error",
        "lib 3", "lib.korvo:3 Syntax error: result of expression not assigned", "lib.korvo:3 Syntax error: syntax error",
        "t.korvo:3 Syntax error: Parse error: expected end-of-line, but got 3", "t.korvo:3 Syntax error: syntax error",
        "main 3", "t.korvo:3 Syntax error: result of expression not assigned", "t.korvo:3 Syntax error: syntax error",
        "t.korvo:4 Syntax error: syntax error", "inner.korvo:1 Syntax error: syntax error", "inner", "t.korvo:5 Syntax error: syntax error", "main 5"};
    EXPECT_EQ(joined(run.events), joined(expected));
}

// Reserves the full size first, since the callers below build texts of up to 20000 repetitions. A
// count of zero gives an empty string.
std::string repeat(const std::string& s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) r += s;
    return r;
}

// These inputs are too large or too damaged for a full event list, so each case asks only for a
// normal exit, one expected piece of text and a bounded number of reports.
TEST(Grammar, LargeAndBrokenInputsEndCleanlyWithTheirReport) {
    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::mt19937 random(20131);
    std::string garbage;
    // Keeps the low eight bits, so any byte value can occur, including NUL and line feed.
    for (int i = 0; i < 20000; i++) garbage += (char)(random() & 0xff);
    // Expected when nesting or an argument list fills the parser's stack: 5000 open blocks are
    // enough, so one level takes more than two entries on average. The sum over 20000 lines must
    // instead complete and print 20001.
    const std::string tooDeep = "program nested too deeply: parser stack limit of 10000 entries exceeded";
    struct Case {
        const char* what;
        // A std::string and not a C string, because the garbage and the NUL case contain zero
        // bytes. The latter passes its length, 16, so the text after the NUL is kept.
        std::string source;
        // Matched anywhere in the raw text, so other reports may surround it.
        std::string mustContain;  // output or a report's message
    } cases[] = {
        {"100000 nested brackets", "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\nprint 7\n",
         "Syntax error: Parse error: expected an expression, but got end-of-line"},
        {"deeply nested blocks", repeat("if 1 then\n", 5000), tooDeep},
        {"an argument list over 12000 lines", "print max(1" + repeat(",\n1", 12000) + ")\n", tooDeep},
        {"binary garbage", garbage, "syntax error"},
        {"a 20000-character string", "print \"" + std::string(20000, 'a') + "\"\nprint \"after\"\n", "after"},
        {"a 20000-character name", std::string(20000, 'x') + " = 1\nprint \"after\"\n", "after"},
        {"10000 lines", "x = 0\n" + repeat("x = x + 1\n", 10000) + "print x\n", "10000"},
        {"an expression continued over 20000 lines", "x = 1" + repeat(" +\n1", 20000) + "\nprint x\n", "20001"},
        {"10000 statements collected by OPTION QBASIC", "option qbasic\nx = 0\n" + repeat("x = x + 2\n", 10000) + "print x\n",
         "20000"},
        {"a string open at the end of the input", "print \"open", "End of line reached before closing quote"},
        {"three blocks open at the end of the input", "sub s\n  while 1\n    for i = 1 to 2\n      print i\n",
         "expected End For/Next, not end-of-file"},
        {"an endless loop open at the end of the input", "print 0\nwhile 1\n  print 1\n",
         "expected End While, not end-of-file"},
        {"a Do loop open at the end of the input", "do\n", "expected Loop, not end-of-file"},
        {"a NUL byte", std::string("print 1\0print 2\n", 16), "Parse error: expected end-of-line, but got "},
    };
    for (const Case& c : cases) {
        Outcome run = runProgram(c.source);
        // Tells a crash or a time-out apart from an ordinary wrong exit code, which the next check
        // catches.
        EXPECT_FALSE(run.signalled) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
        // The output can be huge, so a failure shows only its first 2000 characters.
        EXPECT_NE(run.text.find(c.mustContain), std::string::npos) << c.what << "\n" << run.text.substr(0, 2000);
        // Recovery reports once per error, not once per discarded token.
        EXPECT_LT(run.reports, c.source.size() / 4 + 10) << c.what;
    }
}

}  // namespace
