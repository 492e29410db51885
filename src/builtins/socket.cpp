// TCP socket builtins: pop the arguments, call the engine, push one result.
#include "builtins/args.h"
#include "builtins/builtins.h"
#include "engine/socket.h"

// Exposes the engine's TCP sockets as builtins that each leave one result: the one-line routines
// pass the engine function itself to pushStatusOf or pushTextOf, while the connect and write
// calls, which take text, pop their own arguments, last written first, before calling the engine.
void basIsEnabledSock() { pushStatusOf(isenabledsock, SOCKET_ERROR); }
void basGetFreeSock() { pushStatusOf(getfreesock, SOCKET_ERROR); }
void basOpenSock() { pushStatusOf(opensock, SOCKET_ERROR); }
void basAcceptSock() { pushStatusOf(acceptsock, SOCKET_ERROR); }
void basIsServerReady() { pushStatusOf(isserverready, SOCKET_ERROR); }
void basIsClientReady() { pushStatusOf(isclientready, SOCKET_ERROR); }
void basCloseSock() { pushStatusOf(closesock, SOCKET_ERROR); }
void basReadByteSock() { pushStatusOf(readbytesock, SOCKET_ERROR); }
void basWriteByteSock() { pushStatusOf(writebytesock, SOCKET_ERROR); }
void basGetRemotePort() { pushStatusOf(getremoteport, SOCKET_ERROR); }

void basReadSock() { pushTextOf(readsock); }
void basReadLineSock() { pushTextOf(readlinesock); }
void basGetRemoteIp() { pushTextOf(getremoteip); }
void basGetLocalIp() { pushTextOf(getlocalip); }

void basConnectSock() {
    int port = popInt();
    std::string host = popText();
    // Pushed as a plain number, without the SOCKET_ERROR that the two writes attach to their
    // status.
    pushNumber(connectsock(host.c_str(), port));
}

void basWriteSock() {
    // For the arguments 5, "hello", 3 the pops give count 3, data "hello" and sock 5.
    int count = popInt();
    std::string data = popText();
    int sock = popInt();
    pushStatus(writesock(sock, data.c_str(), count), SOCKET_ERROR);
}

void basWriteLineSock() {
    std::string message = popText();
    int sock = popInt();
    pushStatus(writelinesock(sock, message.c_str()), SOCKET_ERROR);
}
