#pragma once

#include "ButtonFace.h"

// The filled accent button of the main action.
struct QuorPrimaryStyle {
    bool compact = false;

    ButtonFace face() const;
};
