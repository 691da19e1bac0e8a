/*
 * Copies a list of strings into a new, independent vector.
 */
#include "catalogue/ArrayUtils.h"

namespace ArrayUtils {

std::vector<std::string> Clone(const std::vector<std::string>& items) {
  return std::vector<std::string>(items.begin(), items.end());
}

}  // namespace ArrayUtils
