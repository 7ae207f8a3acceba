// The service's answer as the client decodes it: the envelope around each record type it asks for.
#include "APIEnvelope.h"
#include "BootstrapResponse.h"
#include "CatalogResponse.h"
#include "EmptyResponse.h"
#include "LicenseSession.h"

#include <cstdint>

namespace {

template <typename T> std::optional<APIEnvelope<T>> decoded(const QByteArray& body) {
    try {
        return WireDecoder::decode<APIEnvelope<T>>(body);
    } catch (const WireDecoder::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Not a copy: a read past the answer's last byte shows.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    decoded<BootstrapResponse>(body);
    decoded<LicenseSession>(body);
    decoded<EmptyResponse>(body);
    if (const auto catalog = decoded<CatalogResponse>(body); catalog && catalog->data) {
        for (const CatalogProduct& product : catalog->data->products)
            product.asset(QString(), QStringLiteral("arm64"));
    }
    return 0;
}
