// Database and statement slots on real database files made with the sqlite3
// tool in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/diagnostics.h"
#include "sqlite/wrap.h"
#include "temp_dir_fixture.h"

namespace {

// Each test gets its own database file and, after it, empty slots. The slot arrays sqldb and
// sqlprep and the value stack are global, so a connection or stack cell left behind would be seen
// by the next test.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = dir.file("games.db");
        // The rows mix whole numbers, a NULL, an empty text, a negative fraction and a whole
        // number in a REAL column. A failed assertion inside makeDatabase returns from that helper
        // alone, but gtest skips the test body once SetUp has recorded a fatal failure.
        makeDatabase(db,
                     "CREATE TABLE scores(name TEXT, points INTEGER, note TEXT, ratio REAL);"
                     "INSERT INTO scores VALUES('ann', 42, NULL, 1.5);"
                     "INSERT INTO scores VALUES('bob', 7, 'late', -0.25);"
                     "INSERT INTO scores VALUES('cy', 0, '', 3);"
                     "CREATE TABLE pics(data BLOB);"
                     "INSERT INTO pics VALUES(x'00FF10'), (NULL);");
    }

    void TearDown() override {
        // Databases go first, since closing one also finalizes its statements. The second loop
        // then meets empty slots, for which wrapsqlfinalize returns 0.
        for (int n = 0; n < NUM_SQL_DATABASES; n++) wrapsqlclose(n);
        for (int p = 0; p < NUM_SQL_STATEMENTS; p++) wrapsqlfinalize(p);
        error_type = 0;
        while (tos > 0) dropTos();
    }

    // The SQL travels through a script file, so its quotes never meet the shell. The paths stand
    // in single quotes and must not contain one. ASSERT_EQ needs a function returning void, which
    // is why no status comes back.
    static void makeDatabase(const std::string& path, const std::string& sql) {
        std::string script = path + ".sql";
        // The unnamed stream is destroyed at the end of this statement, so the script is flushed
        // and closed before the tool reads it.
        std::ofstream(script) << sql << "\n";
        std::string cmd = "sqlite3 '" + path + "' < '" + script + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Prepares sql on database 0 into statement 0 and collects every row.
    std::vector<std::vector<std::string>> query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(wrapsqlprepare(0, 0, sql.c_str()), 0);
        int cols = wrapsqlcolumns(0);
        int rc;
        // A failed prepare ends here too: stepping the empty slot gives -1, which is not
        // SQLITE_ROW, so no row is collected and the check for SQLITE_DONE fails as well.
        while ((rc = wrapsqlstep(0)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < cols; c++) row.push_back(wrapsqlcoltext(0, c));
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQLITE_DONE);
        return rows;
    }

    TempDir dir{"korvo-sql"};
    std::string db;
};

TEST_F(SqliteTest, RowsAsText) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    auto rows = query("SELECT name, points, note, ratio FROM scores ORDER BY rowid");
    // NULL and the empty text both come back as "", so ann's and cy's notes look alike. The 3
    // inserted for cy reads as 3.0 because the column's REAL affinity stores it as floating point.
    std::vector<std::vector<std::string>> expected = {
        {"ann", "42", "", "1.5"},
        {"bob", "7", "late", "-0.25"},
        {"cy", "0", "", "3.0"},
    };
    EXPECT_EQ(rows, expected);
    // The query has just returned three rows and the result is still 0, so this is not the size of
    // a result set.
    EXPECT_EQ(wrapsqlrows(0), 0);
}

TEST_F(SqliteTest, NoMatchingRows) {
    // Database 3 and statement 5 differ on purpose here: code that mixed up the two indexes would
    // hit an empty slot. The column count comes from the compiled statement, so it is 1 even
    // without a row.
    ASSERT_EQ(wrapsqlopen(db.c_str(), 3), 0);
    ASSERT_EQ(wrapsqlprepare(3, 5, "SELECT name FROM scores WHERE points > 1000"), 0);
    EXPECT_EQ(wrapsqlcolumns(5), 1);
    EXPECT_EQ(wrapsqlstep(5), SQLITE_DONE);
    // No current row: the column reads as empty.
    EXPECT_EQ(wrapsqlcoltext(5, 0), "");
}

TEST_F(SqliteTest, ColumnsOutsideTheRowReadEmpty) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    ASSERT_EQ(wrapsqlprepare(0, 0, "SELECT name FROM scores ORDER BY rowid"), 0);
    EXPECT_EQ(wrapsqlcoltext(0, 0), "");  // before the first step
    ASSERT_EQ(wrapsqlstep(0), SQLITE_ROW);
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int.
    // Reading column 0 afterwards shows that the rejected reads left the current row usable.
    const int cols[] = {-1, 1, 1000, -2147483647 - 1};
    for (int c : cols) EXPECT_EQ(wrapsqlcoltext(0, c), "") << c;
    EXPECT_EQ(wrapsqlcoltext(0, 0), "ann");
}

TEST_F(SqliteTest, OpenCreatesMissingFileAndWrites) {
    std::string fresh = dir.file("new.db");
    ASSERT_EQ(wrapsqlopen(fresh.c_str(), 9), 0);
    const char* script[] = {"CREATE TABLE t(a INTEGER, b TEXT)", "INSERT INTO t VALUES(42, NULL)"};
    for (const char* sql : script) {
        // The second pass reuses statement slot 9, replacing the finished CREATE. Neither
        // statement yields columns, so the count is 0, which differs from the -1 of an empty slot.
        ASSERT_EQ(wrapsqlprepare(9, 9, sql), 0);
        EXPECT_EQ(wrapsqlcolumns(9), 0);
        EXPECT_EQ(wrapsqlstep(9), SQLITE_DONE);
    }
    EXPECT_EQ(wrapsqlclose(9), 0);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The sqlite3 tool reads back what the wrapper wrote.
    std::string cmd = "sqlite3 '" + fresh + "' 'SELECT a, quote(b) FROM t'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = "";
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_STREQ(line, "42|NULL\n");
}

TEST_F(SqliteTest, InvalidSqlPrintsMessageAndText) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    struct Case {
        const char* sql;
        const char* output;
    } cases[] = {
        {"SELEC 1", "SQLERROR: (near \"SELEC\": syntax error)\nSQL: (SELEC 1)\n"},
        {"SELECT nope FROM scores", "SQLERROR: (no such column: nope)\nSQL: (SELECT nope FROM scores)\n"},
        {"SELECT * FROM missing", "SQLERROR: (no such table: missing)\nSQL: (SELECT * FROM missing)\n"},
    };
    // Output is captured anew for each case, so the comparison is exact: one message, then the
    // statement as given. The slot stays null after the failure, which is why the step returns -1.
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(wrapsqlprepare(0, 1, c.sql), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(sqlprep[1], nullptr);
        EXPECT_EQ(wrapsqlstep(1), -1);
    }
}

TEST_F(SqliteTest, FileThatIsNotADatabase) {
    std::string junk = dir.file("junk.db");
    // The file needs real content, because SQLite accepts an empty file as an empty database.
    std::ofstream(junk) << std::string(4096, 'x');
    // SQLite opens lazily: the file is judged when the first statement is compiled.
    ASSERT_EQ(wrapsqlopen(junk.c_str(), 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(wrapsqlprepare(0, 0, "SELECT * FROM sqlite_master"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SQLERROR: (file is not a database)\nSQL: (SELECT * FROM sqlite_master)\n");
    EXPECT_EQ(wrapsqlstep(0), -1);
    EXPECT_EQ(wrapsqlclose(0), 0);
}

TEST_F(SqliteTest, OpenFailureLeavesSlotEmpty) {
    // SQLite creates a missing file but not missing directories, so this path cannot be opened.
    std::string nowhere = dir.file("no/such/dir/x.db");
    EXPECT_EQ(wrapsqlopen(nowhere.c_str(), 2), -1);
    EXPECT_EQ(sqldb[2], nullptr);
    EXPECT_EQ(wrapsqlprepare(2, 0, "SELECT 1"), -1);
}

TEST_F(SqliteTest, HundredKilobytesOfSql) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    // The literal has 102400 characters and appears twice in the statement, so a fixed buffer on
    // the way in or out would show as a shortened text or a wrong length.
    std::string literal(100 * 1024, 'k');
    auto rows = query("SELECT '" + literal + "', length('" + literal + "')");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], literal);
    EXPECT_EQ(rows[0][1], std::to_string(literal.size()));
    // A failing one is echoed in full.
    std::string bad = "SELECT '" + literal + "' FROM nowhere";
    testing::internal::CaptureStdout();
    EXPECT_EQ(wrapsqlprepare(0, 0, bad.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SQLERROR: (no such table: nowhere)\nSQL: (" + bad + ")\n");
}

TEST_F(SqliteTest, StepErrorsAreSqliteCodes) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    ASSERT_EQ(wrapsqlprepare(0, 0, "CREATE TABLE u(a INTEGER UNIQUE)"), 0);
    ASSERT_EQ(wrapsqlstep(0), SQLITE_DONE);
    ASSERT_EQ(wrapsqlprepare(0, 0, "INSERT INTO u VALUES(1)"), 0);
    ASSERT_EQ(wrapsqlstep(0), SQLITE_DONE);
    // The duplicate value compiles without complaint, as the UNIQUE rule is checked when the row
    // is written. The error therefore appears at the step. Being above 0, it can't be confused
    // with the wrapper's own -1 for an empty slot.
    ASSERT_EQ(wrapsqlprepare(0, 1, "INSERT INTO u VALUES(1)"), 0);
    int rc = wrapsqlstep(1);
    EXPECT_NE(rc, SQLITE_DONE);
    EXPECT_NE(rc, SQLITE_ROW);
    EXPECT_GT(rc, 0);
}

TEST_F(SqliteTest, BadAndEmptySlotsAreRejected) {
    // Valid slots run from 0 to 9, so -1 and 10 lie just outside. The failure value depends on the
    // function: -1 for most, "" for the column text and 0 for the row count.
    const int bad[] = {-1, 10, 100, -2147483647 - 1};
    for (int n : bad) {
        SCOPED_TRACE(n);
        EXPECT_EQ(wrapsqlopen(db.c_str(), n), -1);
        EXPECT_EQ(wrapsqlclose(n), -1);
        EXPECT_EQ(wrapsqlprepare(n, 0, "SELECT 1"), -1);
        EXPECT_EQ(wrapsqlfinalize(n), -1);
        EXPECT_EQ(wrapsqlstep(n), -1);
        EXPECT_EQ(wrapsqlcolumns(n), -1);
        EXPECT_EQ(wrapsqlcoltext(n, 0), "");
        EXPECT_EQ(wrapsqlrows(n), 0);
    }
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    for (int p : bad) EXPECT_EQ(wrapsqlprepare(0, p, "SELECT 1"), -1);
    // Empty slots: nothing reaches SQLite.
    EXPECT_EQ(wrapsqlprepare(4, 0, "SELECT 1"), -1);
    EXPECT_EQ(wrapsqlstep(6), -1);
    EXPECT_EQ(wrapsqlcolumns(6), -1);
    EXPECT_EQ(wrapsqlcoltext(6, 0), "");
    // An empty slot within range is no error for finalize and close, which return 0, while an
    // index out of range gave -1 above.
    EXPECT_EQ(wrapsqlfinalize(6), 0);
    EXPECT_EQ(wrapsqlclose(4), 0);
}

// Walks SQLite's own list of unfinalized statements on a connection. A statement whose slot was
// overwritten without finalizing it would still be counted here, which a look at sqlprep could not
// show.
int statementsOn(sqlite3* db) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) n++;
    return n;
}

TEST_F(SqliteTest, PreparingIntoAnOccupiedSlotFinalizesTheOld) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    ASSERT_EQ(wrapsqlprepare(0, 0, "SELECT name FROM scores ORDER BY rowid"), 0);
    ASSERT_EQ(wrapsqlstep(0), SQLITE_ROW);
    ASSERT_EQ(wrapsqlprepare(0, 0, "SELECT points FROM scores ORDER BY rowid"), 0);
    // The old statement was stopped in the middle of its result. A count of 1 and not 2 shows it
    // was finalized before the new one took the slot.
    EXPECT_EQ(statementsOn(sqldb[0]), 1);
    EXPECT_EQ(wrapsqlcoltext(0, 0), "");  // the new statement has no row yet
    ASSERT_EQ(wrapsqlstep(0), SQLITE_ROW);
    EXPECT_EQ(wrapsqlcoltext(0, 0), "42");
    // A failed prepare also empties the slot.
    testing::internal::CaptureStdout();
    EXPECT_EQ(wrapsqlprepare(0, 0, "nonsense"), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(statementsOn(sqldb[0]), 0);
}

TEST_F(SqliteTest, ClosingFinalizesOnlyItsOwnStatements) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    ASSERT_EQ(wrapsqlopen(db.c_str(), 1), 0);
    // Database 0 owns statements 0 and 2, database 1 owns the one between them. Closing must
    // therefore go by owner and not by a range of slots.
    ASSERT_EQ(wrapsqlprepare(0, 0, "SELECT 1"), 0);
    ASSERT_EQ(wrapsqlprepare(0, 2, "SELECT 2"), 0);
    ASSERT_EQ(wrapsqlprepare(1, 1, "SELECT 3"), 0);
    EXPECT_EQ(wrapsqlclose(0), 0);
    EXPECT_EQ(sqldb[0], nullptr);
    EXPECT_EQ(sqlprep[0], nullptr);
    EXPECT_EQ(sqlprep[2], nullptr);
    EXPECT_EQ(wrapsqlstep(0), -1);
    ASSERT_EQ(wrapsqlstep(1), SQLITE_ROW);
    EXPECT_EQ(wrapsqlcoltext(1, 0), "3");
    // Reopening an occupied database slot closes the old connection first.
    ASSERT_EQ(wrapsqlopen(db.c_str(), 1), 0);
    EXPECT_EQ(sqlprep[1], nullptr);
}

// The callback is a plain function without a context argument, so the bytes are handed to the test
// through this variable. Assigning with a length keeps zero bytes, and returning the slot lets the
// test see that the callback's result is passed on.
std::string capturedBlob;
int captureBlob(const void* data, int len, int slot) {
    capturedBlob.assign(static_cast<const char*>(data), len);
    return slot;
}

TEST_F(SqliteTest, BlobBytesGoToTheImageLoader) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    ASSERT_EQ(wrapsqlprepare(0, 0, "SELECT data FROM pics ORDER BY rowid"), 0);
    capturedBlob.clear();
    EXPECT_EQ(wrapsqlimage(0, 0, 7, captureBlob), -1);  // no row yet
    ASSERT_EQ(wrapsqlstep(0), SQLITE_ROW);
    EXPECT_EQ(wrapsqlimage(0, 0, 7, captureBlob), 7);
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise end there.
    EXPECT_EQ(capturedBlob, std::string("\x00\xff\x10", 3));
    ASSERT_EQ(wrapsqlstep(0), SQLITE_ROW);
    capturedBlob = "untouched";
    EXPECT_EQ(wrapsqlimage(0, 0, 7, captureBlob), -1);  // NULL holds no bytes
    EXPECT_EQ(capturedBlob, "untouched");
}

// The builtins through the value stack, as the evaluator calls them.
Number callNumber(BuiltinRoutine routine, int count) {
    argCount = count;
    // This is the depth below the arguments. A builtin must remove its arguments and leave one
    // result: with two arguments on an empty stack, tos goes from 2 to 1 and the pop brings it to
    // 0. The routine learns from argCount which call form it has.
    int before = tos - count;
    routine();
    EXPECT_EQ(tos, before + 1);
    return popNumber();
}

std::string callText(BuiltinRoutine routine, int count) {
    argCount = count;
    int before = tos - count;
    routine();
    EXPECT_EQ(tos, before + 1);
    return popText();
}

TEST_F(SqliteTest, BuiltinsFollowTheCallForms) {
    pushStringCopy(db.c_str());
    EXPECT_EQ(callNumber(basSqlOpen, 1), 0);  // one argument: slot 0
    EXPECT_NE(sqldb[0], nullptr);
    pushNumber(0);
    pushStringCopy("SELECT name, note FROM scores ORDER BY rowid");
    EXPECT_EQ(callNumber(basSqlPrepare, 2), 0);  // two arguments: statement 0
    pushNumber(0);
    EXPECT_EQ(callNumber(basSqlGetColumns, 1), 2);
    pushNumber(0);
    // 100 is the value of SQLITE_ROW, which a program sees as a plain number.
    EXPECT_EQ(callNumber(basSqlStep, 1), 100);
    pushNumber(0);
    pushNumber(0);
    EXPECT_EQ(callText(basSqlGetText, 2), "ann");
    pushNumber(0);
    pushNumber(1);
    EXPECT_EQ(callText(basSqlGetText, 2), "");
    pushNumber(0);
    EXPECT_EQ(callNumber(basSqlGetRows, 1), 0);

    pushStringCopy(db.c_str());
    pushNumber(4);
    EXPECT_EQ(callNumber(basSqlOpen, 2), 0);
    pushNumber(4);
    pushNumber(8);
    pushStringCopy("SELECT count(*) FROM scores");
    // With three arguments the statement slot stands between the database and the SQL, so
    // statement 8 is compiled on database 4.
    EXPECT_EQ(callNumber(basSqlPrepare, 3), 0);
    pushNumber(8);
    EXPECT_EQ(callNumber(basSqlStep, 1), 100);
    pushNumber(8);
    pushNumber(0);
    EXPECT_EQ(callText(basSqlGetText, 2), "3");
    pushNumber(8);
    EXPECT_EQ(callNumber(basSqlFinalize, 1), 0);
    pushNumber(4);
    EXPECT_EQ(callNumber(basSqlClose, 1), 0);
}

TEST_F(SqliteTest, BuiltinFailuresReportSqlError) {
    ASSERT_EQ(wrapsqlopen(db.c_str(), 0), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    pushNumber(0);
    pushNumber(0);
    pushStringCopy("SELEC 1");
    EXPECT_EQ(callNumber(basSqlPrepare, 3), -1);
    // Slot 12 is out of range. The step reports its error on stderr but adds nothing to stdout,
    // where just the text of the failed prepare is expected.
    pushNumber(12);
    EXPECT_EQ(callNumber(basSqlStep, 1), -1);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "SQLERROR: (near \"SELEC\": syntax error)\nSQL: (SELEC 1)\n");
    size_t first = err.find("SQL Error \n");
    ASSERT_NE(first, std::string::npos) << err;
    // Searching again from first + 1 finds a second report, so both failures were announced.
    EXPECT_NE(err.find("SQL Error \n", first + 1), std::string::npos) << err;
}

} // namespace
