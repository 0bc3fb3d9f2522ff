// The program's own date-time convention: date separator "-", time separator ":", year, month,
// day order, independent of any regional setting. Date-times are held as OLE Automation dates
// (days since 1899-12-30, the fraction is the time of day), in local time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace vantorell {

using DateTime = double;

DateTime EncodeDateTime(const platform::LocalTime& t);
platform::LocalTime DecodeDateTime(DateTime value);  // rounded to the nearest millisecond

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn" or "yyyy-mm-dd hh:nn:ss" (one- or two-digit month,
// day, hour, minute, second; surrounding blanks allowed). nullopt for anything else.
std::optional<DateTime> ParseDateTime(const std::string& text);
// Reads a date alone ("yyyy-mm-dd").
std::optional<DateTime> ParseDate(const std::string& text);

// Formats with a pattern of the letters yyyy, mm, dd, hh, nn, ss; every other character is
// copied ("dd-mm-yyyy hh:nn", "hh:nn", "yyyy-mm-dd hh:nn:ss").
std::string FormatDateTime(const std::string& pattern, DateTime value);

// The failure marker: "1800-01-01 01:01" read with the convention above.
DateTime FailureMarker();

// DOS date-time (two-second resolution); years outside 1980..2107 give 0.
std::uint32_t ToDosDateTime(DateTime value);
std::optional<platform::LocalTime> FromDosDateTime(std::uint32_t dos);
// A local file time as change detection sees it: in DOS form (cut to two seconds), then as a
// DateTime; nullopt when a DOS date cannot hold it (before 1980, after 2107).
std::optional<DateTime> FileTimeToDateTime(const platform::LocalTime& t);

}  // namespace vantorell
