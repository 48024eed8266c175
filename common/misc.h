// Small routines that the engine, the updater and the builder share.
#pragma once

#include <string>

namespace qy {

// Deletes the folder with everything in it when it exists; reports nothing.
void DeleteDir(const std::string& dir);
// Text with every occurrence of oldText replaced by newText, left to right.
std::string ReplaceAll(const std::string& text, const std::string& oldText,
                       const std::string& newText);
// Makes the program's folder the current folder and starts the program; does
// not wait. A folder that cannot be entered raises "I/O error %d".
void RunProgram(const std::string& path);
// 1-based position of the first occurrence of pattern at or after start; 0 when none.
// An empty pattern gives 0; a start below 1 counts as 1.
int FindFrom(int start, const std::string& text, const std::string& pattern);

// The text without the bytes 0 to 32 (control characters and space) at either
// end; bytes from 128 up are text and stay.
std::string Trim(const std::string& text);
// The path with the extension of its file name (from its last "." on)
// replaced by ext, or ext appended when the name has none. Folders are split
// off at "/" and "\".
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Whether the path names an existing file (anything but a folder), links followed.
bool FileExists(const std::string& path);
// Whether the path names an existing folder, links followed.
bool DirectoryExists(const std::string& path);
// Whether this process may write the existing file. A file without any write
// permission bit counts as read-only, for the superuser too.
bool IsWritableFile(const std::string& path);

}  // namespace qy
