#pragma once
// ObservableKey: a key of an ObservableObject whose value the object keeps
// itself, under its own lock, and announces with a `KeyAnnouncement`:
//
//     ObservableKey m_ratioKey { this, "ratio" };
//     void setRatio(float ratio) { KeyAnnouncement announce(*this, "ratio"); ... }
//
// Observers of the key (`observe("ratio", ...)`) hear every announcement;
// the change carries no values, so they read the value from the object.
//
// Threading: any thread; see ObservableObject.

#include "platform/foundation/ObservablePropertyBase.h"

class ObservableKey final : public ObservablePropertyBase {
public:
    ObservableKey(ObservableObject* owner, std::string key)
        : ObservablePropertyBase(owner, std::move(key))
    {
    }

private:
    AnyValue currentValue() const override { return {}; }
};
