#pragma once

#include <string>
#include <vector>

namespace ArrayUtils {

// A new list with the same entries in the same order, sharing nothing with `items`.
std::vector<std::string> Clone(const std::vector<std::string>& items);

}  // namespace ArrayUtils
