#pragma once

// Qt 6.4's accessible scroll area answers a child index by indexing its current list of parts unchecked, so a
// screen reader that asks for a scroll bar that has just been hidden makes it read past the list and crash.
// Installing this gives every scroll area an accessible face that answers such an index with no child.
namespace ScrollAreaAccessibility {

// Call once, before any window exists.
void install();

} // namespace ScrollAreaAccessibility
