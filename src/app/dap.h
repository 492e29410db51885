// korvrt --dap: a Debug Adapter Protocol server on standard input and output.
#pragma once

// Launches the program the client names, runs it under the adapter and
// returns the process exit status (the program's, once it has run).
int dapMain(int audio, int socket, int defaults);
