#include "platform/hand_over.h"

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QtEndian>
#include <algorithm>
#include <deque>

#include "common/paths.h"
#include "platform/gui/events.h"

namespace {

constexpr quint8 KindHandOver = 1;
constexpr quint8 KindFront = 2;
constexpr int ConnectTimeoutMs = 3000;
// A connection that has not sent its whole record by then is closed: idle connections must not
// pile up until no descriptor is left (at which the server would stop listening).
constexpr int RecordTimeoutMs = 3000;
// Connections still sending at one time; more are closed at once.
constexpr int MaxIncomingConnections = 64;
// How often the server checks that it still listens.
constexpr int ListenCheckMs = 2000;

struct Pending {
  QPointer<QLocalSocket> socket;
  QString folder, config;
};

QLocalServer* server = nullptr;
QTimer* listenCheck = nullptr;
QString serverPath;
int incoming = 0;  // connections whose record is not complete yet
std::function<void()> frontHandler;
std::deque<Pending> waiting;
QPointer<QLocalSocket> taken;
bool refusing = false;

constexpr char AnswerHandled = '\x01';
constexpr char AnswerRefused = '\x02';
constexpr char AnswerTaken = '\x03';
constexpr char AnswerBusy = '\x04';

QByteArray Utf16Bytes(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size() * 2);
  for (QChar c : text) {
    bytes += char(c.unicode() & 0xFF);
    bytes += char(c.unicode() >> 8);
  }
  return bytes;
}

void AppendU32(QByteArray& out, quint32 value) {
  char le[4];
  qToLittleEndian(value, le);
  out.append(le, 4);
}

QByteArray MakeRecord(quint8 kind, const QString& folder, const QString& config) {
  QByteArray payload(1, char(kind));
  for (const QString* field : {&folder, &config}) {
    const QByteArray bytes = Utf16Bytes(*field);
    AppendU32(payload, quint32(bytes.size()));
    payload += bytes;
  }
  QByteArray record;
  AppendU32(record, quint32(payload.size()));
  return record + payload;
}

// One field at `pos` of the payload; false when it does not fit or is not whole UTF-16.
bool ReadField(const QByteArray& payload, qsizetype& pos, QString* text) {
  if (payload.size() - pos < 4) return false;
  const quint32 n = qFromLittleEndian<quint32>(payload.constData() + pos);
  pos += 4;
  if (n % 2 != 0 || n > quint32(payload.size() - pos)) return false;
  text->resize(qsizetype(n / 2));
  for (quint32 i = 0; i < n / 2; ++i) {
    const auto lo = quint8(payload[pos + 2 * i]);
    const auto hi = quint8(payload[pos + 2 * i + 1]);
    (*text)[i] = QChar(char16_t(lo | (hi << 8)));
  }
  pos += n;
  return true;
}

// The connection's record is complete or the connection is gone: it no longer counts as one
// still sending.
void RecordDone(QLocalSocket* socket) {
  if (!socket->property("incoming").toBool()) return;
  socket->setProperty("incoming", false);
  --incoming;
}

void Drop(QLocalSocket* socket) {
  RecordDone(socket);
  socket->disconnect();
  socket->abort();
  socket->deleteLater();
}

// The one-byte answer to a hand-over; the connection is closed after it.
void Answer(QLocalSocket* socket, char answer) {
  socket->write(&answer, 1);
  socket->flush();
  socket->disconnectFromServer();
}

// What keeps the program from taking a hand-over: the dialog that waits for its user, named by
// the first line of a message box's text, whole (its title names only the program), or by the
// title of any other dialog; empty when no dialog waits.
QString WaitingDialogTitle() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return QString();
  QString name = modal->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    const QString first = box->text().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!first.isEmpty()) name = first;
  }
  return name.isEmpty() ? QStringLiteral("?") : name;
}

// A hand-over the main loop did not take in time: the program is busy (a dialog waits for its
// user, or a task runs), so the sender hears so instead of waiting for as long as that lasts.
void RefuseIfStillWaiting(QLocalSocket* socket) {
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->socket != socket) continue;
    waiting.erase(it);
    QByteArray answer(1, AnswerBusy);
    const QByteArray title = Utf16Bytes(WaitingDialogTitle());
    AppendU32(answer, quint32(title.size()));
    answer += title;
    socket->write(answer);
    socket->flush();
    socket->disconnectFromServer();
    return;
  }
}

// Reads what has arrived; acts once the record is complete. A record that is too long or
// malformed ends the connection without an answer.
void ReadRecord(QLocalSocket* socket) {
  QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
  if (buffer.size() < 4) {
    socket->setProperty("buffer", buffer);
    return;
  }
  const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
  if (length < 1 || length > quint32(HandOverMaxRecord)) return Drop(socket);
  if (buffer.size() < qsizetype(4 + length)) {
    socket->setProperty("buffer", buffer);
    return;
  }
  if (buffer.size() > qsizetype(4 + length)) return Drop(socket);  // one record per connection
  const QByteArray payload = buffer.mid(4);
  const auto kind = quint8(payload[0]);
  qsizetype pos = 1;
  Pending record;
  record.socket = socket;
  if (!ReadField(payload, pos, &record.folder) || !ReadField(payload, pos, &record.config) || pos != payload.size())
    return Drop(socket);
  socket->setProperty("buffer", QByteArray());
  RecordDone(socket);
  // Nothing more is read from this connection.
  QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
  if (kind == KindFront) {
    if (frontHandler) frontHandler();
    Drop(socket);
    return;
  }
  if (kind != KindHandOver) return Drop(socket);
  if (refusing) return Answer(socket, AnswerRefused);
  waiting.push_back(std::move(record));
  QTimer::singleShot(HandOverTakeLimitMs, socket, [socket] { RefuseIfStillWaiting(socket); });
  PostWindowEvent(EventKindWakeUp, -1);
}

void Accept() {
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    if (incoming >= MaxIncomingConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++incoming;
    socket->setProperty("incoming", true);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { ReadRecord(socket); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket] {
      RecordDone(socket);
      socket->deleteLater();
    });
    QTimer::singleShot(RecordTimeoutMs, socket, [socket] {
      if (socket->property("incoming").toBool()) Drop(socket);
    });
    if (socket->bytesAvailable() > 0) ReadRecord(socket);
  }
}

bool Listen() {
  QLocalServer::removeServer(serverPath);
  server = new QLocalServer();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(serverPath)) {
    delete server;
    server = nullptr;
    return false;
  }
  ::chmod(NativePath(serverPath).c_str(), 0600);
  QObject::connect(server, &QLocalServer::newConnection, server, Accept);
  return true;
}

// The toolkit's server gives up listening (and removes its socket file) when accepting fails,
// for one when no descriptor is left: whatever happened, it listens again.
void KeepListening() {
  if (server && server->isListening() && QFileInfo::exists(serverPath)) return;
  delete server;
  server = nullptr;
  Listen();
}

}  // namespace

bool StartHandOverServer(const QString& socketPath, std::function<void()> bringToFront) {
  StopHandOverServer();
  frontHandler = std::move(bringToFront);
  serverPath = socketPath;
  if (!Listen()) return false;
  listenCheck = new QTimer();
  QObject::connect(listenCheck, &QTimer::timeout, listenCheck, KeepListening);
  listenCheck->start(ListenCheckMs);
  return true;
}

void StopHandOverServer() {
  for (Pending& p : waiting)
    if (p.socket) Drop(p.socket);
  waiting.clear();
  if (taken) Drop(taken);
  taken = nullptr;
  refusing = false;
  delete listenCheck;
  listenCheck = nullptr;
  delete server;
  server = nullptr;
  incoming = 0;
}

bool TakeHandOver(QString* folder, QString* config) {
  if (waiting.empty()) return false;
  Pending p = std::move(waiting.front());
  waiting.pop_front();
  *folder = p.folder;
  *config = p.config;
  taken = p.socket;
  // The sender learns at once that its folder was taken; the last answer follows once handled.
  if (taken) {
    const char answer = AnswerTaken;
    taken->write(&answer, 1);
    taken->flush();
  }
  return true;
}

void AnswerHandOver() {
  if (!taken) return;
  QLocalSocket* socket = taken;
  taken = nullptr;
  Answer(socket, AnswerHandled);
}

void RefuseHandOvers(bool refuse) {
  refusing = refuse;
  if (!refuse) return;
  for (Pending& p : waiting)
    if (p.socket) Answer(p.socket, AnswerRefused);
  waiting.clear();
}

bool HandOverWaiting() { return !waiting.empty(); }

int SendHandOver(const QString& socketPath, const QString& folder, const QString& config, QString* dialog) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(ConnectTimeoutMs)) return HandOverNoInstance;
  socket.write(MakeRecord(KindHandOver, folder, config));
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(ConnectTimeoutMs)) return HandOverBroken;
  // The first answer comes within seconds whatever the running program does; once it took the
  // hand-over, which may include a whole listing, wait for as long as the connection lives.
  QElapsedTimer clock;
  clock.start();
  bool took = false;
  for (;;) {
    if (socket.bytesAvailable() > 0) {
      char answer = 0;
      socket.getChar(&answer);
      if (answer == AnswerTaken && !took) {
        took = true;
        continue;
      }
      if (answer == AnswerHandled) return HandOverAnswered;
      if (answer == AnswerRefused) return HandOverRefused;
      if (answer != AnswerBusy || took) return HandOverBroken;
      // The dialog's title follows; what cannot be read of it is left out.
      QByteArray field;
      while (socket.bytesAvailable() > 0 || socket.waitForReadyRead(ConnectTimeoutMs)) {
        field += socket.readAll();
        if (field.size() >= 4 && field.size() >= qsizetype(4 + qFromLittleEndian<quint32>(field.constData()))) break;
      }
      QString title;
      qsizetype pos = 0;
      if (dialog && ReadField(field, pos, &title)) *dialog = title;
      return HandOverBusy;
    }
    if (socket.state() != QLocalSocket::ConnectedState) return HandOverBroken;
    if (!took && clock.elapsed() >= HandOverAnswerLimitMs) return HandOverNoAnswer;
    socket.waitForReadyRead(took ? 1000 : int(std::clamp<qint64>(HandOverAnswerLimitMs - clock.elapsed(), 1, 1000)));
  }
}

bool SendBringToFront(const QString& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(ConnectTimeoutMs)) return false;
  socket.write(MakeRecord(KindFront, QString(), QString()));
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(ConnectTimeoutMs)) break;
  socket.waitForDisconnected(ConnectTimeoutMs);
  return true;
}
