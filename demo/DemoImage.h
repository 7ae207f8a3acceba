#pragma once

#include <QString>

// The installer image the demo service offers: a sealed demo bundle for this machine's processor, packed with
// the launcher's own disk-image tool.
struct DemoImage {
    QString path;
    QString sha256; // lowercase hexadecimal
    qint64 bytes = 0;
    QString version;
    QString architecture;

    // Builds the bundle and the image below `directory`. Throws std::runtime_error with the failing step.
    static DemoImage build(const QString& directory, const QString& version);
};
