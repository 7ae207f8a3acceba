#pragma once

#include <QJsonValue>

// An answer whose data is not read: any value that is present decodes to it.
struct EmptyResponse {
    static EmptyResponse decode(const QJsonValue&) { return {}; }
};
