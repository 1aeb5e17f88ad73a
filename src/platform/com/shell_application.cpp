/*
 * Backs the Shell.Application object. NameSpace turns a local folder path into a folder object,
 * whose Items lists its entries and whose ParseName reaches one entry by name. Each entry object
 * keeps the folder and its own name and builds its path by joining the two, so the folder is
 * carried with a trailing slash. GetDetailsOf hands an entry's path and a column number to
 * ShellDetailText. Each Items object reads the directory once, on first use, and keeps that list.
 */
#include "platform/com/shell_application.h"

#include <dirent.h>
#include <sys/stat.h>

#include "common/file_read.h"
#include "common/paths.h"
#include "platform/com/automation_object.h"
#include "platform/com/shell_details.h"

namespace {
bool IsFolder(const QString& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(ReachablePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const QString& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as an entry that exists.
  return ::lstat(ReachablePath(path).c_str(), &st) == 0;
}

// A name of one entry: no separator, not "." or "..".
bool IsPlainName(const QString& name) {
  // These checks keep ParseName and Item inside the folder. A name with "..", a slash or an
  // embedded null could otherwise reach elsewhere or cut the native path short.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
         !name.contains(QChar(0));
}

class ShellFolderItem : public ComMemberObject {
 public:
  ShellFolderItem(QString folder, QString name) : folder_(std::move(folder)), name_(std::move(name)) {
    AddReadOnly(QStringLiteral("Name"), [this] { return ComVariant::Text(name_); });
    AddReadOnly(QStringLiteral("Path"), [this] { return ComVariant::Text(Path()); });
    AddReadOnly(QStringLiteral("IsFolder"), [this] { return ComVariant::Bool(IsFolder(Path())); });
  }
  // Joining works only because folder_ ends in a slash.
  QString Path() const { return folder_ + name_; }

 private:
  QString folder_, name_;
};

class ShellFolderItems : public ComMemberObject {
 public:
  explicit ShellFolderItems(QString folder) : folder_(std::move(folder)) {
    AddReadOnly(QStringLiteral("Count"), [this] { return ComVariant::Integer(qint64(Names().size())); });
    AddMember(QStringLiteral("Item"), [this](ComCall& call) -> HRESULT {
      if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
      if (call.Count() != 1) return DISP_E_BADPARAMCOUNT;
      const ComVariant& which = call.Arg(0);
      // A name is checked against the file system directly, not against the cached list, so it
      // finds entries made after the list was read. Any other argument is taken as a zero-based
      // index into the list.
      if (which.vt == VT_BSTR) {
        call.SetResult(IsPlainName(which.text) && EntryExists(folder_ + which.text)
                           ? ComVariant::Object(std::make_shared<ShellFolderItem>(folder_, which.text))
                           : ComVariant::Object(nullptr));
        return S_OK;
      }
      HRESULT hr = S_OK;
      const std::int64_t index = call.IntegerArg(0, &hr);
      if (hr != S_OK) return hr;
      const std::vector<QString>& names = Names();
      // An index that is negative or past the end answers Nothing rather than an error.
      call.SetResult(index >= 0 && index < std::int64_t(names.size())
                         ? ComVariant::Object(std::make_shared<ShellFolderItem>(folder_, names[size_t(index)]))
                         : ComVariant::Object(nullptr));
      return S_OK;
    });
    AddMember(
        QStringLiteral("_NewEnum"),
        [this](ComCall& call) -> HRESULT {
          if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
          std::vector<ComVariant> items;
          for (const QString& name : Names())
            items.push_back(ComVariant::Object(std::make_shared<ShellFolderItem>(folder_, name)));
          ComVariant e = ComVariant::Object(std::make_shared<ComListEnumerator>(std::move(items)));
          // The enumerator is handed out as an unknown rather than a dispatch object.
          e.vt = VT_UNKNOWN;
          call.SetResult(std::move(e));
          return S_OK;
        },
        DISPID_NEWENUM);
  }

 private:
  // The folder's entries, read once, in the order the file system gives them.
  const std::vector<QString>& Names() {
    // A folder that cannot be opened gives an empty list, so Count answers 0 and every index
    // answers Nothing.
    if (!read_) {
      read_ = true;
      if (DIR* dir = ::opendir(ReachablePath(folder_).c_str())) {
        while (const dirent* e = ::readdir(dir)) {
          const std::string name = e->d_name;
          if (name != "." && name != "..") names_.push_back(PathFromNative(name));
        }
        ::closedir(dir);
      }
    }
    return names_;
  }
  QString folder_;
  bool read_ = false;
  std::vector<QString> names_;
};

class ShellFolder : public ComMemberObject {
 public:
  explicit ShellFolder(QString folder) : folder_(std::move(folder)) {
    AddReadOnly(QStringLiteral("Title"), [this] { return ComVariant::Text(FileNamePart(folder_)); });
    AddReadOnly(QStringLiteral("Items"),
                [this] { return ComVariant::Object(std::make_shared<ShellFolderItems>(folder_)); });
    AddMember(QStringLiteral("ParseName"), [this](ComCall& call) -> HRESULT {
      if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
      if (call.Count() != 1) return DISP_E_BADPARAMCOUNT;
      HRESULT hr = S_OK;
      const QString name = call.TextArg(0, &hr);
      if (hr != S_OK) return hr;
      call.SetResult(IsPlainName(name) && EntryExists(folder_ + name)
                         ? ComVariant::Object(std::make_shared<ShellFolderItem>(folder_, name))
                         : ComVariant::Object(nullptr));
      return S_OK;
    });
    AddMember(QStringLiteral("GetDetailsOf"), [](ComCall& call) -> HRESULT {
      if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
      if (call.Count() != 2) return DISP_E_BADPARAMCOUNT;
      HRESULT hr = S_OK;
      const std::int64_t number = call.IntegerArg(1, &hr);
      if (hr != S_OK) return hr;
      const ComVariant& item = call.Arg(0);
      const auto* entry = dynamic_cast<const ShellFolderItem*>(item.object.get());
      // The item must be an entry object made here. Anything else, or a column outside 0 to
      // 100000, answers an empty string instead of an error.
      const bool valid = (item.vt == VT_DISPATCH || item.vt == VT_UNKNOWN) && entry && number >= 0 && number <= 100000;
      call.SetResult(ComVariant::Text(valid ? ShellDetailText(entry->Path(), int(number)) : QString()));
      return S_OK;
    });
  }

 private:
  QString folder_;  // with a trailing "/"
};

class ShellApplication : public ComMemberObject {
 public:
  ShellApplication() {
    AddMember(QStringLiteral("NameSpace"), [](ComCall& call) -> HRESULT {
      if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
      if (call.Count() != 1) return DISP_E_BADPARAMCOUNT;
      // Only a folder given by its path; the numbered special folders have no meaning here.
      const ComVariant& folder = call.Arg(0);
      // A number or anything but a local folder path answers Nothing, so scripts test the result
      // rather than catch an error.
      const bool valid = folder.vt == VT_BSTR && IsLocalPath(folder.text) && IsFolder(folder.text);
      call.SetResult(ComVariant::Object(valid ? std::make_shared<ShellFolder>(WithSlash(folder.text)) : nullptr));
      return S_OK;
    });
  }
};
}  // namespace

std::shared_ptr<ComDispatchObject> NewShellApplication() { return std::make_shared<ShellApplication>(); }
