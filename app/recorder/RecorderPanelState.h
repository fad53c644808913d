#pragma once
// RecorderPanelState: whether each of the recorder's panels is open.  The
// screen's operations that open and close a panel set it; the panel layout
// reads it to place the panels.  A panel's place on the screen is never read
// back as its state.
//
// Threading: main thread only (a plain value).

enum class PanelPosition { Closed, Open };

struct RecorderPanelState {
    PanelPosition controlPanel = PanelPosition::Closed;
    // Open exactly while a camera function is current.
    PanelPosition functionContainer = PanelPosition::Closed;
    PanelPosition memorySlots = PanelPosition::Closed;
    // Closed without animation, the memory-slot panel waits a little further out.
    bool memorySlotsClosedAtOnce = false;
    PanelPosition sequencePanel = PanelPosition::Closed;
    PanelPosition audioPanel = PanelPosition::Closed;
};
