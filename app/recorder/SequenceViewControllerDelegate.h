#pragma once
// SequenceViewControllerDelegate: the owner of the sequence panel, asked to
// slide the panel away (the panel's own swipe).
// Threading: main thread only.

class SequencePanel;

class SequenceViewControllerDelegate {
public:
    virtual ~SequenceViewControllerDelegate() = default;
    virtual void sequenceViewControllerWantsToHide(SequencePanel& panel) = 0;
};
