#pragma once

#include "LauncherLanguage.h"

#include <QString>
#include <QStringView>

// The four texts of one key; internal to the text table. The views point at the table's literals.
struct Translation {
    QStringView en;
    QStringView ka;
    QStringView ru;
    QStringView it;

    QString value(LauncherLanguage language) const;
};
