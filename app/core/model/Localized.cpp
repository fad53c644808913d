#include "app/core/model/Localized.h"

// The strings table is not part of the platform yet; until it is, every text
// shows in English, which is what an untranslated lookup gives anyway.
std::string localized(std::string_view english) { return std::string(english); }
