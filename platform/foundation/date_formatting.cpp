/*
 * Wraps ICU for the current time, time zones and date formatting. Date::now reads the system clock
 * unless a test source has been installed, the two sharing a mutex-guarded function. Time zones
 * are kept as identifier strings, found through a fixed abbreviation table, checked against ICU or
 * detected from the host. DateFormatter builds a fresh ICU formatter on each call from its locale,
 * pattern and optional zone.
 */
#include "platform/foundation/date_formatting.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace zv {

namespace {

std::mutex nowMutex;
// Empty unless a test has installed a source; guarded by nowMutex.
std::function<Date()> nowSource;

// The platform's table of abbreviations.
const std::map<std::string, std::string>& abbreviations() {
    // Maps each abbreviation to a zone identifier; lookups are exact and case-sensitive.
    static const std::map<std::string, std::string> table = {
        {"ADT", "America/Halifax"},   {"AKDT", "America/Juneau"},     {"AKST", "America/Juneau"},
        {"ART", "America/Argentina/Buenos_Aires"},                    {"AST", "America/Halifax"},
        {"BDT", "Asia/Dhaka"},        {"BRST", "America/Sao_Paulo"},  {"BRT", "America/Sao_Paulo"},
        {"BST", "Europe/London"},     {"CAT", "Africa/Harare"},       {"CDT", "America/Chicago"},
        {"CEST", "Europe/Paris"},     {"CET", "Europe/Paris"},        {"CLST", "America/Santiago"},
        {"CLT", "America/Santiago"},  {"COT", "America/Bogota"},      {"CST", "America/Chicago"},
        {"EAT", "Africa/Addis_Ababa"}, {"EDT", "America/New_York"},   {"EEST", "Europe/Athens"},
        {"EET", "Europe/Athens"},     {"EST", "America/New_York"},    {"GMT", "GMT"},
        {"GST", "Asia/Dubai"},        {"HKT", "Asia/Hong_Kong"},      {"HST", "Pacific/Honolulu"},
        {"ICT", "Asia/Bangkok"},      {"IRST", "Asia/Tehran"},        {"IST", "Asia/Kolkata"},
        {"JST", "Asia/Tokyo"},        {"KST", "Asia/Seoul"},          {"MDT", "America/Denver"},
        {"MSD", "Europe/Moscow"},     {"MSK", "Europe/Moscow"},       {"MST", "America/Phoenix"},
        {"NZDT", "Pacific/Auckland"}, {"NZST", "Pacific/Auckland"},   {"PDT", "America/Los_Angeles"},
        {"PET", "America/Lima"},      {"PHT", "Asia/Manila"},         {"PKT", "Asia/Karachi"},
        {"PST", "America/Los_Angeles"}, {"SGT", "Asia/Singapore"},    {"TRT", "Europe/Istanbul"},
        {"UTC", "UTC"},               {"WAT", "Africa/Lagos"},        {"WEST", "Europe/Lisbon"},
        {"WET", "Europe/Lisbon"},     {"WIT", "Asia/Jakarta"},
    };
    return table;
}

}  // namespace

Date Date::now() {
    {
        std::lock_guard lock(nowMutex);
        // The source runs with the mutex held, so it must not itself call Date::now or
        // setNowSourceForTesting.
        if (nowSource) return nowSource();
    }
    using namespace std::chrono;
    // Seconds since 1970, with fractions.
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

void Date::setNowSourceForTesting(std::function<Date()> source) {
    std::lock_guard lock(nowMutex);
    nowSource = std::move(source);
}

// The identifier comes from the table and is not checked against ICU here.
std::optional<TimeZone> TimeZone::withAbbreviation(const std::string& abbreviation) {
    auto it = abbreviations().find(abbreviation);
    if (it == abbreviations().end()) return std::nullopt;
    return TimeZone(it->second);
}

std::optional<TimeZone> TimeZone::withIdentifier(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    // ICU gives its unknown zone rather than null for an unrecognised identifier, so both outcomes
    // are refused.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
    return TimeZone(identifier);
}

TimeZone TimeZone::system() {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    std::string id;
    if (host) {
        icu::UnicodeString u;
        host->getID(u);
        u.toUTF8String(id);
    }
    // A host zone that cannot be detected or has no identifier falls back to "UTC".
    return TimeZone(id.empty() ? "UTC" : id);
}

std::string DateFormatter::string(const Date& date) const {
    UErrorCode status = U_ZERO_ERROR;
    std::string localeId = locale_;
    // ICU locale ids use underscores, so "en-US" becomes "en_US".
    std::replace(localeId.begin(), localeId.end(), '-', '_');
    const icu::Locale locale = icu::Locale::createCanonical(localeId.c_str());
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern_), locale, status);
    // A pattern ICU rejects gives an empty string.
    if (U_FAILURE(status)) return {};
    // Without a zone the host zone is detected anew on every call.
    const TimeZone zone = zone_ ? *zone_ : TimeZone::system();
    // The formatter takes ownership of the zone ICU creates.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.identifier())));
    icu::UnicodeString out;
    // ICU counts milliseconds, so 1.5 seconds becomes 1500.
    format.format(date.secondsSince1970 * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace zv
