// A read-only XML document for the importers: loaded whole from a file or a text,
// then walked as a tree of element and text nodes.
//
// The tree keeps what the importers read: elements (with their attributes) and the
// text between them. Comments and processing instructions are left out, and text
// that is only whitespace is left out of an element that holds child elements, so
// that child positions count the child elements. CDATA sections read as text.
//
// Safety: nothing outside the given source is ever read (no external entity, no
// external DTD), and a document type with declarations of its own (an internal subset:
// entities, attribute defaults) is refused as not well-formed, so nothing can expand.
// Whatever the source, a load ends in bounded time and memory: sources larger than
// kMaxSourceBytes, documents of more than kMaxNodes nodes and attributes, and elements
// with so many attributes that checking them would take long are refused too.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/core/folder_item.h"

namespace fw {

enum class XmlNodeType { Element, Text };

class XmlNode {
 public:
  XmlNode(XmlNodeType type, std::string name_or_text);
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;
  ~XmlNode();

  XmlNodeType Type() const { return type_; }
  // An element's name as written (with its prefix, if any); "" for a text node.
  const std::string& Name() const;
  // A text node's text; for an element, all the text inside it, in document order.
  std::string Value() const;

  std::size_t ChildCount() const { return children_.size(); }
  // The child at `index`, counted from 0 in document order; raises
  // fw::OutOfBoundsException past the last child.
  std::shared_ptr<XmlNode> Child(std::size_t index) const;
  // Nothing when the node has no child.
  std::shared_ptr<XmlNode> FirstChild() const;

  // The attribute's value; "" when the element has no such attribute.
  std::string GetAttribute(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& Attributes() const { return attributes_; }

 private:
  friend class XmlDocument;
  friend struct XmlBuilder;
  void AppendValue(std::string& out) const;

  XmlNodeType type_;
  std::string text_;  // the name of an element, the text of a text node
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<std::shared_ptr<XmlNode>> children_;
};

class XmlDocument {
 public:
  static constexpr std::size_t kMaxSourceBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxNodes = 1000000;

  XmlDocument() = default;

  // Parse the file, replacing what the document held. Raises fw::XmlException when
  // the file is missing, cannot be read, is no regular file or is refused as above;
  // the document is then unchanged. The encoding comes from a byte-order mark, else
  // from the XML declaration (refused when the declaration does not read as itself in
  // the encoding it names), else UTF-8.
  void LoadXml(const FolderItem& file);
  // Parse a text (UTF-8), with the same failures as above.
  void LoadXml(const std::string& text);

  // The top element; nothing before a successful load.
  std::shared_ptr<XmlNode> DocumentElement() const { return root_; }

 private:
  std::shared_ptr<XmlNode> root_;
};

// The bytes of a regular file, for a document to be made of them. Raises
// fw::XmlException when the file is missing, cannot be read, is no regular file (a FIFO
// or device could block or never end), holds more than kMaxSourceBytes, or is reached
// through a link or folder another account could change (TrustedPlace).
std::string ReadXmlSource(const FolderItem& file);

// The file's text, decoded as LoadXml decodes a file, in UTF-8 and without the
// byte-order mark and the XML declaration, which only tell how the bytes are encoded:
// text to be placed inside another document. Raises fw::XmlException as ReadXmlSource
// does, and for an encoding that is unknown or content that is not validly encoded.
std::string ReadXmlText(const FolderItem& file);

}  // namespace fw
