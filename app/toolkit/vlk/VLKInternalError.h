#pragma once
// The in-house library's report of a broken precondition (a missing argument,
// a zero size, an empty key): an Error with the library's domain and code,
// also written to the console as "domain | description | detail".  The
// operation that found the fault then returns without doing its work.
//
// Threading: any thread.

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

inline constexpr const char* VLKInternalErrorDomain = "org.skelliper.vlk.internal";
inline constexpr long long VLKInternalErrorCode = 44324344;
// The user-info key under which the error repeats its description.
inline constexpr const char* VLKLocalizedDescriptionKey = "localizedDescription";

// Builds the error, writes its console line and returns it.
Error VLKInternalError(const std::string& description, long long code = VLKInternalErrorCode,
    const ValueDictionary& userInfo = {}, const std::optional<std::string>& detail = std::nullopt);

// "Invalid condition not satisfying: ((<condition>))" with the failing operation as detail.
Error VLKPreconditionError(const std::string& condition, const std::string& detail);

// The console line of an error, "%@ | %@ | %@" (domain, description, detail).
std::string VLKInternalErrorConsoleLine(const Error& error, const std::optional<std::string>& detail);
