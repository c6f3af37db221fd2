#pragma once
// The mixer's context menus as data: the list's own items, a strip's items,
// the three id ranges they share one popup with, and where a chosen id goes.
// The window turns an item list into a popup and hands the chosen id back.
#include <string>
#include <vector>

class AudioStreamer;

namespace guiclient {

struct MenuItem {
  int id = -1;           // -1 for separators and submenus
  std::string text;      // empty for a separator
  bool checked = false;
  std::vector<MenuItem> submenu;

  bool IsSeparator() const { return text.empty() && submenu.empty(); }
};
using Menu = std::vector<MenuItem>;

// The list background's popup uses kListMenuBase; a strip's popup holds the
// strip's items at kStripMenuBase and the list's at kStripListMenuBase.
inline constexpr int kListMenuBase = 0;
inline constexpr int kStripMenuBase = 1000;
inline constexpr int kStripListMenuBase = 2000;

// The list's commands (ids relative to the list's base).
enum ListCommand {
  kListShowMaster = 0,
  kListShowMetronome = 1,
  kListShowSessionControls = 2,
  kListAddLocalChannel = 3,
};

// Which strip a show/hide command toggles and the setting that remembers it;
// kListAddLocalChannel has no row.
struct ListToggle {
  int command;
  unsigned kind;  // StripKind
  const char* showingSetting;
  const char* text;
};
const ListToggle* FindListToggle(int command);

// The list's items with their check marks: "Add new local channel...",
// a separator, then the three "Show ..." items.
Menu ListMenu(int base, bool hasMaster, bool hasMetronome, bool hasSessionControls);
// A strip's popup: its own items, a separator when both parts have items,
// then the list's.
Menu StripPopupMenu(const Menu& stripItems, const Menu& listItems);

struct MenuChoice {
  bool forStrip;  // else for the list
  int command;
};
// An id chosen in a strip's popup.
MenuChoice RouteStripPopupChoice(int id);

// The local strip's items: "Remove this channel" and the "Recording source"
// submenu (the device's named inputs, or "input %d" for 0..7 without a
// device, then "fx only"), the current source checked.
Menu LocalStripMenu(int base, AudioStreamer* device, int source);

// What a local strip's menu command does.
struct LocalStripCommand {
  enum Action { kNothing, kRemove, kSetSource } action;
  int source;  // for kSetSource; -1 is "fx only"
};
LocalStripCommand DecideLocalStripCommand(int command);

// The local strip's source text: "fx only", "%02d: %s" with the device's
// input name, or "input #%d" without a device.
std::string LocalSourceText(int source, AudioStreamer* device);

}  // namespace guiclient
