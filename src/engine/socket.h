// TCP sockets in numbered slots over SDL_net. Slot 0 is never used.
#pragma once
#include <SDL_net.h>

#include <string>

constexpr int NUM_SOCKETS = 1024;
// readlinesock hands back at most this many bytes per call; the rest of a
// longer line comes with the following calls.
constexpr int READLINE_PIECE = 1023;
// Largest single receive of readsock.
constexpr int READSOCK_MAX = 65536;
// Appended by readlinesock when the connection failed.
constexpr unsigned char SOCKET_FAILED_MARK = 255;

extern TCPsocket SDLsock[NUM_SOCKETS];
// 1 when networking was started by the engine start-up, else 0.
extern int enabledsock;

int isenabledsock();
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
