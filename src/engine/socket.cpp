// TCP sockets: listening, connecting, and byte, text and line exchange.
#include "engine/socket.h"

#include <SDL_net.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/error.h"
#include "engine/events.h"
#include "runtime/diagnostics.h"
#include "runtime/library.h"

Connection* SDLsock[NUM_SOCKETS];
int sockwanted = 0;

namespace {

// SDL_net, loaded when the first socket operation starts networking.
#define KORVO_NET_FUNCTIONS(F) F(SDLNet_Init) F(SDLNet_Quit) F(SDLNet_ResolveHost)
KORVO_LIBRARY(NetLibrary, "libSDL_net-1.2.so.0", KORVO_NET_FUNCTIONS)
NetLibrary net;

// Networking starts at the first socket operation, as start-up once started
// it. While its library cannot be loaded every operation reports that.
bool startFailed(const char* op) {
    if (!sockwanted) return false;
    if (!net.load()) {
        eLibraryError("DIZuvoduv", op, net.library);
        return true;
    }
    sockwanted = 0;
    if (net.SDLNet_Init() == 0) enabledsock = 1;
    else fprintf(stderr, "Warning: Can't initialize net system: %s\n", SDLNet_GetError());
    return false;
}

using Clock = std::chrono::steady_clock;

// How long one look at a waiting socket lasts before the events are pumped.
constexpr int WAIT_SLICE_MS = 20;

// Every operation fails when networking was not started.
bool networkingOff(const char* op) {
    if (startFailed(op)) return true;
    if (enabledsock) return false;
    char description[128];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: sockets are disabled ", op);
    eEngineError(description, "DIZuvoduv error - %s: networking is not started (--nosocket or no network)\n", op);
    return true;
}

// The connection in slot sock, or null (reported) when networking is off or
// the slot is out of range or empty.
Connection* slotSocket(int sock, const char* op) {
    if (networkingOff(op)) return nullptr;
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

int store(int slot, int fd, bool listening) {
    SDLsock[slot] = new Connection{fd, listening, {}};
    return slot;
}

// A failed receive or send ends the connection.
void dropSocket(int sock) {
    close(SDLsock[sock]->fd);
    delete SDLsock[sock];
    SDLsock[sock] = nullptr;
}

// Waits until fd is ready for events, keeping the run alive meanwhile: what
// was printed is shown, and the window's close button and the quit signals
// end the run as they do anywhere else. With a deadline, false once it has
// passed; with stoppable, false on the user's Ctrl+C in the window too.
bool waitReady(int fd, short events, const Clock::time_point* deadline, bool stoppable) {
    eAboutToBlock();
    for (;;) {
        int slice = WAIT_SLICE_MS;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return false;
            slice = (int)std::min<long long>(slice, left);
        }
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, slice);
        // Readiness, a hang-up or an error: the operation itself finds out which.
        if (n > 0 || (n < 0 && errno != EINTR)) return true;
        getevent();
        if (stoppable && stopkey() == -1) return false;
    }
}

// Receives what has arrived into the connection's input, waiting until
// something has; false when the connection failed or ended.
bool receiveMore(Connection* c) {
    static char piece[READSOCK_MAX];
    for (;;) {
        ssize_t n = recv(c->fd, piece, sizeof piece, 0);
        if (n > 0) {
            c->input.append(piece, (size_t)n);
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) getevent();
        else if (errno == EAGAIN || errno == EWOULDBLOCK) waitReady(c->fd, POLLIN, nullptr, false);
        else return false;
    }
}

// Takes the first n bytes of the connection's input.
std::string take(Connection* c, size_t n) {
    std::string out = c->input.substr(0, n);
    c->input.erase(0, n);
    return out;
}

bool sendAll(int sock, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = send(SDLsock[sock]->fd, p, len, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            len -= (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            getevent();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitReady(SDLsock[sock]->fd, POLLOUT, nullptr, false);
        } else {
            dropSocket(sock);
            return false;
        }
    }
    return true;
}

std::string dottedAddress(Uint32 host) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&host);
    char text[32];
    snprintf(text, sizeof text, "%d.%d.%d.%d\n", b[0], b[1], b[2], b[3]);
    return text;
}

// A new socket of the system, not inherited by the programs the run starts.
int newSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

// Lines and small messages leave at once.
void connected(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in socketAddress(const IPaddress& ip) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip.host;
    a.sin_port = ip.port;
    return a;
}

int readiness(int sock, const char* op) {
    Connection* c = slotSocket(sock, op);
    if (!c) return -1;
    // Bytes already received are waiting to be read.
    if (!c->input.empty()) return 1;
    // A program polling in a loop waits here: what it printed is shown.
    eAboutToBlock();
    pollfd p{c->fd, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, 1)) < 0 && errno == EINTR) getevent();
    if (n < 0 || (p.revents & POLLNVAL)) {
        dropSocket(sock);
        return -1;
    }
    return n > 0 ? 1 : 0;
}

// The peer's address of a connection, or null (reported as op).
const sockaddr_in* peerOf(int sock, const char* op, sockaddr_in* peer) {
    Connection* c = slotSocket(sock, op);
    if (!c) return nullptr;
    socklen_t len = sizeof *peer;
    if (!c->listening && getpeername(c->fd, reinterpret_cast<sockaddr*>(peer), &len) == 0) return peer;
    const char* reason = c->listening ? "a listening socket has no peer" : strerror(errno);
    char description[128];
    snprintf(description, sizeof description, "DIZuvoduv error - %s: SDLNet_TCP_GetPeerAddress ", op);
    eEngineError(description, "DIZuvoduv error - %s: SDLNet_TCP_GetPeerAddress: %s\n", op, reason);
    return nullptr;
}

} // namespace

int isenabledsock() {
    if (startFailed("isEnabledSock")) return -1;
    return enabledsock;
}

void stopsockets() {
    if (enabledsock) net.SDLNet_Quit();
}

int getfreesock() {
    if (networkingOff("getFreeSock")) return -1;
    return takeFreeSlot("getFreeSock");
}

int opensock(int port) {
    if (networkingOff("openSock")) return -1;
    IPaddress ip;
    if (net.SDLNet_ResolveHost(&ip, nullptr, static_cast<Uint16>(port & 0xFFFF)) == -1) {
        return eEngineError("DIZuvoduv error - openSock: SDLNet_ResolveHost  ",
                            "DIZuvoduv error - openSock: SDLNet_ResolveHost: %s\n",
                            SDLNet_GetError());
    }
    int slot = takeFreeSlot("openSock");
    if (slot == -1) return -1;
    int fd = newSocket();
    if (fd < 0) return 0;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = socketAddress(ip);
    // The system's largest backlog: a burst of clients waits to be accepted
    // instead of being refused.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return 0;
    }
    return store(slot, fd, true);
}

int acceptsock(int serversock) {
    Connection* server = slotSocket(serversock, "acceptSock");
    if (!server) return -1;
    int slot = takeFreeSlot("acceptSock");
    if (slot == -1) return -1;
    int fd;
    do fd = accept4(server->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    connected(fd);
    return store(slot, fd, false);
}

int isserverready(int sock) { return readiness(sock, "isServerReady"); }

int isclientready(int sock) { return readiness(sock, "isClientReady"); }

int connectsock(const char* servername, int port) {
    if (networkingOff("connectSock")) return -1;
    IPaddress ip;
    if (net.SDLNet_ResolveHost(&ip, servername, static_cast<Uint16>(port & 0xFFFF)) == -1) {
        return eEngineError("DIZuvoduv error - connectSock: SDLNet_ResolveHost ",
                            "DIZuvoduv error - connectSock: SDLNet_ResolveHost: %s\n",
                            SDLNet_GetError());
    }
    int slot = takeFreeSlot("connectSock");
    if (slot == -1) return -1;
    int fd = newSocket();
    if (fd < 0) return 0;
    sockaddr_in a = socketAddress(ip);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            close(fd);
            return 0;
        }
        // The connect goes on without the run: it waits with the events
        // pumped, and only so long.
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(CONNECT_TIMEOUT_MS);
        if (!waitReady(fd, POLLOUT, &deadline, true)) {
            close(fd);
            // Stopped by the user, or no answer in time (a failed connection).
            if (error_type == 2) return -1;
            eEngineError("DIZuvoduv error - connectSock: no answer ",
                         "DIZuvoduv error - connectSock: %s port %d gave no answer within %d s\n",
                         servername, port & 0xFFFF, CONNECT_TIMEOUT_MS / 1000);
            return 0;
        }
        int failure = 0;
        socklen_t len = sizeof failure;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &len) != 0 || failure != 0) {
            close(fd);
            return 0;
        }
    }
    connected(fd);
    return store(slot, fd, false);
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
    Connection* c = slotSocket(sock, "readSock");
    if (!c) return "";
    if (numbytes <= 0) return "";
    if (numbytes > READSOCK_MAX) numbytes = READSOCK_MAX;
    if (c->input.empty() && !receiveMore(c)) {
        dropSocket(sock);
        return "";
    }
    std::string got = take(c, (size_t)numbytes);
    // The bytes up to the first NUL, as text.
    return std::string(got.c_str());
}

int readbytesock(int sock) {
    Connection* c = slotSocket(sock, "readByteSock");
    if (!c) return -1;
    if (c->input.empty() && !receiveMore(c)) {
        dropSocket(sock);
        return -1;
    }
    return static_cast<signed char>(take(c, 1)[0]);
}

std::string readlinesock(int sock) {
    Connection* c = slotSocket(sock, "readLineSock");
    if (!c) return std::string(1, static_cast<char>(SOCKET_FAILED_MARK));
    size_t looked = 0;
    for (;;) {
        size_t end = c->input.find_first_of("\n\v\r", looked);
        if (end != std::string::npos) return take(c, std::min<size_t>(end + 1, READLINE_PIECE));
        if (c->input.size() >= READLINE_PIECE) return take(c, READLINE_PIECE);
        looked = c->input.size();
        if (!receiveMore(c)) {
            std::string line = take(c, c->input.size());
            dropSocket(sock);
            return line + static_cast<char>(SOCKET_FAILED_MARK);
        }
    }
}

int writesock(int sock, const char* data, int len) {
    if (!slotSocket(sock, "writeSock")) return -1;
    // Never send past the end of the text.
    size_t available = strlen(data);
    if (len > 0 && static_cast<size_t>(len) > available) len = static_cast<int>(available);
    if (len < 0) len = 0;
    return sendAll(sock, data, (size_t)len) ? len : -1;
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
    if (!sendAll(sock, line.data(), line.size())) return -1;
    return len;
}

std::string getremoteip(int sock) {
    sockaddr_in peer;
    if (!peerOf(sock, "getRemoteIp", &peer)) return "";
    return dottedAddress(peer.sin_addr.s_addr);
}

int getremoteport(int sock) {
    sockaddr_in peer;
    if (!peerOf(sock, "getRemotePort", &peer)) return -1;
    return ntohs(peer.sin_port);
}

std::string getlocalip() {
    if (networkingOff("getLocalIp")) return "";
    char name[256];
    if (gethostname(name, sizeof name) != 0) {
        eEngineError("DIZuvoduv error getLocalIp: Can't read host name ",
                     "DIZuvoduv error getLocalIp: Can't read host name\n%s\n", strerror(errno));
        return "";
    }
    name[sizeof name - 1] = '\0';
    IPaddress ip;
    if (net.SDLNet_ResolveHost(&ip, name, 0) == -1) {
        eEngineError("DIZuvoduv error getLocalIp: Can't resolve host ",
                     "DIZuvoduv error getLocalIp: Can't resolve host \"%s\"\n%s\n", name,
                     SDLNet_GetError());
        return "";
    }
    return dottedAddress(ip.host);
}
