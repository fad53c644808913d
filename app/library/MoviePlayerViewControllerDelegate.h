#pragma once
// What the clip player tells its owner (the clip library).
// Threading: main thread only.

#include "platform/foundation/Error.h"

class MoviePlayerViewController;

class MoviePlayerViewControllerDelegate {
public:
    virtual ~MoviePlayerViewControllerDelegate() = default;
    virtual void moviePlayerViewControllerDoneButtonTapped(MoviePlayerViewController& controller) = 0;
    // The loaded clip cannot be shown: its movie cannot be read or its pictures
    // cannot be decoded.  Told once per loaded clip.
    virtual void moviePlayerViewControllerCannotPlayClip(MoviePlayerViewController&, const Error&) { }
};
