// Routines whose family has not landed yet: each reports itself as not
// implemented, drops its arguments and gives 0. Delete a routine's line here
// when its family defines it.
#include "builtins/builtins.h"

#define PENDING(routine, name) \
    void routine() { notImplementedCall(name); }

// SQLite
PENDING(basSqlGetImage, "sql_get_image")
