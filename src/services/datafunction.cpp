/*
 * Keeps a list of text copies that loaddata fills and readdata walks in order; init_data frees
 * them and rewinds both counters.
 */
#include "services/datafunction.h"

#include <cstdlib>

#include "runtime/diagnostics.h"

char* dataarray[DATA_ITEMS];
int dataenter = 0;
int datapointer = 0;

void init_data() {
    for (int i = 0; i < dataenter && i < DATA_ITEMS; i++) {
        free(dataarray[i]);
        dataarray[i] = nullptr;
    }
    dataenter = 0;
    datapointer = 0;
}

int loaddata(const char* datavalue) {
    if (dataenter < 0 || dataenter >= DATA_ITEMS) return -1;
    dataarray[dataenter++] = eCopyString(datavalue ? datavalue : "");
    return 0;
}

const char* readdata() {
    if (datapointer < 0 || datapointer >= dataenter) return nullptr;
    // The table keeps ownership, so the returned pointer is valid only until init_data.
    return dataarray[datapointer++];
}
