/*
 * Derives the double-size picture's path from the plain one's.
 */
#include "ui_common/sharp_icon.h"

namespace ui_common {

QIcon SharpIcon(const QString& resource) {
  QIcon icon(resource);
  QString twice = resource;
  twice.insert(twice.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
  icon.addFile(twice);
  return icon;
}

}  // namespace ui_common
