#pragma once
// What every listing test shares, with or without the window: trees made in a temporary folder
// and TempList.data read back with SQLite.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <string>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/state.h"
#include "test_support.h"

namespace enginetest {

// One row of `liste`, decoded.
struct Row {
  QString path, marker, zeile;
  bool operator==(const Row&) const = default;
};
inline void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.path.toStdString() << " | " << r.marker.toStdString() << " | " << r.zeile.toStdString() << "}";
}

// Every row of TempList.data in ROWID order; each column must be a blob of whole UTF-16 units.
inline std::vector<Row> ReadRows() {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(NativePath(ListTableFile()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "TempList.data cannot be opened";
    return rows;
  }
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT pfad_datei, marker, zeile FROM liste ORDER BY ROWID", -1, &q, nullptr) == SQLITE_OK) {
    while (sqlite3_step(q) == SQLITE_ROW) {
      Row r;
      QString* cols[3] = {&r.path, &r.marker, &r.zeile};
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(sqlite3_column_type(q, c), SQLITE_BLOB);
        EXPECT_EQ(sqlite3_column_bytes(q, c) % 2, 0);
        *cols[c] = TextFromBlob(sqlite3_column_blob(q, c), sqlite3_column_bytes(q, c));
      }
      rows.push_back(r);
    }
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return rows;
}

// Rows of one marker, their zeile only.
inline QStringList Lines(const std::vector<Row>& rows, const QString& marker) {
  QStringList out;
  for (const Row& r : rows)
    if (r.marker == marker) out << r.zeile;
  return out;
}

// File rows and subfolder rows: no marker, a path.
inline QStringList EntryLines(const std::vector<Row>& rows) {
  QStringList out;
  for (const Row& r : rows)
    if (r.marker.isEmpty() && !r.path.isEmpty()) out << r.zeile;
  return out;
}

inline void MakeDir(const QString& path) { QDir().mkpath(path); }

inline void MakeFile(const QString& path, const QByteArray& content = QByteArray()) {
  QDir().mkpath(ParentFolder(path));
  WriteFile(path, content);
}

// Sets modification and access time as `touch -d` reads the text.
inline void Touch(const QString& path, const QString& when) {
  ASSERT_EQ(RunProgram(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-d"), when, path}, {}), 0);
}

// Output of a program, trimmed.
inline QString Capture(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Root reads every folder; without its two file-access overrides it is refused like anybody.
class WithoutAccessOverrides {
 public:
  WithoutAccessOverrides() {
    if (geteuid() != 0) return;
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutAccessOverrides() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace enginetest
