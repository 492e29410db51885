// DATA/READ store.
#pragma once

constexpr int DATA_ITEMS = 10000;

extern char* dataarray[DATA_ITEMS];
extern int dataenter;   // items stored
extern int datapointer; // index of the next item to read

void init_data();
// Appends a copy of the text; 0, or -1 when the table is full.
int loaddata(const char* datavalue);
// The item at the pointer (advancing it), or null when there is none there.
const char* readdata();
