#pragma once
// What the clip player tells its owner (the clip library).
// Threading: main thread only.

class MoviePlayerViewController;

class MoviePlayerViewControllerDelegate {
public:
    virtual ~MoviePlayerViewControllerDelegate() = default;
    virtual void moviePlayerViewControllerDoneButtonTapped(MoviePlayerViewController& controller) = 0;
};
