// The catalogue as a menu in the status bar. Not offered yet: the builder exists so
// that every change of the catalogue can already ask for a rebuild.
#pragma once

namespace StatusMenu {

// Rebuilds the status-bar menu from the catalogue tree. Does nothing yet.
void BuildStatusMenu();

}  // namespace StatusMenu
