/*
 * Turns the compact flag into a smaller font and tighter padding, on a face without an outline
 * whose teal becomes partly transparent while pressed.
 */
#include "QuorPrimaryStyle.h"

#include "QuorFont.h"
#include "QuorPalette.h"

ButtonFace QuorPrimaryStyle::face() const {
    return {
        .font = quorFont(compact ? 12 : 13, QFont::DemiBold),
        .textColor = QuorPalette::white(),
        .horizontalPadding = compact ? 14 : 20,
        .verticalPadding = compact ? 9 : 13,
        .background = QuorPalette::teal(),
        .pressedBackground = QuorPalette::withOpacity(QuorPalette::teal(), 0.78),
        .outline = std::nullopt,
    };
}
