// plimb without its editor, where the build has no Qt (Windows for now): the
// host's "edit fx..." finds no window to show, and the rest of the module
// works as everywhere.
#include "modules/plimb/plimbeditor.h"

namespace plimb {

void* CreateEditor(Instance*, void*) { return nullptr; }
void* EditorWindow(Instance*) { return nullptr; }
void CloseEditor(Instance*) {}
void TickEditor(Instance*) {}

}  // namespace plimb
