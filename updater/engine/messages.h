// The five messages that the update engine sends to the updater's main window.
#pragma once

#include <cstdint>

namespace qy {

constexpr std::uint32_t WM_USER = 0x0400;

// WParam 0; LParam: the address of a zero-terminated text; result 1.
constexpr std::uint32_t WM_UPDATESTATUS = WM_USER + 1;
// WParam: gauge; LParam: new maximum (the position goes to 0); result 1.
constexpr std::uint32_t WM_SETPROGRESSMAX = WM_USER + 2;
// WParam: gauge; LParam: new position; result 1.
constexpr std::uint32_t WM_UPDATEPROGRESS = WM_USER + 3;
// WParam 0; LParam: kLockButtons or any other value to unlock; result 1.
constexpr std::uint32_t WM_LOCKFORM = WM_USER + 4;
// WParam 0; LParam: the update list's revision; result 0.
constexpr std::uint32_t WM_UPDATESETTINGS = WM_USER + 5;

// The gauges of WM_SETPROGRESSMAX and WM_UPDATEPROGRESS.
constexpr std::uint32_t kFileGauge = 0;   // prgFile
constexpr std::uint32_t kTotalGauge = 1;  // prgFull

// LParam of WM_LOCKFORM.
constexpr std::intptr_t kLockButtons = 0;
constexpr std::intptr_t kUnlockButtons = 1;

// The result of the main window's handler of a message: 0 for
// WM_UPDATESETTINGS, 1 for the others. A window that no longer handles them
// (its run is being stopped) answers the same.
constexpr std::intptr_t HandlerResult(std::uint32_t message) { return message == WM_UPDATESETTINGS ? 0 : 1; }

}  // namespace qy
