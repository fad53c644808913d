#pragma once
// Touch3DButtonDelegate: follows a pressure gesture on a Touch3DButton.  Forces
// are normalised: 1 at half the maximum force and above.
// Threading: main thread only.

class Touch3DButton;

class Touch3DButtonDelegate {
public:
    virtual ~Touch3DButtonDelegate() = default;
    virtual void touch3DButtonTouchBeganWithForce(Touch3DButton& button, double force) = 0;
    virtual void touch3DButtonTouchChangedWithForce(Touch3DButton& button, double force) = 0;
    virtual void touch3DButtonTouchEndedWithForce(Touch3DButton& button, double force) = 0;
    virtual void touch3DButtonTouchCancelled(Touch3DButton& button) = 0;
    virtual void touch3DButtonDidReachCommitForce(Touch3DButton& button) = 0;
};
