#pragma once
// Responder: something that handles touches and text input, and passes what
// it does not handle to its next responder (a view's superview or controller).
// Threading: main thread only.

#include "platform/ui/Touch.h"

#include <string>

enum class KeyCode { Unknown, Return, Backspace, Delete, Escape, Tab, Left, Right, Up, Down, Home, End };

class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static Responder* currentFirstResponder();

    // Text input and keys reach the first responder; unhandled keys go up the chain.
    virtual void insertText(const std::string& text);
    virtual bool keyDown(KeyCode key);

protected:
    static void clearFirstResponderIf(Responder* r);
};
