// TCP socket slots against real peers on the loopback interface. The peer
// side uses plain POSIX sockets with receive timeouts, so nothing can hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <SDL_net.h>

#include "engine/socket.h"
#include "runtime/diagnostics.h"

namespace {

// A port nobody listens on right now.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick an unused port at bind; getsockname then tells which one. The
    // socket never listens, so closing it gives the port back at once.
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

void boundTime(int fd) {
    // Five seconds for each receive or send. A wait that runs out makes the call fail instead of
    // blocking the run.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int connectPeer(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The limits go on before connecting, so a peer handed to a case already has them.
    boundTime(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Gives the port the kernel chose for this end, which is the one the engine should report as the
// remote port.
int localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void sendText(int fd, const std::string& s) {
    // A failed ASSERT in a helper leaves only the helper; the calling case goes on and fails at
    // its own checks.
    ASSERT_EQ(send(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
}

// Everything the peer receives until the engine side closes (bounded by the
// receive timeout).
std::string receiveAll(int fd) {
    // recv gives 0 when the other side has closed and -1 when the time runs out. Both end the
    // loop, so a connection left open shows up as a five-second pause.
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, n);
    return got;
}

std::string receiveExactly(int fd, size_t count) {
    std::string got;
    char buf[4096];
    while (got.size() < count) {
        ssize_t n = recv(fd, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, n);
    }
    return got;
}

// The cases share the engine's global slot table SDLsock and its error variables. Networking is
// started once for the suite, and each case must leave the table empty, because several of them
// count on slot 1 being the lowest free one.
class SocketTest : public ::testing::Test {
protected:
    // Networking as start-up leaves it: started by the first operation.
    static void SetUpTestSuite() {
        sockwanted = 1;
        ASSERT_EQ(isenabledsock(), 1);
    }
    static void TearDownTestSuite() {
        stopsockets();
        // The flag is cleared by hand along with the stop, so that later code does not take
        // networking for still running.
        enabledsock = 0;
    }

    void TearDown() override {
        // Slots count from 1, since 0 is the result for no connection. Closing an empty slot is
        // harmless, so the loop need not know which ones a case used.
        for (int i = 1; i < NUM_SOCKETS; i++) closesock(i);
        if (peer >= 0) close(peer);
        error_type = 0;
    }

    // A listening slot on a free port.
    int listenSlot() {
        // The port is kept in the fixture, so that connectPeer and connectsock can find this
        // listener afterwards.
        port = freePort();
        int slot = opensock(port);
        EXPECT_GT(slot, 0);
        return slot;
    }

    // Accept the pending connection, polling readiness a bounded number of times.
    int acceptWaiting(int server) {
        for (int i = 0; i < 5000; i++) {
            // 0 means no client is waiting yet, so another try follows. An error is -1, which also
            // ends the loop and then fails the caller's check for a positive slot.
            int s = acceptsock(server);
            if (s != 0) return s;
            isserverready(server);
        }
        return 0;
    }

    // A connection accepted by the engine from a POSIX peer; returns its slot.
    int connectedSlot() {
        // The listener keeps its own slot beside the connection, so every call uses up two.
        int server = listenSlot();
        peer = connectPeer(port);
        EXPECT_GE(peer, 0);
        int s = acceptWaiting(server);
        EXPECT_GT(s, 0);
        return s;
    }

    int port = 0;
    // -1 means no open peer. A case that closes the peer itself must set this back, or TearDown
    // would close a descriptor number that may belong to something else by then.
    int peer = -1;
};

TEST_F(SocketTest, SlotsAreTakenLowestFirstAndFreedByClose) {
    int a = opensock(freePort());
    int b = opensock(freePort());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(closesock(1), 0);
    EXPECT_EQ(SDLsock[1], nullptr);
    // getfreesock only looks: the slot is not reserved, and the next open takes that same one.
    EXPECT_EQ(getfreesock(), 1);
    EXPECT_EQ(opensock(freePort()), 1);
}

TEST_F(SocketTest, AcceptWithoutClientReturnsZeroAndListenerIsNotReady) {
    int server = listenSlot();
    EXPECT_EQ(acceptsock(server), 0);
    EXPECT_EQ(isserverready(server), 0);
    // An accept that finds nobody must not cost the listener its slot.
    EXPECT_NE(SDLsock[server], nullptr);
}

TEST_F(SocketTest, OpeningAnOccupiedPortGivesZero) {
    int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound to every local address, so the engine's listener on the same port conflicts whichever
    // address it uses.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    int busy = freePort();
    a.sin_port = htons(busy);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(other, 1), 0);
    // The slot the failed open would have used, looked up first so that it can be checked for
    // leftovers.
    int slot = getfreesock();
    // A port that cannot be opened gives 0; -1 is the result when the slot table is full.
    EXPECT_EQ(opensock(busy), 0);
    EXPECT_EQ(SDLsock[slot], nullptr);
    close(other);
}

TEST_F(SocketTest, ReadinessSeesWaitingDataOnly) {
    int s = connectedSlot();
    EXPECT_EQ(isclientready(s), 0);
    sendText(peer, "x");
    int ready = 0;
    // Bytes sent on loopback may take a moment to show up, so readiness is asked a bounded number
    // of times.
    for (int i = 0; i < 5000 && ready == 0; i++) ready = isclientready(s);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(readsock(s, 10), "x");
}

TEST_F(SocketTest, BytesComeBackSigned) {
    int s = connectedSlot();
    const unsigned char bytes[] = {65, 127, 128, 200, 255, 0};
    ASSERT_EQ(send(peer, bytes, sizeof bytes, 0), static_cast<ssize_t>(sizeof bytes));
    // Bytes from 128 up come back less 256: 128 gives -128, 200 gives -56 and 255 gives -1.
    const int expected[] = {65, 127, -128, -56, -1, 0};
    for (int e : expected) EXPECT_EQ(readbytesock(s), e);
    // Byte 255 reads as -1 but the connection stays open.
    EXPECT_NE(SDLsock[s], nullptr);
}

TEST_F(SocketTest, ReadByteOnClosedConnectionFailsAndFreesSlot) {
    int s = connectedSlot();
    close(peer);
    peer = -1;
    // The same -1 that byte 255 gives. Only the slot tells them apart: it is empty after a failure
    // and still in use after a real byte.
    EXPECT_EQ(readbytesock(s), -1);
    EXPECT_EQ(SDLsock[s], nullptr);
}

TEST_F(SocketTest, LinesKeepTheirTerminator) {
    int s = connectedSlot();
    sendText(peer, "abc\r\nxy\vq\n\rend\n");
    // CR, LF and vertical tab each end a line on their own, so CR LF gives "abc\r" and then a line
    // holding only the LF.
    const char* lines[] = {"abc\r", "\n", "xy\v", "q\n", "\r", "end\n"};
    for (const char* line : lines) EXPECT_EQ(readlinesock(s), line);
    EXPECT_NE(SDLsock[s], nullptr);
}

TEST_F(SocketTest, HighBytesInsideALineArriveUnchanged) {
    int s = connectedSlot();
    // The text holds a 0xff byte, the same value as the failure mark. Inside a line it is plain
    // data, and the line goes on to its LF.
    sendText(peer, "\xc8\xfe\xff\x80z\n");
    EXPECT_EQ(readlinesock(s), "\xc8\xfe\xff\x80z\n");
}

TEST_F(SocketTest, PeerLeavingMidLineGivesTheMarkAndFreesSlot) {
    int s = connectedSlot();
    sendText(peer, "par");
    close(peer);
    peer = -1;
    // The text received so far is kept and the mark follows it, so a caller can tell a cut line
    // from a whole one.
    EXPECT_EQ(readlinesock(s), "par\xff");
    EXPECT_EQ(SDLsock[s], nullptr);
    // Reading the freed slot again still ends with the mark.
    EXPECT_EQ(readlinesock(s), "\xff");
}

TEST_F(SocketTest, LongLineComesInBoundedPieces) {
    int s = connectedSlot();
    const size_t total = 1 << 20;
    std::string big(total, 'a');
    // The repeating alphabet makes a lost or doubled piece visible in the comparison, and it
    // contains no byte that would end a line.
    for (size_t i = 0; i < total; i++) big[i] = static_cast<char>('a' + i % 26);
    int fd = peer;
    // A megabyte may not fit in the socket buffers, so sending from this thread could block before
    // the first read.
    std::thread writer([fd, &big] {
        size_t off = 0;
        while (off < big.size()) {
            ssize_t n = send(fd, big.data() + off, big.size() - off, 0);
            if (n <= 0) break;
            off += n;
        }
        // Closing only the sending side tells the engine that the data has ended, while the
        // descriptor stays open for TearDown.
        shutdown(fd, SHUT_WR);
    });
    std::string got;
    bool ended = false;
    for (int pieces = 0; pieces < 2000 && !ended; pieces++) {
        std::string piece = readlinesock(s);
        // The one extra byte leaves room for the failure mark after a full piece.
        ASSERT_LE(piece.size(), static_cast<size_t>(READLINE_PIECE + 1));
        if (!piece.empty() && static_cast<unsigned char>(piece.back()) == SOCKET_FAILED_MARK) {
            piece.pop_back();
            ended = true;
        } else {
            // Without a line end in the data, a piece that is not the last can stop only because
            // it is full.
            ASSERT_EQ(piece.size(), static_cast<size_t>(READLINE_PIECE));
        }
        got += piece;
    }
    writer.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(got.size(), total);
    EXPECT_TRUE(got == big);
    EXPECT_EQ(SDLsock[s], nullptr);
}

// A line is read from what one receive brought; the bytes after it serve the
// next reads of every kind, and the readiness test sees them, even once the
// peer has gone.
TEST_F(SocketTest, BytesAfterALineServeEveryRead) {
    int s = connectedSlot();
    sendText(peer, "ab\ncd\r\xc8rest");
    EXPECT_EQ(readlinesock(s), "ab\n");
    // The peer goes away with bytes still unread. They must be served first, and the close noticed
    // only when they have run out.
    close(peer);
    peer = -1;
    EXPECT_EQ(isclientready(s), 1);
    EXPECT_EQ(readbytesock(s), 'c');
    EXPECT_EQ(readlinesock(s), "d\r");
    EXPECT_EQ(readbytesock(s), -56);
    EXPECT_EQ(isclientready(s), 1);
    // Two of the four bytes of "rest"; the other two stay for the line read below, which then
    // meets the end and adds the mark.
    EXPECT_EQ(readsock(s, 2), "re");
    EXPECT_EQ(readlinesock(s), "st\xff");
    EXPECT_EQ(SDLsock[s], nullptr);
}

TEST_F(SocketTest, ReadSockTakesOneReceiveUpToCount) {
    int s = connectedSlot();
    // A count of zero or less gives an empty text and keeps the connection. An empty text for a
    // positive count, as at the end of this case, means that the peer has gone and the slot is
    // free.
    EXPECT_EQ(readsock(s, 0), "");
    EXPECT_EQ(readsock(s, -5), "");
    EXPECT_NE(SDLsock[s], nullptr);
    sendText(peer, "hello");
    // TCP keeps no message bounds, so one receive may bring fewer than the three bytes asked for.
    // The loop below collects whatever is left.
    std::string first = readsock(s, 3);
    ASSERT_FALSE(first.empty());
    ASSERT_LE(first.size(), 3u);
    std::string rest;
    while (first.size() + rest.size() < 5) {
        std::string more = readsock(s, 100);
        ASSERT_FALSE(more.empty());
        rest += more;
    }
    EXPECT_EQ(first + rest, "hello");
    close(peer);
    peer = -1;
    EXPECT_EQ(readsock(s, 10), "");
    EXPECT_EQ(SDLsock[s], nullptr);
}

TEST_F(SocketTest, WriteLineSendsOneCarriageReturn) {
    int s = connectedSlot();
    // The result counts the text without its carriage return: 5 for "hello" and 0 for an empty
    // line, although one byte is sent for the latter.
    EXPECT_EQ(writelinesock(s, "hello"), 5);
    EXPECT_EQ(writelinesock(s, ""), 0);
    EXPECT_EQ(writebytesock(s, 200), 1);
    // Only the low eight bits are sent: 0x1FF goes out as 0xff, and -56 below as 200, which is
    // 0xc8.
    EXPECT_EQ(writebytesock(s, 0x1FF), 1);
    EXPECT_EQ(writebytesock(s, -56), 1);
    // Closing the engine's side lets receiveAll finish at the end of the data instead of waiting
    // for its timeout.
    closesock(s);
    EXPECT_EQ(receiveAll(peer), "hello\r\r\xc8\xff\xc8");
}

TEST_F(SocketTest, WriteSockNeverSendsPastTheText) {
    int s = connectedSlot();
    struct Case {
        const char* text;
        int count;
        int result;
        const char* sent;
    } cases[] = {
        {"abcdef", 3, 3, "abc"},
        {"abc", 100, 3, "abc"},
        {"abc", 0, 0, ""},
        {"abc", -4, 0, ""},
        {"", 10, 0, ""},
    };
    std::string expected;
    for (const Case& c : cases) {
        // The count is cut to the length of the text, so 100 sends the three bytes of "abc"; a
        // negative count sends nothing and is not an error.
        EXPECT_EQ(writesock(s, c.text, c.count), c.result) << c.text << " " << c.count;
        expected += c.sent;
    }
    closesock(s);
    EXPECT_EQ(receiveAll(peer), expected);
}

TEST_F(SocketTest, SendingToAVanishedPeerFailsAndFreesSlot) {
    int s = connectedSlot();
    close(peer);
    peer = -1;
    int result = 0;
    std::string block(4096, 'z');
    // The first writes after the peer closes can still succeed, because the kernel accepts them
    // before it learns that the other end is gone. The failure shows up on a later one.
    for (int i = 0; i < 1000 && result != -1; i++) result = writesock(s, block.c_str(), 4096);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(SDLsock[s], nullptr);
}

// Whatever part of a line fails, the write reports it: a result of 0 or
// more always leaves the connection open (an empty line is its terminator
// alone, so the failure falls on that).
TEST_F(SocketTest, ALineThatCannotBeSentFailsWhicheverPartFails) {
    for (const char* line : {"", "hello"}) {
        SCOPED_TRACE(line);
        int s = connectedSlot();
        close(peer);
        peer = -1;
        int result = 0;
        for (int i = 0; i < 100000 && result != -1; i++) {
            result = writelinesock(s, line);
            // Checked on every round: the slot is in use exactly as long as the result is not -1.
            EXPECT_EQ(result >= 0, SDLsock[s] != nullptr);
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(SDLsock[s], nullptr);
        // The listener of this round is still open, so the table is emptied before the next line
        // sets up its own pair.
        for (int i = 1; i < NUM_SOCKETS; i++) closesock(i);
    }
}

TEST_F(SocketTest, RemoteAddressOfLoopbackPeer) {
    int s = connectedSlot();
    EXPECT_EQ(getremoteip(s), "127.0.0.1\n");
    EXPECT_EQ(getremoteport(s), localPort(peer));
}

TEST_F(SocketTest, ListenerHasNoPeerAddress) {
    int server = listenSlot();
    EXPECT_EQ(getremoteip(server), "");
    // A listener has no other end, so asking for its peer fails. Both calls write the same error
    // variable, which is why each text is checked before the next call.
    EXPECT_STREQ(error_description, "DIZuvoduv error - getRemoteIp: SDLNet_TCP_GetPeerAddress ");
    EXPECT_EQ(getremoteport(server), -1);
    EXPECT_STREQ(error_description, "DIZuvoduv error - getRemotePort: SDLNet_TCP_GetPeerAddress ");
}

TEST_F(SocketTest, LocalAddressIsDottedWithLineFeed) {
    std::string ip = getlocalip();
    // The host's own name may not resolve on the machine running the tests. Then the reported
    // error is checked in place of an address.
    if (ip.empty()) {
        EXPECT_EQ(error_type, 1);
        EXPECT_STREQ(error_description, "DIZuvoduv error getLocalIp: Can't resolve host ");
        return;
    }
    unsigned a, b, c, d;
    char end;
    // The trailing %c takes the character after the last number, so five conversions mean four
    // numbers and a terminator.
    ASSERT_EQ(sscanf(ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end), 5) << ip;
    EXPECT_EQ(end, '\n');
    EXPECT_LE(std::max({a, b, c, d}), 255u);
    // The same name through the resolver, first byte first.
    char name[256];
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    IPaddress addr;
    ASSERT_EQ(SDLNet_ResolveHost(&addr, name, 0), 0);
    // The address is held in network byte order, so its first byte in memory is the first number
    // of the dotted form.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&addr.host);
    EXPECT_EQ(a, bytes[0]);
    EXPECT_EQ(d, bytes[3]);
}

TEST_F(SocketTest, TwoEngineSlotsTalkToEachOther) {
    int server = listenSlot();
    // The kernel completes the connection while it waits in the listener's queue, so one thread
    // can connect first and accept afterwards.
    int client = connectsock("127.0.0.1", port);
    ASSERT_GT(client, 0);
    int accepted = acceptWaiting(server);
    ASSERT_GT(accepted, 0);
    EXPECT_EQ(getremoteip(client), "127.0.0.1\n");
    EXPECT_EQ(getremoteport(client), port);
    EXPECT_EQ(writelinesock(client, "ping"), 4);
    EXPECT_EQ(readlinesock(accepted), "ping\r");
    EXPECT_EQ(writesock(accepted, "pong\n", 5), 5);
    EXPECT_EQ(readlinesock(client), "pong\n");
    EXPECT_EQ(closesock(accepted), 0);
    // With nothing left to read, the close by the other slot gives the mark alone and frees this
    // one.
    EXPECT_EQ(readlinesock(client), "\xff");
    EXPECT_EQ(SDLsock[client], nullptr);
}

TEST_F(SocketTest, ConnectFailures) {
    int slot = getfreesock();
    EXPECT_EQ(connectsock("127.0.0.1", freePort()), 0);
    EXPECT_EQ(SDLsock[slot], nullptr);
    // A name that does not resolve gives -1, while a refused connection gives 0.
    EXPECT_EQ(connectsock("", 80), -1);
    EXPECT_STREQ(error_description, "DIZuvoduv error - connectSock: SDLNet_ResolveHost ");
}

TEST_F(SocketTest, BadSlotsAreRejected) {
    int server = listenSlot();
    Connection* before[NUM_SOCKETS];
    memcpy(before, SDLsock, sizeof before);
    // Zero, negative numbers, the first number past the table, one far beyond it, the smallest
    // int, and last a number in range whose slot is empty.
    const int bad[] = {0, -1, NUM_SOCKETS, 5000, -2147483647 - 1, server + 1};
    for (int s : bad) {
        SCOPED_TRACE(s);
        EXPECT_EQ(acceptsock(s), -1);
        EXPECT_EQ(isserverready(s), -1);
        EXPECT_EQ(isclientready(s), -1);
        EXPECT_EQ(readsock(s, 10), "");
        EXPECT_EQ(readbytesock(s), -1);
        EXPECT_EQ(readlinesock(s), "\xff");
        EXPECT_EQ(writesock(s, "abc", 3), -1);
        EXPECT_EQ(writebytesock(s, 1), -1);
        EXPECT_EQ(writelinesock(s, "abc"), -1);
        EXPECT_EQ(getremoteip(s), "");
        EXPECT_EQ(getremoteport(s), -1);
        EXPECT_EQ(error_type, 1);
    }
    EXPECT_EQ(closesock(0), -1);
    EXPECT_EQ(closesock(NUM_SOCKETS), -1);
    EXPECT_STREQ(error_description, "DIZuvoduv error - closeSock: invalid socket ");
    // Closing a slot that is already empty does nothing.
    EXPECT_EQ(closesock(server + 1), 0);
    // The pointers are unchanged, so none of the rejected calls opened, closed or moved a slot,
    // the listener's included.
    EXPECT_EQ(memcmp(before, SDLsock, sizeof before), 0);
}

TEST_F(SocketTest, FullTableGivesMinusOneWithoutOpening) {
    int server = listenSlot();
    // Stand the one listener in every empty slot to fill the table.
    Connection* real = SDLsock[server];
    for (int i = 1; i < NUM_SOCKETS; i++)
        if (!SDLsock[i]) SDLsock[i] = real;
    EXPECT_EQ(getfreesock(), -1);
    EXPECT_STREQ(error_description, "DIZuvoduv error - getFreeSock: no free socket ");
    EXPECT_EQ(opensock(freePort()), -1);
    // The -1 has to come before a connection is made; the accept at the end would otherwise find
    // one waiting.
    EXPECT_EQ(connectsock("127.0.0.1", port), -1);
    EXPECT_EQ(acceptsock(server), -1);
    // The copies must go before TearDown, which closes each slot in turn and would close the one
    // listener many times over.
    for (int i = 1; i < NUM_SOCKETS; i++)
        if (i != server) SDLsock[i] = nullptr;
    // Nothing was left connected on the listener by the refused connect.
    EXPECT_EQ(acceptsock(server), 0);
}

} // namespace
