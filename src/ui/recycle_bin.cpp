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
  return text;
}
