#pragma once
// VLKCancelableOperation: work a reused cell must be able to stop (a
// resource fetch, a thumbnail).  Cancelling after the work has finished
// does nothing.
//
// Threading: as the implementing class says.

class VLKCancelableOperation {
public:
    virtual ~VLKCancelableOperation() = default;
    virtual void cancel() = 0;
};
