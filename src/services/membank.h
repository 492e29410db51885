// Memory banks.
#pragma once

void init_membank();
