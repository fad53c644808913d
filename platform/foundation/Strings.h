#pragma once
// Strings: the table of user-visible texts.  A text is looked up with its
// English wording as the key and an empty default, so a text without a
// translation shows as written.  Tables are JSON objects of key to translation
// in resources/strings/<language>.json; the language comes from LC_ALL,
// LC_MESSAGES or LANG ("de_DE.UTF-8" tries de_DE, then de).
//
// A translation whose printf conversions ("%d", "%@", "%1$s") differ from its
// key's is ignored in favour of the key, so a bad translation can never make a
// format read the wrong arguments.
//
// Threading: safe from any thread; the table is guarded by one mutex and is
// loaded on first use.

#include "platform/foundation/Error.h"

#include <map>
#include <string>
#include <string_view>

class Strings {
public:
    // The translation of `key`, or `key` itself.
    static std::string localized(std::string_view key);

    // Loads the table for `language` ("de_DE", "de") from `folder`
    // (resources/strings by default); an empty language or "C"/"POSIX"/English
    // means no table.  A missing table is not an error; a malformed one is,
    // and leaves no table in place.
    static ErrorOr<void> loadLanguage(const std::string& language, const std::string& folder = {});
    // Replaces the table (tests).
    static void setTable(std::map<std::string, std::string> table);

    // The language the environment asks for, without encoding or modifier.
    static std::string environmentLanguage();
    static std::string defaultFolder();
};
