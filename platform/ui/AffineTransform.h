#pragma once
// The transform lives in the foundation; this name stays for the toolkit's users.
#include "platform/foundation/AffineTransform.h"
