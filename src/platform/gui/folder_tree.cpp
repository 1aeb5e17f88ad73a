#include "platform/gui/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QResizeEvent>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/natural_sort.h"
#include "common/paths.h"
#include "common/thread_start.h"

namespace {

// A subfolder as a reader found it.
struct Found {
  std::string native;  // the entry's own bytes
  QString name;        // as the program speaks of it
  std::string key;  // its place in the natural order
};

Found MakeFound(std::string native) {
  Found f;
  f.native = std::move(native);
  f.name = PathFromNative(f.native);
  f.key = NaturalSortKey(f.name);
  return f;
}

// Lists the subfolders of `path` from its entries: the type the entry carries, a status call
// only for a link (is its target a folder?) or an entry of unknown type. Never opens a file.
// Hidden folders are left out unless `wanted` names them; a wanted folder that the listing of
// `path` does not give (a folder that may be passed but not read) is looked up by its name.
// Runs on a reader thread.
std::vector<Found> ReadSubfolders(const std::string& path, const std::vector<std::string>& wanted) {
  std::vector<Found> found;
  std::vector<bool> seen(wanted.size(), false);
  auto isWanted = [&wanted, &seen](const char* name) -> bool {
    for (size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i] == name) return seen[i] = true;
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (fd >= 0 && !dir) ::close(fd);
  while (const struct dirent* de = dir ? ::readdir(dir) : nullptr) {
    const char* n = de->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    if (!isWanted(n) && n[0] == '.') continue;  // hidden
    bool folder = de->d_type == DT_DIR;
    if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
      struct stat st{};
      folder = ::fstatat(::dirfd(dir), n, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) found.push_back(MakeFound(n));
  }
  if (dir) ::closedir(dir);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (seen[i]) continue;
    struct stat st{};
    const std::string full = path == "/" ? path + wanted[i] : path + '/' + wanted[i];
    if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) found.push_back(MakeFound(wanted[i]));
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.key != b.key ? a.key < b.key : a.native < b.native;
  });
  return found;
}

struct Node {
  std::string native;  // the entry's bytes; "/" for the top folder
  QString name;
  Node* parent = nullptr;
  int row = 0;  // its index among its parent's children
  std::vector<std::unique_ptr<Node>> children;
  enum class State { Unread, Reading, Read } state = State::Unread;
  bool stale = false;  // read, but asked to be read again
  unsigned serial = 0;
  // Subfolders shown although a reading would leave them out: hidden ones, or ones of a folder
  // that cannot be read, on the way to a folder the program selected.
  std::vector<std::string> wanted;
};

std::string NativePathOf(const Node* node) {
  if (!node->parent || !node->parent->parent) return node->native;  // the top folder "/"
  const std::string up = NativePathOf(node->parent);
  return up == "/" ? up + node->native : up + '/' + node->native;
}

// Components of an absolute path, in bytes.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    const size_t slash = path.find('/', at);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// How a reader reaches the tree: cut when the tree goes, so a late answer finds nobody.
struct ReaderLink {
  std::mutex mutex;
  QObject* tree = nullptr;
};

// The toolkit's queue hands a reader's answer to the tree's thread under locks a thread checker
// cannot see. This one it can: a reader holds it while it builds and posts the call that carries
// its answer, and the tree's thread takes it before it reads anything of that call, and before it
// frees an answer, the one of a call dropped unrun with its tree among them. Recursive, since the
// reader frees what it moved from while it holds the lock.
std::recursive_mutex& HandOverLock() {
  static std::recursive_mutex lock;
  return lock;
}

// A reader's answer for the tree's thread.
struct ReadAnswer {
  QObject* tree = nullptr;
  std::string path;
  unsigned serial = 0;
  std::vector<Found> found;

  ReadAnswer(QObject* t, std::string p, unsigned s, std::vector<Found> f)
      : tree(t), path(std::move(p)), serial(s), found(std::move(f)) {}
  ReadAnswer(ReadAnswer&&) = default;
  ReadAnswer(const ReadAnswer&) = delete;
  ReadAnswer& operator=(const ReadAnswer&) = delete;
  ReadAnswer& operator=(ReadAnswer&&) = delete;
  ~ReadAnswer() { std::lock_guard<std::recursive_mutex> handedOver(HandOverLock()); }
};

class FolderModel : public QAbstractItemModel {
 public:
  explicit FolderModel(QObject* parent) : QAbstractItemModel(parent), link_(std::make_shared<ReaderLink>()) {
    link_->tree = this;
    auto top = std::make_unique<Node>();
    top->native.assign(1, '/');  // (a literal here trips a false warning of GCC 12)
    top->name = QStringLiteral("/");
    top->parent = &root_;
    root_.children.push_back(std::move(top));
    root_.state = Node::State::Read;
  }
  ~FolderModel() override {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->tree = nullptr;
  }

  std::function<void()> folderRead;  // after every answer that changed the tree

  Node* Top() { return root_.children.front().get(); }
  Node* NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&root_);
  }
  QModelIndex IndexOf(Node* node) const {
    return node == &root_ || !node ? QModelIndex() : createIndex(node->row, 0, node);
  }
  // Not read yet, being read, or asked to be read again.
  static bool NeedsReading(const Node* node) { return node->state != Node::State::Read || node->stale; }
  int Reading() const { return reading_; }

  // Asks a reader for the subfolders of `node`; nothing when one is at work on it already.
  void Read(Node* node) {
    if (node->state == Node::State::Reading) return;
    node->state = Node::State::Reading;
    const unsigned serial = node->serial = ++serials_;
    ++reading_;
    const auto read = [link = link_, path = NativePathOf(node), wanted = node->wanted, serial] {
      std::vector<Found> found = ReadSubfolders(path, wanted);
      std::lock_guard<std::mutex> lock(link->mutex);
      if (!link->tree) return;
      std::lock_guard<std::recursive_mutex> handingOver(HandOverLock());
      QMetaObject::invokeMethod(
          link->tree,
          [answer = ReadAnswer(link->tree, path, serial, std::move(found))]() mutable {
            { std::lock_guard<std::recursive_mutex> handedOver(HandOverLock()); }
            static_cast<FolderModel*>(answer.tree)->Answer(answer.path, answer.serial, std::move(answer.found));
          },
          Qt::QueuedConnection);
    };
    // Without a thread to be had, read here; the answer comes the same way.
    std::thread reader;
    if (StartThread(reader, read)) reader.detach();
    else read();
  }

  // Every folder read so far is to be read again; the shown ones at once.
  void ReadAgain(QTreeView* view) {
    std::vector<Node*> todo{Top()};
    while (!todo.empty()) {
      Node* node = todo.back();
      todo.pop_back();
      if (node->state != Node::State::Read) continue;
      node->stale = true;
      for (auto& child : node->children) todo.push_back(child.get());
      if (node == Top() || view->isExpanded(IndexOf(node))) Read(node);
    }
  }

  Node* Find(const std::vector<std::string>& parts) {
    Node* node = Top();
    for (const std::string& part : parts) {
      auto it = std::find_if(node->children.begin(), node->children.end(),
                             [&part](const std::unique_ptr<Node>& c) { return c->native == part; });
      if (it == node->children.end()) return nullptr;
      node = it->get();
    }
    return node;
  }

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    Node* node = NodeOf(parent);
    if (column != 0 || row < 0 || size_t(row) >= node->children.size()) return QModelIndex();
    return createIndex(row, 0, node->children[size_t(row)].get());
  }
  QModelIndex parent(const QModelIndex& index) const override {
    if (!index.isValid()) return QModelIndex();
    return IndexOf(NodeOf(index)->parent);
  }
  int rowCount(const QModelIndex& parent) const override { return int(NodeOf(parent)->children.size()); }
  int columnCount(const QModelIndex&) const override { return 1; }
  bool hasChildren(const QModelIndex& parent) const override {
    const Node* node = NodeOf(parent);
    // Unknown until read: the expander shows, and expanding reads the folder.
    return node->state != Node::State::Read || !node->children.empty();
  }
  bool canFetchMore(const QModelIndex& parent) const override {
    const Node* node = NodeOf(parent);
    return node != &root_ && NeedsReading(node) && node->state != Node::State::Reading;
  }
  void fetchMore(const QModelIndex& parent) override {
    if (canFetchMore(parent)) Read(NodeOf(parent));
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return DisplayPath(NodeOf(index)->name);
    if (role == Qt::DecorationRole) {
      static const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
      return folderIcon;
    }
    return QVariant();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

 private:
  void Answer(const std::string& path, unsigned serial, std::vector<Found> found) {
    --reading_;
    Node* node = path == "/" ? Top() : Find(Components(path));
    if (!node || node->serial != serial || node->state != Node::State::Reading) return;
    Merge(node, std::move(found));
    node->state = Node::State::Read;
    node->stale = false;
    // A folder without subfolders loses its expander.
    if (node->children.empty()) {
      emit layoutAboutToBeChanged();
      emit layoutChanged();
    }
    if (folderRead) folderRead();
  }

  // Brings the children of `node` to the folders just found: the ones gone are removed, new ones
  // inserted where the order puts them; the others stay with what was read below them.
  void Merge(Node* node, std::vector<Found> found) {
    const QModelIndex at = IndexOf(node);
    auto& kids = node->children;
    auto make = [node](Found& f) {
      auto child = std::make_unique<Node>();
      child->native = std::move(f.native);
      child->name = std::move(f.name);
      child->parent = node;
      return child;
    };
    if (kids.empty()) {
      if (found.empty()) return;
      beginInsertRows(at, 0, int(found.size()) - 1);
      kids.reserve(found.size());
      for (Found& f : found) kids.push_back(make(f));
      Renumber(node);
      endInsertRows();
      return;
    }
    std::unordered_set<std::string> still;
    for (const Found& f : found) still.insert(f.native);
    for (size_t i = kids.size(); i-- > 0;) {
      if (still.count(kids[i]->native)) continue;
      beginRemoveRows(at, int(i), int(i));
      kids.erase(kids.begin() + std::ptrdiff_t(i));
      Renumber(node);
      endRemoveRows();
    }
    size_t j = 0, k = 0;
    while (k < found.size()) {
      if (j < kids.size() && kids[j]->native == found[k].native) {
        ++j, ++k;
        continue;
      }
      const size_t first = k;
      while (k < found.size() && !(j < kids.size() && kids[j]->native == found[k].native)) ++k;
      beginInsertRows(at, int(j), int(j + (k - first)) - 1);
      std::vector<std::unique_ptr<Node>> run;
      for (size_t i = first; i < k; ++i) run.push_back(make(found[i]));
      kids.insert(kids.begin() + std::ptrdiff_t(j), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
      Renumber(node);
      endInsertRows();
      j += k - first;
    }
  }
  static void Renumber(Node* node) {
    for (size_t i = 0; i < node->children.size(); ++i) node->children[i]->row = int(i);
  }

  Node root_;  // invisible; its one child is "/"
  std::shared_ptr<ReaderLink> link_;
  unsigned serials_ = 0;
  int reading_ = 0;
};

class FolderTreeView : public QTreeView {
 public:
  FolderTreeView(QWidget* parent, std::function<void()> chosen) : QTreeView(parent), chosen_(std::move(chosen)) {
    model_ = new FolderModel(this);
    model_->folderRead = [this] {
      if (pending_) Advance();
    };
    setModel(model_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
      if (byProgram_) return;
      pending_ = false;  // the user's own choice wins over one still on its way
      if (chosen_) chosen_();
    });
  }

  QString Path() {
    if (pending_) return target_;
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return QString();
    return WithSlash(PathFromNative(NativePathOf(model_->NodeOf(current))));
  }
  bool HasChoice() { return pending_ || currentIndex().isValid(); }
  int Reading() const { return model_->Reading(); }

  void Select(const QString& path, bool reread) {
    if (reread) model_->ReadAgain(this);
    if (path.isEmpty() || !path.startsWith(u'/')) return;
    target_ = WithSlash(QDir::cleanPath(path));
    parts_ = Components(NativePath(target_));
    retried_.assign(parts_.size(), false);
    pending_ = true;
    Advance();
  }

 protected:
  void focusInEvent(QFocusEvent* event) override {
    // The view makes its first row current when it gets the focus without one; while a folder
    // is on its way to be selected, that is nobody's choice.
    const bool quiet = byProgram_;
    byProgram_ = byProgram_ || pending_;
    QTreeView::focusInEvent(event);
    byProgram_ = quiet;
  }
  void resizeEvent(QResizeEvent* event) override {
    QTreeView::resizeEvent(event);
    ShowCurrentIfDue();
  }
  void showEvent(QShowEvent* event) override {
    QTreeView::showEvent(event);
    ShowCurrentIfDue();
  }

 private:
  // Goes down the way to the folder to select as far as it is read; asks for the next folder.
  void Advance() {
    Node* node = model_->Top();
    for (size_t i = 0;; ++i) {
      if (i == parts_.size()) return Choose(node);
      if (FolderModel::NeedsReading(node)) return model_->Read(node);
      auto& kids = node->children;
      auto it = std::find_if(kids.begin(), kids.end(), [&](const std::unique_ptr<Node>& c) { return c->native == parts_[i]; });
      if (it == kids.end()) {
        // Not among the folders read: made since, hidden, or in a folder that cannot be read.
        // The folder is read once more, asked for it by name; still missing, it is gone and
        // the current folder stays.
        if (retried_[i]) {
          pending_ = false;
          return;
        }
        retried_[i] = true;
        if (std::find(node->wanted.begin(), node->wanted.end(), parts_[i]) == node->wanted.end())
          node->wanted.push_back(parts_[i]);
        node->stale = true;
        return model_->Read(node);
      }
      node = it->get();
    }
  }
  void Choose(Node* node) {
    pending_ = false;
    const QModelIndex index = model_->IndexOf(node);
    byProgram_ = true;
    setCurrentIndex(index);
    byProgram_ = false;
    scrollTo(index, PositionAtCenter);  // also opens the folders above it
    // Without its size yet (a window not laid out), the scrolling is done again when it has one.
    showDue_ = !isVisible() || viewport()->height() < 2;
  }
  void ShowCurrentIfDue() {
    if (!showDue_ || !isVisible() || viewport()->height() < 2 || !currentIndex().isValid()) return;
    showDue_ = false;
    scrollTo(currentIndex(), PositionAtCenter);
  }

  FolderModel* model_ = nullptr;
  std::function<void()> chosen_;
  QString target_;
  std::vector<std::string> parts_;
  std::vector<bool> retried_;  // the folders on the way read once more for the folder to select
  bool pending_ = false;
  bool byProgram_ = false;
  bool showDue_ = false;
};

FolderTreeView* ViewOf(QTreeView* tree) { return static_cast<FolderTreeView*>(tree); }

}  // namespace

QTreeView* MakeFolderTree(QWidget* parent, std::function<void()> chosen) {
  return new FolderTreeView(parent, std::move(chosen));
}

QString FolderTreePath(QTreeView* tree) { return ViewOf(tree)->Path(); }
bool FolderTreeHasChoice(QTreeView* tree) { return ViewOf(tree)->HasChoice(); }
void SetFolderTreePath(QTreeView* tree, const QString& path, bool reread) { ViewOf(tree)->Select(path, reread); }
bool FolderTreeReading(QTreeView* tree) { return ViewOf(tree)->Reading() > 0; }
