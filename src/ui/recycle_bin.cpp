#include "ui/recycle_bin.h"

#include "base/formatting.h"
#include "common/paths.h"
#include "platform/trash.h"

QString ListRecycleBinCapacities() {
  QString text;
  for (const QString& volume : RecycleBinDrives()) {
    const QString trash = TrashFolderFor(volume);
    const qint64 megabytes = trash.isEmpty() ? 0 : TrashSizeLimit(trash) / (qint64(1) << 20);
    text += DisplayPath(volume) + QStringLiteral("   ") +
            FormatNumberByMask(QStringLiteral("###'###'##0 MegaBytes"), megabytes) + QStringLiteral("    (") +
            PlainNumberText(double(float(megabytes) / 1024.0f), 2) + QStringLiteral(" GigaBytes)\r\n");
  }
  // Not a blank under the question: say that none is there, and why the home's is missing where
  // the user can mend it.
  if (text.isEmpty()) text = QStringLiteral("No volume has a Recycle Bin that can be used.\r\n");
  if (const QString why = TrashRefusalFor(HomeTrashFolder()); !why.isEmpty())
    text += why.left(1).toUpper() + why.mid(1) + QStringLiteral(".\r\n");
  return text;
}
