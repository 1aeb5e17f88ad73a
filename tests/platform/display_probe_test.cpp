// The display probe opens the socket a display names and closes it again; it never starts the
// toolkit on it.
#include <gtest/gtest.h>
#include <QTcpServer>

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
  QTcpServer x;
  ASSERT_TRUE(x.listen(QHostAddress::LocalHost, 0));
  const int xDisplay = int(x.serverPort()) - 6000;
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
