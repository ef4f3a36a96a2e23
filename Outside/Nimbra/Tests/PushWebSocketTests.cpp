// The push listener as a device's socket sees it: the WebSocket handshake accepted or refused,
// hints as text messages after another device's save, broken or oversized frames closing the
// connection (and nothing else), and the client library reconnecting after a drop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Nimbra/_NimbraWebSocket.h"
#include "Outside/Nimbra/_NimbraWire.h"

using namespace outside;
using namespace outside::nimbra;
using namespace outside::nimbra::testing;
namespace ws = outside::nimbra::websocket;

namespace {

// The key and accept value of the protocol's own example.
constexpr const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
// This is the Base64 form of the SHA-1 of the key followed by the protocol's fixed GUID, so it
// answers kSampleKey alone. upgradeRequest sends that key by default, and whoever changes one of
// the two has to change the other.
constexpr const char* kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
// How long a test waits for the server before it fails (it never waits when things work).
constexpr int kPatienceMilliseconds = 10000;

// A raw client socket to the push listener.
class Socket {
public:
    // A failed connect leaves fd_ negative, so a test asks ok() before it sends. The object owns
    // the descriptor and closes it once. Keep it in place or behind a unique_ptr, because a copy
    // would close the same descriptor again.
    explicit Socket(std::uint16_t port) : fd_(connectToLoopback(port)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return, where
    // SIGPIPE would end the whole test process. The assertion also wants every byte taken by one
    // call. When it fails it leaves this method but not the calling test.
    void send(std::string_view bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // Up to 4 KiB that arrive next; empty at end of file (or when nothing comes in time).
    std::string receive() {
        pollfd p{fd_, POLLIN, 0};
        // poll returns 1 when the one socket has something to read or has hung up, 0 when the time
        // is up and -1 on an error. The last two give the same empty string as end of file.
        if (::poll(&p, 1, kPatienceMilliseconds) != 1) return {};
        char buffer[4096];
        auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // The answer's head; what came after it stays in `pending`.
    std::string head() {
        std::size_t end;
        // The blank line may be split over two reads, so the whole of pending is searched again
        // after each one. If the stream ends before a blank line, whatever arrived is handed back,
        // which lets a failed assertion print it.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            auto more = receive();
            if (more.empty()) return std::exchange(pending, {});
            pending += more;
        }
        auto text = pending.substr(0, end);
        // The 4 is the length of the blank line's "\r\n\r\n". What follows may already be
        // WebSocket frames, which arrived in the same read as the head.
        pending.erase(0, end + 4);
        return text;
    }
    // The next frame event from the server; Failed at end of file.
    ws::FrameReader::Item frame() {
        // Bytes that head() read too far go to the frame reader first, or a frame sent right
        // behind the 101 answer would be lost. The exchange empties pending, so a second call
        // doesn't feed them in again.
        reader_.append(std::exchange(pending, {}));
        for (;;) {
            // The reader is asked before the socket, because one read can bring several frames.
            // With two frames in one read, the second call returns at once without waiting in
            // poll.
            auto item = reader_.next();
            if (item.event != ws::FrameReader::Event::NeedMore) return item;
            auto more = receive();
            // This item is made here and doesn't come from the reader. Its close code of 0 tells
            // an ended stream from a frame the reader rejected.
            if (more.empty()) return {ws::FrameReader::Event::Failed, ws::Opcode::Close, {}, 0};
            reader_.append(more);
        }
    }
    // Whether the server has closed the connection (after whatever it still sends).
    bool closedByServer() {
        for (;;) {
            auto more = receive();
            if (more.empty()) return true;
        }
    }
    std::string pending;

private:
    int fd_;
    // The false says that frames from the peer are unmasked, as a server's are. Both size limits
    // are 1 << 16, or 65536 bytes, far above the hints and pongs read here.
    ws::FrameReader reader_{{false, 1 << 16, 1 << 16}};
};

// An empty token leaves out the Authorization line altogether. Each line in `extra` must bring its
// own "\r\n", because the last "\r\n" added here is the blank line that ends the head. Connection
// lists two values, so the listener has to find Upgrade within a list and can't compare the whole
// header.
std::string upgradeRequest(const std::string& token, const std::string& key = kSampleKey, const std::string& extra = {}) {
    std::string r = "GET /v1/push HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + key + "\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    return r + extra + "\r\n";
}

// Frames from a client must be masked. A fixed masking key keeps the bytes the same in each run:
// the payload "x" (0x78) goes out as 0x79, XORed with the key's first byte, 1.
std::string masked(ws::Opcode opcode, std::string_view payload) { return ws::encodeFrame(opcode, payload, std::array<std::uint8_t, 4>{1, 2, 3, 4}); }
// A fragment that is not the message's last: the frame without its final bit.
std::string notLast(std::string frame) {
    // The top bit of a frame's first byte marks the message's last frame. Clearing it turns 0x81,
    // a whole text message, into 0x01, the start of a fragmented one. The mask doesn't cover the
    // header, so nothing else in the frame has to change.
    frame[0] = static_cast<char>(frame[0] & 0x7F);
    return frame;
}

// Text messages must be UTF-8, whole or in fragments, read by the listener (masked frames) or
// by a device (unmasked): anything else fails the stream with 1007. A character may be split
// between fragments; binary messages are not text.
TEST(PushFrameReaderTest, TextMessagesThatAreNotUTF8FailWithInvalidPayload) {
    // The first fragment carries the message's opcode and later ones are Continuation. `message`
    // is the joined payload the reader should give.
    struct Case {
        const char* name;
        std::vector<std::pair<ws::Opcode, std::string>> fragments;
        std::optional<std::string> message;  // nothing: fails with 1007
    };
    using enum ws::Opcode;
    // The bad bytes each break a different rule. C0 AF spells "/" (U+002F) in two bytes where one
    // is enough, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000. E2 82 is the start
    // of a three-byte character, which is wrong only once the message ends there. C3 and A9 in two
    // fragments join to U+00E9, so a reader can't judge each fragment by itself.
    const Case cases[] = {
        {"text", {{Text, "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80"}}, "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {"a byte no character starts with", {{Text, "{\"topic\":\"\xFF\"}"}}, std::nullopt},
        {"an overlong form", {{Text, "\xC0\xAF"}}, std::nullopt},
        {"a surrogate", {{Text, "\xED\xA0\x80"}}, std::nullopt},
        {"beyond U+10FFFF", {{Text, "\xF4\x90\x80\x80"}}, std::nullopt},
        {"cut off at the end", {{Text, "ok\xE2\x82"}}, std::nullopt},
        {"a character split between two fragments", {{Text, "h\xC3"}, {Continuation, "\xA9"}}, "h\xC3\xA9"},
        {"a character split between three fragments", {{Text, "\xF0\x9F"}, {Continuation, "\x98"}, {Continuation, "\x80!"}}, "\xF0\x9F\x98\x80!"},
        {"a bad byte in a later fragment", {{Text, "fine"}, {Continuation, "\x80"}}, std::nullopt},
        {"fragments that end mid-character", {{Text, "ok"}, {Continuation, "\xE2\x82"}}, std::nullopt},
        {"binary", {{Binary, "\xFF\xC0"}}, "\xFF\xC0"},
    };
    for (const bool peerMasks : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (peerMasks ? ", read by the listener" : ", read by a device"));
            ws::FrameReader reader({peerMasks, 4096, 4096});
            for (std::size_t i = 0; i < c.fragments.size(); ++i) {
                const auto& [opcode, payload] = c.fragments[i];
                auto frame = peerMasks ? masked(opcode, payload) : ws::encodeFrame(opcode, payload);
                // Every fragment but the last loses its final bit; a message of one fragment keeps
                // it. All frames are in the reader before next() is called, so that one call must
                // give the whole message or the failure, with no event for a single fragment.
                reader.append(i + 1 < c.fragments.size() ? notLast(std::move(frame)) : frame);
            }
            auto item = reader.next();
            if (c.message) {
                ASSERT_EQ(item.event, ws::FrameReader::Event::Message);
                EXPECT_EQ(item.payload, *c.message);
                // A joined message reports the opcode of its first fragment, not Continuation.
                EXPECT_EQ(item.opcode, c.fragments[0].first);
            } else {
                EXPECT_EQ(item.event, ws::FrameReader::Event::Failed);
                EXPECT_EQ(item.closeCode, ws::kInvalidPayload);
            }
        }
    }
}

// The parameter names the storage engine under the server. Each test gets a server, listener and
// database fixture of its own, so a test that breaks connections leaves nothing behind for the
// next.
class PushWebSocketTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        fx = std::make_unique<InProcessFixture>(ServerLimits{}, GetParam());
        // A skip here leaves SetUp with http still null. GoogleTest calls TearDown all the same,
        // which is why that method checks the pointer.
        if (!fx->ok()) GTEST_SKIP() << GetParam() << " storage cannot run here";
        http = std::make_unique<NimbraHTTPServer>(fx->server);
        // Port 0 lets the system pick a free port, so test processes can run side by side. The
        // result is the HTTP front's port; the push listener has another, read from pushPort().
        auto started = http->start(0);
        ASSERT_TRUE(started);
        port = *started;
        phone = fx->container("alice/phone");
        // The result is an error if there is one, so false means success. The save tests put their
        // records in this zone.
        ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
    }
    void TearDown() override {
        if (http) http->stop();
    }

    // A device connected to the push listener, handshake done.
    std::unique_ptr<Socket> connected(const std::string& device) {
        auto s = std::make_unique<Socket>(http->pushPort());
        if (!s->ok()) return nullptr;
        // The handshake is finished before the socket is handed out, so a save made afterwards
        // finds the device connected. Frames that came along with the head wait in the socket's
        // `pending`.
        s->send(upgradeRequest(fx->tokens[device]));
        // rfind with position 0 looks only at the start of the string, so this is a prefix test.
        // The space after 101 makes the match cover the whole status code.
        if (s->head().rfind("HTTP/1.1 101 ", 0) != 0) return nullptr;
        return s;
    }

    // Members are destroyed in reverse order, so the HTTP server goes before the fixture whose
    // server it was given. Keep fx declared first.
    std::unique_ptr<InProcessFixture> fx;
    std::unique_ptr<NimbraHTTPServer> http;
    std::uint16_t port = 0;
    std::shared_ptr<QSContainer> phone;
};

// The same fixture under another suite name, so that these tests can have their own list of
// engines at the end of the file.
class PushHandshakeTest : public PushWebSocketTest {};

TEST_P(PushHandshakeTest, UpgradeAnswersTheAcceptValueAndPingsArePonged) {
    Socket s(http->pushPort());
    ASSERT_TRUE(s.ok());
    s.send(upgradeRequest(fx->tokens["alice/laptop"]));
    auto head = ws::parseHead(s.head());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->startLine, "HTTP/1.1 101 Switching Protocols");
    EXPECT_EQ(head->header("sec-websocket-accept"), kSampleAccept);
    EXPECT_TRUE(ws::listsToken(head->header("upgrade"), "websocket"));

    s.send(masked(ws::Opcode::Ping, "are you there"));
    auto pong = s.frame();
    EXPECT_EQ(pong.event, ws::FrameReader::Event::Pong);
    EXPECT_EQ(pong.payload, "are you there");
    // A message from the device is ignored; a close is answered with a close and the end.
    s.send(masked(ws::Opcode::Text, "hello"));
    // The text message and the close are sent back to back. An answer to "hello" would be the next
    // frame read, so finding the close there also shows that the message was ignored.
    s.send(masked(ws::Opcode::Close, ws::closePayload(ws::kNormalClosure)));
    auto close = s.frame();
    EXPECT_EQ(close.event, ws::FrameReader::Event::Close);
    EXPECT_EQ(close.closeCode, ws::kNormalClosure);
    EXPECT_TRUE(s.closedByServer());
}

TEST_P(PushHandshakeTest, BadHandshakesAreRefusedBeforeAnyUpgrade) {
    const std::string token = fx->tokens["alice/laptop"];
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    // Apart from the first three, these cases leave the token out only where the path, the method
    // or the request line is wrong. Those expect 404, 405 and 400, so these checks must come
    // before the one for a token, which would give 401. Twenty Base64 characters without padding
    // decode to 15 bytes, one short of the 16 a key must have. The last request never sends its
    // blank line, so the listener has to refuse it by size without waiting for the end.
    const Case cases[] = {
        {"unknown token", upgradeRequest("not-a-device-token"), "401"},
        {"no token", upgradeRequest(""), "401"},
        {"another scheme", upgradeRequest("", kSampleKey, "Authorization: Basic " + token + "\r\n"), "401"},
        {"key not Base64", upgradeRequest(token, "not base64!"), "400"},
        {"key of 15 bytes", upgradeRequest(token, "AAAAAAAAAAAAAAAAAAAA"), "400"},
        {"no key", "GET /v1/push HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nAuthorization: Bearer " + token + "\r\n\r\n", "400"},
        {"not an upgrade", "GET /v1/push HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n", "426"},
        {"older protocol version", "GET /v1/push HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\nSec-WebSocket-Key: " + std::string(kSampleKey) + "\r\nAuthorization: Bearer " + token + "\r\n\r\n", "426"},
        {"another path", "GET /v1/records HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "404"},
        {"not GET", "POST /v1/push HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "405"},
        {"not HTTP", "hello\r\n\r\n", "400"},
        {"head without end", "GET /v1/push HTTP/1.1\r\nX: " + std::string(9000, 'a'), "431"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Socket s(http->pushPort());
        ASSERT_TRUE(s.ok());
        s.send(c.request);
        auto head = s.head();
        // The space after the status keeps a longer number from matching. On a failure the whole
        // head is printed.
        EXPECT_EQ(head.rfind(std::string("HTTP/1.1 ") + c.status + " ", 0), 0u) << head;
        EXPECT_TRUE(s.closedByServer());
    }
    // The HTTP front points WebSocket clients at the push listener.
    Socket front(port);
    ASSERT_TRUE(front.ok());
    // This is a proper handshake sent to the HTTP port, so the port is the only thing wrong with
    // it. "HTTP/1.1 307 " is 13 characters long, hence the length compared below.
    front.send(upgradeRequest(token));
    auto redirect = ws::parseHead(front.head());
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->startLine.substr(0, 13), "HTTP/1.1 307 ");
    EXPECT_EQ(redirect->header("location"), "ws://127.0.0.1:" + std::to_string(http->pushPort()) + "/v1/push");
}

// A device sends its whole handshake as soon as it connects: a socket that stays silent gives
// its descriptor back within seconds, long before a handshake's own deadline, while one that
// has begun its handshake may finish it after the silent ones are gone.
TEST_P(PushHandshakeTest, ASilentConnectionIsClosedSoonAndABegunHandshakeMayFinishLater) {
    // The clock starts before either socket connects, so silentFor is at least as long as the
    // silent socket's life.
    const auto started = std::chrono::steady_clock::now();
    Socket silent(http->pushPort());
    Socket slow(http->pushPort());
    ASSERT_TRUE(silent.ok() && slow.ok());
    const std::string request = upgradeRequest(fx->tokens["alice/laptop"]);
    // Half of the request stops short of the blank line, so the slow socket has begun its
    // handshake but can't be answered yet.
    const std::size_t half = request.size() / 2;
    slow.send(request.substr(0, half));

    EXPECT_TRUE(silent.closedByServer());
    const auto silentFor = std::chrono::steady_clock::now() - started;
    EXPECT_GE(silentFor, std::chrono::milliseconds(1500));
    // A handshake may take 10 s: the silent socket is closed well before that.
    EXPECT_LT(silentFor, std::chrono::seconds(6));
    // This waits until 3 s after the start: if the silent socket closed after 2 s, 1 s is left.
    // Should it have taken longer than 3 s, the difference is negative and there is no wait. The
    // slow socket has then stayed unfinished longer than the silent one was allowed to live,
    // unless that one took over 3 s.
    std::this_thread::sleep_for(std::chrono::seconds(3) - silentFor);

    slow.send(request.substr(half));
    EXPECT_EQ(slow.head().rfind("HTTP/1.1 101 ", 0), 0u);
}

TEST_P(PushHandshakeTest, BrokenOrOversizedFramesCloseTheConnectionOnly) {
    // Builds the two leading bytes of a frame by hand, for headers encodeFrame would not write.
    // The first holds the final bit and the opcode, the second the mask bit and a 7-bit length,
    // where 126 and 127 announce a longer length field.
    auto header = [](std::uint8_t first, std::uint8_t second) { return std::string{static_cast<char>(first), static_cast<char>(second)}; };
    struct Case {
        const char* name;
        std::string bytes;
        std::uint16_t code;
    };
    // Two of these make 6000 bytes, over the 4096 allowed, while each one alone is under it. The
    // limit must therefore count the joined message.
    const std::string fragment(3000, 'x');
    // Some cases replace the first byte of a good frame. 0xC9 is a ping (0x89) with the reserved
    // bit 0x40, 0x83 an undefined opcode, and 0x09 a ping without its final bit. The 0xFE header
    // announces a 16-bit length of 5, which fits in 7 bits. The 0xFF headers announce 64-bit
    // lengths: 0x100000 is 1 MiB, and no payload follows, so the header alone must be enough to
    // refuse it. The braces build strings from single bytes, zeros included, where a literal would
    // end at the first zero.
    const Case cases[] = {
        {"unmasked", ws::encodeFrame(ws::Opcode::Ping, "x"), ws::kProtocolError},
        {"reserved bit", std::string(1, static_cast<char>(0xC9)) + masked(ws::Opcode::Ping, "x").substr(1), ws::kProtocolError},
        {"unknown opcode", std::string(1, static_cast<char>(0x83)) + masked(ws::Opcode::Text, "x").substr(1), ws::kProtocolError},
        {"fragmented ping", std::string(1, static_cast<char>(0x09)) + masked(ws::Opcode::Ping, "x").substr(1), ws::kProtocolError},
        {"continuation first", std::string(1, static_cast<char>(0x80)) + masked(ws::Opcode::Text, "x").substr(1), ws::kProtocolError},
        {"close of one byte", masked(ws::Opcode::Close, "x"), ws::kProtocolError},
        {"long form for a short length", header(0x81, 0xFE) + std::string{0, 5} + "\x01\x02\x03\x04" + "abcde", ws::kProtocolError},
        {"frame of 1 MiB announced", header(0x82, 0xFF) + std::string{0, 0, 0, 0, 0, 0x10, 0, 0} + "\x01\x02\x03\x04", ws::kMessageTooBig},
        {"frame of 2^63 bytes", header(0x82, 0xFF) + std::string{static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0} + "\x01\x02\x03\x04", ws::kProtocolError},
        {"text that is not UTF-8", masked(ws::Opcode::Text, "\xC3\x28"), ws::kInvalidPayload},
        {"text in fragments that ends mid-character", notLast(masked(ws::Opcode::Text, "ok")) + masked(ws::Opcode::Continuation, "\xE2\x82"),
         ws::kInvalidPayload},
        {"message over 4 KiB in fragments",
         std::string(1, static_cast<char>(0x01)) + masked(ws::Opcode::Text, fragment).substr(1) + masked(ws::Opcode::Continuation, fragment),
         ws::kMessageTooBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends its connection, so each needs a new one. That the next handshake succeeds
        // shows the listener outlived the broken frame before it.
        auto s = connected("alice/laptop");
        ASSERT_TRUE(s);
        s->send(c.bytes);
        auto close = s->frame();
        EXPECT_EQ(close.event, ws::FrameReader::Event::Close);
        EXPECT_EQ(close.closeCode, c.code);
        EXPECT_TRUE(s->closedByServer());
    }
    EXPECT_TRUE(connected("alice/laptop")) << "the listener still serves";
}

TEST_P(PushWebSocketTest, AnotherDevicesSaveReachesAConnectedDeviceAsAHintOnly) {
    auto laptop = fx->container("alice/laptop");
    // The laptop alone subscribes, and both sockets are up before the phone saves. A hint sent at
    // the save thus has a connection to go to.
    ASSERT_FALSE(subscribe(*laptop->privateCloudDatabase(), "settings"));
    auto laptopSocket = connected("alice/laptop");
    auto phoneSocket = connected("alice/phone");
    ASSERT_TRUE(laptopSocket && phoneSocket);
    ASSERT_FALSE(save(*phone->privateCloudDatabase(), {makeRecord("homepage", "CloudSettings", "secret title")}).error);

    auto hint = laptopSocket->frame();
    ASSERT_EQ(hint.event, ws::FrameReader::Event::Message);
    EXPECT_EQ(hint.opcode, ws::Opcode::Text);
    auto j = wire::parse(hint.payload);
    ASSERT_TRUE(j && j->is_object()) << hint.payload;
    // Comparing the whole object also fails on an extra field, so nothing about the record can
    // slip into the hint unnoticed. The two searches below look in the raw text for the record's
    // value and its name.
    EXPECT_EQ(*j, wire::json({{"topic", "com.zantic.nimbra-container.com.zantic.settings"},
                              {"subscriptionID", "settings"},
                              {"container", "com.zantic.settings"},
                              {"database", "private"}}));
    EXPECT_EQ(hint.payload.find("secret"), std::string::npos);
    EXPECT_EQ(hint.payload.find("homepage"), std::string::npos);

    // The saving device hears nothing of its own change: its next frame is the pong.
    phoneSocket->send(masked(ws::Opcode::Ping, "p"));
    EXPECT_EQ(phoneSocket->frame().event, ws::FrameReader::Event::Pong);
}

TEST_P(PushWebSocketTest, ClientReconnectsAfterTheServerDropsItsConnection) {
    // The laptop uses the real client transport here, given only the HTTP front's address. It has
    // to find the push listener's port by itself.
    auto transport = makeHTTPTransport({"http://127.0.0.1:" + std::to_string(port), fx->tokens["alice/laptop"]});
    ASSERT_TRUE(transport);
    QSContainerOptions options;
    options.assetCacheDirectory = fx->home / "laptop-cache";
    auto laptop = QSContainer::make("com.zantic.settings", *transport, options);
    ASSERT_FALSE(subscribe(*laptop->privateCloudDatabase(), "settings"));
    // The push callback and the test share `hints` under this mutex. All three are declared before
    // `pushes`, so they are destroyed after it, and the callback's references stay good while it
    // exists.
    std::mutex m;
    std::condition_variable cv;
    int hints = 0;
    auto pushes = laptop->startReceivingPushes([&](const std::string& topic, const std::string& subscription) {
        EXPECT_EQ(topic, "com.zantic.nimbra-container.com.zantic.settings");
        EXPECT_EQ(subscription, "settings");
        std::lock_guard lock(m);
        ++hints;
        cv.notify_all();
    });
    // Saves give no hint until the connection is up; then one reaches the laptop.
    bool received = false;
    // Up to 50 saves with 200 ms of waiting after each give the connection about 10 s to come up.
    // The loop ends at the first hint.
    for (int attempt = 0; attempt < 50 && !received; ++attempt) {
        ASSERT_FALSE(save(*phone->privateCloudDatabase(), {makeRecord("homepage", "CloudSettings", std::to_string(attempt))}, {}, true,
                          QSRecordSavePolicy::AllKeys).error);
        std::unique_lock lock(m);
        received = cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return hints > 0; });
    }
    ASSERT_TRUE(received);

    // The second round drops a connection that was itself a reconnection, so a client that comes
    // back only once fails here.
    for (int drop = 0; drop < 2; ++drop) {
        // The count is taken before the drop, and the wait below compares with it. A hint that
        // arrives before the wait begins is still counted, because the predicate is checked first.
        int before;
        {
            std::lock_guard lock(m);
            before = hints;
        }
        http->dropPushConnections();
        // Saved while the laptop has no connection: the hint waits for its next one.
        ASSERT_FALSE(save(*phone->privateCloudDatabase(), {makeRecord("homepage", "CloudSettings", "after drop " + std::to_string(drop))}, {},
                          true, QSRecordSavePolicy::AllKeys).error);
        // The lock is taken after the save and released while waiting, so the callback can get in
        // to count its hint.
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kPatienceMilliseconds), [&] { return hints > before; })) << "drop " << drop;
    }
}

// Runs the save and reconnect tests on each engine. The engine's name also becomes the test name's
// suffix, which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, PushWebSocketTest, ::testing::Values("sqlite", "postgresql"), [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(SQLite, PushHandshakeTest, ::testing::Values("sqlite"), [](const auto& info) { return info.param; });

}  // namespace
