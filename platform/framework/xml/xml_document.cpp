#include "platform/framework/xml/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cerrno>
#include <utility>

#include "platform/framework/core/exceptions.h"

namespace fw {

XmlNode::XmlNode(XmlNodeType type, std::string name_or_text)
    : type_(type), text_(std::move(name_or_text)) {}

// Frees the subtree without recursion, so that a very deep document cannot exhaust
// the stack when it is dropped.
XmlNode::~XmlNode() {
  std::vector<std::shared_ptr<XmlNode>> pending = std::move(children_);
  while (!pending.empty()) {
    std::shared_ptr<XmlNode> node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1) {
      for (auto& child : node->children_) pending.push_back(std::move(child));
      node->children_.clear();
    }
  }
}

const std::string& XmlNode::Name() const {
  static const std::string kNone;
  return type_ == XmlNodeType::Element ? text_ : kNone;
}

std::string XmlNode::Value() const {
  std::string out;
  AppendValue(out);
  return out;
}

void XmlNode::AppendValue(std::string& out) const {
  if (type_ == XmlNodeType::Text) {
    out += text_;
    return;
  }
  // Depth-first over the subtree with an explicit stack (see the destructor).
  std::vector<std::pair<const XmlNode*, std::size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->children_.size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode* child = node->children_[next++].get();
    if (child->type_ == XmlNodeType::Text)
      out += child->text_;
    else
      stack.emplace_back(child, 0);
  }
}

std::shared_ptr<XmlNode> XmlNode::Child(std::size_t index) const {
  if (index >= children_.size())
    throw OutOfBoundsException("XML child " + std::to_string(index) + " of " +
                               std::to_string(children_.size()));
  return children_[index];
}

std::shared_ptr<XmlNode> XmlNode::FirstChild() const {
  return children_.empty() ? nullptr : children_.front();
}

std::string XmlNode::GetAttribute(const std::string& name) const {
  for (const auto& [key, value] : attributes_)
    if (key == name) return value;
  return {};
}

struct XmlBuilder {
  static bool IsXmlWhitespace(const std::string& s) {
    for (char c : s)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
  }

  // Whitespace that only lays out child elements is no content of the element.
  static void DropLayoutWhitespace(XmlNode& element) {
    auto& kids = element.children_;
    bool has_element = false;
    for (const auto& k : kids) has_element |= k->type_ == XmlNodeType::Element;
    if (!has_element) return;
    std::erase_if(kids, [](const std::shared_ptr<XmlNode>& k) {
      return k->type_ == XmlNodeType::Text && IsXmlWhitespace(k->text_);
    });
  }

  [[noreturn]] static void Fail(const QXmlStreamReader& r, const std::string& why) {
    throw XmlException("XML not well-formed at line " + std::to_string(r.lineNumber()) + ": " +
                       why);
  }

  static std::shared_ptr<XmlNode> Parse(QXmlStreamReader& r) {
    // Names and attributes exactly as written; the importers match them as text.
    r.setNamespaceProcessing(false);
    std::shared_ptr<XmlNode> root;
    std::vector<XmlNode*> open;
    while (!r.atEnd()) {
      switch (r.readNext()) {
        case QXmlStreamReader::DTD:
          // Entity declarations are the door to expansion bombs and to external
          // files; no source this reader serves needs them.
          if (!r.entityDeclarations().isEmpty()) Fail(r, "entity declarations are not accepted");
          break;
        case QXmlStreamReader::StartElement: {
          auto node = std::make_shared<XmlNode>(XmlNodeType::Element,
                                                r.qualifiedName().toString().toStdString());
          for (const auto& a : r.attributes())
            node->attributes_.emplace_back(a.qualifiedName().toString().toStdString(),
                                           a.value().toString().toStdString());
          if (open.empty())
            root = node;
          else
            open.back()->children_.push_back(node);
          open.push_back(node.get());
          break;
        }
        case QXmlStreamReader::EndElement:
          if (!open.empty()) {
            DropLayoutWhitespace(*open.back());
            open.pop_back();
          }
          break;
        case QXmlStreamReader::Characters: {
          if (open.empty()) break;  // whitespace around the top element
          auto& kids = open.back()->children_;
          std::string text = r.text().toString().toStdString();
          if (!kids.empty() && kids.back()->type_ == XmlNodeType::Text)
            kids.back()->text_ += text;
          else
            kids.push_back(std::make_shared<XmlNode>(XmlNodeType::Text, std::move(text)));
          break;
        }
        case QXmlStreamReader::EntityReference:
          Fail(r, "undeclared entity reference");
        default:
          break;  // document start and end, comments, processing instructions
      }
    }
    if (r.hasError()) Fail(r, r.errorString().toStdString());
    if (!root) Fail(r, "no element");
    return root;
  }
};

void XmlDocument::LoadXml(const FolderItem& file) {
  const std::string& path = file.Path();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw XmlException("XML file not found: " + path);
    throw XmlException("XML file cannot be read: " + path);
  }
  QByteArray bytes;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char chunk[1 << 16];
  while (ok) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(chunk, n);
  }
  ::close(fd);
  if (!ok) throw XmlException("XML file cannot be read: " + path);
  // From bytes, the reader honours a byte-order mark and the encoding declaration.
  QXmlStreamReader reader(bytes);
  root_ = XmlBuilder::Parse(reader);
}

void XmlDocument::LoadXml(const std::string& text) {
  QXmlStreamReader reader(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  root_ = XmlBuilder::Parse(reader);
}

}  // namespace fw
