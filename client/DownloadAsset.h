/*
 * Carries one download entry of a product from its JSON object into a plain value.
 */
#pragma once

#include "WireDecoder.h"

// One installer disk image of the catalog.
struct DownloadAsset {
    QString url;
    QString sha256;
    // 64 bits wide, so that sizes above 2 GiB fit.
    qint64 bytes = 0;
    QString version;

    static DownloadAsset decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        DownloadAsset asset;
        asset.url = o.text(QStringLiteral("url"));
        asset.sha256 = o.text(QStringLiteral("sha256"));
        asset.bytes = o.integer(QStringLiteral("bytes"));
        asset.version = o.text(QStringLiteral("version"));
        return asset;
    }
};
