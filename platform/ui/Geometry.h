#pragma once
// Geometry values live in the foundation; this name stays for the toolkit's users.
#include "platform/foundation/Geometry.h"
