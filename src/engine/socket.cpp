// TCP sockets: listening, connecting, and byte, text and line exchange.
#include "engine/socket.h"

#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/error.h"

// Holds TCP connections in numbered slots, and the slot number is the handle callers pass around.
// opensock(), acceptsock() and connectsock() fill the lowest free slot; the read and write calls
// look it up through slotSocket(), which reports a bad number. A failed transfer closes the
// connection and empties its slot, so the same number may later stand for another connection. Slot
// 0 is never used, which leaves 0 free to mean that no socket was obtained.
TCPsocket SDLsock[NUM_SOCKETS];

namespace {

// The readiness test goes through select(), which cannot watch descriptors at
// or above FD_SETSIZE; keep every descriptor this process opens below it.
// A peer closing its end must also not kill the process on the next send.
void prepareSockets() {
    // Only the soft limit is lowered. A limit of N allows descriptors 0 to N-1, so with FD_SETSIZE
    // at 1024 the highest is 1023. It is checked again on each call, in case it was raised
    // meanwhile.
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > FD_SETSIZE) {
        limit.rlim_cur = FD_SETSIZE;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    static bool pipeIgnored = false;
    if (pipeIgnored) return;
    pipeIgnored = true;
    struct sigaction current;
    // SIGPIPE is changed only while it has its default action; a handler installed elsewhere stays
    // in place.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
}

// The socket in slot sock, or null (reported) when the slot is out of range
// or empty.
TCPsocket slotSocket(int sock, const char* op) {
    if (sock >= 1 && sock < NUM_SOCKETS && SDLsock[sock]) return SDLsock[sock];
    char description[128];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: invalid socket ", op);
    eEngineError(description, "DIZuvoduv error - %s: %d is not an open socket \n", op, sock);
    return nullptr;
}

int lowestFreeSlot() {
    for (int i = 1; i < NUM_SOCKETS; i++)
        if (!SDLsock[i]) return i;
    return -1;
}

// The slot is not reserved: it counts as free until the caller stores a socket in it, and storing
// null leaves it free.
int takeFreeSlot(const char* op) {
    int slot = lowestFreeSlot();
    if (slot == -1) {
        char description[128];
        snprintf(description, sizeof description, "DIZuvoduv error - %s: no free socket ", op);
        eEngineError(description, "DIZuvoduv error - %s: all %d socket slots are in use \n", op,
                     NUM_SOCKETS - 1);
    }
    return slot;
}

// A failed receive or send ends the connection.
void dropSocket(int sock) {
    SDLNet_TCP_Close(SDLsock[sock]);
    SDLsock[sock] = nullptr;
}

bool sendAll(int sock, const void* data, int len) {
    // Nothing to send counts as success and leaves the connection untouched.
    if (len <= 0) return true;
    // A short count means the connection failed, and part of the data may already have left.
    if (SDLNet_TCP_Send(SDLsock[sock], data, len) == len) return true;
    dropSocket(sock);
    return false;
}

std::string dottedAddress(Uint32 host) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&host);
    char text[32];
    snprintf(text, sizeof text, "%d.%d.%d.%d\n", b[0], b[1], b[2], b[3]);
    return text;
}

int readiness(int sock, const char* op) {
    TCPsocket s = slotSocket(sock, op);
    if (!s) return -1;
    SDLNet_SocketSet set = SDLNet_AllocSocketSet(1);
    int ready = -1;
    if (set && SDLNet_TCP_AddSocket(set, s) == 1) {
        // Waits at most 1 ms. A connection closed by its peer also counts as ready; the next read
        // then finds the end and frees the slot.
        int n = SDLNet_CheckSockets(set, 1);
        if (n >= 0) ready = SDLNet_SocketReady(s) ? 1 : 0;
    }
    if (set) SDLNet_FreeSocketSet(set);
    // The socket is closed after the set that refers to it has been freed.
    if (ready == -1) dropSocket(sock);
    return ready;
}

} // namespace

int isenabledsock() { return enabledsock; }

// Only tells which slot is lowest; the next successful open, accept or connect takes that same
// slot.
int getfreesock() { return takeFreeSlot("getFreeSock"); }

int opensock(int port) {
    prepareSockets();
    IPaddress ip;
    // A null host asks for a listening address. The port is cut to 16 bits, so 65616 becomes 80.
    if (SDLNet_ResolveHost(&ip, nullptr, static_cast<Uint16>(port)) == -1) {
        return eEngineError("DIZuvoduv error - openSock: SDLNet_ResolveHost  ",
                            "DIZuvoduv error - openSock: SDLNet_ResolveHost: %s\n",
                            SDLNet_GetError());
    }
    int slot = takeFreeSlot("openSock");
    if (slot == -1) return -1;
    SDLsock[slot] = SDLNet_TCP_Open(&ip);
    // A failed open returns 0 without a report, while the failures above are reported.
    return SDLsock[slot] ? slot : 0;
}

int acceptsock(int serversock) {
    prepareSockets();
    TCPsocket server = slotSocket(serversock, "acceptSock");
    if (!server) return -1;
    // The slot is looked for before accepting, so with a full table the client stays in the queue
    // rather than being accepted with nowhere to go.
    int slot = takeFreeSlot("acceptSock");
    if (slot == -1) return -1;
    SDLsock[slot] = SDLNet_TCP_Accept(server);
    // With no client waiting, SDLNet_TCP_Accept gives null at once, and 0 tells the caller to try
    // again later.
    return SDLsock[slot] ? slot : 0;
}

int isserverready(int sock) { return readiness(sock, "isServerReady"); }

int isclientready(int sock) { return readiness(sock, "isClientReady"); }

int connectsock(const char* servername, int port) {
    prepareSockets();
    IPaddress ip;
    if (SDLNet_ResolveHost(&ip, servername, static_cast<Uint16>(port)) == -1) {
        return eEngineError("DIZuvoduv error - connectSock: SDLNet_ResolveHost ",
                            "DIZuvoduv error - connectSock: SDLNet_ResolveHost: %s\n",
                            SDLNet_GetError());
    }
    int slot = takeFreeSlot("connectSock");
    if (slot == -1) return -1;
    SDLsock[slot] = SDLNet_TCP_Open(&ip);
    return SDLsock[slot] ? slot : 0;
}

int closesock(int sock) {
    // Closing an already closed slot (a failed transfer frees it) is harmless.
    if (sock >= 1 && sock < NUM_SOCKETS && !SDLsock[sock]) return 0;
    // Only a number outside the slot range still fails here.
    if (!slotSocket(sock, "closeSock")) return -1;
    dropSocket(sock);
    return 0;
}

std::string readsock(int sock, int numbytes) {
    if (!slotSocket(sock, "readSock")) return "";
    if (numbytes <= 0) return "";
    if (numbytes > READSOCK_MAX) numbytes = READSOCK_MAX;
    std::vector<char> buffer(numbytes + 1);
    // One receive takes what has arrived, possibly fewer than numbytes, and waits if there is
    // nothing yet. The extra byte in the buffer is for the terminator.
    int got = SDLNet_TCP_Recv(SDLsock[sock], buffer.data(), numbytes);
    if (got <= 0) {
        dropSocket(sock);
        return "";
    }
    buffer[got] = '\0';
    // The text ends at the first zero byte; anything received after it is dropped.
    return std::string(buffer.data());
}

int readbytesock(int sock) {
    if (!slotSocket(sock, "readByteSock")) return -1;
    // Signed, so a sent 200 is returned as -56; writebytesock() turns -56 back into 200.
    signed char byte;
    if (SDLNet_TCP_Recv(SDLsock[sock], &byte, 1) != 1) {
        dropSocket(sock);
        return -1;
    }
    return byte;
}

std::string readlinesock(int sock) {
    std::string line;
    if (!slotSocket(sock, "readLineSock")) {
        line += static_cast<char>(SOCKET_FAILED_MARK);
        return line;
    }
    while (static_cast<int>(line.size()) < READLINE_PIECE) {
        char c;
        // Reading one byte at a time leaves everything after the line end for the next call.
        if (SDLNet_TCP_Recv(SDLsock[sock], &c, 1) != 1) {
            dropSocket(sock);
            line += static_cast<char>(SOCKET_FAILED_MARK);
            break;
        }
        line += c;
        // The end character stays in the returned line. CR LF therefore gives two results: the
        // line with its CR, then a lone LF. A line reaching READLINE_PIECE comes back in pieces
        // without an end character.
        if (c == 10 || c == 11 || c == 13) break;
    }
    return line;
}

int writesock(int sock, const char* data, int len) {
    if (!slotSocket(sock, "writeSock")) return -1;
    // Never send past the end of the text.
    size_t available = strlen(data);
    // For "hello", a len of 10 becomes 5, and 5 is what the caller gets back.
    if (len > 0 && static_cast<size_t>(len) > available) len = static_cast<int>(available);
    if (len < 0) len = 0;
    return sendAll(sock, data, len) ? len : -1;
}

int writebytesock(int sock, int byte) {
    if (!slotSocket(sock, "writeByteSock")) return -1;
    unsigned char b = static_cast<unsigned char>(byte & 0xFF);
    return sendAll(sock, &b, 1) ? 1 : -1;
}

int writelinesock(int sock, const char* message) {
    if (!slotSocket(sock, "writeLineSock")) return -1;
    int len = static_cast<int>(strlen(message));
    // The line and its carriage return leave in one send: a peer that has
    // just closed then fails at most the next line, not the second half of
    // this one. A line whose terminator could not follow was not sent.
    std::string line(message, len);
    line += '\r';
    if (!sendAll(sock, line.data(), (int)line.size())) return -1;
    // The carriage return is not counted: "hello" sends 6 bytes and returns 5.
    return len;
}

std::string getremoteip(int sock) {
    TCPsocket s = slotSocket(sock, "getRemoteIp");
    if (!s) return "";
    IPaddress* peer = SDLNet_TCP_GetPeerAddress(s);
    // A listening socket has no peer and ends up here.
    if (!peer) {
        eEngineError("DIZuvoduv error - getRemoteIp: SDLNet_TCP_GetPeerAddress ",
                     "DIZuvoduv error - getRemoteIp: SDLNet_TCP_GetPeerAddress: %s\n",
                     SDLNet_GetError());
        return "";
    }
    return dottedAddress(peer->host);
}

int getremoteport(int sock) {
    TCPsocket s = slotSocket(sock, "getRemotePort");
    if (!s) return -1;
    IPaddress* peer = SDLNet_TCP_GetPeerAddress(s);
    if (!peer) {
        return eEngineError("DIZuvoduv error - getRemotePort: SDLNet_TCP_GetPeerAddress ",
                            "DIZuvoduv error - getRemotePort: SDLNet_TCP_GetPeerAddress: %s\n",
                            SDLNet_GetError());
    }
    // The port is stored in network byte order and is turned into the machine's own here.
    return SDLNet_Read16(&peer->port);
}

std::string getlocalip() {
    char name[256];
    if (gethostname(name, sizeof name) != 0) {
        eEngineError("DIZuvoduv error getLocalIp: Can't read host name ",
                     "DIZuvoduv error getLocalIp: Can't read host name\n%s\n", strerror(errno));
        return "";
    }
    // A name too long for the buffer may come back without a terminator.
    name[sizeof name - 1] = '\0';
    IPaddress ip;
    // The result is whatever the resolver holds for the machine's own name, which on many systems
    // is a loopback address.
    if (SDLNet_ResolveHost(&ip, name, 0) == -1) {
        eEngineError("DIZuvoduv error getLocalIp: Can't resolve host ",
                     "DIZuvoduv error getLocalIp: Can't resolve host \"%s\"\n%s\n", name,
                     SDLNet_GetError());
        return "";
    }
    return dottedAddress(ip.host);
}
