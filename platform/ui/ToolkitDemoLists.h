#pragma once
// ToolkitDemoLists: the toolkit demo's screen of lists, pushed from the
// camera demo: a list of settings whose sections open and close, a
// two-column grid of clips, and a strip of values that comes to rest on an
// item in its centre slot.  Views carry identifiers ("demo.list",
// "demo.grid", "demo.strip", "demo.back") for automation.
//
// Threading: main thread only.

#include <memory>

class ViewController;

class ToolkitDemoLists {
public:
    static std::shared_ptr<ViewController> makeController();
};
