#pragma once
// What assistive technology and automation read of a ListLabel.

namespace dorrin {

// Registers the accessible interface of ListLabel with Qt, once; later calls do nothing. A list
// label then answers as a plain text label does: role StaticText, its whole text as its name,
// read-only.
void installListLabelAccessibility();

}  // namespace dorrin
