#pragma once
// User-visible texts of the camera core, looked up with the English text as
// key; an untranslated text shows as written.
//
// Threading: any thread.

#include <string>
#include <string_view>

std::string localized(std::string_view english);
