/*
 * Builds the library's internal errors. Each error repeats its description in the user info and is
 * written to the standard error log before it is returned, so a report reaches the log even when
 * the caller ignores the Error.
 */
#include "app/toolkit/vlk/VLKInternalError.h"

#include "platform/foundation/StandardErrorLog.h"

std::string VLKInternalErrorConsoleLine(const Error& error, const std::optional<std::string>& detail)
{
    // With no detail the line still ends in " | ".
    return error.domain + " | " + error.localizedDescription + " | " + detail.value_or("");
}

Error VLKInternalError(const std::string& description, long long code, const ValueDictionary& userInfo,
    const std::optional<std::string>& detail)
{
    ValueDictionary info = userInfo;
    // Any caller value under this key is overwritten with the description.
    info[VLKLocalizedDescriptionKey] = Value(description);
    Error error(VLKInternalErrorDomain, code, description, Value(std::move(info)));
    std::string line = VLKInternalErrorConsoleLine(error, detail);
    StandardErrorLog::write(line);
    return error;
}

Error VLKPreconditionError(const std::string& condition, const std::string& detail)
{
    return VLKInternalError(
        "Invalid condition not satisfying: ((" + condition + "))", VLKInternalErrorCode, {}, detail);
}
