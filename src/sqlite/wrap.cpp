// A thin layer over SQLite keeping numbered database and statement slots.
#include "sqlite/wrap.h"

#include <cstdio>

#include "runtime/diagnostics.h"
#include "runtime/library.h"

sqlite3* sqldb[NUM_SQL_DATABASES];
sqlite3_stmt* sqlprep[NUM_SQL_STATEMENTS];

namespace {

// SQLite, loaded by the first database opened; every other operation needs
// a database that it opened.
#define KORVO_SQLITE_FUNCTIONS(F)                                                                      \
    F(sqlite3_open) F(sqlite3_close) F(sqlite3_close_v2) F(sqlite3_prepare) F(sqlite3_finalize)      \
    F(sqlite3_step) F(sqlite3_db_handle) F(sqlite3_errmsg) F(sqlite3_column_count) F(sqlite3_column_text) \
    F(sqlite3_column_blob) F(sqlite3_column_bytes)
KORVO_LIBRARY(SqliteLibrary, "libsqlite3.so.0", KORVO_SQLITE_FUNCTIONS)
SqliteLibrary sqlite;

// Columns may only be read while the last step delivered a row.
bool sqlrow[NUM_SQL_STATEMENTS];

bool validDatabase(int n) { return n >= 0 && n < NUM_SQL_DATABASES; }
bool validStatement(int pnum) { return pnum >= 0 && pnum < NUM_SQL_STATEMENTS; }

void finalizeSlot(int pnum) {
    if (sqlprep[pnum]) sqlite.sqlite3_finalize(sqlprep[pnum]);
    sqlprep[pnum] = nullptr;
    sqlrow[pnum] = false;
}

// The statement whose current row holds column col, or null.
sqlite3_stmt* rowStatement(int pnum, int col) {
    if (!validStatement(pnum) || !sqlprep[pnum] || !sqlrow[pnum]) return nullptr;
    if (col < 0 || col >= sqlite.sqlite3_column_count(sqlprep[pnum])) return nullptr;
    return sqlprep[pnum];
}

} // namespace

int wrapsqlopen(const char* filename, int n) {
    if (!validDatabase(n)) return -1;
    if (!sqlite.load()) return eLibraryError("SQL", "sql_open", sqlite.library);
    if (sqldb[n]) wrapsqlclose(n);
    sqlite3* db = nullptr;
    if (sqlite.sqlite3_open(filename, &db) != SQLITE_OK) {
        // SQLite hands out a handle even when the open fails.
        sqlite.sqlite3_close(db);
        return -1;
    }
    sqldb[n] = db;
    return 0;
}

int wrapsqlclose(int n) {
    if (!validDatabase(n)) return -1;
    if (!sqldb[n]) return 0;
    // Statements still prepared on the connection would keep it open.
    for (int p = 0; p < NUM_SQL_STATEMENTS; p++)
        if (sqlprep[p] && sqlite.sqlite3_db_handle(sqlprep[p]) == sqldb[n]) finalizeSlot(p);
    sqlite.sqlite3_close_v2(sqldb[n]);
    sqldb[n] = nullptr;
    return 0;
}

int wrapsqlprepare(int n, int pnum, const char* sql) {
    if (!validDatabase(n) || !validStatement(pnum) || !sqldb[n]) return -1;
    finalizeSlot(pnum);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite.sqlite3_prepare(sqldb[n], sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite.sqlite3_finalize(stmt);
        // The SQL text has no length limit, so no formatting buffer is used.
        fputs("SQLERROR: (", programOut);
        fputs(sqlite.sqlite3_errmsg(sqldb[n]), programOut);
        fputs(")\nSQL: (", programOut);
        fputs(sql, programOut);
        fputs(")\n", programOut);
        return -1;
    }
    sqlprep[pnum] = stmt;
    return 0;
}

int wrapsqlfinalize(int pnum) {
    if (!validStatement(pnum)) return -1;
    finalizeSlot(pnum);
    return 0;
}

int wrapsqlstep(int pnum) {
    if (!validStatement(pnum) || !sqlprep[pnum]) return -1;
    int rc = sqlite.sqlite3_step(sqlprep[pnum]);
    sqlrow[pnum] = rc == SQLITE_ROW;
    return rc;
}

int wrapsqlrows(int) { return 0; }

int wrapsqlcolumns(int pnum) {
    if (!validStatement(pnum) || !sqlprep[pnum]) return -1;
    return sqlite.sqlite3_column_count(sqlprep[pnum]);
}

std::string wrapsqlcoltext(int pnum, int col) {
    sqlite3_stmt* stmt = rowStatement(pnum, col);
    if (!stmt) return "";
    const unsigned char* text = sqlite.sqlite3_column_text(stmt, col);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool wrapsqlblob(int pnum, int col, const void** data, int* len) {
    sqlite3_stmt* stmt = rowStatement(pnum, col);
    if (!stmt) return false;
    const void* bytes = sqlite.sqlite3_column_blob(stmt, col);
    int n = sqlite.sqlite3_column_bytes(stmt, col);
    if (!bytes || n <= 0) return false;
    *data = bytes;
    *len = n;
    return true;
}

int wrapsqlimage(int pnum, int col, int imageslot,
                 int (*mapblob)(const void* data, int len, int imageslot)) {
    const void* data = nullptr;
    int len = 0;
    if (!wrapsqlblob(pnum, col, &data, &len)) return -1;
    return mapblob(data, len, imageslot);
}
