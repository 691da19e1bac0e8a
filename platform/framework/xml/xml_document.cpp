#include "platform/framework/xml/xml_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/text_stream.h"
#include "platform/framework/core/trusted_path.h"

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
    std::size_t nodes = 0;
    auto count = [&](std::size_t more) {
      nodes += more;
      if (nodes > XmlDocument::kMaxNodes) Fail(r, "more nodes than a document may hold");
    };
    while (!r.atEnd()) {
      switch (r.readNext()) {
        case QXmlStreamReader::DTD:
          if (root) Fail(r, "document type inside the document");
          // Entity declarations are the door to expansion bombs and to external
          // files; no source this reader serves needs them.
          if (!r.entityDeclarations().isEmpty()) Fail(r, "entity declarations are not accepted");
          break;
        case QXmlStreamReader::StartElement: {
          count(1 + static_cast<std::size_t>(r.attributes().size()));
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
          if (!kids.empty() && kids.back()->type_ == XmlNodeType::Text) {
            kids.back()->text_ += text;
          } else {
            count(1);
            kids.push_back(std::make_shared<XmlNode>(XmlNodeType::Text, std::move(text)));
          }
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

namespace {

// Most attribute comparisons a document may cost (see AttributeWork); about a tenth of a
// second of the stream reader's time.
constexpr std::uint64_t kMaxAttributeWork = std::uint64_t{1} << 26;

// Whether a document type declaration has an internal subset ("[...]"). They must be
// refused before the stream reader sees them: it parses them wherever they stand, even
// inside the top element; attribute defaults multiply what every element holds, and its
// work on them grows with the square of their number. Each declaration is scanned from
// where the last one ended, so the scan stays linear.
bool HasInternalSubset(const QString& s) {
  const qsizetype n = s.size();
  qsizetype i = 0;
  while ((i = s.indexOf(u"<!DOCTYPE", i)) >= 0) {
    QChar quote;
    for (i += 9; i < n; ++i) {
      const QChar c = s[i];
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == u'"' || c == u'\'') {
        quote = c;
      } else if (c == u'[') {
        return true;
      } else if (c == u'>') {
        break;
      }
    }
  }
  return false;
}

// The stream reader compares every attribute of an element with every one before it.
// All attributes of an element stand between its "<" and the next "<" (an attribute
// value holds none), so the "=" signs there bound their number from above; the sum of
// the squares bounds the work.
std::uint64_t AttributeWork(const QString& s) {
  std::uint64_t work = 0, signs = 0;
  for (const QChar c : s) {
    if (c == u'<') {
      work += signs * signs;
      signs = 0;
    } else if (c == u'=') {
      ++signs;
    }
  }
  return work + signs * signs;
}

void CheckSize(std::size_t bytes) {
  if (bytes > XmlDocument::kMaxSourceBytes)
    throw XmlException("XML source larger than " +
                       std::to_string(XmlDocument::kMaxSourceBytes >> 20) + " MiB");
}

std::shared_ptr<XmlNode> ParseText(const QString& text) {
  if (HasInternalSubset(text))
    throw XmlException("XML not well-formed: declarations in the document type are not accepted");
  if (AttributeWork(text) > kMaxAttributeWork)
    throw XmlException("XML not well-formed: elements with too many attributes");
  QXmlStreamReader reader(text);
  return XmlBuilder::Parse(reader);
}

// The encoding an XML declaration at the very start names, read as ASCII; empty when
// there is none.
std::string DeclaredEncoding(const QByteArray& bytes) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const QByteArray head = bytes.left(1024);
  if (!head.startsWith("<?xml") || head.size() < 6 || !is_space(head[5])) return {};
  const qsizetype end = head.indexOf("?>");
  if (end < 0) return {};
  const QByteArray decl = head.left(end);
  qsizetype at = decl.indexOf("encoding");
  if (at < 0) return {};
  at += 8;
  while (at < decl.size() && is_space(decl[at])) ++at;
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  while (at < decl.size() && is_space(decl[at])) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  const qsizetype close = decl.indexOf(decl[at], at + 1);
  if (close < 0) return {};
  return decl.mid(at + 1, close - at - 1).toStdString();
}

// Decodes as the stream reader would, so that the checks above see the very text it
// parses: a byte-order mark (or a first "<" in UTF-16 or UTF-32) decides, else the
// declared encoding, else UTF-8.
QString Decode(const QByteArray& bytes) {
  QStringDecoder decoder;
  bool by_declaration = false;
  if (auto found = QStringConverter::encodingForData(bytes, u'<')) {
    decoder = QStringDecoder(*found);
  } else if (const std::string declared = DeclaredEncoding(bytes); !declared.empty()) {
    decoder = QStringDecoder(declared.c_str());
    if (!decoder.isValid()) throw XmlException("XML encoding not supported: " + declared);
    by_declaration = true;
  } else {
    decoder = QStringDecoder(QStringConverter::Utf8);
  }
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw XmlException("XML not well-formed: incorrectly encoded content");
  // The declaration was read as ASCII; in the encoding it names it must read the same.
  // Bytes in another encoding (UTF-8 declared as UTF-16) decode without a single error
  // into text that holds no markup, which wrapped inside another document would pass.
  if (by_declaration && !text.startsWith(u"<?xml"))
    throw XmlException("XML not well-formed: content not in its declared encoding");
  return text;
}

// The XML declaration at the very start, with what it holds, up to its "?>"; 0 for none.
qsizetype DeclarationLength(const QString& text) {
  if (!text.startsWith(u"<?xml") || text.size() < 6) return 0;
  const QChar after = text[5];
  if (after != u' ' && after != u'\t' && after != u'\r' && after != u'\n') return 0;
  const qsizetype end = text.indexOf(u"?>");
  return end < 0 ? 0 : end + 2;
}

}  // namespace

std::string ReadXmlSource(const FolderItem& file) {
  const std::string& path = file.Path();
  // Never through a link or folder another account could change.
  const TrustedPlace place = TrustedPlace::Open(file.AbsolutePath());
  if (const auto& why = place.untrusted()) {
    throw XmlException("XML file not read: " + path + " is reached through " + why->Describe() +
                       ", and nothing is read through what another account could change");
  }
  int fd = OpenRegularFile(place);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw XmlException("XML file not found: " + path);
    throw XmlException("XML file cannot be read: " + path);
  }
  std::string bytes;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  bool too_large = ok && static_cast<std::uint64_t>(st.st_size) > XmlDocument::kMaxSourceBytes;
  char chunk[1 << 16];
  while (ok && !too_large) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    too_large = bytes.size() > XmlDocument::kMaxSourceBytes;  // it may grow while read
  }
  ::close(fd);
  if (!ok) throw XmlException("XML file cannot be read: " + path);
  if (too_large) CheckSize(XmlDocument::kMaxSourceBytes + 1);  // raises
  return bytes;
}

std::string ReadXmlText(const FolderItem& file) {
  const std::string bytes = ReadXmlSource(file);
  // The decoder drops a byte-order mark.
  const QString text =
      Decode(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return text.mid(DeclarationLength(text)).toStdString();
}

void XmlDocument::LoadXml(const FolderItem& file) {
  const std::string bytes = ReadXmlSource(file);
  root_ = ParseText(
      Decode(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))));
}

void XmlDocument::LoadXml(const std::string& text) {
  CheckSize(text.size());
  root_ = ParseText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace fw
