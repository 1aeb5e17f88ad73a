/*
 * Fetches an http or https address with libcurl, which is loaded on first use, into memory or into
 * a SavedFile. Get sets up one transfer with the caller's limits and sends the body through a
 * Sink, whose callbacks stop the transfer on an oversized answer, a failed write or a cancel; the
 * flags they set then pick the error text. HttpGet and HttpGetToFile clear the body or cancel the
 * file on failure.
 */
#include "platform/http_get.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <type_traits>

#include "common/file_save.h"

namespace {

// The network library is loaded on first use: it brings some twenty libraries of its own, whose
// loading every start (and every batch run) would pay for a request few runs make.
struct CurlLibrary {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  // True only when every symbol was found and global initialisation succeeded; otherwise every
  // request fails with the same message.
  bool ready = false;
};

const CurlLibrary& Curl() {
  // A function-local static is initialised once, on the first call, even when several threads call
  // at once.
  static const CurlLibrary library = [] {
    CurlLibrary c;
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return c;
    auto take = [handle](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(::dlsym(handle, name));
      return f != nullptr;
    };
    c.ready = take(c.global_init, "curl_global_init") && take(c.easy_init, "curl_easy_init") &&
              take(c.easy_setopt, "curl_easy_setopt") && take(c.easy_perform, "curl_easy_perform") &&
              take(c.easy_getinfo, "curl_easy_getinfo") && take(c.easy_cleanup, "curl_easy_cleanup") &&
              take(c.easy_strerror, "curl_easy_strerror") && c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return c;
  }();
  return library;
}

struct Sink {
  QByteArray* memory = nullptr;
  SavedFile* file = nullptr;
  qint64 received = 0;
  qint64 limit = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  const std::function<bool()>* cancel = nullptr;
  bool cancelled = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // With a limit of 1000 and 900 bytes received, a 200-byte chunk makes 1100 and ends the
  // transfer, because returning less than n tells the library to abort.
  if (sink->received + qint64(n) > sink->limit) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  sink->received += qint64(n);
  // The body goes to memory when memory is given, and otherwise to the file.
  if (sink->memory) sink->memory->append(data, qsizetype(n));
  else if (sink->file && !sink->file->Write(data, qint64(n))) {
    sink->writeFailed = true;
    return 0;
  }
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  // An empty cancel function is never called, and a nonzero return aborts the transfer.
  if (sink->cancel && *sink->cancel && (*sink->cancel)()) {
    sink->cancelled = true;
    return 1;
  }
  return 0;
}

HttpResult Get(const QString& address, Sink& sink, const HttpLimits& limits) {
  const CurlLibrary& lib = Curl();
  HttpResult result;
  if (!lib.ready) {
    result.error = QStringLiteral("the network library could not be started");
    return result;
  }
  CURL* curl = lib.easy_init();
  if (!curl) {
    result.error = QStringLiteral("the network library could not be started");
    return result;
  }
  char errors[CURL_ERROR_SIZE] = {};
  const QByteArray url = address.toUtf8();
  sink.limit = limits.maxBytes;
  sink.cancel = &limits.cancel;
  lib.easy_setopt(curl, CURLOPT_URL, url.constData());
  lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves encryption behind.
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or above counts as a failed transfer.
  lib.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  lib.easy_setopt(curl, CURLOPT_USERAGENT, "Tabulon");
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits.totalTimeoutMs));
  // A transfer slower than 1024 bytes a second for stallSeconds in a row is ended.
  lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.stallSeconds));
  // Refuses at once an answer whose announced size exceeds the limit; WriteBody still enforces the
  // limit for answers that announce no size.
  lib.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = lib.easy_perform(curl);
  // Read before cleanup, and also on failure, so the caller sees the status of a refused request.
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  lib.easy_cleanup(curl);
  if (code == CURLE_OK) {
    result.ok = true;
    return result;
  }
  // The size check comes first, because WriteBody's refusal also reaches the library as a write
  // error.
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    result.error = QStringLiteral("the answer is larger than %1 bytes").arg(limits.maxBytes);
  else if (sink.cancelled) result.error = QStringLiteral("stopped");
  else if (sink.writeFailed) result.error = sink.file ? sink.file->Error() : QStringLiteral("cannot keep the answer");
  else result.error = QString::fromUtf8(errors[0] ? errors : lib.easy_strerror(code));
  return result;
}

}  // namespace

HttpResult HttpGet(const QString& address, QByteArray* body, const HttpLimits& limits) {
  body->clear();
  Sink sink;
  sink.memory = body;
  HttpResult result = Get(address, sink, limits);
  // No partial body is left after a failure.
  if (!result.ok) body->clear();
  return result;
}

HttpResult HttpGetToFile(const QString& address, const QString& path, const HttpLimits& limits) {
  SavedFile file(path);
  HttpResult result;
  if (!file.Open()) {
    result.error = file.Error();
    return result;
  }
  Sink sink;
  sink.file = &file;
  result = Get(address, sink, limits);
  if (!result.ok) {
    // The partly written file is dropped, so only a complete answer is committed.
    file.Cancel();
    return result;
  }
  if (!file.Commit()) {
    result.ok = false;
    result.error = file.Error();
  }
  return result;
}
