// tbu-writer: the workbook writer of Tabulon's XLSX output.
//
// Started without arguments in the work folder, it reads the command file "TBU_Writer_Input.txt"
// there and writes the workbook "TBU_Writer_Output.xlsx" beside it, one worksheet.
//
// Steps: open the workbook in constant-memory mode (its temporary files in the work folder too);
// read the command file line by line and run each command on libxlsxwriter; close the workbook.
//
// The command file: UTF-8, one command a line ended by CR LF, fields joined by one TAB. In every
// field "\t", "\r", "\n" and "\\" stand for TAB, CR, LF and "\"; any other "\" is kept. Commands:
//   add_format NAME WORD...        a named format; words "color=#RRGGBB", "bg_color=#RRGGBB",
//                                  "align=left|center|right|top|vcenter|bottom|vjustify", "bold",
//                                  "italic", "wrap", "num_format=CODE"; empty words are ignored
//   set_default_row "" "" "" HEIGHT
//   set_column "" FIRST LAST WIDTH
//   set_row "" ROW "" HEIGHT       and the short form: set_row ROW HEIGHT
//   write_string FORMAT ROW COL [TEXT]
//   write_number FORMAT ROW COL NUMBER        a text that is no finite number becomes a text cell
//   write_date_time FORMAT ROW COL YYYY-MM-DDTHH:MM:SS.sss   (1899-12-31: a time without date)
//   write_url FORMAT ROW COL TARGET [SHOWN]
//   insert_image "" ROW COL FILE XOFFSET YOFFSET XSCALE YSCALE
//   freeze_pane "" ROW COL
// FORMAT is a name defined before, or empty for the default format.
//
// Rows must come in ascending order (constant-memory mode writes each row out when the next one
// begins). What a worksheet cannot hold is counted, never silently dropped:
//   texts     longer than 32,767 characters, cut at a character boundary;
//   links     longer than a worksheet allows, or beyond its 65,530th, written as their shown text;
//   rows      at or beyond row 1,048,576, left out;
//   pictures  that could not be read;
//   commands  lines that are not a command of the list above.
// Exit code: 0 complete; 3 written with such losses, one line "lost KIND COUNT" each on stderr;
// 1 when no workbook could be written (a half-written one is removed).
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* InputName = "TBU_Writer_Input.txt";
constexpr const char* OutputName = "TBU_Writer_Output.xlsx";
constexpr std::size_t MaxCellUnits = 32767;  // a cell's limit, counted in UTF-16 units
constexpr long MaxLinks = LXW_MAX_NUMBER_URLS;

struct Losses {
  long texts = 0, links = 0, pictures = 0, commands = 0;
  long rows = 0;  // rows beyond the sheet that held something
  bool Any() const { return texts || links || pictures || commands || rows; }
};

// A field with its escapes undone.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\' || i + 1 == field.size()) {
      out += c;
      continue;
    }
    switch (field[i + 1]) {
      case 't': out += '\t'; ++i; break;
      case 'r': out += '\r'; ++i; break;
      case 'n': out += '\n'; ++i; break;
      case '\\': out += '\\'; ++i; break;
      default: out += c; break;
    }
  }
  return out;
}

// Bytes that are not UTF-8 would make the sheet's XML unreadable: each becomes U+FFFD.
void MakeValidUtf8(std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return;
  std::string out = text.substr(0, i);
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + std::size_t(length) <= text.size();
    unsigned long code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + std::size_t(k)]);
      valid = (d & 0xC0) == 0x80;
      code = (code << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8 either.
    if (valid && ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
                  (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF))
      valid = false;
    if (valid) {
      out.append(text, i, std::size_t(length));
      i += std::size_t(length);
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  text.swap(out);
}

// Cuts a valid UTF-8 text to what one cell holds; true when it had to be cut.
bool CutToCell(std::string& text) {
  if (text.size() <= MaxCellUnits) return false;  // never more units than bytes
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::size_t weight = length == 4 ? 2 : 1;  // beyond the basic plane: two UTF-16 units
    if (units + weight > MaxCellUnits) {
      text.resize(i);
      return true;
    }
    units += weight;
    i += length;
  }
  return false;
}

// The file format writes characters it cannot hold as "_xHHHH_", and readers undo every such
// form: a text that holds one itself keeps it by writing its "_" as "_x005F_".
void ProtectEscapeLookalikes(std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return;
  std::string out;
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find("_x", at + 1)) {
    bool lookalike = at + 6 < text.size() && text[at + 6] == '_';
    for (std::size_t k = at + 2; lookalike && k < at + 6; ++k) lookalike = std::isxdigit(static_cast<unsigned char>(text[k]));
    if (!lookalike) continue;
    out.append(text, from, at - from);
    out += "_x005F";
    from = at;
  }
  if (from == 0 && out.empty()) return;
  out.append(text, from, std::string::npos);
  text.swap(out);
}

bool ParseUnsigned(std::string_view text, unsigned long& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A finite number that is the whole text (a leading "+" allowed, as in "+0.7").
bool ParseNumber(std::string_view text, double& value) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseColour(std::string_view text, lxw_color_t& colour) {
  if (text.size() != 7 || text[0] != '#') return false;
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
  if (error != std::errc() || end != text.data() + 7) return false;
  colour = lxw_color_t(value);
  return true;
}

// "YYYY-MM-DDTHH:MM:SS" with optional fractions of a second. The day before 1900-01-01 stands
// for a time of day without a date.
bool ParseDateTime(std::string_view text, lxw_datetime& when) {
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return false;
  auto field = [&](std::size_t at, std::size_t length, int& value) {
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    return error == std::errc() && end == text.data() + at + length;
  };
  double seconds = 0;
  const std::string_view rest = text.substr(17);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
  if (!field(0, 4, when.year) || !field(5, 2, when.month) || !field(8, 2, when.day) || !field(11, 2, when.hour) ||
      !field(14, 2, when.min) || error != std::errc() || end != rest.data() + rest.size())
    return false;
  when.sec = seconds;
  if (when.year == 1899 && when.month == 12 && when.day == 31) {
    when.year = when.month = when.day = 0;
  } else if (when.year < 1900 || when.year > 9999 || when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31) {
    return false;  // the sheet's dates begin in 1900
  }
  return when.hour >= 0 && when.hour < 24 && when.min >= 0 && when.min < 60 && seconds >= 0 && seconds < 60;
}

using Fields = std::span<const std::string>;

class Writer {
 public:
  Writer(lxw_workbook* book, lxw_worksheet* sheet) : book_(book), sheet_(sheet) {}

  void Run(const std::vector<std::string_view>& raw) {
    // One set of field buffers for all lines: no allocation per line once they have grown.
    if (fields_.size() < raw.size()) fields_.resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i].find('\\') == std::string_view::npos) fields_[i].assign(raw[i]);
      else fields_[i] = Unescape(raw[i]);
    }
    const Fields f(fields_.data(), raw.size());
    const std::string& command = f[0];
    if (command.empty() && f.size() == 1) return;  // an empty line
    if (command == "add_format") return AddFormat(f);
    if (command == "set_row" && f.size() == 3) return SetRow(f[1], f[2]);
    if (f.size() < 4) return Unknown();
    unsigned long row = 0, col = 0;
    const bool hasRow = ParseUnsigned(f[2], row), hasCol = ParseUnsigned(f[3], col);
    if (command == "set_default_row") {
      double height = 0;
      if (f.size() < 5 || !ParseNumber(f[4], height)) return Unknown();
      worksheet_set_default_row(sheet_, height, LXW_FALSE);
    } else if (command == "set_column") {
      double width = 0;
      if (f.size() < 5 || !hasRow || !hasCol || !ParseNumber(f[4], width) || col < row || col >= LXW_COL_MAX) return Unknown();
      worksheet_set_column(sheet_, lxw_col_t(row), lxw_col_t(col), width, nullptr);
    } else if (command == "set_row") {
      if (f.size() < 5) return Unknown();
      SetRow(f[2], f[4]);
    } else if (command == "freeze_pane") {
      if (!hasRow || !hasCol || row >= LXW_ROW_MAX || col >= LXW_COL_MAX) return Unknown();
      worksheet_freeze_panes(sheet_, lxw_row_t(row), lxw_col_t(col));
    } else if (command == "write_string" || command == "write_number" || command == "write_date_time" ||
               command == "write_url" || command == "insert_image") {
      if (!hasRow || !hasCol || col >= LXW_COL_MAX) return Unknown();
      if (row >= LXW_ROW_MAX) {
        // Rows arrive in order: each new one beyond the sheet is counted once.
        if (row != lastRowBeyond_) ++losses_.rows;
        lastRowBeyond_ = row;
        return;
      }
      lxw_format* format = nullptr;
      if (!f[1].empty()) {
        const auto found = formats_.find(f[1]);
        if (found == formats_.end()) return Unknown();
        format = found->second.format;
      }
      const std::string value = f.size() > 4 ? f[4] : std::string();
      if (command == "write_string") WriteText(row, col, value, format);
      else if (command == "write_number") WriteNumber(row, col, value, format);
      else if (command == "write_date_time") WriteDateTime(row, col, value, format);
      else if (command == "write_url") WriteUrl(row, col, value, f.size() > 5 ? &f[5] : nullptr, f[1]);
      else InsertImage(row, col, f);
    } else {
      Unknown();
    }
  }

  const Losses& Lost() const { return losses_; }

 private:
  struct NamedFormat {
    lxw_format* format = nullptr;
    std::vector<std::string> words;
    lxw_format* plain = nullptr;  // the same without its font colour, for a link written as text
  };

  void Unknown() { ++losses_.commands; }

  lxw_format* MakeFormat(const std::vector<std::string>& words, bool withColour) {
    // Formats of the same words are one format: libxlsxwriter remembers the index of a format
    // only for the first of equal ones and looks the others up again at every cell.
    lxw_format*& format = madeFormats_[{words, withColour}];
    if (format) return format;
    format = workbook_add_format(book_);
    for (const std::string& word : words) {
      const std::size_t eq = word.find('=');
      const std::string key = word.substr(0, eq);
      const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
      lxw_color_t colour = 0;
      if (key == "bold") format_set_bold(format);
      else if (key == "italic") format_set_italic(format);
      else if (key == "wrap") format_set_text_wrap(format);
      else if (key == "num_format") format_set_num_format(format, value.c_str());
      else if (key == "color" && ParseColour(value, colour)) {
        if (withColour) format_set_font_color(format, colour);
      } else if (key == "bg_color" && ParseColour(value, colour)) {
        format_set_bg_color(format, colour);
      } else if (key == "align") {
        static const std::map<std::string, uint8_t> alignments = {
            {"left", LXW_ALIGN_LEFT},           {"center", LXW_ALIGN_CENTER},
            {"right", LXW_ALIGN_RIGHT},         {"top", LXW_ALIGN_VERTICAL_TOP},
            {"vcenter", LXW_ALIGN_VERTICAL_CENTER}, {"bottom", LXW_ALIGN_VERTICAL_BOTTOM},
            {"vjustify", LXW_ALIGN_VERTICAL_JUSTIFY}, {"justify", LXW_ALIGN_JUSTIFY}};
        const auto found = alignments.find(value);
        if (found != alignments.end()) format_set_align(format, found->second);
      }
    }
    return format;
  }

  void AddFormat(Fields f) {
    if (f.size() < 2 || f[1].empty()) return Unknown();
    NamedFormat named;
    for (std::size_t i = 2; i < f.size(); ++i)
      if (!f[i].empty()) named.words.push_back(f[i]);
    named.format = MakeFormat(named.words, true);
    formats_[f[1]] = named;
  }

  void SetRow(const std::string& rowText, const std::string& heightText) {
    unsigned long row = 0;
    double height = 0;
    if (!ParseUnsigned(rowText, row) || !ParseNumber(heightText, height) || height < 0) return Unknown();
    if (row >= LXW_ROW_MAX) return;  // nothing of such a row is written
    worksheet_set_row(sheet_, lxw_row_t(row), height, nullptr);
  }

  void WriteText(unsigned long row, unsigned long col, std::string text, lxw_format* format) {
    MakeValidUtf8(text);
    if (CutToCell(text)) ++losses_.texts;
    ProtectEscapeLookalikes(text);
    worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(col), text.c_str(), format);
  }

  void WriteNumber(unsigned long row, unsigned long col, const std::string& text, lxw_format* format) {
    double value = 0;
    // What is no number (a size in automatic units, an empty value) stays the text it is.
    if (!ParseNumber(text, value)) return WriteText(row, col, text, format);
    worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(col), value, format);
  }

  void WriteDateTime(unsigned long row, unsigned long col, const std::string& text, lxw_format* format) {
    lxw_datetime when{};
    if (!ParseDateTime(text, when)) return WriteText(row, col, text, format);
    worksheet_write_datetime(sheet_, lxw_row_t(row), lxw_col_t(col), &when, format);
  }

  void WriteUrl(unsigned long row, unsigned long col, std::string target, const std::string* shownField,
                const std::string& formatName) {
    std::string shown = shownField ? *shownField : target;
    MakeValidUtf8(shown);
    MakeValidUtf8(target);
    lxw_format* format = nullptr;
    lxw_format* plain = nullptr;
    if (!formatName.empty()) {
      NamedFormat& named = formats_[formatName];
      format = named.format;
      if (!named.plain) named.plain = MakeFormat(named.words, false);
      plain = named.plain;
    }
    if (CutToCell(shown)) ++losses_.texts;
    ProtectEscapeLookalikes(shown);
    if (linksWritten_ < MaxLinks) {
      const lxw_error error = worksheet_write_url_opt(sheet_, lxw_row_t(row), lxw_col_t(col), target.c_str(), format,
                                                      shownField ? shown.c_str() : nullptr, nullptr);
      if (error == LXW_NO_ERROR) {
        ++linksWritten_;
        return;
      }
    }
    // The sheet takes no further link here: the cell keeps its text, without the link's colour.
    ++losses_.links;
    worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(col), shown.c_str(), plain);
  }

  void InsertImage(unsigned long row, unsigned long col, Fields f) {
    if (f.size() < 5 || f[4].empty()) return Unknown();
    lxw_image_options options{};
    double x = 0, y = 0, xScale = 1, yScale = 1;
    if (f.size() > 5 && !f[5].empty() && ParseNumber(f[5], x)) options.x_offset = int32_t(x);
    if (f.size() > 6 && !f[6].empty() && ParseNumber(f[6], y)) options.y_offset = int32_t(y);
    if (f.size() > 7 && !f[7].empty() && ParseNumber(f[7], xScale)) options.x_scale = xScale;
    if (f.size() > 8 && !f[8].empty() && ParseNumber(f[8], yScale)) options.y_scale = yScale;
    // libxlsxwriter opens the file itself; one that is gone or no picture is counted.
    if (::access(f[4].c_str(), R_OK) != 0 ||
        worksheet_insert_image_opt(sheet_, lxw_row_t(row), lxw_col_t(col), f[4].c_str(), &options) != LXW_NO_ERROR)
      ++losses_.pictures;
  }

  lxw_workbook* book_;
  lxw_worksheet* sheet_;
  std::map<std::string, NamedFormat> formats_;
  std::map<std::pair<std::vector<std::string>, bool>, lxw_format*> madeFormats_;
  long linksWritten_ = 0;
  unsigned long lastRowBeyond_ = 0;
  std::vector<std::string> fields_;
  Losses losses_;
};

// Our own lines for the caller: the real stderr. libxlsxwriter's own warnings (one per refused
// cell) go to /dev/null; what they say is counted here instead.
FILE* report = stderr;

void SilenceLibraryWarnings() {
  const int own = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (own < 0 || null < 0) return;
  FILE* stream = ::fdopen(own, "w");
  if (!stream) return;
  ::fcntl(own, F_SETFD, FD_CLOEXEC);
  ::dup2(null, 2);
  ::close(null);
  report = stream;
}

int Fail(const std::string& why) {
  std::fprintf(report, "tbu-writer: %s\n", why.c_str());
  ::unlink(OutputName);
  return 1;
}

}  // namespace

int main() {
  SilenceLibraryWarnings();
  FILE* input = std::fopen(InputName, "rb");
  if (!input) return Fail(std::string("cannot read ") + InputName + ": " + std::strerror(errno));
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) return Fail("cannot tell the work folder");

  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = folder;  // not /tmp: the work folder is ours alone
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(OutputName, &options);
  lxw_worksheet* sheet = book ? workbook_add_worksheet(book, nullptr) : nullptr;
  if (!sheet) {
    std::fclose(input);
    return Fail(std::string("cannot create ") + OutputName);
  }
  Writer writer(book, sheet);

  std::vector<std::string_view> fields;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&line, &capacity, input)) >= 0) {
    std::size_t n = std::size_t(length);
    if (n > 0 && line[n - 1] == '\n') --n;
    if (n > 0 && line[n - 1] == '\r') --n;
    fields.clear();
    std::string_view rest(line, n);
    for (;;) {
      const std::size_t tab = rest.find('\t');
      fields.push_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    writer.Run(fields);
  }
  const bool readFailed = std::ferror(input) != 0;
  std::free(line);
  std::fclose(input);
  if (readFailed) {
    workbook_close(book);
    return Fail(std::string("cannot read ") + InputName);
  }

  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) return Fail(std::string("cannot write ") + OutputName + ": " + lxw_strerror(closed));

  const Losses& lost = writer.Lost();
  if (!lost.Any()) return 0;
  if (lost.texts) std::fprintf(report, "lost texts %ld\n", lost.texts);
  if (lost.links) std::fprintf(report, "lost links %ld\n", lost.links);
  if (lost.rows) std::fprintf(report, "lost rows %ld\n", lost.rows);
  if (lost.pictures) std::fprintf(report, "lost pictures %ld\n", lost.pictures);
  if (lost.commands) std::fprintf(report, "lost commands %ld\n", lost.commands);
  return 3;
}
