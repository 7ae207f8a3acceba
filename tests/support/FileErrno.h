#pragma once

#include "PlatformError.h"

// The errno of the file error `operation` throws, 0 when it throws none, or -1 for an error of another domain.
template <typename Operation> int fileErrno(Operation operation) {
    try {
        operation();
    } catch (const PlatformError& error) {
        return error.domain == PlatformError::Domain::File ? error.code : -1;
    }
    return 0;
}
