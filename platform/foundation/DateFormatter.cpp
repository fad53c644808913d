/*
 * Wraps an ICU date format in a shared Impl whose mutex lets one formatter serve several threads,
 * since its format and parse calls run one at a time. The process-wide time-zone and locale
 * identifiers are read only when a formatter is built, and an empty one stands for ICU's default.
 */
#include "platform/foundation/DateFormatter.h"

#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

std::mutex s_defaultsMutex;
std::string s_timeZoneId; // guarded by s_defaultsMutex
std::string s_localeId; // guarded by s_defaultsMutex

icu::TimeZone* createTimeZone()
{
    std::lock_guard lock(s_defaultsMutex);
    if (s_timeZoneId.empty())
        return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(s_timeZoneId));
}

icu::Locale userLocale()
{
    std::lock_guard lock(s_defaultsMutex);
    if (s_localeId.empty())
        return icu::Locale::getDefault();
    return icu::Locale::createCanonical(s_localeId.c_str());
}

constexpr double millisecondsPerSecond = 1000.0;

} // namespace

struct DateFormatter::Impl {
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format; // guarded by mutex; null when ICU refused
};

DateFormatter DateFormatter::withPattern(const std::string& pattern)
{
    auto impl = std::make_shared<Impl>();
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(pattern), icu::Locale("en_US_POSIX"), status);
    // On failure format stays null, and the formatter then gives an empty string and no date.
    if (U_SUCCESS(status)) {
        format->adoptTimeZone(createTimeZone());
        // Strict parsing: an out-of-range field such as month 13 fails rather than rolling over
        // into the next year.
        format->setLenient(false);
        impl->format = std::move(format);
    }
    return DateFormatter(std::move(impl));
}

DateFormatter DateFormatter::shortDateTime()
{
    auto impl = std::make_shared<Impl>();
    // A null result leaves format null, which the conversions handle as in withPattern.
    impl->format.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, userLocale()));
    if (impl->format)
        impl->format->adoptTimeZone(createTimeZone());
    return DateFormatter(std::move(impl));
}

std::string DateFormatter::stringFromDate(Date date) const
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->format)
        return {};
    icu::UnicodeString text;
    // UDate counts milliseconds since the Unix epoch, so a unixTime of 1.5 seconds becomes 1500.
    m_impl->format->format(date.unixTime() * millisecondsPerSecond, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const
{
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->format || text.size() > 1024)
        return std::nullopt;
    icu::UnicodeString input
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    UDate parsed = m_impl->format->parse(input, position);
    // The whole text must be consumed: with a trailing "x" the index stops short of the length and
    // nothing is returned.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return Date::fromUnixTime(parsed / millisecondsPerSecond);
}

void DateFormatter::setDefaultTimeZone(const std::string& id)
{
    std::lock_guard lock(s_defaultsMutex);
    // Only formatters built after this call use the new zone.
    s_timeZoneId = id;
}

void DateFormatter::setDefaultLocale(const std::string& id)
{
    std::lock_guard lock(s_defaultsMutex);
    s_localeId = id;
}
