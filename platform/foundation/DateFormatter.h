#pragma once
// DateFormatter: dates as text and back, backed by ICU.
//
// - `withPattern("yyyy-MM-dd-HH-mm-ss")`: a fixed pattern in the local time
//   zone for names on disk (clips).  It always writes ASCII digits and the
//   Gregorian calendar, whatever the user's locale, so names sort by time and
//   parse back on any machine.
// - `shortDateTime()`: the locale's short numeric date and time, for texts
//   such as analytics values.
//
// The time zone and locale come from the system unless a test sets them with
// `setDefaultTimeZone` / `setDefaultLocale`; a formatter takes them when made.
//
// Threading: a formatter may be used from any thread (its ICU object is
// guarded by a mutex); copies share it.

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class DateFormatter {
public:
    static DateFormatter withPattern(const std::string& pattern);
    static DateFormatter shortDateTime();

    std::string stringFromDate(Date date) const;
    // The whole text must match the pattern; anything else is nullopt.
    std::optional<Date> dateFromString(std::string_view text) const;

    // Time zone id ("Europe/Berlin", "UTC") and locale id ("de_DE") for
    // formatters made from now on; empty restores the system's.
    static void setDefaultTimeZone(const std::string& id);
    static void setDefaultLocale(const std::string& id);

private:
    struct Impl;
    explicit DateFormatter(std::shared_ptr<Impl> impl)
        : m_impl(std::move(impl))
    {
    }
    std::shared_ptr<Impl> m_impl;
};
