#pragma once

#include "ButtonFace.h"

// The light outlined button of the lesser actions.
struct QuorSecondaryStyle {
    bool compact = false;

    ButtonFace face() const;
};
