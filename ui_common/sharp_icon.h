// Icons from the programs' resources in both sizes: "name.png" for 1x and
// "name@2x.png" for screens scaled by 2, so glyphs stay sharp there.
#pragma once

#include <QIcon>
#include <QString>

namespace ui_common {

// The icon of ":/prefix/name.png" together with its "@2x" picture.
QIcon SharpIcon(const QString& resource);

}  // namespace ui_common
