/*
 * Reads a clock moment as local calendar fields through localtime_r, turns the local date into a
 * day count with a civil-date formula, and builds both stamps from that one reading: RevisionStamp
 * adds the time of day and rounds the milliseconds, while SaveRevision keeps the day alone. The
 * local wall clock is counted as if it were universal time.
 */
#include "builder/core/revision.h"

#include <ctime>

namespace qy::builder {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count as the end of the year before, so the leap day falls last. Worked
  // for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4·146097
  // + 135080 − 719468 gives 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct TLocalMoment {
  std::int64_t days = 0;         // since 1970-01-01, local date
  std::int64_t secondOfDay = 0;  // local time of day
  std::int64_t millisecond = 0;  // 0 to 999
};

TLocalMoment LocalMoment(TClock::time_point moment) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch());
  // Flooring keeps the remainder from 0 to 999 for moments before 1970 too.
  const std::chrono::seconds whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const std::time_t seconds = static_cast<std::time_t>(whole.count());
  std::tm local{};
  ::localtime_r(&seconds, &local);
  TLocalMoment result;
  result.days = DaysFromCivil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                              static_cast<unsigned>(local.tm_mday));
  result.secondOfDay = std::int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec;
  result.millisecond = (sinceEpoch - whole).count();
  return result;
}

}  // namespace

std::int32_t RevisionStamp(TClock::time_point moment) {
  const TLocalMoment local = LocalMoment(moment);
  std::int64_t seconds = local.days * kSecondsPerDay + local.secondOfDay;
  // Halves go to the even second: 7 s with 500 ms gives 8, and 8 s with 500 ms stays 8.
  if (local.millisecond > 500 || (local.millisecond == 500 && seconds % 2 != 0)) ++seconds;
  return static_cast<std::int32_t>(seconds);
}

// The time of day is dropped.
std::int64_t SaveRevision(TClock::time_point moment) { return LocalMoment(moment).days * kSecondsPerDay; }

}  // namespace qy::builder
