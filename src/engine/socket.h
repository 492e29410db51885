// TCP sockets in numbered slots. Slot 0 is never used. Names are resolved by
// SDL_net; the connections themselves are the system's sockets, so that a
// connect can be waited for without freezing the run and a listener can take
// the system's full backlog.
#pragma once
#include <string>

constexpr int NUM_SOCKETS = 1024;
// readlinesock hands back at most this many bytes per call; the rest of a
// longer line comes with the following calls.
constexpr int READLINE_PIECE = 1023;
// Largest single receive of readsock.
constexpr int READSOCK_MAX = 65536;
// Appended by readlinesock when the connection failed.
constexpr unsigned char SOCKET_FAILED_MARK = 255;
// A connect not answered within this time fails (connectsock gives 0): a host
// that drops the packets would otherwise hold the run for minutes.
constexpr int CONNECT_TIMEOUT_MS = 10000;

// One open socket: a listener, or a connection with the bytes received but
// not yet handed to the program (a line is read from them, not a byte per
// receive).
struct Connection {
    int fd = -1;
    bool listening = false;
    std::string input;
};

// Empty slots are null.
extern Connection* SDLsock[NUM_SOCKETS];
// 1 once networking has been started, else 0. Start-up sets sockwanted
// unless --nosocket is given; the first socket operation then loads SDL_net
// and starts networking. With neither (the switch, or a failed start) every
// socket operation fails.
extern int enabledsock;
extern int sockwanted;

int isenabledsock();
// Networking's part of the engine's shut-down.
void stopsockets();
int getfreesock();
int opensock(int port);
int acceptsock(int serversock);
int isserverready(int sock);
int connectsock(const char* servername, int port);
int isclientready(int sock);
int closesock(int sock);
std::string readsock(int sock, int numbytes);
int readbytesock(int sock);
std::string readlinesock(int sock);
int writesock(int sock, const char* data, int len);
int writebytesock(int sock, int byte);
int writelinesock(int sock, const char* message);
std::string getremoteip(int sock);
int getremoteport(int sock);
std::string getlocalip();
