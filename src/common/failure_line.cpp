#include "common/failure_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/paths.h"

namespace {

QString& HandedProgramWord() {
  static QString word;
  return word;
}

QString ProgramWord() {
  const QString& name = HandedProgramWord();
  return name.isEmpty() ? QStringLiteral("tabulon") : name;
}

QString Escaped(const QString& part) { return OneLinePath(part); }

// A sentence of ours as a part of the line: without the colon that led to the next line or the
// full stop that ended a message, and without blanks at its ends.
QString Clause(QString text) {
  text = text.trimmed();
  while (text.endsWith(u':')) text = text.chopped(1).trimmed();
  if (text.endsWith(u'.') && !text.endsWith(QLatin1String(".."))) text.chop(1);
  return text;
}

QString Joined(const QStringList& parts) {
  QString line = ProgramWord();
  for (const QString& part : parts)
    if (!part.isEmpty()) line += QStringLiteral(": ") + part;
  return line;
}

}  // namespace

void SetFailureProgramWord(const QString& word) { HandedProgramWord() = word; }

QString ErrorText(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

QString FailureLine(const QString& what, const QString& path, const QString& reason) {
  // A path is shown as it is: blanks at its ends are part of a name.
  return Joined({Escaped(Clause(what)), Escaped(path), Escaped(Clause(reason))});
}

QStringList FailureLinesOfText(const QString& text) {
  // The texts end their lines with CR LF; a lone line feed or return is part of a name.
  QList<QStringList> paragraphs;
  QStringList current;
  for (const QString& line : text.split(QStringLiteral("\r\n"))) {
    if (line.trimmed().isEmpty()) {
      if (!current.isEmpty()) paragraphs << current;
      current.clear();
    } else {
      current << line;
    }
  }
  if (!current.isEmpty()) paragraphs << current;
  if (paragraphs.isEmpty()) return {};
  // Only the first line is a sentence of ours; the others may be names, which keep every character.
  QStringList head;
  const QStringList first = paragraphs.takeFirst();
  for (qsizetype i = 0; i < first.size(); ++i) head << Escaped(i == 0 ? Clause(first[i]) : first[i]);
  QStringList several;
  for (const QStringList& paragraph : paragraphs) {
    if (paragraph.size() == 1) head << Escaped(paragraph.first());
    else
      for (const QString& line : paragraph) several << Escaped(line);
  }
  QStringList lines;
  if (several.isEmpty()) lines << Joined(head);
  for (const QString& line : several) {
    const QString joined = Joined(head + QStringList{line});
    if (!lines.contains(joined)) lines << joined;
  }
  return lines;
}

void PrintFailureLines(const QStringList& lines) {
  for (const QString& line : lines) {
    const std::string bytes = (line + u'\n').toUtf8().toStdString();
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += size_t(n);
    }
  }
}

void PrintFailure(const QString& what, const QString& path, const QString& reason) {
  PrintFailureLines({FailureLine(what, path, reason)});
}

namespace {
bool outputClosedAtStart = false;
}  // namespace

void GuardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputClosedAtStart = true;
    // The lowest free number is this one, as the ones below it are open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool StandardOutputWasClosed() { return outputClosedAtStart; }
