#pragma once

#include "DownloadAsset.h"

// One product of the catalog; `downloads` is keyed by processor architecture ("arm64", "x86_64").
struct CatalogProduct {
    QString id;
    QString name;
    QString version;
    QString description;
    QMap<QString, DownloadAsset> downloads;

    // The download for this architecture, matched exactly. There is one edition, so it picks nothing.
    std::optional<DownloadAsset> asset(const QString& edition, const QString& architecture) const;

    static CatalogProduct decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        CatalogProduct product;
        product.id = o.text(QStringLiteral("id"));
        product.name = o.text(QStringLiteral("name"));
        product.version = o.text(QStringLiteral("version"));
        product.description = o.text(QStringLiteral("description"));
        product.downloads = o.map<DownloadAsset>(QStringLiteral("downloads"));
        return product;
    }
};
