/*
 * Finds and reads the version resource of a PE program or library, from a file on disk or from
 * bytes in memory. VersionResource reaches the file only through a ReadAt callback. It follows the
 * DOS header, the PE header, the resource data directory, the section table and three levels of
 * the resource tree, and returns the raw data block. VersionTree parses that block into nodes.
 * ReadFields uses the first Translation pair to build the string-table key and collects the asked
 * fields. ReadVersionInfo keeps the last file's resource in the file-scope `cached`, so the
 * one-field-per-call pattern of ReadExecutableDocument reads the file once. That function then
 * fills DocumentValues and ContentValues.
 */
#include "engine/version_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/system_values.h"
#include "common/file_read.h"
#include "engine/property_columns.h"
#include "engine/state.h"
#include "platform/com/shell_details.h"

namespace {

// Reads n bytes at an offset of the file; false when they are not all inside it.
using ReadAt = std::function<bool(std::uint64_t offset, size_t n, void* out)>;

// Upper bound on the data entry's size, 1 << 20 = 1048576 bytes, checked before the block is
// allocated and read.
constexpr std::uint32_t MaxVersionResourceSize = 1 << 20;
// Depth and node-count limits for VersionTree::Parse; they end the recursion on deep or huge
// trees.
constexpr int MaxVersionDepth = 8;
constexpr int MaxVersionBlocks = 4096;
constexpr std::uint32_t MaxSections = 1024;
constexpr std::uint32_t RtVersion = 16;

// Little-endian reads: bytes 0x34 0x12 give 0x1234, and U32 joins two such halves.
std::uint32_t U16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

struct Section {
  std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// The file offset of `size` bytes at a relative virtual address; false when they do not all lie
// in the file-backed part of one section.
bool RvaToOffset(const std::vector<Section>& sections, std::uint32_t rva, std::uint32_t size, std::uint64_t* offset) {
  // Takes the first section that starts at or below `rva` and whose raw size covers all `size`
  // bytes. For example, VA 0x2000, raw size 0x400 and raw offset 0x600 map rva 0x2010 with size 16
  // to offset 0x610.
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    // The 64-bit difference keeps `into + size` from wrapping.
    const std::uint64_t into = std::uint64_t(rva) - s.virtualAddress;
    if (into + size > s.rawSize) continue;
    *offset = std::uint64_t(s.rawOffset) + into;
    return true;
  }
  return false;
}

// The bytes of the first version resource of a PE image; empty when there is none.
std::string VersionResource(const ReadAt& read) {
  unsigned char dos[64];
  if (!read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return {};
  // The PE header's offset is stored at 0x3C of the 64-byte DOS header.
  const std::uint32_t pe = U32(dos + 0x3C);
  unsigned char head[24];
  // 24 bytes are the 4-byte signature plus the 20-byte COFF header: the section count is at +6 and
  // the optional header's size at +20.
  if (!read(pe, sizeof head, head) || std::memcmp(head, "PE\0\0", 4) != 0) return {};
  const std::uint32_t sectionCount = U16(head + 6), optionalSize = U16(head + 20);
  if (sectionCount == 0 || sectionCount > MaxSections) return {};
  const std::uint64_t optional = std::uint64_t(pe) + 24;
  unsigned char magic[2];
  if (!read(optional, 2, magic)) return {};
  // Where the count of data directories and the directories stand in PE32 and PE32+.
  std::uint32_t countAt = 0;
  // NumberOfRvaAndSizes lies at 92 in PE32 and at 108 in PE32+, and the 8-byte directories follow
  // it.
  if (U16(magic) == 0x10B) countAt = 92;
  else if (U16(magic) == 0x20B) countAt = 108;
  else return {};
  const std::uint32_t directoriesAt = countAt + 4;
  // Directories 0 to 2 must fit, since the resource directory is index 2. For PE32 that means
  // directoriesAt 96 and optionalSize at least 120.
  if (optionalSize < directoriesAt + 3 * 8) return {};
  unsigned char count[4], resourceDir[8];
  if (!read(optional + countAt, 4, count) || U32(count) < 3) return {};
  if (!read(optional + directoriesAt + 2 * 8, 8, resourceDir)) return {};
  const std::uint32_t resourceRva = U32(resourceDir), resourceSize = U32(resourceDir + 4);
  // A size of at least 16 also keeps `resourceSize - 16` below from wrapping.
  if (resourceRva == 0 || resourceSize < 16) return {};

  std::vector<Section> sections;
  sections.reserve(sectionCount);
  // The section table follows the optional header by its declared size, not by a size implied by
  // the magic.
  const std::uint64_t table = optional + optionalSize;
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    unsigned char s[40];
    if (!read(table + std::uint64_t(i) * 40, 40, s)) return {};
    sections.push_back({U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
  }
  std::uint64_t base = 0;
  // `base` is the file offset of the tree's start; every directory and data-entry offset is added
  // to it.
  if (!RvaToOffset(sections, resourceRva, 16, &base)) return {};

  // A directory of the resource tree at `offset` (from the tree's start); its entries.
  auto entries = [&](std::uint32_t offset, std::vector<std::pair<std::uint32_t, std::uint32_t>>* out) {
    out->clear();
    unsigned char d[16];
    if (offset > resourceSize - 16 || !read(base + offset, 16, d)) return false;
    const std::uint32_t n = U16(d + 12) + U16(d + 14);
    if (std::uint64_t(offset) + 16 + std::uint64_t(n) * 8 > resourceSize) return false;
    std::vector<unsigned char> raw(size_t(n) * 8);
    if (n && !read(base + offset + 16, raw.size(), raw.data())) return false;
    for (std::uint32_t k = 0; k < n; ++k) out->emplace_back(U32(&raw[k * 8]), U32(&raw[k * 8 + 4]));
    return true;
  };
  // A set high bit marks an entry pointing to a subdirectory; clearing it gives the offset from
  // the tree's start.
  constexpr std::uint32_t Subdirectory = 0x80000000u;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> level;
  if (!entries(0, &level)) return {};
  std::uint32_t next = 0;
  bool found = false;
  for (const auto& e : level)
    if (e.first == RtVersion && (e.second & Subdirectory)) {
      next = e.second & ~Subdirectory;
      found = true;
      break;
    }
  // The type's first name, then that name's first language, which holds the data.
  if (!found || !entries(next, &level) || level.empty() || !(level.front().second & Subdirectory)) return {};
  next = level.front().second & ~Subdirectory;
  // The language level must point to a data entry, not to another directory.
  if ( !entries(next, &level) || level.empty() || (level.front().second & Subdirectory)) return {};
  const std::uint32_t leaf = level.front().second;
  unsigned char data[16];
  // The data entry holds an image RVA and a size, so the block is located through the sections
  // again.
  if (leaf > resourceSize - 16 || !read(base + leaf, 16, data)) return {};
  const std::uint32_t dataRva = U32(data), dataSize = U32(data + 4);
  // Six bytes is the smallest block header: length, value length and type.
  if (dataSize < 6 || dataSize > MaxVersionResourceSize) return {};
  std::uint64_t at = 0;
  if (!RvaToOffset(sections, dataRva, dataSize, &at)) return {};
  std::string block(dataSize, '\0');
  if (!read(at, dataSize, block.data())) return {};
  return block;
}

// One block of the VS_VERSIONINFO tree: its key, its value's bytes and its children.
struct VersionNode {
  QString key;
  std::uint32_t type = 0;
  std::uint32_t valueAt = 0, valueBytes = 0;
  std::vector<int> children;
};

// The tree of the resource's blocks, each checked against the block that holds it.
class VersionTree {
 public:
  // `bytes_` is a reference, so the string must outlive the tree. The root, if it parses, becomes
  // node 0.
  explicit VersionTree(const std::string& bytes) : bytes_(bytes) {
    if (!bytes_.empty()) Parse(0, std::uint32_t(bytes_.size()), 0);
  }
  // Parse adds a node only after its header and key pass, so a non-empty list means the root
  // parsed.
  bool Valid() const { return !nodes_.empty(); }
  // The block reached from the root by keys (compared without regard to case); -1 for none.
  int Find(const QStringList& keys) const {
    int at = 0;
    for (const QString& key : keys) {
      int found = -1;
      for (int child : nodes_[size_t(at)].children)
        if (nodes_[size_t(child)].key.compare(key, Qt::CaseInsensitive) == 0) {
          found = child;
          break;
        }
      if (found < 0) return -1;
      at = found;
    }
    return at;
  }
  const VersionNode& Node(int i) const { return nodes_[size_t(i)]; }
  const unsigned char* Data(std::uint32_t at) const { return reinterpret_cast<const unsigned char*>(bytes_.data()) + at; }
  // A text value: UTF-16 up to its terminator or the end of its value.
  QString Text(int i) const {
    const VersionNode& n = nodes_[size_t(i)];
    QString out;
    // An odd trailing byte is ignored, and the value's bounds were already clamped to its block by
    // Parse.
    for (std::uint32_t p = 0; p + 1 < n.valueBytes; p += 2) {
      const char16_t c = char16_t(U16(Data(n.valueAt + p)));
      if (c == 0) break;
      out += QChar(c);
    }
    return out;
  }

 private:
  // Rounds up to a multiple of 4 relative to the resource's start: 13 becomes 16, 16 stays 16.
  static std::uint32_t Align4(std::uint32_t v) { return (v + 3) & ~3u; }

  // The block at `at`, which must end by `end`; -1 when it does not fit.
  int Parse(std::uint32_t at, std::uint32_t end, int depth) {
    if (depth > MaxVersionDepth || int(nodes_.size()) >= MaxVersionBlocks) return -1;
    // Checking `at > end` first keeps `end - at` from wrapping.
    if (at > end || end - at < 6) return -1;
    const std::uint32_t length = U16(Data(at)), valueLength = U16(Data(at + 2)), type = U16(Data(at + 4));
    // Because `end` never passes the buffer's size, every later read of this block stays inside
    // `bytes_`.
    if (length < 6 || length > end - at) return -1;
    const std::uint32_t blockEnd = at + length;
    VersionNode node;
    node.type = type;
    std::uint32_t p = at + 6;
    bool terminated = false;
    // `p + 1 < blockEnd` keeps both bytes of each character inside the block; a key with no NUL
    // rejects the block.
    for (; p + 1 < blockEnd; p += 2) {
      const char16_t c = char16_t(U16(Data(p)));
      if (c == 0) {
        terminated = true;
        p += 2;
        break;
      }
      node.key += QChar(c);
    }
    if (!terminated) return -1;
    p = Align4(p);
    // A text's length counts its characters; other values count bytes.
    const std::uint32_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    // Both clamps keep the value inside the block even when its length claims more.
    node.valueAt = std::min(p, blockEnd);
    node.valueBytes = std::min(valueBytes, blockEnd - node.valueAt);
    p = Align4(node.valueAt + node.valueBytes);
    const int index = int(nodes_.size());
    nodes_.push_back(node);
    // Fewer than 6 remaining bytes, such as padding, end the child list.
    while (p < blockEnd && blockEnd - p >= 6) {
      const std::uint32_t childLength = U16(Data(p));
      const int child = Parse(p, blockEnd, depth + 1);
      // A bad child stops its later siblings but keeps the parent and the children already read.
      if (child < 0) break;
      // Indexing by position rather than holding a reference matters because the recursive
      // push_back may reallocate `nodes_`.
      nodes_[size_t(index)].children.push_back(child);
      // A child that parsed has a length of at least 6, so `p` always advances and the loop ends.
      p = Align4(p + childLength);
    }
    return index;
  }

  const std::string& bytes_;
  std::vector<VersionNode> nodes_;
};

// The language names of the languages version resources name most often.
QString LanguageName(std::uint32_t language) {
  static const struct {
    std::uint32_t id;
    const char* name;
  } names[] = {
      {0x0000, "Language Neutral"}, {0x0007, "German"}, {0x0009, "English"}, {0x000A, "Spanish"},
      {0x000C, "French"}, {0x0010, "Italian"}, {0x0401, "Arabic (Saudi Arabia)"},
      {0x0404, "Chinese (Traditional, Taiwan)"}, {0x0405, "Czech (Czech Republic)"}, {0x0406, "Danish (Denmark)"},
      {0x0407, "German (Germany)"}, {0x0408, "Greek (Greece)"}, {0x0409, "English (United States)"},
      {0x040A, "Spanish (Spain, Traditional Sort)"}, {0x040B, "Finnish (Finland)"}, {0x040C, "French (France)"},
      {0x040D, "Hebrew (Israel)"}, {0x040E, "Hungarian (Hungary)"}, {0x0410, "Italian (Italy)"},
      {0x0411, "Japanese (Japan)"}, {0x0412, "Korean (Korea)"}, {0x0413, "Dutch (Netherlands)"},
      {0x0414, "Norwegian, Bokmål (Norway)"}, {0x0415, "Polish (Poland)"}, {0x0416, "Portuguese (Brazil)"},
      {0x0418, "Romanian (Romania)"}, {0x0419, "Russian (Russia)"}, {0x041D, "Swedish (Sweden)"},
      {0x041F, "Turkish (Turkey)"}, {0x0422, "Ukrainian (Ukraine)"}, {0x0800, "Process Default Language"},
      {0x0804, "Chinese (Simplified, PRC)"}, {0x0807, "German (Switzerland)"},
      {0x0809, "English (United Kingdom)"}, {0x080C, "French (Belgium)"}, {0x0816, "Portuguese (Portugal)"},
      {0x0C07, "German (Austria)"}, {0x0C0A, "Spanish (Spain, International Sort)"}, {0x0C0C, "French (Canada)"},
  };
  // Linear search on the full language ID taken from the Translation pair's low word.
  for (const auto& n : names)
    if (n.id == language) return QString::fromUtf8(n.name);
  return QStringLiteral("Unknown language");
}

// Example: language 0x0409 with code page 0x04B0 gives the string-table key "040904B0".
QString ReadFields(const std::string& resource, int fieldMask, int withLabels) {
  const VersionTree tree(resource);
  if (!tree.Valid()) return QString();
  QString result;
  auto append = [&](const QString& name, const QString& value) {
    if (!result.isEmpty()) result += u'\n';
    result += withLabels ? name + QStringLiteral(":\t") + value : value;
  };
  QString key, language;
  const int translation = tree.Find({QStringLiteral("VarFileInfo"), QStringLiteral("Translation")});
  // When the Translation value is under 4 bytes, the key stays empty and the language name too.
  if (translation >= 0 && tree.Node(translation).valueBytes >= 4) {
    const VersionNode& t = tree.Node(translation);
    const std::uint32_t lang = U16(tree.Data(t.valueAt)), codePage = U16(tree.Data(t.valueAt + 2));
    key = QStringLiteral("%1%2").arg(lang, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0')).toUpper();
    language = LanguageName(lang);
  }
  // Visits the 12 string bits 1, 2, 4 up to 2048 in order; with no key, none of them is looked up.
  for (int bit = 1; bit <= 2048; bit <<= 1) {
    if (!(fieldMask & bit) || key.isEmpty()) continue;
    const QString name = VersionFieldKey(bit);
    const int node = tree.Find({QStringLiteral("StringFileInfo"), key, name});
    // A missing name is left out, while a present but empty text is still appended.
    if (node >= 0) append(name, tree.Text(node));
  }
  // "Language" is appended whenever a Translation node exists, with an empty value in the short
  // case above.
  if ((fieldMask & 4096) && translation >= 0) append(QStringLiteral("Language"), language);
  return result;
}

// The resource of the file last read, kept while the file stays the same: the document block
// asks one field at a time.
struct CachedResource {
  QString path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  std::string resource;
};
// One entry shared by every call of ReadVersionInfo; a new file replaces it.
CachedResource cached;

}  // namespace

QString VersionFieldKey(int bit) {
  switch (bit) {
    case 1: return QStringLiteral("FileVersion");
    case 2: return QStringLiteral("FileDescription");
    case 4: return QStringLiteral("LegalCopyright");
    case 8: return QStringLiteral("InternalName");
    case 16: return QStringLiteral("OriginalFilename");
    case 32: return QStringLiteral("ProductName");
    case 64: return QStringLiteral("ProductVersion");
    case 128: return QStringLiteral("CompanyName");
    case 256: return QStringLiteral("LegalTrademarks");
    case 512: return QStringLiteral("SpecialBuild");
    case 1024: return QStringLiteral("PrivateBuild");
    case 2048: return QStringLiteral("Comments");
    case 4096: return QStringLiteral("Language");
    default: return QString();
  }
}

// Bit 1 is the lowest: for value 5 and bit 3, (5 >> 2) & 1 gives 1. Bits outside 1 to 64 give 0.
int IsBitSet(qint64 value, int bit) {
  if (bit < 1 || bit > 64) return 0;
  return int((quint64(value) >> (bit - 1)) & 1);
}

QString VersionInfoOfImage(std::string_view file, int fieldMask, int withLabels) {
  const std::string resource = VersionResource([file](std::uint64_t offset, size_t n, void* out) {
    // Both the offset and the length are checked against the view's size without overflow.
    if (offset > file.size() || n > file.size() - offset) return false;
    std::memcpy(out, file.data() + offset, n);
    return true;
  });
  return ReadFields(resource, fieldMask, withLabels);
}

QString ReadVersionInfo(const QString& path, int fieldMask, int withLabels) {
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return QString();
  // Any change in path, device, inode, size or nanosecond modification time forces a re-read. A
  // failed open returns before the cache is touched.
  const bool same = cached.path == path && cached.device == st.st_dev && cached.inode == st.st_ino &&
                    cached.size == st.st_size && cached.modified.tv_sec == st.st_mtim.tv_sec &&
                    cached.modified.tv_nsec == st.st_mtim.tv_nsec;
  if (!same) {
    // A zero or negative size caches an empty resource without reading.
    const std::uint64_t size = std::uint64_t(st.st_size > 0 ? st.st_size : 0);
    cached.resource = size == 0 ? std::string() : VersionResource([fd, size](std::uint64_t offset, size_t n, void* out) {
      if (offset > size || n > size - offset) return false;
      return ReadFileAt(fd, std::int64_t(offset), out, n);
    });
    cached.path = path;
    cached.device = st.st_dev;
    cached.inode = st.st_ino;
    cached.size = st.st_size;
    cached.modified = st.st_mtim;
  }
  ::close(fd);
  return ReadFields(cached.resource, fieldMask, withLabels);
}

namespace {

// The desktop's details of a program that its version resource lacks.
struct Fallback {
  QString DocumentValuesRecord::*field;
  // Columns hold the detail numbers, newest version first, matching FallbackRange's thresholds.
  int numbers[7];  // 106 and up, 104-105, 103, 101-102, 100, 80-99, 70-79
};
// Same field order as the resource reads in ReadExecutableDocument.
const Fallback Fallbacks[] = {
    {&DocumentValuesRecord::title, {299, 297, 298, 292, 289, 284, 267}},
    {&DocumentValuesRecord::version, {300, 298, 299, 293, 290, 285, 268}},
    {&DocumentValuesRecord::author, {33, 33, 33, 33, 33, 33, 33}},
    {&DocumentValuesRecord::comments, {34, 34, 34, 34, 34, 34, 34}},
};

// The column of the running version in Fallback::numbers; -1 below 70.
int FallbackRange() {
  // Thresholds run from newest to oldest, and the first one met picks the column. For example,
  // code 102 gives column 3 (101 to 102).
  static constexpr int thresholds[7] = {106, 104, 103, 101, 100, 80, 70};
  for (int i = 0; i < 7; ++i)
    if (WindowsVersionCode >= thresholds[i]) return i;
  return -1;
}

}  // namespace

QStringList ExecutableToolTags() {
  QStringList tags;
  // Collects the tags of all four details for the running version's column; below 70 there are
  // none.
  if (const int range = FallbackRange(); range >= 0)
    for (const Fallback& f : Fallbacks) tags << ShellDetailTags(f.numbers[range]);
  return tags;
}

void ReadExecutableDocument(const QString& folder, const QString& name, const FileEntry& entry) {
  DocumentValues.unitLabel = QStringLiteral("Executable");
  const QString path = folder + name;
  // Each call asks one field; the cache in ReadVersionInfo keeps these calls to one parse of the
  // file.
  DocumentValues.title = ReadVersionInfo(path, 32, 0);
  DocumentValues.version = ReadVersionInfo(path, 64, 0);
  DocumentValues.author = ReadVersionInfo(path, 128, 0);
  DocumentValues.comments = ReadVersionInfo(path, 2, 0);
  // FileVersion (bit 1) stands in for an empty ProductVersion before the desktop is asked.
  if (DocumentValues.version.isEmpty()) DocumentValues.version = ReadVersionInfo(path, 1, 0);

  // What the resource lacks, the desktop's details may know (product name and version, company,
  // description), by the detail numbers of the running version.
  const int range = FallbackRange();
  for (const Fallback& f : Fallbacks) {
    // Only fields still empty are asked for, and none are when the version code is below 70.
    if (range < 0 || !(DocumentValues.*f.field).isEmpty()) continue;
    const QString text = ReadShellDetail(folder, name, f.numbers[range]);
    if (!text.isEmpty()) DocumentValues.*f.field = text;
  }

  // Copied after the fallback, so a title from the desktop reaches these values too.
  DocumentValues.software = DocumentValues.title;
  ContentValues.contentTitle = DocumentValues.title;
  ContentValues.dimensionText = DocumentValues.version;
  // The dates come from the directory entry, not from the resource.
  DocumentValues.created = entry.created;
  DocumentValues.modified = entry.modified;
}
