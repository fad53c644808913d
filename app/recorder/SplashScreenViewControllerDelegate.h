#pragma once
// SplashScreenViewControllerDelegate: hears when the splash has faded out.
// Threading: main thread only.

class SplashScreenViewController;

class SplashScreenViewControllerDelegate {
public:
    virtual ~SplashScreenViewControllerDelegate() = default;
    virtual void spashScreenViewControllerDidFinishAnimation(SplashScreenViewController& controller) = 0;
};
