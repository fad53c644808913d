/*
 * Declares test subclasses of the two overlay bases and a delegate that records calls by name.
 * TestPeekingOverlay writes its willClose and didShowFullScreen hooks into whatever vector log
 * points at, and puts labels in its preview and table panels. TestHelpOverlay keeps its own hook
 * log and lets a test veto closing through closes. OverlayDelegateLog implements both delegate
 * interfaces and records each call as a short string, so tests can compare call order or count one
 * name.
 */
#pragma once
// Small subclasses of the two overlay bases, as the library, settings and
// help screens make theirs, and a delegate that writes down what it hears.

#include "app/overlay/OverlayViewController.h"
#include "app/overlay/PeekingOverlayViewController.h"
#include "platform/ui/Label.h"

#include <string>
#include <vector>

class TestPeekingOverlay : public PeekingOverlayViewController {
public:
    // The name is stored after construction; className reports it and viewDidLoad uses it as the
    // preview's title.
    static std::shared_ptr<TestPeekingOverlay> create(std::string name = "TestPeekingOverlay")
    {
        auto overlay = std::shared_ptr<TestPeekingOverlay>(new TestPeekingOverlay());
        overlay->m_name = std::move(name);
        return overlay;
    }
    // Optional and not owned: when it is null, hooks are dropped. Tests point it at the delegate's
    // vector so hooks and delegate calls share one ordered list.
    std::vector<std::string>* log = nullptr;
    void willClose() override { note("willClose"); }
    void didShowFullScreen() override { note("didShowFullScreen"); }
    std::string className() const override { return m_name; }

    void viewDidLoad() override
    {
        // The base setup runs before labels are added to the preview and table panels.
        PeekingOverlayViewController::viewDidLoad();
        // Something to see in the screenshots.
        auto title = Label::create(Rect(20, 20, 300, 30));
        title->setText(m_name);
        title->setTextColor(Color::whiteColor());
        peekPreviewView()->addSubview(title);
        auto content = Label::create(Rect(20, 20, 400, 30));
        content->setText("Content");
        content->setTextColor(Color::whiteColor());
        tableContainerView()->addSubview(content);
    }

private:
    void note(const char* what)
    {
        // A null log makes every hook a no-op.
        if (log)
            log->push_back(what);
    }
    std::string m_name;
};

class TestHelpOverlay : public OverlayViewController {
public:
    static std::shared_ptr<TestHelpOverlay> create() { return std::shared_ptr<TestHelpOverlay>(new TestHelpOverlay()); }
    std::vector<std::string> log;
    // Read by shouldClose after it logs; false vetoes the close.
    bool closes = true;
    BlurEffectStyle blurEffectStyle() const override { return BlurEffectStyle::Dark; }
    void didOpen() override { log.push_back("didOpen"); }
    void willClose() override { log.push_back("willClose"); }
    bool shouldClose() override
    {
        log.push_back("shouldClose");
        return closes;
    }
    std::string className() const override { return "TestHelpOverlay"; }
};

// Close requests from both overlay kinds are logged as the same wantsToClose string, so tests
// count it without telling the kinds apart.
struct OverlayDelegateLog : PeekingOverlayViewControllerDelegate, OverlayViewControllerDelegate {
    std::vector<std::string> calls;
    void peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController&) override
    {
        calls.push_back("wantsToClose");
    }
    void peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController&) override
    {
        calls.push_back("wantsToGoFullScreen");
    }
    void overlayViewControllerWantsToClose(OverlayViewController&) override { calls.push_back("wantsToClose"); }
    void overlayViewControllerWillBeginClosing(OverlayViewController&) override { calls.push_back("willBeginClosing"); }
    // Counts exact matches of call in the record; 0 if it never occurs.
    long count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};
