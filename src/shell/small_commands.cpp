/*
 * Carries out small menu commands: typed tweaks of the form keyword=value, the offline help, the
 * web pages and the signature note. A recognised tweak sets a global option, is saved with the
 * settings at once and announced. Help and web pages go to the desktop's opener through
 * ShellOpenAddress.
 */
#include "shell/small_commands.h"

#include <QCoreApplication>
#include <QUrl>

#include "base/state.h"
#include "base/text_table.h"
#include "common/embedded.h"
#include "common/file_read.h"
#include "common/file_save.h"
#include "output/state.h"
#include "platform/desktop_open.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/requester.h"
#include "platform/preferences.h"
#include "shell/shell_integration.h"
#include "ui/open_with_desktop.h"
#include "ui/gadgets.h"
#include "ui/settings.h"
#include "ui/state.h"
#include "ui/text_input.h"

namespace {


void Info(const QString& text) { MessageRequester(T(Text::TXT00013), text, ReqOk | ReqIconInfo); }

void CannotOpen() { MessageRequester(T(Text::TXT00013), T(Text::TXT00491), ReqOk | ReqIconWarning); }

}  // namespace

// The whole input is lower-cased, so keywords and values match in any case. The value is the text
// between the first and any second '=': "ThumbSize=200=x" sets both thumbnail sides to 200. An
// unknown keyword, or a switch value other than 0 or 1, returns false with nothing saved or shown.
bool ApplyTweak(const QString& typed) {
  const QString text = typed.toLower();
  const qsizetype eq = text.indexOf(u'=');
  if (eq < 0) return false;
  const QString keyword = text.left(eq);
  const QString value = text.mid(eq + 1).section(u'=', 0, 0);
  QString message;
  if (keyword == u"wordexcel" && (value == u"1" || value == u"0")) {
    WordExcelOverride = value == u"1";
    message = T(WordExcelOverride ? Text::TXT00142 : Text::TXT00143);
  } else if (keyword == u"writercalc" && (value == u"1" || value == u"0")) {
    WriterCalcOverride = value == u"1";
    message = T(WriterCalcOverride ? Text::TXT00142a : Text::TXT00143a);
  } else if (keyword == u"controlcodes" && (value == u"1" || value == u"0")) {
    KeepControlCodes = value == u"1";
    message = KeepControlCodes ? QStringLiteral("Control Codes will be kept in PROPERTY tags.")
                               : QStringLiteral("Control Codes will NOT be kept in PROPERTY tags.");
  } else if (keyword == u"thumbsize") {
    const int n = PreferenceNumber(value);
    ThumbnailsMaxWidth = ThumbnailsMaxHeight = n;
    message = T(Text::TXT00144) + QString::number(n);
  } else if (keyword == u"thumbcolor") {
    const int n = PreferenceNumber(value);
    // Outside 0..255 falls back to 228: "thumbcolor=300" stores and reports 228.
    ThumbnailsBackground = n < 0 || n > 255 ? 228 : n;
    message = T(Text::TXT00145) + QString::number(ThumbnailsBackground);
  } else {
    return false;
  }
  SaveSettings();
  Info(message);
  return true;
}

void TweaksInput() {
  const QString typed = RequestText(T(Text::TXT00141), T(Text::TXT00141), QString(), 300);
  // A tweak not understood is dropped without a message, as the result is not checked.
  if (typed.isEmpty()) return;
  ApplyTweak(typed);
}

void OpenHelpFile() {
  const QString name = T(Text::Offline_Hilfe);
  QString page = ProgramDir + name;
  std::string probe;
  // Reading one byte only tests that a readable regular file is there. Otherwise the carried copy
  // is written into the work folder under the same name and opened from there.
  if (!ReadRegularFile(page, 1, &probe)) {
    // No page installed beside the program: the copy the program carries.
    const std::string_view carried = EmbeddedData("tabulon-help.html");
    page = WorkDir + name;
    if (carried.empty() || !SaveWholeFile(page, QByteArray(carried.data(), qsizetype(carried.size())))) {
      CannotOpen();
      return;
    }
  }
  ShellOpenAddress(FileAddressOf(page));
}

void OpenWebPage(int item) {
  // Every item other than MenuWebPage opens the more-tools address.
  const QString address = T(item == MenuWebPage ? Text::Online_Adresse : Text::Online_MoreTools);
  ShellOpenAddress(QUrl(address, QUrl::StrictMode));
}

void ShowSignatureNote() {
  MessageRequester(T(Text::TXT00172), T(Text::TXT00492) + QStringLiteral("\r\n\r\n") + T(Text::TXT00176), ReqOk | ReqIconInfo);
  // ShowFileProperties does not use the page name passed here.
  ShowFileProperties(MainWindow, QCoreApplication::applicationFilePath(), T(Text::Digital_Sinatures));
}
