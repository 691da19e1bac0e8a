// Reading the XML trees of the import sources.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/xml/xml_document.h"

namespace XmlExtensions {

// The value of the node's first child (for an element holding text, that text); the
// empty text when the node is nil, has no child, or reading fails. Never raises.
std::string Text(const std::shared_ptr<fw::XmlNode>& node) noexcept;

// The node's child elements in document order: text between them counts nowhere.
std::vector<std::shared_ptr<fw::XmlNode>> Elements(const fw::XmlNode& node);

}  // namespace XmlExtensions
