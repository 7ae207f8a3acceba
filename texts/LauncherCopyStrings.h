#pragma once

#include "Copy.h"
#include "Translation.h"

#include <QHash>

namespace LauncherCopy {

// The text table, built once on first use and never changed afterwards.
const QHash<Copy, Translation>& strings();

} // namespace LauncherCopy
