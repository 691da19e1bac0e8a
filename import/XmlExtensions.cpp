/*
 * Two helpers over the framework's XML nodes: Text reads a node's first child value and swallows
 * any failure, and Elements filters a node's children down to elements by index.
 */
#include "import/XmlExtensions.h"

namespace XmlExtensions {

std::string Text(const std::shared_ptr<fw::XmlNode>& node) noexcept {
  try {
    if (!node) return {};
    auto first = node->FirstChild();
    return first ? first->Value() : std::string();
  } catch (...) {
    return {};
  }
}

std::vector<std::shared_ptr<fw::XmlNode>> Elements(const fw::XmlNode& node) {
  std::vector<std::shared_ptr<fw::XmlNode>> elements;
  for (std::size_t i = 0; i < node.ChildCount(); ++i) {
    auto child = node.Child(i);
    if (child->Type() == fw::XmlNodeType::Element) elements.push_back(std::move(child));
  }
  return elements;
}

}  // namespace XmlExtensions
