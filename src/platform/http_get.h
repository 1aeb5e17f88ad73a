#pragma once
// Plain HTTP(S) GET requests for the update check: the answer into memory or into a file, each
// with a size cap and time limits, TLS certificates and host names verified, only http and https
// (a redirect only to https).
#include <QByteArray>
#include <QString>
#include <functional>

struct HttpLimits {
  qint64 maxBytes = 64 * 1024;    // more than this is a failure
  int connectTimeoutMs = 10000;
  int totalTimeoutMs = 30000;     // the whole transfer
  int stallSeconds = 30;          // fails when less than 1 KiB/s arrives for this long
  std::function<bool()> cancel;   // asked while the transfer runs; true stops it
};

struct HttpResult {
  bool ok = false;
  long status = 0;  // the HTTP status, 0 when none arrived
  QString error;    // why it failed, one line
};

// The answer's body into `body`.
HttpResult HttpGet(const QString& address, QByteArray* body, const HttpLimits& limits);
// The answer's body into the file `path`, written whole (a temporary file renamed into place
// only when the transfer succeeded, nothing left behind otherwise).
HttpResult HttpGetToFile(const QString& address, const QString& path, const HttpLimits& limits);
