// The mirror lists of the main window and the start-up's choice of a mirror.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/list_file.h"
#include "updater/updater_settings.h"

namespace qy::updater {

// Adds each mirror line's Url to FMirrorUrls and its Title to FMirrorTitles,
// in order. A line with fewer than two fields raises "List index out of
// bounds (1)"; the lines before it stay in the lists.
void FillMirrorLists(TForm1State& form, const TStringList& mirrorLines);

enum class TMirrorChoice {
  Stored,      // the stored index names a mirror: taken as it is
  Ask,         // two or more mirrors and none chosen: the player is asked
  OnlyMirror,  // exactly one mirror and none chosen: it is taken
};

// What the start-up does with the stored index, given the number of mirrors
// (at least one).
TMirrorChoice ChooseMirror(std::int32_t storedIndex, std::size_t mirrorCount);

// Records the start-up's choice: Settings[4] and FMirrorIndex hold the index,
// and the settings are marked changed.
void RecordMirrorChoice(TForm1State& form, std::int32_t index);

// Whether the index names an entry of the mirror lists.
bool IsMirrorIndex(const TForm1State& form, std::int32_t index);

}  // namespace qy::updater
