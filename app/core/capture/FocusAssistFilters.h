#pragma once
// Registers the focus-assist filters by name ("SobelEdgeH",
// "FocusPeakOverlay", "FocusPeakBlack", "FalseColorFilter32",
// "FalseColorFilter") so that Filter::filterWithName finds them.  Callers
// that create them by name call it first; repeated calls do nothing.
// Threading: any thread.

void registerFocusAssistFilters();
