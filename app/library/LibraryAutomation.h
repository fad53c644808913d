#pragma once
// LibraryAutomation: adds the clip player's pace to the app's automation
// `state` (AutomationExtensions; RecorderAutomation runs the channel):
// playerShown=<pictures shown>, playerDropped=<pictures skipped to keep
// time>, each "-" when no clip player is open.  What the benchmarks read to
// give the player's frames a second beside a decoder's.
//
// Threading: main thread only.

class LibraryAutomation {
public:
    static void install();
};
