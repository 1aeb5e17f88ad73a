/*
 * Compares the address's start, ignoring case, with seven schemes; any other text, empty included,
 * gives false.
 */
#include "common/addresses.h"

bool IsPlainAddress(const QString& address) {
  static const char* const schemes[] = {"http:", "https:", "ftp:", "ftps:", "sftp:", "file:", "mailto:"};
  for (const char* scheme : schemes)
    if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
  return false;
}
