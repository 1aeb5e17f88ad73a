#include "output/html_template.h"

#include <QFile>

#include "base/state.h"
#include "common/embedded.h"
#include "common/file_read.h"
#include "common/file_save.h"
#include "platform/preferences.h"

QString HtmlTemplateText;
QString DefaultHtmlTemplate;
int StylesheetVersion = 0;

namespace {
const QString TemplateFileName = QStringLiteral("TabulonPro.css");

// UTF-8 text whose byte-order mark stays as a leading U+FEFF, as the page is written from it.
QString DecodeKeepingMark(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QChar(0xFEFF) + QString::fromUtf8(bytes.mid(3));
  return QString::fromUtf8(bytes);
}

// A template is a page of text; the bound keeps a wrong file from filling the memory.
constexpr size_t TemplateFileLimit = 64u << 20;
}  // namespace

QString HtmlTemplateFile() { return AppDataDir + TemplateFileName; }

void PrepareHtmlTemplate(bool save) {
  const std::string_view embedded = EmbeddedData("TabulonPro.css");
  const QByteArray defaultBytes(embedded.data(), qsizetype(embedded.size()));
  const QString path = HtmlTemplateFile();
  DefaultHtmlTemplate = DecodeKeepingMark(defaultBytes);
  if (!save && !QFile::exists(path)) {
    HtmlTemplateText = DefaultHtmlTemplate;
    return;
  }
  if (!QFile::exists(path) && SaveSettingsFile(path, defaultBytes)) StylesheetVersion = 1;
  // Read by the settings folder's rule: a template others may have changed (it goes into every
  // HTML list) is not read; the default stands in for it.
  std::string bytes;
  struct stat st{};
  QString why;
  const PreferencesRead read = ReadSettingsBytes(path, TemplateFileLimit, &bytes, &st, &why);
  HtmlTemplateText = read == PreferencesRead::Read      ? DecodeKeepingMark(QByteArray::fromStdString(bytes))
                     : read == PreferencesRead::Refused ? DefaultHtmlTemplate
                                                        : QString();
  if (StylesheetVersion == 0) {
    if (!HtmlTemplateText.contains(QLatin1String("<!-- TABLE"))) {
      HtmlTemplateText = QStringLiteral("<html>\r\n\r\n<head><meta charset=\"UTF-8\">\r\n\r\n") + HtmlTemplateText +
                         QStringLiteral("\r\n</head>\r\n\r\n<body>\r\n\r\n<!-- TABLE (do not remove this line) -->"
                                        "\r\n\r\n</body>\r\n\r\n</html>\r\n");
      if (save) SaveHtmlTemplate(HtmlTemplateText);
    }
    StylesheetVersion = 1;
  }
}

bool SaveHtmlTemplate(const QString& text, QString* why) {
  QString plain = text;
  if (plain.startsWith(QChar(0xFEFF))) plain.remove(0, 1);
  return SaveSettingsFile(HtmlTemplateFile(), plain.toUtf8(), why);
}
