#include "platform/batch_command.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qy::platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// A name as it stands in a line: bare, or wholly inside one pair of quotes.
std::optional<std::string> Unquoted(const std::string& text) {
  const std::size_t quotes = static_cast<std::size_t>(std::count(text.begin(), text.end(), '"'));
  std::string name = text;
  if (quotes == 2 && text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    name = text.substr(1, text.size() - 2);
  } else if (quotes != 0) {
    return std::nullopt;
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::uint32_t> EchoCount(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(text);
  if (value < 1 || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// "127.0.0.1 -n N", its output sent to nul or not redirected at all.
std::optional<TBatchCommand> Ping(const std::string& rest) {
  std::vector<std::string> words = Words(rest);
  if (words.size() == 5 && words[3] == ">" && EqualsIgnoringCase(words[4], "nul")) {
    words.resize(3);
  } else if (words.size() == 4 && EqualsIgnoringCase(words[3], ">nul")) {
    words.resize(3);
  }
  if (words.size() != 3 || words[0] != "127.0.0.1" || !EqualsIgnoringCase(words[1], "-n")) {
    return std::nullopt;
  }
  const auto count = EchoCount(words[2]);
  if (!count) return std::nullopt;
  return TPingWait{*count};
}

// "/IM name /F": the name between the switches may hold spaces.
std::optional<TBatchCommand> TaskKill(const std::string& rest) {
  const std::string lower = Lower(rest);
  if (lower.size() < 8 || lower.compare(0, 4, "/im ") != 0 ||
      lower.compare(lower.size() - 3, 3, " /f") != 0) {
    return std::nullopt;
  }
  const auto name = Unquoted(Trimmed(rest.substr(4, rest.size() - 7)));
  if (!name) return std::nullopt;
  return TTaskKill{*name};
}

std::optional<TBatchCommand> Command(const std::string& word, const std::string& rest) {
  const std::string command = Lower(word);
  if (command == "echo") {
    if (EqualsIgnoringCase(rest, "off")) return TEchoOff{};
    return std::nullopt;
  }
  if (command == "taskkill") return TaskKill(rest);
  if (command == "ping") return Ping(rest);
  if (command == "rename") {
    if (rest.empty()) return std::nullopt;
    return TRename{rest};
  }
  const auto name = Unquoted(rest);
  if (!name) return std::nullopt;
  if (command == "del") return TDelete{*name};
  if (command == "start") return TStart{*name};
  return std::nullopt;
}

}  // namespace

std::vector<std::string> BatchLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool IsBlankLine(const std::string& line) { return Trimmed(line).empty(); }

TBatchCommand ParseBatchLine(const std::string& line) {
  std::string text = Trimmed(line);
  // "@" before a command only keeps it from being shown; nothing is shown here.
  if (!text.empty() && text.front() == '@') text = Trimmed(text.substr(1));
  std::size_t wordEnd = 0;
  while (wordEnd < text.size() && !IsBlank(text[wordEnd])) ++wordEnd;
  const auto command = Command(text.substr(0, wordEnd), Trimmed(text.substr(wordEnd)));
  if (!command) return TUnknownLine{line};
  return *command;
}

std::vector<TRenameNames> RenameReadings(const std::string& arguments) {
  const std::string text = Trimmed(arguments);
  if (text.empty()) return {};
  if (text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close == std::string::npos) return {};
    const auto from = Unquoted(text.substr(0, close + 1));
    const auto to = Unquoted(Trimmed(text.substr(close + 1)));
    if (!from || !to || close + 1 >= text.size() || !IsBlank(text[close + 1])) return {};
    return {{*from, *to}};
  }
  if (text.back() == '"') {
    const std::size_t open = text.rfind('"', text.size() - 2);
    if (open == std::string::npos || open == 0 || !IsBlank(text[open - 1])) return {};
    const auto from = Unquoted(Trimmed(text.substr(0, open)));
    const auto to = Unquoted(text.substr(open));
    if (!from || !to) return {};
    return {{*from, *to}};
  }
  if (text.find('"') != std::string::npos) return {};
  std::vector<TRenameNames> readings;
  for (std::size_t at = 1; at < text.size(); ++at) {
    if (IsBlank(text[at]) && !IsBlank(text[at - 1])) {
      readings.push_back({Trimmed(text.substr(0, at)), Trimmed(text.substr(at))});
    }
  }
  return readings;
}

}  // namespace qy::platform
