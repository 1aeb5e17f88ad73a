// The display probe opens the socket a display names, asks it the least its protocol answers and
// closes it again; it never starts the toolkit on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "common/paths.h"
#include "platform/display_probe.h"
#include "test_support.h"

namespace {

// Sets the variables for the scope and puts the old values back.
class Variables {
 public:
  Variables(std::initializer_list<std::pair<const char*, QByteArray>> values) {
    for (const auto& [name, value] : values) {
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      if (value.isNull()) qunsetenv(name);
      else qputenv(name, value);
    }
  }
  ~Variables() {
    for (const Saved& s : saved_) {
      if (s.set) qputenv(s.name, s.value);
      else qunsetenv(s.name);
    }
  }

 private:
  struct Saved {
    const char* name;
    QByteArray value;
    bool set;
  };
  std::vector<Saved> saved_;
};

}  // namespace

TEST(DisplayProbe, ADisplayThatListensIsReachableAndOneThatIsGoneIsNamed) {
  TempFolder runtime;
  ListeningSocket wayland(runtime.file("wayland-3"));
  ASSERT_TRUE(wayland.ok());
  ListeningSocket x(ListeningSocket::Answers);
  ASSERT_TRUE(x.ok());
  const int xDisplay = x.port() - 6000;
  const QByteArray tcpDisplay = "127.0.0.1:" + QByteArray::number(xDisplay);
  QString why;
  {
    Variables v{{"WAYLAND_DISPLAY", "wayland-3"}, {"XDG_RUNTIME_DIR", NativePath(runtime.path()).c_str()}, {"DISPLAY", QByteArray()}};
    EXPECT_TRUE(DisplayReachable(&why)) << why.toStdString();
  }
  {
    Variables v{{"WAYLAND_DISPLAY", NativePath(runtime.file("wayland-3")).c_str()}, {"DISPLAY", QByteArray()}};
    EXPECT_TRUE(DisplayReachable(&why)) << "a path as it stands";
  }
  if (xDisplay >= 0) {
    Variables v{{"WAYLAND_DISPLAY", QByteArray()}, {"DISPLAY", tcpDisplay + ".0"}};
    EXPECT_TRUE(DisplayReachable(&why)) << why.toStdString();
  }
  {
    // Wayland gone, X there: the X display is used.
    Variables v{{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", NativePath(runtime.path()).c_str()},
                {"DISPLAY", xDisplay >= 0 ? tcpDisplay : QByteArray("/nonexistent:0")}};
    EXPECT_EQ(DisplayReachable(&why), xDisplay >= 0);
  }
  {
    Variables v{{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", NativePath(runtime.path()).c_str()}, {"DISPLAY", "nonsense"}};
    EXPECT_FALSE(DisplayReachable(&why));
    EXPECT_EQ(why, "WAYLAND_DISPLAY " + runtime.file("wayland-9") + ": No such file or directory; DISPLAY nonsense: not a display name");
  }
  {
    Variables v{{"WAYLAND_DISPLAY", "wayland-3"}, {"XDG_RUNTIME_DIR", QByteArray()}, {"DISPLAY", QByteArray()}};
    EXPECT_FALSE(DisplayReachable(&why));
    EXPECT_EQ(why, "WAYLAND_DISPLAY wayland-3: XDG_RUNTIME_DIR is not set");
  }
  wayland.Close();
  {
    Variables v{{"WAYLAND_DISPLAY", "wayland-3"}, {"XDG_RUNTIME_DIR", NativePath(runtime.path()).c_str()}, {"DISPLAY", QByteArray()}};
    EXPECT_FALSE(DisplayReachable(&why)) << "a socket nobody listens on any more";
    EXPECT_EQ(why, "WAYLAND_DISPLAY " + runtime.file("wayland-3") + ": Connection refused");
  }
}

namespace {
// What a client of each protocol sends first: X11's connection setup without authorization
// (byte order, protocol 11.0, no name, no data), Wayland's sync in the machine's byte order.
const QByteArray XSetup("B\0\0\x0b\0\0\0\0\0\0\0\0", 12);
QByteArray WaylandSync() {
  const uint32_t words[3] = {1, 12u << 16, 2};
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words);
}
}  // namespace

// A display counts only when it answers: any first byte does (X11's Failed and Authenticate as
// well as Success), while one that says nothing for two seconds, closes the connection without
// an answer or takes no connection at all is named with why. Each is asked its own protocol's
// opening.
TEST(DisplayProbe, OnlyADisplayThatAnswersCounts) {
  TempFolder runtime;
  const QByteArray folder = NativePath(runtime.path()).c_str();
  using C = ListeningSocket;
  struct Case {
    const char* name;
    bool wayland, tcp;  // else X11 on a local socket, DISPLAY its path
    C::Conduct conduct;
    QByteArray reply;
    QString why;  // after the display's name; empty: reachable
  } cases[] = {
      {"X11 over TCP answering Failed", false, true, C::Answers, QByteArray("\0\x16\0\x0b\0\0\0\x06", 8), {}},
      {"X11 over TCP answering Authenticate", false, true, C::Answers, QByteArray("\x02", 1), {}},
      {"X11 on a socket answering Success", false, false, C::Answers, QByteArray("\x01", 1), {}},
      {"Wayland answering the sync", true, false, C::Answers, WaylandSync().replace(0, 1, "\x02"), {}},
      {"X11 over TCP that never answers", false, true, C::NeverAnswers, {}, "no answer within 2 seconds"},
      {"X11 over TCP that closes", false, true, C::ClosesWithoutAnswer, {}, "the connection was closed without an answer"},
      {"X11 on a socket that never answers", false, false, C::NeverAnswers, {}, "no answer within 2 seconds"},
      {"X11 on a socket that closes", false, false, C::ClosesWithoutAnswer, {}, "the connection was closed without an answer"},
      {"X11 on a socket that takes no connection", false, false, C::TakesNoConnection, {},
       "the connection was not taken within 3 seconds"},
      {"Wayland that never answers", true, false, C::NeverAnswers, {}, "no answer within 2 seconds"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = runtime.file(QStringLiteral("display-%1").arg(++n));
    std::unique_ptr<C> server = c.tcp ? std::make_unique<C>(c.conduct, c.reply) : std::make_unique<C>(path, c.conduct, c.reply);
    ASSERT_TRUE(server->ok());
    QByteArray display, named;
    if (c.tcp) {
      ASSERT_GE(server->port(), 6000);
      display = "127.0.0.1:" + QByteArray::number(server->port() - 6000);
      named = "DISPLAY " + display + ": 127.0.0.1:" + QByteArray::number(server->port());
    } else {
      display = NativePath(path).c_str();
      named = (c.wayland ? "WAYLAND_DISPLAY " : "DISPLAY ") + display;
    }
    Variables v{{"WAYLAND_DISPLAY", c.wayland ? display : QByteArray()},
                {"DISPLAY", c.wayland ? QByteArray() : display},
                {"XDG_RUNTIME_DIR", folder}};
    QString why;
    EXPECT_EQ(DisplayReachable(&why), c.why.isEmpty());
    if (!c.why.isEmpty()) {
      EXPECT_EQ(why, QString::fromUtf8(named) + ": " + c.why);
    }
    if (c.conduct != C::TakesNoConnection) {
      EXPECT_EQ(server->Received().toHex().toStdString(), (c.wayland ? WaylandSync() : XSetup).toHex().toStdString());
    }
  }
}
