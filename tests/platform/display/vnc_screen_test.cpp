// The VNC display in front of a fake window system, seen by real viewers (the VNC library's
// own client library): every viewer sees the screen, its pointer is the stylus, a viewer that
// stalls or dribbles its handshake holds up only itself and is given up, and the limits hold.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "display/vnc/vnc_screen.h"
#include "support/eventually.h"

// After the platform's headers: the client library defines TRUE only where none is defined.
#include <rfb/rfbclient.h>

namespace {

using platform::display::Color;
using platform::display::Framebuffer;
using platform::display::ScreenPort;
using platform::display::VncOptions;
using platform::display::VncScreen;
using platform::user::StylusAction;
using testing_support::Eventually;

// A screen of one colour whose size and colour the test changes, and the strokes it gets.
class FakeWindowSystem {
public:
    ScreenPort Port() {
        ScreenPort port;
        port.render = [this] {
            std::lock_guard lock(mutex_);
            Framebuffer picture(width_, height_);
            for (int y = 0; y < height_; ++y) {
                for (int x = 0; x < width_; ++x) {
                    picture.Put(x, y, colour_);
                }
            }
            return picture;
        };
        port.generation = [this] {
            std::lock_guard lock(mutex_);
            return generation_;
        };
        port.waitForChange = [this](uint64_t seen, int timeoutMs) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return generation_ != seen; });
            return generation_;
        };
        port.stylus = [this](StylusAction action, int x, int y) {
            std::lock_guard lock(mutex_);
            strokes_.emplace_back(action, x, y);
        };
        port.key = [](UINT) {};
        port.text = [](const std::u16string&) {};
        port.closeRequested = [] {};
        return port;
    }

    void Show(int width, int height, Color colour) {
        std::lock_guard lock(mutex_);
        width_ = width;
        height_ = height;
        colour_ = colour;
        ++generation_;
        changed_.notify_all();
    }

    std::vector<std::tuple<StylusAction, int, int>> Strokes() {
        std::lock_guard lock(mutex_);
        return strokes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int width_ = 240;
    int height_ = 320;
    Color colour_ = 0xFF336699;
    uint64_t generation_ = 1;
    std::vector<std::tuple<StylusAction, int, int>> strokes_;
};

void Quiet(const char*, ...) {}

// A loopback port nobody listens on at the moment.
uint16_t FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

int Connect(uint16_t port) {
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{20, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return connection;
}

// Whether the server closed the connection (having sent at most the bytes it reads away).
bool ClosedByTheServer(int connection) {
    char bytes[64];
    ssize_t got = 0;
    while ((got = recv(connection, bytes, sizeof bytes, 0)) > 0) {
    }
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// A pixel in the server's own format, which the viewers keep: red in the lowest byte.
Color ColourOf(const uint8_t* pixel) {
    return 0xFF000000u | Color{pixel[0]} << 16 | Color{pixel[1]} << 8 | pixel[2];
}

// A real viewer: the library's client, pumped by the test's thread.
struct Viewer {
    rfbClient* client = nullptr;

    ~Viewer() {
        if (client != nullptr) {
            std::free(client->frameBuffer);
            client->frameBuffer = nullptr;
            rfbClientCleanup(client);
        }
    }

    Color PixelAt(int x, int y) const {
        return ColourOf(client->frameBuffer + (static_cast<size_t>(y) * client->width + x) * 4);
    }

    // The client library reads ahead into a buffer of its own, so a whole message may wait
    // there while the socket has nothing more: asking the socket alone would never show it.
    bool MessageWaiting() const { return client->buffered > 0 || WaitForMessage(client, 1000) > 0; }

    // Takes in what the server sent until `condition` holds.
    bool TakeUntil(const std::function<bool()>& condition) {
        return Eventually([&] {
            while (MessageWaiting()) {
                if (!HandleRFBServerMessage(client)) {
                    return false;
                }
            }
            return condition();
        });
    }

    bool Sees(int width, int height, Color colour) {
        return TakeUntil([&] {
            return client->width == width && client->height == height && PixelAt(0, 0) == colour &&
                   PixelAt(width - 1, height - 1) == colour;
        });
    }
};

// A viewer that asks for the screen once and then waits for what it asked for before it says
// anything more. It speaks the protocol by hand: the client library asks again after every
// update, which would hide an answer that the server never finishes by itself.
class AskingOnce {
public:
    explicit AskingOnce(uint16_t port) : connection_(Connect(port)) {}
    ~AskingOnce() { close(connection_); }
    AskingOnce(const AskingOnce&) = delete;
    AskingOnce& operator=(const AskingOnce&) = delete;

    // Through the handshake without a password, as far as the server's first words.
    bool Greet() {
        char version[12];
        uint8_t types = 0;
        if (!Take(version, sizeof version) || !Give("RFB 003.008\n", 12) || !Take(&types, 1)) {
            return false;
        }
        const uint8_t none = rfbSecTypeNone;
        const uint8_t shared = 1;
        uint8_t result[4];
        uint8_t init[sz_rfbServerInitMsg];
        if (types == 0 || !Skip(types) || !Give(&none, 1) || !Take(result, sizeof result) ||
            !Give(&shared, 1) || !Take(init, sizeof init)) {
            return false;
        }
        return Skip(Number(init + 20, 4)); // the desktop's name
    }

    // Takes sizes by the desktop-size extension and pixels raw, and asks for the screen.
    void Ask(bool incremental, int width, int height) {
        std::vector<uint8_t> words;
        const auto put = [&words](uint32_t value, int bytes) {
            for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
                words.push_back(static_cast<uint8_t>(value >> shift));
            }
        };
        put(rfbSetEncodings, 1);
        put(0, 1);
        put(2, 2);
        put(rfbEncodingRaw, 4);
        put(rfbEncodingExtDesktopSize, 4);
        put(rfbFramebufferUpdateRequest, 1);
        put(incremental ? 1 : 0, 1);
        put(0, 2); // x, y, width, height
        put(0, 2);
        put(width, 2);
        put(height, 2);
        EXPECT_TRUE(Give(words.data(), words.size()));
    }

    // Takes in updates until pixels come: the colour of the first, or none when the server
    // sends none within the connection's wait.
    std::optional<Color> Pixels() {
        uint8_t header[4];
        while (Take(header, sizeof header)) {
            if (header[0] != rfbFramebufferUpdate) {
                ADD_FAILURE() << "message " << int{header[0]};
                return std::nullopt;
            }
            std::optional<Color> first;
            for (size_t rect = Number(header + 2, 2); rect > 0; --rect) {
                uint8_t at[sz_rfbFramebufferUpdateRectHeader];
                if (!Take(at, sizeof at) || !TakeRectangle(at, first)) {
                    return std::nullopt;
                }
            }
            if (first) {
                return first;
            }
        }
        return std::nullopt;
    }

    int width = 0; // as the last new size said
    int height = 0;

private:
    static size_t Number(const uint8_t* bytes, int count) {
        size_t number = 0;
        for (int index = 0; index < count; ++index) {
            number = number << 8 | bytes[index];
        }
        return number;
    }

    bool TakeRectangle(const uint8_t* at, std::optional<Color>& first) {
        const size_t w = Number(at + 4, 2);
        const size_t h = Number(at + 6, 2);
        const uint32_t encoding = static_cast<uint32_t>(Number(at + 8, 4));
        if (encoding == rfbEncodingExtDesktopSize) {
            uint8_t screens[4];
            width = static_cast<int>(w);
            height = static_cast<int>(h);
            return Take(screens, sizeof screens) && Skip(16 * size_t{screens[0]});
        }
        if (encoding != rfbEncodingRaw) {
            ADD_FAILURE() << "encoding " << encoding;
            return false;
        }
        uint8_t pixel[4];
        if (w * h == 0) {
            return true;
        }
        if (!Take(pixel, sizeof pixel) || !Skip((w * h - 1) * sizeof pixel)) {
            return false;
        }
        if (!first) {
            first = ColourOf(pixel);
        }
        return true;
    }

    bool Take(void* bytes, size_t size) {
        return size == 0 ||
               recv(connection_, bytes, size, MSG_WAITALL) == static_cast<ssize_t>(size);
    }
    bool Skip(size_t size) {
        char bytes[4096];
        for (size_t step = 0; size > 0; size -= step) {
            step = std::min(size, sizeof bytes);
            if (!Take(bytes, step)) {
                return false;
            }
        }
        return true;
    }
    bool Give(const void* bytes, size_t size) {
        return send(connection_, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }

    int connection_;
};

char* TheRightPassword(rfbClient*) {
    return strdup("right-pw");
}
char* AWrongPassword(rfbClient*) {
    return strdup("wrong-pw");
}

class VncDisplay : public testing::Test {
protected:
    void SetUp() override {
        rfbClientLog = Quiet;
        rfbClientErr = Quiet;
        options_.address.port = FreePort();
    }

    void Open() {
        std::string error;
        screen_ = VncScreen::Open(windows_.Port(), options_, error);
        ASSERT_NE(screen_, nullptr) << error;
    }

    // A viewer through its handshake, or one whose client is null when it was refused.
    std::unique_ptr<Viewer> Watch(GetPasswordProc password = nullptr) {
        auto viewer = std::make_unique<Viewer>();
        rfbClient* client = rfbGetClient(8, 3, 4);
        std::free(client->serverHost); // the library's own empty default
        client->serverHost = strdup("127.0.0.1");
        client->serverPort = options_.address.port;
        client->GetPassword = password;
        if (rfbInitClient(client, nullptr, nullptr)) { // frees the client when it fails
            viewer->client = client;
        }
        return viewer;
    }

    FakeWindowSystem windows_;
    VncOptions options_;
    std::unique_ptr<VncScreen> screen_;
};

TEST_F(VncDisplay, EveryViewerSeesTheScreenAndItsPointerIsTheStylus) {
    Open();
    auto first = Watch();
    auto second = Watch();
    ASSERT_NE(first->client, nullptr);
    ASSERT_NE(second->client, nullptr);
    EXPECT_TRUE(first->Sees(240, 320, 0xFF336699));
    EXPECT_TRUE(second->Sees(240, 320, 0xFF336699));
    EXPECT_TRUE(Eventually([&] { return screen_->Viewers() == 2; }));

    windows_.Show(240, 320, 0xFFFF8000);
    EXPECT_TRUE(first->Sees(240, 320, 0xFFFF8000));
    EXPECT_TRUE(second->Sees(240, 320, 0xFFFF8000));

    SendPointerEvent(first->client, 10, 20, 0); // hovering is no stylus
    SendPointerEvent(first->client, 10, 20, 1);
    SendPointerEvent(first->client, 30, 40, 1);
    SendPointerEvent(first->client, 500, 40, 0); // lifted beyond the edge: at the edge
    using Stroke = std::tuple<StylusAction, int, int>;
    const std::vector<Stroke> stroke = {
        {StylusAction::Down, 10, 20}, {StylusAction::Move, 30, 40}, {StylusAction::Up, 239, 40}};
    EXPECT_TRUE(Eventually([&] { return windows_.Strokes() == stroke; }));
}

// A request that finds a new size is answered by the size first; the pixels used to follow
// only once the viewer said something more, so a viewer that waited for them stayed black.
TEST_F(VncDisplay, ThePixelsBehindANewSizeComeWithoutAskingAgain) {
    Open();
    AskingOnce viewer(options_.address.port);
    ASSERT_TRUE(viewer.Greet());
    // Asked once the viewer is let in, so the request is handled after the viewer's first look
    // at the screen, not in the same breath as its handshake.
    ASSERT_TRUE(Eventually([&] { return screen_->Viewers() == 1; }));
    viewer.Ask(false, 240, 320);
    EXPECT_EQ(viewer.Pixels(), Color{0xFF336699});
    EXPECT_EQ(viewer.width, 240);
    EXPECT_EQ(viewer.height, 320);

    viewer.Ask(true, 240, 320);
    windows_.Show(320, 240, 0xFF00AA00);
    EXPECT_EQ(viewer.Pixels(), Color{0xFF00AA00}) << "after the screen turned";
    EXPECT_EQ(viewer.width, 320);
    EXPECT_EQ(viewer.height, 240);
}

TEST_F(VncDisplay, AStrokeWhoseViewerLeavesEndsWhereItWas) {
    Open();
    auto leaving = Watch();
    ASSERT_NE(leaving->client, nullptr);
    ASSERT_TRUE(leaving->Sees(240, 320, 0xFF336699));
    SendPointerEvent(leaving->client, 50, 60, 1);
    ASSERT_TRUE(Eventually([&] { return windows_.Strokes().size() == 1; }));
    leaving.reset();
    using Stroke = std::tuple<StylusAction, int, int>;
    const std::vector<Stroke> stroke = {{StylusAction::Down, 50, 60}, {StylusAction::Up, 50, 60}};
    EXPECT_TRUE(Eventually([&] { return windows_.Strokes() == stroke; }));
    EXPECT_TRUE(Eventually([&] { return screen_->Viewers() == 0; }));
}

TEST_F(VncDisplay, AViewerIsToldWhenTheScreenTurns) {
    Open();
    auto viewer = Watch();
    ASSERT_NE(viewer->client, nullptr);
    ASSERT_TRUE(viewer->Sees(240, 320, 0xFF336699));
    windows_.Show(320, 240, 0xFF00AA00);
    EXPECT_TRUE(viewer->Sees(320, 240, 0xFF00AA00));
}

// A handshake that stops halfway, or dribbles a byte at a time, used to hold every other
// viewer's handshake; now it holds only itself, until the door gives up on it.
TEST_F(VncDisplay, StalledAndDribblingHandshakesHoldOnlyThemselvesUntilTheyAreGivenUp) {
    options_.limits.handshake = std::chrono::milliseconds(1000);
    Open();
    // They speak without waiting for the server's version, so none depends on being let in
    // before the door's deadline: a loaded machine may take that long to say the version.
    std::vector<int> stalled;
    for (int count = 0; count < 20; ++count) {
        stalled.push_back(Connect(options_.address.port));
        ASSERT_EQ(send(stalled.back(), "RFB 003.0", 9, MSG_NOSIGNAL), 9);
    }
    const int dribbling = Connect(options_.address.port);

    const auto start = std::chrono::steady_clock::now();
    auto viewer = Watch();
    ASSERT_NE(viewer->client, nullptr) << "a viewer was kept out";
    EXPECT_TRUE(viewer->Sees(240, 320, 0xFF336699));
    // A stalled handshake used to hold every other one for the library's wait of 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Each byte comes before the library's own wait for it ends, and the bytes take longer
    // than the door's deadline: only that deadline ends the handshake.
    bool closed = false;
    for (const char byte : std::string("RFB 003.00")) {
        closed = send(dribbling, &byte, 1, MSG_NOSIGNAL) != 1;
        if (closed) {
            break;
        }
        usleep(150 * 1000);
    }
    EXPECT_TRUE(closed || ClosedByTheServer(dribbling));
    for (const int connection : stalled) {
        EXPECT_TRUE(ClosedByTheServer(connection));
        close(connection);
    }
    close(dribbling);
}

// A web page may open a WebSocket to any port; the VNC library would answer one on its own.
TEST_F(VncDisplay, ABrowsersRequestOnTheVncPortIsTurnedAway) {
    Open();
    for (const char* request :
         {"GET /websockify HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "\x16\x03\x01\x02\x00"}) {
        const int connection = Connect(options_.address.port);
        ASSERT_GT(send(connection, request, std::strlen(request), MSG_NOSIGNAL), 0);
        char bytes[12];
        const ssize_t got = recv(connection, bytes, sizeof bytes, 0);
        EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET))
            << "closed without a version or a WebSocket's answer: " << got;
        close(connection);
    }
    auto viewer = Watch();
    EXPECT_NE(viewer->client, nullptr);
}

TEST_F(VncDisplay, AViewerBeyondTheLimitIsRefused) {
    options_.limits.viewers = 1;
    Open();
    auto first = Watch();
    ASSERT_NE(first->client, nullptr);
    ASSERT_TRUE(Eventually([&] { return screen_->Viewers() == 1; }));
    EXPECT_EQ(Watch()->client, nullptr);
    first.reset();
    ASSERT_TRUE(Eventually([&] { return screen_->Viewers() == 0; }));
    EXPECT_NE(Watch()->client, nullptr) << "the place is free again";
}

TEST_F(VncDisplay, OnlyTheRightPasswordLetsAViewerInAndAWrongOneIsSaidOnce) {
    options_.password = "right-pw";
    Open();
    testing::internal::CaptureStderr();
    auto refused = Watch(AWrongPassword);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused->client, nullptr);
    EXPECT_NE(said.find("forkline: refused a VNC viewer from 127.0.0.1: wrong password\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("right-pw"), std::string::npos);
    auto viewer = Watch(TheRightPassword);
    ASSERT_NE(viewer->client, nullptr);
    EXPECT_TRUE(viewer->Sees(240, 320, 0xFF336699));
}

} // namespace
