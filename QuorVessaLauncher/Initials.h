#pragma once

#include <QString>

// The capitals of the first two words of a name, split at spaces only: "ada lovelace" gives "AL".
QString initials(const QString& name);
