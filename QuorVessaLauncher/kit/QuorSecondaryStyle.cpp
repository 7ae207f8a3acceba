/*
 * Turns the compact flag into a smaller font and tighter padding; the pressed background has the
 * outline's colour, so the outline merges into it.
 */
#include "QuorSecondaryStyle.h"

#include "QuorFont.h"
#include "QuorPalette.h"

ButtonFace QuorSecondaryStyle::face() const {
    return {
        .font = quorFont(compact ? 12 : 13, QFont::Medium),
        .textColor = QuorPalette::ink(),
        .horizontalPadding = compact ? 12 : 16,
        .verticalPadding = compact ? 8 : 12,
        .background = QuorPalette::withOpacity(QuorPalette::white(), 0.8),
        .pressedBackground = QuorPalette::line(),
        .outline = QuorPalette::line(),
    };
}
