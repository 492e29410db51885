// Opened CD-ROM drives in slots 0-7 over SDL's CD-ROM interface. SDL trusts
// its callers with drive and track numbers, so every number is checked here.
#include "engine/cd.h"

#include <climits>

SDL_CD* SDLcd[NUM_CDS];

namespace {

SDL_CD* slotDrive(int n) { return n >= 0 && n < NUM_CDS ? SDLcd[n] : nullptr; }

bool knownDrive(int drive) { return drive >= 0 && drive < SDL_CDNumDrives(); }

// Refreshes the drive's record (tracks, position) as a side effect.
bool discIn(SDL_CD* cd) { return CD_INDRIVE(SDL_CDStatus(cd)); }

// The table entry of track t (t = number of tracks is the lead-out), or
// nullptr without a disc or for a track the disc does not have.
const SDL_CDtrack* trackEntry(int n, int t) {
    SDL_CD* cd = slotDrive(n);
    if (!cd || !discIn(cd)) return nullptr;
    if (t < 0 || t > cd->numtracks || t > SDL_MAX_TRACKS) return nullptr;
    return &cd->track[t];
}

}  // namespace

int numdrivescd() {
    int n = SDL_CDNumDrives();
    return n < 0 ? -1 : n;
}

int namecd(std::string& name, int drive) {
    const char* s = knownDrive(drive) ? SDL_CDName(drive) : nullptr;
    name = s ? s : "";
    return s ? 0 : -1;
}

int getfreecd() {
    for (int n = 0; n < NUM_CDS; n++)
        if (!SDLcd[n]) return n;
    return -1;
}

int opencd(int n, int drive) {
    if (n == -1) n = getfreecd();
    if (n < 0 || n >= NUM_CDS) return -1;
    if (SDLcd[n]) {
        SDL_CDClose(SDLcd[n]);
        SDLcd[n] = nullptr;
    }
    if (!knownDrive(drive)) return -1;
    SDLcd[n] = SDL_CDOpen(drive);
    return SDLcd[n] ? n : -1;
}

int indrivecd(int n) {
    if (n < 0 || n >= NUM_CDS) return -1;
    // An empty slot asks SDL's default drive, the one opened last.
    return discIn(SDLcd[n]) ? 1 : 0;
}

int trackscd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    SDL_CDStatus(cd);
    return cd->numtracks;
}

int curtrackcd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    SDL_CDStatus(cd);
    return cd->cur_track;
}

int curframecd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    SDL_CDStatus(cd);
    return cd->cur_frame;
}

int playcd(int n, int s, int l) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    if (!discIn(cd)) return 0;
    if (s < 0 || l < 0 || (long long)s + l > INT_MAX) return -1;
    return SDL_CDPlay(cd, s, l);
}

int playtrackscd(int n, int trk1, int fr1, int ntrks, int nfrs) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    if (!discIn(cd)) return 0;
    const int tracks = cd->numtracks < SDL_MAX_TRACKS ? cd->numtracks : SDL_MAX_TRACKS;
    if (trk1 < 0 || trk1 >= tracks || fr1 < 0 || ntrks < 0 || nfrs < 0 || ntrks > tracks - trk1) return -1;
    // SDL skips data tracks from the start track on; it needs an audio track
    // before the end to stay inside the table.
    const int last = (ntrks == 0 && nfrs == 0) ? tracks : trk1 + ntrks;
    bool audio = false;
    for (int t = trk1; t <= last && !audio; t++) audio = cd->track[t].type != SDL_DATA_TRACK;
    if (!audio) return -1;
    return SDL_CDPlayTracks(cd, trk1, fr1, ntrks, nfrs);
}

int pausecd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd || !discIn(cd)) return -1;
    return SDL_CDPause(cd);
}

int resumecd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd || !discIn(cd)) return -1;
    return SDL_CDResume(cd);
}

int stopcd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd || !discIn(cd)) return -1;
    return SDL_CDStop(cd);
}

int ejectcd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    return SDL_CDEject(cd);
}

int closecd(int n) {
    SDL_CD* cd = slotDrive(n);
    if (!cd) return -1;
    SDL_CDClose(cd);
    SDLcd[n] = nullptr;
    return 0;
}

int tracktypecd(int n, int t) {
    const SDL_CDtrack* e = trackEntry(n, t);
    return e ? e->type : -1;
}

int tracklengthcd(int n, int t) {
    const SDL_CDtrack* e = trackEntry(n, t);
    return e ? (int)e->length : -1;
}

int trackoffsetcd(int n, int t) {
    const SDL_CDtrack* e = trackEntry(n, t);
    return e ? (int)e->offset : -1;
}
