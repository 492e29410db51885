// SQLite databases and prepared statements in numbered slots.
#pragma once
#include <sqlite3.h>

#include <string>

constexpr int NUM_SQL_DATABASES = 10;
constexpr int NUM_SQL_STATEMENTS = 10;

extern sqlite3* sqldb[NUM_SQL_DATABASES];
extern sqlite3_stmt* sqlprep[NUM_SQL_STATEMENTS];

// Results are 0 (or a value) on success and -1 for a bad or empty slot or a
// failed open or prepare.
int wrapsqlopen(const char* filename, int n);
int wrapsqlclose(int n);
int wrapsqlprepare(int n, int pnum, const char* sql);
int wrapsqlfinalize(int pnum);
// SQLite's result code of one step (100 row, 101 done), or -1 for a bad slot.
int wrapsqlstep(int pnum);
int wrapsqlrows(int pnum);
int wrapsqlcolumns(int pnum);
// The column of the current row as text; "" for NULL, a bad slot or column,
// or when no row is current.
std::string wrapsqlcoltext(int pnum, int col);
// The column of the current row as bytes; false when there is no such value.
bool wrapsqlblob(int pnum, int col, const void** data, int* len);
// Hands the column's bytes, their number and imageslot to the image loader
// and returns its result; -1 when there is no such value.
int wrapsqlimage(int pnum, int col, int imageslot,
                 int (*mapblob)(const void* data, int len, int imageslot));
