#pragma once
// AudioSessionRouteDescription: the ports audio currently flows through.
// Inputs are empty while the category does not record.
// Threading: a plain value.

#include "platform/audio/AudioSessionPortDescription.h"

#include <vector>

struct AudioSessionRouteDescription {
    std::vector<AudioSessionPortDescription> inputs;
    std::vector<AudioSessionPortDescription> outputs;
};
