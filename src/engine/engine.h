// Engine start and stop, called by start-up.
#pragma once

// Start video, audio (unless audio is 0), networking (unless socket is 0),
// joysticks and fonts, and the default display unless defaults is 0.
int initialize(int audio, int socket, int defaults);
void terminate();

// Default TrueType font file of the text output.
extern char* fontPath;
