/*
 * Builds the mixer's context menus as plain item lists and turns a chosen id back into a command.
 * Each builder adds a caller's base to small relative ids, which lets a strip's items and the
 * list's items share one popup. A choice from that popup goes through RouteStripPopupChoice, which
 * takes the base off again. The result is then looked up with FindListToggle or decoded by
 * DecideLocalStripCommand.
 */
#include "client/stripmenu.h"

#include <cstdio>

#include "client/striporder.h"
#include "streamer/audiostreamer.h"

namespace guiclient {
namespace {

constexpr int kMaxDeviceInputs = 256;
constexpr int kInputsWithoutDevice = 8;
constexpr int kSourceIdOffset = 100;  // source s is id base + 100 + s, so "fx only" (-1) is base + 99

const ListToggle kToggles[] = {
    {kListShowMaster, kStripMaster, "Master showing", "Show Master"},
    {kListShowMetronome, kStripMetronome, "Metronome showing", "Show Metronome"},
    {kListShowSessionControls, kStripSessionControls, "Audio controls showing", "Show Audio controls"},
};

MenuItem Item(int id, std::string text, bool checked = false) { return {id, std::move(text), checked, {}}; }

std::string InputText(int input, const char* name) {
  char text[300];
  std::snprintf(text, sizeof text, "%02d: %s", input, name);
  return text;
}

}  // namespace

// Null for a command without a row, such as kListAddLocalChannel, which the caller has to handle
// itself.
const ListToggle* FindListToggle(int command) {
  for (const ListToggle& t : kToggles) {
    if (t.command == command) return &t;
  }
  return nullptr;
}

Menu ListMenu(int base, bool hasMaster, bool hasMetronome, bool hasSessionControls) {
  const bool shown[] = {hasMaster, hasMetronome, hasSessionControls};
  Menu menu = {Item(base + kListAddLocalChannel, "Add new local channel..."), MenuItem{}};
  // The command doubles as the index into shown, so the toggles' commands must stay 0 to 2 and
  // match the order of that array.
  for (const ListToggle& t : kToggles) menu.push_back(Item(base + t.command, t.text, shown[t.command]));
  return menu;
}

Menu StripPopupMenu(const Menu& stripItems, const Menu& listItems) {
  Menu menu = stripItems;
  if (!stripItems.empty() && !listItems.empty()) menu.push_back(MenuItem{});
  menu.insert(menu.end(), listItems.begin(), listItems.end());
  return menu;
}

MenuChoice RouteStripPopupChoice(int id) {
  // Id 1101 becomes strip command 101, which is source 1 of a local strip, and id 2003 becomes
  // list command 3. Strip items must stay below 1000 relative ids; the highest one used here is
  // 100 + 255 = 355.
  if (id >= kStripMenuBase && id < kStripListMenuBase) return {true, id - kStripMenuBase};
  return {false, id - kStripListMenuBase};
}

Menu LocalStripMenu(int base, AudioStreamer* device, int source) {
  MenuItem sources = Item(-1, "Recording source");
  if (device) {
    for (int input = 0; input < kMaxDeviceInputs; ++input) {
      const char* name = device->InputChannelName(input);
      // The first input without a name ends the list, so inputs after a gap are not offered.
      if (!name) break;
      sources.submenu.push_back(Item(base + kSourceIdOffset + input, InputText(input, name), input == source));
    }
  } else {
    for (int input = 0; input < kInputsWithoutDevice; ++input) {
      sources.submenu.push_back(Item(base + kSourceIdOffset + input, "input " + std::to_string(input), input == source));
    }
  }
  sources.submenu.push_back(Item(base + kSourceIdOffset - 1, "fx only", source < 0));
  // The submenu's own entry carries id -1, as only the items inside it stand for a choice.
  return {Item(base, "Remove this channel"), sources};
}

LocalStripCommand DecideLocalStripCommand(int command) {
  if (command == 0) return {LocalStripCommand::kRemove, 0};
  // Command 99 gives source -1, "fx only", and 100 gives input 0. Commands 1 to 98 belong to no
  // item and fall through to kNothing.
  if (command >= kSourceIdOffset - 1) return {LocalStripCommand::kSetSource, command - kSourceIdOffset};
  return {LocalStripCommand::kNothing, 0};
}

std::string LocalSourceText(int source, AudioStreamer* device) {
  if (source < 0) return "fx only";
  if (device) {
    // An input past the menu's limit, or one the device has no name for, still shows its number,
    // as in "12: " with nothing after it.
    const char* name = source < kMaxDeviceInputs ? device->InputChannelName(source) : nullptr;
    return InputText(source, name ? name : "");
  }
  return "input #" + std::to_string(source);
}

}  // namespace guiclient
