/*
 * Shared helpers for folders, text and files: existence checks go through stat, deletion and
 * program start go through the platform layer, the text routines work on raw bytes, and FindFrom
 * searches with a Horspool shift table on 1-based positions.
 */
#include "common/misc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/errors.h"
#include "platform/paths.h"
#include "platform/program_start.h"
#include "platform/shell.h"

namespace qy {

void DeleteDir(const std::string& dir) {
  if (!DirectoryExists(dir)) return;
  platform::DeleteFolderTree(dir);
}

std::string ReplaceAll(const std::string& text, const std::string& oldText,
                       const std::string& newText) {
  // An empty oldText would match at every position without ever advancing, so the text comes back
  // unchanged.
  if (oldText.empty()) return text;
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(oldText); at != std::string::npos;
       at = text.find(oldText, from)) {
    result.append(text, from, at - from);
    result += newText;
    // The search resumes after the replaced occurrence, so matches never overlap and newText is
    // never searched again: "aaa" with "aa" replaced by "b" gives "ba".
    from = at + oldText.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}

void RunProgram(const std::string& path) {
  if (::chdir(platform::FolderPart(path).c_str()) != 0) throw InOutError(errno);
  // Whether it started is not the caller's concern.
  (void)platform::StartProgram(path, platform::TProgramStart{});
}

int FindFrom(int start, const std::string& text, const std::string& pattern) {
  // Horspool on bytes, positions 1-based as the callers count them.
  const long long m = static_cast<long long>(pattern.size());
  const long long n = static_cast<long long>(text.size());
  if (m == 0) return 0;
  if (start < 1) start = 1;
  auto byteOf = [](const std::string& s, long long pos) {
    return static_cast<unsigned char>(s[static_cast<std::size_t>(pos - 1)]);
  };

  std::array<long long, 256> shift;
  shift.fill(m);
  // Walking from the end, each byte keeps the distance from its last occurrence to the pattern's
  // end. For "abcab" 'a' gets 1, 'c' gets 2 and any other byte 5. The last byte gets 0, but its
  // shift is only looked up when it differs from the byte under the window.
  for (long long k = m; k >= 1; --k) {
    if (shift[byteOf(pattern, k)] == m) shift[byteOf(pattern, k)] = m - k;
  }

  const unsigned char last = byteOf(pattern, m);
  // i is the 1-based text position under the pattern's last byte.
  long long i = start + m - 1;
  while (i <= n) {
    const unsigned char under = byteOf(text, i);
    if (under != last) {
      i += shift[under];
      continue;
    }
    if (m == 1) return static_cast<int>(i);
    long long j = m - 1;
    while (j >= 1 && byteOf(text, i - m + j) == byteOf(pattern, j)) --j;
    if (j < 1) return static_cast<int>(i - m + 1);
    // The last byte matched but an earlier one did not, so the window moves by a single byte.
    ++i;
  }
  return 0;
}

std::string Trim(const std::string& text) {
  const auto trimmable = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && trimmable(text[first])) ++first;
  while (last > first && trimmable(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::size_t nameStart = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder name, so "dir.d/file" gets ext appended
  // instead of being cut.
  const bool hasExtension = dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
  return (hasExtension ? path.substr(0, dot) : path) + ext;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace qy
