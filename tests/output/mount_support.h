#pragma once
// Small file systems of their own for the tests of the file operations (root only): a tmpfs to
// move across, a tiny one to fill, one remounted read-only.
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/paths.h"
#include "test_support.h"

namespace mounttest {

// A tmpfs mounted on a fresh folder, unmounted when the object goes; `ok` false when this run may
// not mount (not root, or no permission in this sandbox).
class TmpfsMount {
 public:
  explicit TmpfsMount(const char* size = "64m") {
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    const std::string options = std::string("size=") + size + ",mode=0755";
    if (::mount("tmpfs", NativePath(NoSlash(folder_.path())).c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    ok_ = true;
  }
  ~TmpfsMount() {
    if (ok_) ::umount2(NativePath(NoSlash(folder_.path())).c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  QString path() const { return folder_.path(); }  // with "/"
  QString file(const QString& name) const { return folder_.path() + name; }
  bool ReadOnly(bool on) {
    return ::mount(nullptr, NativePath(NoSlash(folder_.path())).c_str(), nullptr,
                   MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr) == 0;
  }

 private:
  TempFolder folder_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace mounttest

// Skips the test when the mount could not be made.
#define REQUIRE_MOUNT(m) \
  if (!(m).ok()) GTEST_SKIP() << (m).why()
