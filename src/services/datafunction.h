// DATA/READ store.
#pragma once

void init_data();
