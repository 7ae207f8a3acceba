#pragma once

#include <utility>

// The observable objects' one way to assign a published property: announce the change, store the value (even an
// equal one), then emit the property's own signal.
template <typename Owner, typename T, typename Signal>
void publishProperty(Owner& owner, T& property, T value, Signal changed) {
    emit owner.objectWillChange();
    property = std::move(value);
    emit(owner.*changed)(property);
}
