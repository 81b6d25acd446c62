// Conversion between HTTP dates and seconds, by the civil calendar (no time zone, no locale).
#include "server/http/HttpDate.h"

#include <cstdio>

namespace {

constexpr const char* DAY_NAMES[7] = {"Thu", "Fri", "Sat", "Sun",
                                      "Mon", "Tue", "Wed"}; // 1970-01-01 was a Thursday
constexpr const char* MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int64_t SECONDS_PER_DAY = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // January and February count as months of the previous year, so each year starts in March and
    // a leap day falls at its end. Trace of 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear
    // 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years, so yearOfEra stays
    // in 0..399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Month index with March as 0: January and February become 10 and 11; (153 * m + 2) / 5 counts
    // the days before that month in a year starting in March.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of daysFromCivil: the day is split into a 400-year era, and the leap days are taken out
// of dayOfEra to find the year within it.
void civilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Month indices 10 and 11 are January and February, which belong to the next calendar year, so
    // the year is raised by one for them.
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds toward minus infinity: -1 second gives day -1, and secondOfDay 86399 gives 1969-12-31
// 23:59:59.
int64_t floorDivide(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// Exactly count digits at text[at...]; -1 otherwise.
int64_t digitsAt(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size())
        return -1;
    int64_t value = 0;
    for (size_t index = at; index < at + count; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return -1;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

} // namespace

std::string formatHttpDate(int64_t secondsSince1970) {
    const int64_t days = floorDivide(secondsSince1970, SECONDS_PER_DAY);
    const int64_t secondOfDay = secondsSince1970 - days * SECONDS_PER_DAY;
    int64_t year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    // The remainder is made non-negative: day -1 gives index 6, "Wed", and 1969-12-31 was a
    // Wednesday.
    const int64_t weekday = ((days % 7) + 7) % 7;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", DAY_NAMES[weekday],
                  static_cast<int>(day), MONTH_NAMES[month - 1], static_cast<long long>(year),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return text;
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text[25] != ' ' || text.substr(26) != "GMT")
        return std::nullopt;
    int64_t month = 0;
    for (int64_t index = 0; index < 12; ++index)
        if (text.substr(8, 3) == MONTH_NAMES[index])
            month = index + 1;
    const int64_t day = digitsAt(text, 5, 2);
    const int64_t year = digitsAt(text, 12, 4);
    const int64_t hour = digitsAt(text, 17, 2);
    const int64_t minute = digitsAt(text, 20, 2);
    const int64_t second = digitsAt(text, 23, 2);
    // Each field is checked against its range. A missing or non-digit field gives -1 and fails,
    // and second 60 counts as the first second of the next minute.
    if (month == 0 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return std::nullopt;
    // For the example above: daysFromCivil(1994, 11, 6) is 9075, and 9075 * 86400 + 28800 + 2940 +
    // 37 gives 784111777.
    return daysFromCivil(year, month, day) * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}
