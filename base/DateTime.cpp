/*
 * Turns civil dates into OLE Automation day counts and back, reads and writes the fixed
 * "yyyy-mm-dd hh:nn:ss" text form, and packs date-times into DOS form. Text is read into a
 * LocalTime and then encoded as a double; a double is decoded into a LocalTime before it is
 * formatted or packed. Both directions go through days counted from 1970-01-01, shifted by
 * kOleEpoch.
 */
#include "base/DateTime.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace vantorell {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at the end of its year; January and
    // February count as months of the year before. Traced for 1970-01-01: y=1969, era=4, yoe=369,
    // doy=306, doe=135080, and 584388+135080-719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so era stays correct
    // before year 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    // The inverse of DaysFromCivil: it moves day 0 to 0000-03-01, splits off 400-year eras, then
    // the year of the era, then the day in a March-based year.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// This is -25569, so subtracting it makes 1899-12-30 day 0 and 1970-01-01 day 25569.
const long long kOleEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Splits text at sep into whole numbers of at most maxDigits digits each.
bool Numbers(const std::string& text, char sep, std::vector<int>& out) {
    out.clear();
    std::string cur;
    // The loop runs one step past the end so that the last number is closed as if a separator
    // followed. An empty piece ("2024--01") or more than four digits fails, which also keeps stoi
    // far from overflow.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == sep) {
            if (cur.empty() || cur.size() > 4) return false;
            out.push_back(std::stoi(cur));
            cur.clear();
        } else if (text[i] >= '0' && text[i] <= '9') {
            cur.push_back(text[i]);
        } else {
            return false;
        }
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    std::size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    std::size_t e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

std::optional<platform::LocalTime> ParseDatePart(const std::string& text) {
    std::vector<int> n;
    if (!Numbers(text, '-', n) || n.size() != 3) return std::nullopt;
    platform::LocalTime t;
    t.year = n[0];
    t.month = n[1];
    t.day = n[2];
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) return std::nullopt;
    // The day is checked against the real month length: 2023-02-29 is rejected and 2024-02-29 is
    // accepted.
    if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return std::nullopt;
    return t;
}

}  // namespace

DateTime EncodeDateTime(const platform::LocalTime& t) {
    double days = static_cast<double>(DaysFromCivil(t.year, static_cast<unsigned>(t.month),
                                                    static_cast<unsigned>(t.day)) -
                                      kOleEpoch);
    double time = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
    // Before the epoch the time of day counts away from zero, as OLE dates do.
    return days < 0 ? days - time : days + time;
}

platform::LocalTime DecodeDateTime(DateTime value) {
    // trunc and fabs mirror the encoding: -1.25 gives days -1 and a fraction of 0.25, which is
    // 1899-12-29 06:00.
    double days = std::trunc(value);
    double frac = std::fabs(value - days);
    auto ms = static_cast<long long>(std::llround(frac * 86400000.0));
    // Rounding to milliseconds can reach a whole day, for example a fraction of 0.9999999999. The
    // day then carries away from zero and the time becomes 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    platform::LocalTime t;
    CivilFromDays(static_cast<long long>(days) + kOleEpoch, t.year, t.month, t.day);
    long long secs = ms / 1000;
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

std::optional<DateTime> ParseDate(const std::string& text) {
    auto t = ParseDatePart(Trimmed(text));
    if (!t) return std::nullopt;
    return EncodeDateTime(*t);
}

std::optional<DateTime> ParseDateTime(const std::string& text) {
    std::string s = Trimmed(text);
    std::size_t blank = s.find(' ');
    // With no blank, substr takes the whole text and the date stands alone with the time at
    // 00:00:00.
    auto t = ParseDatePart(s.substr(0, blank));
    if (!t) return std::nullopt;
    if (blank != std::string::npos) {
        std::vector<int> n;
        if (!Numbers(Trimmed(s.substr(blank + 1)), ':', n) || n.size() < 2 || n.size() > 3)
            return std::nullopt;
        t->hour = n[0];
        t->minute = n[1];
        t->second = n.size() == 3 ? n[2] : 0;
        if (t->hour > 23 || t->minute > 59 || t->second > 59) return std::nullopt;
    }
    return EncodeDateTime(*t);
}

std::string FormatDateTime(const std::string& pattern, DateTime value) {
    platform::LocalTime t = DecodeDateTime(value);
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < pattern.size();) {
        // compare near the end looks at fewer characters than the token has, so a partial token
        // such as a final "y" is copied as it is.
        auto starts = [&](const char* tok) { return pattern.compare(i, std::char_traits<char>::length(tok), tok) == 0; };
        if (starts("yyyy")) {
            std::snprintf(buf, sizeof buf, "%04d", t.year);
            out += buf;
            i += 4;
        } else if (starts("dd") || starts("mm") || starts("hh") || starts("nn") || starts("ss")) {
            // "mm" always means the month; minutes use "nn".
            int v = starts("dd") ? t.day : starts("mm") ? t.month : starts("hh") ? t.hour
                  : starts("nn") ? t.minute : t.second;
            std::snprintf(buf, sizeof buf, "%02d", v);
            out += buf;
            i += 2;
        } else {
            out.push_back(pattern[i++]);
        }
    }
    return out;
}

// The dereference relies on this fixed text always parsing.
DateTime FailureMarker() { return *ParseDateTime("1800-01-01 01:01"); }

std::uint32_t ToDosDateTime(DateTime value) {
    platform::LocalTime t = DecodeDateTime(value);
    if (t.year < 1980 || t.year > 2107) return 0;
    // Fields from the top bit down: years since 1980 (7 bits, so 2107 is the last), month (4
    // bits), day (5), hour (5), minute (6), and half the seconds (5). An odd 13 s is stored as 6
    // and reads back as 12.
    return (static_cast<std::uint32_t>(t.year - 1980) << 25) | (static_cast<std::uint32_t>(t.month) << 21) |
           (static_cast<std::uint32_t>(t.day) << 16) | (static_cast<std::uint32_t>(t.hour) << 11) |
           (static_cast<std::uint32_t>(t.minute) << 5) | static_cast<std::uint32_t>(t.second / 2);
}

std::optional<platform::LocalTime> FromDosDateTime(std::uint32_t dos) {
    platform::LocalTime t;
    // Seven bits can only give years 1980 to 2107, so no year check is needed here. An all-zero
    // value has month 0 and is rejected below.
    t.year = static_cast<int>(dos >> 25) + 1980;
    t.month = static_cast<int>((dos >> 21) & 0x0F);
    t.day = static_cast<int>((dos >> 16) & 0x1F);
    t.hour = static_cast<int>((dos >> 11) & 0x1F);
    t.minute = static_cast<int>((dos >> 5) & 0x3F);
    t.second = static_cast<int>(dos & 0x1F) * 2;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

std::optional<DateTime> FileTimeToDateTime(const platform::LocalTime& t) {
    if (t.year < 1980 || t.year > 2107) return std::nullopt;
    platform::LocalTime cut = t;
    // Drops an odd second, as DOS packing would, so 59 becomes 58.
    cut.second -= cut.second % 2;
    return EncodeDateTime(cut);
}

}  // namespace vantorell
