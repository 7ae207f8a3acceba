// wire-bench [ROUNDS]: the service-answer decoder (WireDecoder::decode of a catalog envelope) against Qt's own
// parse of the same bytes (QJsonDocument::fromJson), for answers just under the client's 2,000,000-byte limit in a
// few shapes. Prints the median milliseconds of each and their ratio. Run by bench/run-wire-bench.
#include "APIEnvelope.h"
#include "CatalogResponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr qsizetype answerBytes = 1'999'999;

const QByteArray product =
    R"({"id": "quor-vessa", "name": "Quor Vessa", "version": "2.1", "description": "Laser design", "downloads": )"
    R"({"x86_64": {"url": "https://account.quorvessa.example/d/x.dmg", "sha256": "ab", "bytes": 7, "version": "2.1"}}})";

// A catalog answer whose ignored member "extra" holds items, padded with spaces to exactly answerBytes.
QByteArray answer(const QByteArray& item, const QByteArray& separator = ",") {
    const QByteArray head = R"({"ok": true, "data": {"products": [)" + product + R"(], "extra": [)";
    const QByteArray tail = "]}}";
    QByteArray json = head;
    while (json.size() + item.size() + separator.size() + tail.size() <= answerBytes)
        json += item + separator;
    json.chop(separator.size());
    json += tail;
    json.insert(1, QByteArray(answerBytes - json.size(), ' '));
    return json;
}

QByteArray deepNesting() {
    // As deep as the decoder takes (1024 levels), repeated until the limit.
    const QByteArray nest = QByteArray(1021, '[') + QByteArray(1021, ']');
    return answer(nest);
}

QByteArray manyKeys(const QByteArray& prefix = {}) {
    QByteArray members;
    for (int i = 0; members.size() < answerBytes - 1000; ++i)
        members += "\"" + prefix + "key_" + QByteArray::number((i * 7919) % 1000003) + "\": 0,";
    members.chop(1);
    return answer("{" + members + "}");
}

double medianMilliseconds(int rounds, const std::function<void()>& run) {
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const struct {
        const char* name;
        QByteArray json;
    } shapes[] = {
        {"one-digit numbers", answer("1")},
        {"fractions and exponents", answer("1.5e3")},
        {"deep nesting", deepNesting()},
        {"long strings", answer('"' + QByteArray(100'000, 'x') + '"')},
        {"escaped strings", answer(R"("\u00e9\n\"\\\ud83d\ude00")")},
        {"many keys", manyKeys()},
        {"texts with byte order marks", answer("\"\xEF\xBB\xBFx\"")},
        {"keys with such marks", manyKeys("\xEF\xBB\xBF")},
        {"long texts with such marks", answer("\"\xEF\xBB\xBF" + QByteArray(100'000, 'x') + '"')},
    };
    std::printf("%-28s %9s %8s %9s %7s\n", "shape", "bytes", "Qt ms", "ours ms", "ours/Qt");
    for (const auto& shape : shapes) {
        if (QJsonDocument::fromJson(shape.json).isNull() ||
            !WireDecoder::decode<APIEnvelope<CatalogResponse>>(shape.json).data) {
            std::fprintf(stderr, "wire-bench: the %s answer does not decode\n", shape.name);
            return 1;
        }
        const double qt = medianMilliseconds(rounds, [&] { QJsonDocument::fromJson(shape.json); });
        const double ours =
            medianMilliseconds(rounds, [&] { WireDecoder::decode<APIEnvelope<CatalogResponse>>(shape.json); });
        std::printf("%-28s %9lld %8.1f %9.1f %7.2f\n", shape.name, static_cast<long long>(shape.json.size()), qt, ours,
                    ours / qt);
    }
    return 0;
}
