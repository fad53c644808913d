#pragma once
// HelpAutomation: the help overlay's automation words, added to the app's
// AutomationExtensions (RecorderAutomation runs the channel):
//
//     tap-help N        taps the category row numbered N; answers once its
//                       selection has run (the player, screen, form or link started)
//     help-embed ID     shows the embedded screen ID of the "info" storyboard as
//                       a category of that kind would
//
// and to `state`: helpPlayer=<resource state>, helpClip=<clip name>,
// embedded=<class>, partnerTiles=<count>, each "-" when there is none.
//
// Threading: main thread only.

class HelpAutomation {
public:
    static void install();
};
