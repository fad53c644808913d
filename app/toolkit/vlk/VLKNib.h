#pragma once
// Loading a view "from its nib": nibs do not exist here, so the view
// builder registered under the class's name makes it.  Answers nothing when
// no builder is registered or it makes a view of another class.
// Threading: main thread only.

#include "platform/ui/View.h"
#include "platform/ui/ViewBuilders.h"

#include <memory>
#include <string>

class VLKNib {
public:
    template<typename T> static std::shared_ptr<T> loadInstanceFromNib(const std::string& className)
    {
        return std::dynamic_pointer_cast<T>(ViewBuilders::build(className));
    }
};
