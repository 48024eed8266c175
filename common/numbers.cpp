/*
 * Parses a signed decimal by hand, digit by digit, raising the invalid-integer error on any stray
 * character or on overflow. CheckInt32 runs the same parse and drops the result.
 */
#include "common/numbers.h"

#include <limits>

#include "common/errors.h"
#include "platform/ascii.h"

namespace qy {

namespace {

using platform::IsDecimalDigit;

}  // namespace

std::int32_t ParseInt32(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size()) throw InvalidIntegerError(text);
  // Accumulated as a negative number, whose range holds the 32-bit minimum.
  constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (!IsDecimalDigit(text[at])) throw InvalidIntegerError(text);
    value = value * 10 - (text[at] - '0');
    if (value < kMin) throw InvalidIntegerError(text);
  }
  // For "-2147483648" the value reaches exactly the minimum and passes. Without a minus sign, the
  // value is negated, so "2147483648" fails the maximum check.
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) throw InvalidIntegerError(text);
  }
  return static_cast<std::int32_t>(value);
}

void CheckInt32(const std::string& text) { static_cast<void>(ParseInt32(text)); }

}  // namespace qy
