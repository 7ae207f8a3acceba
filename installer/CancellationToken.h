#pragma once

#include "PlatformError.h"

#include <atomic>
#include <memory>

// A cancellation flag shared by every copy: whoever holds one may cancel, and the work checks it at its own
// cancellation points. A default-made token is never cancelled unless someone cancels it.
class CancellationToken final {
public:
    void cancel() const noexcept { flag->store(true); }
    bool isCancelled() const noexcept { return flag->load(); }

    // Throws the platform's cancellation error once cancelled.
    void throwIfCancelled() const {
        if (isCancelled())
            throw PlatformError::cancelled();
    }

private:
    std::shared_ptr<std::atomic_bool> flag = std::make_shared<std::atomic_bool>(false);
};
