#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The launcher's own Info.plist, at share/quorvessa-launcher/Info.plist beside the executable's bin folder.
namespace LauncherBundle {

QString infoPlistPath();
// Tests read another file in its place; an empty path restores the default.
void setInfoPlistPath(const QString& path);
// The value under the key; none when the file, its contents or the key are missing or unreadable.
std::optional<QVariant> infoValue(const QString& key);

} // namespace LauncherBundle
