#pragma once
// Dates, time zones and date formatting with patterns ("dd-MM-yyyy HH:mm"),
// over ICU.
//
// Threads: any; the test clock behind Date::now is locked.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zv {

// Seconds since 1970-01-01 00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    // The current date: the system clock, or what a test set.
    static Date now();
    // Replaces the clock behind `now` (empty: the system clock again).
    static void setNowSourceForTesting(std::function<Date()> source);
};

class TimeZone {
public:
    // The zone the platform's abbreviation table gives for `abbreviation`
    // ("EET", "GMT", ...; compared exactly), or none for one it does not know.
    static std::optional<TimeZone> withAbbreviation(const std::string& abbreviation);
    // A zone of the tz database ("Africa/Cairo"); none for an unknown name.
    static std::optional<TimeZone> withIdentifier(const std::string& identifier);
    // The system's zone as it is now ($TZ, else the host's).
    static TimeZone system();

    const std::string& identifier() const { return identifier_; }

private:
    explicit TimeZone(std::string id) : identifier_(std::move(id)) {}
    std::string identifier_;
};

class DateFormatter {
public:
    void setDateFormat(std::string pattern) { pattern_ = std::move(pattern); }
    // None: the system's zone at the time of formatting.
    void setTimeZone(std::optional<TimeZone> zone) { zone_ = std::move(zone); }
    // A locale identifier ("en_US"; case and '-' or '_' as in the platform).
    void setLocale(std::string identifier) { locale_ = std::move(identifier); }

    std::string string(const Date& date) const;

private:
    std::string pattern_;
    std::optional<TimeZone> zone_;
    std::string locale_;
};

}  // namespace zv
