#include "catalogue/StatusMenu.h"

namespace StatusMenu {

// The status-bar menu comes later; until then there is nothing to rebuild.
void BuildStatusMenu() {}

}  // namespace StatusMenu
