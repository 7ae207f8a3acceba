#pragma once

#include "CatalogProduct.h"

// The account's catalog, in the service's order.
struct CatalogResponse {
    QList<CatalogProduct> products;

    static CatalogResponse decode(const QJsonValue& value) {
        const WireDecoder::WireObject o(value);
        return {o.list<CatalogProduct>(QStringLiteral("products"))};
    }
};
