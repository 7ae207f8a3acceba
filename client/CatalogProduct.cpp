/*
 * Finds a product's download by its architecture key; an unknown key gives an empty optional.
 */
#include "CatalogProduct.h"

std::optional<DownloadAsset> CatalogProduct::asset(const QString& edition, const QString& architecture) const {
    Q_UNUSED(edition);
    const auto found = downloads.constFind(architecture);
    if (found == downloads.constEnd())
        return std::nullopt;
    return *found;
}
