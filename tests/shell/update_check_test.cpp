// The update check against a small HTTP server on 127.0.0.1: the query it sends, the answers it
// understands and shows, and the archive it fetches into the cache folder, checks and unpacks
// (never runs).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/state.h"
#include "base/text_table.h"
#include "common/rc4.h"
#include "platform/gui/requester.h"
#include "platform/keystore.h"
#include "shell/update_check.h"
#include "test_support.h"
#include "ui/state.h"

namespace {


// One canned answer of the test server; a default Response is an empty 200 with its true length
// and no delay.
struct Response {
  int status = 200;
  QByteArray body;
  // A declared length larger than the body makes the client wait for bytes that never come before
  // the server closes, as in the 600 MiB case of AnArchiveThatIsNoUpdateLeavesNothingBehind.
  qint64 declaredLength = -1;  // a Content-Length other than the body's
  // Waited in 20 ms steps that also watch stop_, so a 3000 ms delay does not hold up the
  // destructor's join for long.
  int delayMs = 0;             // before anything is answered
};

// One request at a time, answered by path (the query cut off) and closed.
class HttpServer {
 public:
  // The address is value-initialised, so sin_port is 0: the kernel picks a free loopback port, and
  // getsockname reads it back into port_ before Address can use it.
  HttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 8);
    // The thread starts last, after listener_ and port_ are set; Serve only reads them.
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpServer() {
    // shutdown wakes a blocked accept4 with an error, so Serve returns; join would otherwise wait
    // for a client that never comes.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  QString Address(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  // Routes may be changed from the test thread while Serve runs; the mutex keeps the map
  // consistent, and a change takes effect from the next request.
  void Set(const QByteArray& path, Response r) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(r);
  }
  // Returns a copy taken under the lock, each target with its query string as received.
  QList<QByteArray> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      QByteArray request;
      char buffer[4096];
      // Only the head is read: a request body is never looked at. A read of 0 or an error ends the
      // loop with whatever arrived.
      while (!request.contains("\r\n\r\n")) {
        const ssize_t got = ::read(c, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, got);
      }
      // The second space-separated word of the request line, e.g. "GET /version?VERSIONabc
      // HTTP/1.1" gives "/version?VERSIONabc"; a garbled request gives an empty target.
      const QByteArray target = request.split(' ').value(1);
      Response r;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_ << target;
        const QByteArray path = target.split('?').value(0);
        // The route is copied out under the lock, so the delay and the send below run without
        // holding it. An unknown path gets 404 "missing".
        r = routes_.count(path) ? routes_[path] : Response{404, "missing"};
      }
      for (int waited = 0; waited < r.delayMs && !stop_; waited += 20) ::usleep(20000);
      const qint64 length = r.declaredLength >= 0 ? r.declaredLength : r.body.size();
      const QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                              QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
      const QByteArray all = head + r.body;
      ssize_t sent = 0;
      while (sent < all.size()) {
        // MSG_NOSIGNAL: a client that has already closed, e.g. after refusing a too large archive,
        // makes send fail instead of raising SIGPIPE in the test process.
        const ssize_t w = ::send(c, all.constData() + sent, size_t(all.size() - sent), MSG_NOSIGNAL);
        if (w <= 0) break;
        sent += w;
      }
      ::close(c);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<QByteArray, Response> routes_;
  QList<QByteArray> requests_;
};

// A zip archive of stored entries (name, data); a name ending in "/" is a folder.
QByteArray Zip(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
  QByteArray out, central;
  // Little-endian, as zip wants: u32(b, 0x12345678) appends 78 56 34 12, low half first.
  auto u16 = [](QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto u32 = [&u16](QByteArray& b, quint32 v) { u16(b, int(v & 0xFFFF)), u16(b, int(v >> 16)); };
  for (const auto& [name, data] : entries) {
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    // The local header's offset, taken before it is written; the central directory entry points
    // back to it.
    const quint32 offset = quint32(out.size());
    // Local header: version 20, no flags, method 0 (stored), so sizes compressed and uncompressed
    // are both data.size().
    u32(out, 0x04034b50); u16(out, 20); u16(out, 0); u16(out, 0); u16(out, 0); u16(out, 0x21);
    u32(out, crc); u32(out, quint32(data.size())); u32(out, quint32(data.size()));
    u16(out, int(name.size())); u16(out, 0);
    out += name + data;
    u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0); u16(central, 0);
    u16(central, 0x21); u32(central, crc); u32(central, quint32(data.size())); u32(central, quint32(data.size()));
    u16(central, int(name.size())); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
    // The external attributes mark names ending in "/" as folders, which the first-entry-a-folder
    // case relies on.
    u32(central, name.endsWith('/') ? 0x10 : 0); u32(central, offset);
    central += name;
  }
  // The central directory starts where the last local entry ends; the end record below gives this
  // offset and the directory's size.
  const quint32 start = quint32(out.size());
  out += central;
  // End record: disk numbers 0, the entry count for this disk and in all, then size, offset and an
  // empty comment.
  u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, int(entries.size())); u16(out, int(entries.size()));
  u32(out, quint32(central.size())); u32(out, start); u16(out, 0);
  return out;
}

// Each test gets its own server, folders and key store, so the update addresses point at this
// server's port.
struct UpdateCheckTest : ::testing::Test {
  HttpServer server;
  TempFolder dir;
  void SetUp() override {
    WorkDir = dir.file("work/");
    QDir().mkpath(WorkDir);
    CacheDir = dir.file("cache/");
    QDir().mkpath(CacheDir);
    SetKeyStoreFile(dir.file("registry"));
    const QString key = T(Text::Registry_Subkey);
    KeyStoreWriteString(RootKey::CurrentUser, key, QStringLiteral("Version_Check"), server.Address("/version"));
    KeyStoreWriteString(RootKey::CurrentUser, key, QStringLiteral("Online_Update"), server.Address("/Update.zip"));
    // A fixed value that comes back as the last field of the query checked in
    // SendsTheQueryAndComparesBuildsAsNumbers.
    SortAddress = QStringLiteral("12341700000000");
    RequesterLog().clear();
    // One second, so the 3000 ms delayed answer counts as no answer; TearDown puts back 20000.
    UpdateAnswerTimeLimitMs = 1000;
  }
  void TearDown() override {
    // The temporary folder goes away with the test, so the cache path is not left pointing into
    // it.
    CacheDir.clear();
    SetKeyStoreFile(QString());
    UpdateAnswerTimeLimitMs = 20000;
  }
  void Answer(const QByteArray& body) { server.Set("/version", {200, body}); }
  // The message of the check, without its title.
  QString Check() {
    RequesterLog().clear();
    CheckForUpdate();
    // Everything after the first line break: "Title\nBody\r\nmore" gives "Body\r\nmore". Empty
    // when no message was shown.
    return RequesterLog().isEmpty() ? QString() : RequesterLog().last().section(u'\n', 1);
  }
  // What stays in the work folder (in memory) and in the cache folder.
  QStringList WorkFiles() { return QDir(WorkDir).entryList(QDir::Files | QDir::Hidden); }
  QStringList CacheFiles() { return QDir(CacheDir).entryList(QDir::Files | QDir::Hidden); }
};

}  // namespace

TEST(Rc4, GivesTheStandardKeystreamAndTheServiceQuery) {
  QByteArray block("Plaintext");
  Rc4Crypt(block, QStringLiteral("Key"));
  // Encrypting twice with the same key gives the text back, as RC4 XORs the same keystream each
  // time.
  EXPECT_EQ(block.toHex(), "bbf316e8d940af0ad3");
  Rc4Crypt(block, QStringLiteral("Key"));
  EXPECT_EQ(block, "Plaintext");
  // Characters beyond Windows-1252 travel as "?", the others as their code page bytes.
  EXPECT_EQ(EncodeWindows1252(QStringLiteral("a\u20AC\u00E9\u4E2D")), QByteArray("a\x80\xE9?"));
  QByteArray back = QByteArray::fromBase64(ScrambleToBase64(QStringLiteral("1000|1.0.0"), QStringLiteral("tabulon")).toLatin1());
  Rc4Crypt(back, QStringLiteral("tabulon"));
  EXPECT_EQ(back, "1000|1.0.0");
}

TEST_F(UpdateCheckTest, SendsTheQueryAndComparesBuildsAsNumbers) {
  Answer("1000,1.0.0\r\n");
  EXPECT_EQ(Check(), T(Text::TXT00025));
  ASSERT_EQ(server.Requests().size(), 1);
  const QByteArray target = server.Requests()[0];
  ASSERT_TRUE(target.startsWith("/version?VERSION")) << target.toStdString();
  // 16 is the length of "/version?VERSION"; the rest is base64 of the RC4-scrambled query.
  QByteArray query = QByteArray::fromBase64(target.mid(16));
  Rc4Crypt(query, QStringLiteral("tabulon"));
  EXPECT_EQ(query, "1000|1.0.0|1|en|12341700000000");

  // Whatever the version field says, the same build is up to date.
  Answer("1000, 9.9\n");
  // Only the build decides: 1000 equals the running build, whatever the version text says.
  EXPECT_EQ(Check(), T(Text::TXT00025));
  // "999" is older than "1000" (as text it would sort after it), "10000" newer than "9999".
  Answer("999,0.9.9");
  EXPECT_EQ(Check(), T(Text::TXT00026));
  // Answering No means the question was shown and nothing was fetched: four checks, four requests.
  ScriptRequesterAnswer(AnswerNo);
  Answer(" 10000 ,2.0.0");
  const QString question = Check();
  EXPECT_TRUE(question.startsWith(T(Text::TXT00020))) << question.toStdString();
  EXPECT_TRUE(question.contains(T(Text::TXT00022) + ": 2.0.0"));
  EXPECT_TRUE(question.contains(T(Text::TXT00021) + ": 1.0.0"));
  EXPECT_EQ(server.Requests().size(), 4) << "No: nothing fetched";

  // The service's text is shown, its control characters are not.
  ScriptRequesterAnswer(AnswerNo);
  // Five characters are replaced by U+FFFD: ESC, BEL, DEL, the C1 character and the direction
  // override; "[2J" and the CR LF stay as text.
  Answer("10000,2.0\x1b[2J\x07\x7f\xc2\x9b\xe2\x80\xae-beta\r\n");
  const QString shown = Check();
  EXPECT_TRUE(shown.contains(T(Text::TXT00022) + QString::fromUtf8(": 2.0\uFFFD[2J\uFFFD\uFFFD\uFFFD\uFFFD-beta\r\n")))
      << shown.toStdString();
  for (QChar c : shown) EXPECT_TRUE(c == u'\r' || c == u'\n' || c.category() != QChar::Other_Control) << int(c.unicode());
}

TEST_F(UpdateCheckTest, AnswersThatSayNothingAreNotTakenForABuild) {
  for (const QByteArray& body : {QByteArray(), QByteArray("\n1001,1.0.1"), QByteArray("<html>busy</html>"),
                                 QByteArray("1.0.1,1000"), QByteArray(70000, '1')}) {
    Answer(body);
    EXPECT_EQ(Check(), T(Text::TXT00027)) << body.left(40).toStdString();
  }
  server.Set("/version", {500, "1001,1.0.1"});
  EXPECT_EQ(Check(), T(Text::TXT00027));
  // No service at all, and one that does not answer in time.
  server.Set("/version", {200, "1001,1.0.1", -1, 3000});
  EXPECT_EQ(Check(), T(Text::TXT00027));
  KeyStoreWriteString(RootKey::CurrentUser, T(Text::Registry_Subkey), QStringLiteral("Version_Check"),
                      QStringLiteral("http://127.0.0.1:1/version"));
  EXPECT_EQ(Check(), T(Text::TXT00027));
}

TEST_F(UpdateCheckTest, ANewerBuildIsFetchedUnpackedBesideAndNeverRun) {
  Answer("1001,1.0.1");
  const QByteArray package("pretend package bytes");
  // Only the first entry is unpacked; the readme after it leaves nothing in the cache.
  server.Set("/Update.zip", {200, Zip({{"tabulon_1.0.1_amd64.deb", package}, {"readme.txt", "x"}})});
  ScriptRequesterAnswer(AnswerYes);
  const QString said = Check();
  // Archive and package are large: the cache folder, never the work folder in memory.
  const QString unpacked = CacheDir + "Update.deb";
  EXPECT_EQ(said, T(Text::TXT00498) + "\r\n\r\n" + unpacked);
  EXPECT_EQ(ReadFile(unpacked), package);
  EXPECT_EQ(CacheFiles(), QStringList{"Update.deb"}) << "the archive is gone";
  EXPECT_TRUE(WorkFiles().isEmpty()) << WorkFiles().join(",").toStdString();
  EXPECT_EQ(UpdateReady, 0);
  // The unpacked file gets no execute permission, so unpacking it does not make it runnable.
  EXPECT_FALSE(QFileInfo(unpacked).isExecutable());
}

TEST_F(UpdateCheckTest, AnArchiveThatIsNoUpdateLeavesNothingBehind) {
  Answer("1001,1.0.1");
  const std::pair<const char*, Response> archives[] = {
      {"not a zip", {200, "PK but not really a zip archive"}},
      {"first entry a folder", {200, Zip({{"folder/", ""}, {"folder/a.deb", "x"}})}},
      {"first entry empty", {200, Zip({{"empty.deb", ""}})}},
      {"larger than allowed", {200, "PK", 600ll * 1024 * 1024}},
      {"missing", {404, "no"}},
  };
  for (const auto& [what, response] : archives) {
    server.Set("/Update.zip", response);
    ScriptRequesterAnswer(AnswerYes);
    EXPECT_EQ(Check(), T(Text::TXT00024)) << what;
    EXPECT_TRUE(WorkFiles().isEmpty()) << what << ": " << WorkFiles().join(",").toStdString();
    EXPECT_TRUE(CacheFiles().isEmpty()) << what << ": " << CacheFiles().join(",").toStdString();
  }
}

TEST(UpdateNames, TheUnpackedFileKeepsOnlyAPlainExtension) {
  EXPECT_EQ(UpdateFileName("tabulon_1.0.1_amd64.deb"), "Update.deb");
  EXPECT_EQ(UpdateFileName("dir/Setup.EXE"), "Update.EXE");
  // A path, ".." or a character outside a plain extension gives "Update.bin".
  EXPECT_EQ(UpdateFileName("../../evil.sh;rm"), "Update.bin");
  EXPECT_EQ(UpdateFileName("noextension"), "Update.bin");
  EXPECT_EQ(UpdateFileName(".hidden"), "Update.bin");
  EXPECT_EQ(AnswerBuild(" 1001 ,x"), 1001);
  // The build must be plain digits: an exponent, a sign or a value too large gives -1.
  EXPECT_EQ(AnswerBuild("1e3,x"), -1);
  EXPECT_EQ(AnswerBuild("-5"), -1);
  EXPECT_EQ(AnswerBuild("1234567890123456789"), -1);
}
