/*
 * Gives every responder forwarding defaults: touches, text and keys go to the next responder when
 * there is one and are dropped when there is none. A single file-wide pointer records the first
 * responder; becomeFirstResponder and resignFirstResponder update it, and clearFirstResponderIf
 * lets subclasses drop it without asking.
 */
#include "platform/ui/Responder.h"

#include "platform/foundation/MainThread.h"

namespace {
// Not owned: the pointer stays set until it is resigned or cleared.
Responder* s_firstResponder = nullptr;
}

void Responder::touchesBegan(const TouchSet& t, const Event& e)
{
    if (auto* n = nextResponder())
        n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e)
{
    if (auto* n = nextResponder())
        n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e)
{
    if (auto* n = nextResponder())
        n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e)
{
    if (auto* n = nextResponder())
        n->touchesCancelled(t, e);
}

bool Responder::becomeFirstResponder()
{
    assertMainThread();
    if (!canBecomeFirstResponder())
        return false;
    if (s_firstResponder == this)
        return true;
    // An override of resignFirstResponder that returns false keeps the current first responder in
    // place, and this one is refused.
    if (s_firstResponder && !s_firstResponder->resignFirstResponder())
        return false;
    s_firstResponder = this;
    return true;
}

bool Responder::resignFirstResponder()
{
    assertMainThread();
    if (s_firstResponder == this)
        s_firstResponder = nullptr;
    return true;
}

bool Responder::isFirstResponder() const { return s_firstResponder == this; }
Responder* Responder::currentFirstResponder() { return s_firstResponder; }

void Responder::clearFirstResponderIf(Responder* r)
{
    if (s_firstResponder == r)
        s_firstResponder = nullptr;
}

void Responder::insertText(const std::string& text)
{
    if (auto* n = nextResponder())
        n->insertText(text);
}

bool Responder::keyDown(KeyCode key)
{
    if (auto* n = nextResponder())
        return n->keyDown(key);
    // False at the end of the chain means no responder handled the key.
    return false;
}
