/*
 * Fills the main window's mirror lists from mirror lines, then decides and records the start-up's
 * mirror choice. ChooseMirror checks an index against a count and IsMirrorIndex checks it against
 * FMirrorUrls. RecordMirrorChoice stores the chosen index in both the settings and the form.
 */
#include "updater/mirror_choice.h"

#include "common/release_files.h"

namespace qy::updater {

void FillMirrorLists(TForm1State& form, const TStringList& mirrorLines) {
  for (const std::string& line : mirrorLines) {
    const TMirrorEntry mirror = ReadMirrorEntry(line);
    form.FMirrorUrls.push_back(mirror.Url);
    form.FMirrorTitles.push_back(mirror.Title);
  }
}

TMirrorChoice ChooseMirror(std::int32_t storedIndex, std::size_t mirrorCount) {
  // The cast comes after the sign test, so -1 cannot wrap to a huge size. Example: index 3 with 3
  // mirrors fails, so the result is Ask; -1 with one mirror gives OnlyMirror.
  if (storedIndex >= 0 && static_cast<std::size_t>(storedIndex) < mirrorCount) return TMirrorChoice::Stored;
  return mirrorCount >= 2 ? TMirrorChoice::Ask : TMirrorChoice::OnlyMirror;
}

void RecordMirrorChoice(TForm1State& form, std::int32_t index) {
  // FChanged set to 1 makes the window write the per-user values when it closes.
  form.FChanged = 1;
  Setting(kSelectedMirrorId) = std::to_string(index);
  form.FMirrorIndex = index;
}

bool IsMirrorIndex(const TForm1State& form, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < form.FMirrorUrls.size();
}

}  // namespace qy::updater
