// TCP socket builtins: pop the arguments, call the engine, push one result.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/socket.h"

namespace {

// Ports are 16-bit: the number is taken modulo 65536.
int popPort() { return popInt() & 0xFFFF; }

} // namespace

void basIsEnabledSock() { pushStatus(isenabledsock(), SOCKET_ERROR); }

void basGetFreeSock() { pushStatus(getfreesock(), SOCKET_ERROR); }

void basOpenSock() {
    // Numbers above the 16-bit range wrap: 65616 opens port 80.
    int port = popPort();
    pushStatus(opensock(port), SOCKET_ERROR);
}

void basAcceptSock() {
    int server = popInt();
    pushStatus(acceptsock(server), SOCKET_ERROR);
}

void basIsServerReady() {
    int sock = popInt();
    pushStatus(isserverready(sock), SOCKET_ERROR);
}

void basConnectSock() {
    // The port is written after the host, so it has to be popped first.
    int port = popPort();
    std::string host = popText();
    // This result skips the error check: a failed connection reaches the program as a plain number
    // without SOCKET_ERROR, and the program has to test it.
    pushNumber(connectsock(host.c_str(), port));
}

void basIsClientReady() {
    int sock = popInt();
    pushStatus(isclientready(sock), SOCKET_ERROR);
}

void basCloseSock() {
    int sock = popInt();
    pushStatus(closesock(sock), SOCKET_ERROR);
}

void basReadSock() {
    int count = popInt();
    int sock = popInt();
    // The string from readsock is a temporary that dies at the end of this statement, so the
    // pushed text has to be a copy. With a text result there is no status to check, so nothing is
    // reported here.
    pushStringCopy(readsock(sock, count).c_str());
}

void basReadByteSock() {
    int sock = popInt();
    // pushStatus treats -1 as the failure, which leaves 0 to 255 free for byte values.
    pushStatus(readbytesock(sock), SOCKET_ERROR);
}

void basReadLineSock() {
    int sock = popInt();
    pushStringCopy(readlinesock(sock).c_str());
}

void basWriteSock() {
    // The written order is socket, data, count, so the pops run count, data, socket.
    int count = popInt();
    std::string data = popText();
    int sock = popInt();
    pushStatus(writesock(sock, data.c_str(), count), SOCKET_ERROR);
}

void basWriteByteSock() {
    int value = popInt();
    int sock = popInt();
    pushStatus(writebytesock(sock, value), SOCKET_ERROR);
}

void basWriteLineSock() {
    std::string message = popText();
    // The socket comes first in the call and so is popped last, after the text.
    int sock = popInt();
    pushStatus(writelinesock(sock, message.c_str()), SOCKET_ERROR);
}

void basGetRemoteIp() {
    int sock = popInt();
    pushStringCopy(getremoteip(sock).c_str());
}

void basGetRemotePort() {
    int sock = popInt();
    // The port is a number and can carry a failure status, unlike the address text of
    // basGetRemoteIp.
    pushStatus(getremoteport(sock), SOCKET_ERROR);
}

void basGetLocalIp() { pushStringCopy(getlocalip().c_str()); }
