// SQLite builtins: pop the arguments, call the wrapper, push one result.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/image.h"
#include "sqlite/wrap.h"

// sql_open(file [, database]); without the slot number, slot 0.
void basSqlOpen() {
    int n = argCount >= 2 ? popInt() : 0;
    std::string file = popText();
    pushStatus(wrapsqlopen(file.c_str(), n), SQL_ERROR);
}

// sql_prepare(database, statement, sql); with two arguments
// sql_prepare(database, sql) prepares into statement slot 0.
void basSqlPrepare() {
    std::string sql = popText();
    int pnum = argCount >= 3 ? popInt() : 0;
    int n = popInt();
    pushStatus(wrapsqlprepare(n, pnum, sql.c_str()), SQL_ERROR);
}

void basSqlClose() { pushStatusOf(wrapsqlclose, SQL_ERROR); }
void basSqlFinalize() { pushStatusOf(wrapsqlfinalize, SQL_ERROR); }
void basSqlStep() { pushStatusOf(wrapsqlstep, SQL_ERROR); }
void basSqlGetRows() { pushStatusOf(wrapsqlrows, SQL_ERROR); }
void basSqlGetColumns() { pushStatusOf(wrapsqlcolumns, SQL_ERROR); }
void basSqlGetText() { pushTextOf(wrapsqlcoltext); }

// sql_get_image(statement, column, slot): the column's bytes as a picture file.
void basSqlGetImage() {
    int slot = popInt();
    int col = popInt();
    int pnum = popInt();
    pushStatus(wrapsqlimage(pnum, col, slot, mapblobimage), SQL_ERROR);
}
