#pragma once
// The values of a stored resolution row that the model reads: width, height,
// the "WxH" key and the camera it was first saved for.  Plain value.

#include <string>

struct StoredNativeResolutionRow {
    long width = 0;
    long height = 0;
    std::string identifier;
    std::string deviceID;
};
