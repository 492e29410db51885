// Audio CD playback through SDL's CD-ROM interface; opened drives are kept
// in numbered slots. Positions and lengths are CD frames (75 per second).
#pragma once
#include <SDL.h>

#include <string>

constexpr int NUM_CDS = 8;

extern SDL_CD* SDLcd[NUM_CDS];

int numdrivescd();
// The system name of drive number drive; -1 (and "") for a drive the system
// does not know.
int namecd(std::string& name, int drive);
int getfreecd();
int opencd(int n, int drive);
int indrivecd(int n);
int trackscd(int n);
int curtrackcd(int n);
int curframecd(int n);
int playcd(int n, int s, int l);
int playtrackscd(int n, int trk1, int fr1, int ntrks, int nfrs);
int pausecd(int n);
int resumecd(int n);
int stopcd(int n);
int ejectcd(int n);
int closecd(int n);
int tracktypecd(int n, int t);
int tracklengthcd(int n, int t);
int trackoffsetcd(int n, int t);
