// One browser connection to the web page's listener, over a real loopback connection: the
// request is waited for without spinning, answered, or handed over unread when it opens the
// screen's WebSocket; a browser that stalls is given up at its deadline.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "display/web/http_exchange.h"

namespace {

using platform::display::web::Clock;
using platform::display::web::HttpExchange;
using platform::display::web::WebSite;
using Step = HttpExchange::Step;

const std::string WebSocketHead =
    "GET /websockify HTTP/1.1\r\nHost: 127.0.0.1:5800\r\nOrigin: http://127.0.0.1:5800\r\n"
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// A browser's connection (`browser`) and the listener's end of it, handed to an exchange.
class Connection : public testing::Test {
protected:
    void SetUp() override {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        browser_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(browser_, reinterpret_cast<sockaddr*>(&address), length), 0);
        const int served = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        close(listener);
        ASSERT_GE(served, 0);
        exchange_ = std::make_unique<HttpExchange>(served, "127.0.0.1", site_, Clock::now());
    }

    void TearDown() override {
        exchange_.reset();
        close(browser_);
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(send(browser_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Whether poll reports what the exchange waits for within `waitMs`.
    short Ready(int waitMs) {
        pollfd watched{exchange_->Socket(), exchange_->Events(), 0};
        return poll(&watched, 1, waitMs) > 0 ? watched.revents : 0;
    }

    // Lets the exchange go on as the door would, until it needs its owner or is done, while
    // the browser takes the answer and, once it has it all, closes its side as browsers do.
    Step Serve() {
        const auto end = Clock::now() + std::chrono::seconds(10);
        Step step = Step::Going;
        while (step == Step::Going && Clock::now() < end) {
            step = exchange_->Progress(Ready(20), Clock::now());
            char bytes[65536];
            const ssize_t got = recv(browser_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got > 0) {
                answer_.append(bytes, static_cast<size_t>(got));
            } else if (got == 0) {
                shutdown(browser_, SHUT_WR);
            }
        }
        return step;
    }

    // Everything the listener wrote, up to its end of the connection.
    std::string Answer() {
        char bytes[65536];
        ssize_t got = 0;
        while ((got = recv(browser_, bytes, sizeof bytes, 0)) > 0) {
            answer_.append(bytes, static_cast<size_t>(got));
        }
        return answer_;
    }

    WebSite site_;
    int browser_ = -1;
    std::string answer_;
    std::unique_ptr<HttpExchange> exchange_;
};

// A head seen in part used to be reported readable again at once: the door would spin on it
// until the rest came.
TEST_F(Connection, ARequestThatComesInPiecesIsWaitedForWithoutSpinning) {
    Send("GET / HTTP/1.1\r\nHo");
    ASSERT_NE(Ready(5000), 0);
    EXPECT_EQ(exchange_->Progress(POLLIN, Clock::now()), Step::Going);
    EXPECT_EQ(Ready(50), 0) << "the part already seen must not wake the door again";
    Send("st: 127.0.0.1:5800\r\n\r\n");
    EXPECT_EQ(Serve(), Step::Finished);
    const std::string answer = Answer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("<title>Forkline</title>"), std::string::npos);
}

// The VNC library reads the WebSocket request itself, so it must find all of it still there.
TEST_F(Connection, AWebSocketRequestIsHandedOverWithTheRequestUnread) {
    Send(WebSocketHead.substr(0, 40));
    ASSERT_NE(Ready(5000), 0);
    EXPECT_EQ(exchange_->Progress(POLLIN, Clock::now()), Step::Going);
    Send(WebSocketHead.substr(40));
    ASSERT_EQ(Serve(), Step::WebSocket);
    const int handed = exchange_->HandOver();
    EXPECT_EQ(exchange_->Socket(), -1);
    std::string unread(WebSocketHead.size() + 10, '\0');
    EXPECT_EQ(recv(handed, unread.data(), unread.size(), MSG_DONTWAIT),
              static_cast<ssize_t>(WebSocketHead.size()));
    EXPECT_EQ(unread.substr(0, WebSocketHead.size()), WebSocketHead);
    Send("x"); // and its new owner is woken by a single byte again
    pollfd watched{handed, POLLIN, 0};
    EXPECT_EQ(poll(&watched, 1, 5000), 1);
    close(handed);
}

TEST_F(Connection, ABrowserThatStallsIsGivenUpAtItsDeadline) {
    Send("GET / HTTP/1.1\r\n");
    ASSERT_NE(Ready(5000), 0);
    EXPECT_EQ(exchange_->Progress(POLLIN, Clock::now()), Step::Going);
    EXPECT_EQ(exchange_->Progress(0, Clock::now()), Step::Going);
    EXPECT_EQ(exchange_->Progress(0, exchange_->Deadline()), Step::Finished);
    EXPECT_EQ(Answer(), "") << "the connection is closed without an answer";
}

TEST_F(Connection, AWebSocketFromAnotherSitesPageIsRefusedWithItsReasonOnce) {
    std::string head = WebSocketHead;
    head.replace(head.find("http://127.0.0.1:5800"), 21, "http://evil.example");
    Send(head);
    EXPECT_EQ(Serve(), Step::Finished);
    EXPECT_EQ(Answer().rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_NE(exchange_->TakeRefusal().find("a page from http://evil.example"), std::string::npos);
    EXPECT_EQ(exchange_->TakeRefusal(), "");
}

TEST_F(Connection, RefusingAWebSocketAnswersAndCloses) {
    Send(WebSocketHead);
    ASSERT_EQ(Serve(), Step::WebSocket);
    exchange_->Refuse(503, "The screen has its 16 viewers already.", Clock::now());
    EXPECT_EQ(Serve(), Step::Finished);
    const std::string answer = Answer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("its 16 viewers already"), std::string::npos) << answer;
}

TEST_F(Connection, AHeadLongerThanAnyBrowsersIsRefused) {
    Send("GET / HTTP/1.1\r\nCookie: " + std::string(9000, 'c'));
    EXPECT_EQ(Serve(), Step::Finished);
    EXPECT_EQ(Answer().rfind("HTTP/1.1 431 ", 0), 0u);
}

} // namespace
