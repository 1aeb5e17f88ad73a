// The update check's requests against a one-answer server on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <thread>

#include "platform/http_get.h"
#include "test_support.h"

namespace {

// Answers one connection with `answer` (a whole HTTP response) and closes it.
class OneAnswerServer {
 public:
  // The port is left 0, so the system picks a free one and getsockname reads it back. If bind,
  // listen or getsockname fails, port_ stays 0 and no thread starts, so requests to Address fail.
  explicit OneAnswerServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      return;
    port_ = ntohs(at.sin_port);
    // The thread serves exactly one connection and then ends.
    thread_ = std::thread([this] {
      const int peer = ::accept(listener_, nullptr, nullptr);
      // If no client ever connects, the destructor's shutdown makes accept fail here, so the join
      // can finish.
      if (peer < 0) return;
      // The request ends with an empty line.
      std::string request;
      char buffer[4096];
      // Reads until the empty line that ends the headers, or until the peer closes or fails. The
      // request is only consumed, never checked, so the answer follows it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      // write may send fewer bytes than asked, so it is repeated from the offset reached; it stops
      // on error.
      for (size_t at = 0; at < answer_.size();) {
        const ssize_t n = ::write(peer, answer_.data() + at, answer_.size() - at);
        if (n <= 0) break;
        at += size_t(n);
      }
      ::close(peer);
    });
  }
  // The listener is shut down before the join so that a thread still waiting in accept returns.
  // The listener is closed only after the join, since the thread uses it.
  ~OneAnswerServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  QString Address(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

 private:
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Content-Length is taken from the body size, e.g. "missing" gives 7; with "Connection: close" the
// client sees the end of the answer.
std::string Answer(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Four cases, each with its own one-answer server: a body into memory, a body into a file, a body
// over the size limit, and a 404 answer.
TEST(HttpGet, AnswersComeIntoMemoryAndFilesWithinTheirLimits) {
  {
    OneAnswerServer server(Answer("200 OK", "1.2.3\nnotes"));
    QByteArray body;
    const HttpResult r = HttpGet(server.Address("/version"), &body, HttpLimits{});
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body, QByteArray("1.2.3\nnotes"));
  }
  {
    TempFolder folder;
    const QString target = folder.file(QStringLiteral("update.zip"));
    // Five thousand bytes are written to the target file and compared whole after reading them
    // back.
    OneAnswerServer server(Answer("200 OK", std::string(5000, 'z')));
    const HttpResult r = HttpGetToFile(server.Address("/update.zip"), target, HttpLimits{});
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(5000, 'z'));
  }
  {
    // Larger than allowed: a failure that says so, and no body.
    OneAnswerServer server(Answer("200 OK", std::string(3000, 'x')));
    QByteArray body;
    HttpLimits limits;
    // A limit of 1000 bytes against a 3000-byte body; the error must name the limit, and nothing
    // may reach the buffer.
    limits.maxBytes = 1000;
    const HttpResult r = HttpGet(server.Address("/big"), &body, limits);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("larger than 1000 bytes"))) << r.error.toStdString();
    EXPECT_TRUE(body.isEmpty());
  }
  {
    OneAnswerServer server(Answer("404 Not Found", "missing"));
    QByteArray body;
    const HttpResult r = HttpGet(server.Address("/gone"), &body, HttpLimits{});
    EXPECT_FALSE(r.ok);
    // A 404 is a failure that still reports its status and a non-empty error.
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.error.isEmpty());
  }
}

TEST(HttpGet, OnlyWebAddressesAreAsked) {
  TempFolder folder;
  const QString local = folder.file(QStringLiteral("secret.txt"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("secret");
  file.close();
  QByteArray body;
  const HttpResult r = HttpGet(QStringLiteral("file://") + local, &body, HttpLimits{});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(body.isEmpty());
  EXPECT_FALSE(r.error.isEmpty());
}

}  // namespace
