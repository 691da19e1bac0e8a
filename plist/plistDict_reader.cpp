// The reader: a node's entries from the lines of an XML property list.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/utf8.h"
#include "plist/plist.h"
#include "plist/plistDict_p.h"
#include "plist/plistNumbers.h"

namespace {

using plistdict::EndsWith;
using plistdict::IsContainerType;
using plistnum::Numeral;

// Nesting deeper than this is not read as further children: it only happens in
// damaged or hostile files, and unbounded recursion would overflow the stack.
constexpr int kMaxDepth = 512;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (at != std::string::npos) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
    at = text.find(from, start);
  }
  out.append(text, start, std::string::npos);
  text.swap(out);
}

// Splits a stripped line into its fields: between "><" unless a closing tag follows.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '>' && line[i + 1] == '<' && !(i + 2 < line.size() && line[i + 2] == '/')) {
      fields.push_back(line.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
}

// Without the blanks and control characters at its end.
std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// An XML name as the writer can write it back: letters, digits and "_.:-".
bool IsElementName(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9') || name.front() == '-' ||
      name.front() == '.') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':' || c == '-';
  });
}

// Drops the start of `closeTag` ("<", "</", "</str", ...) from the end of `text`.
void CutTagStart(std::string_view& text, std::string_view closeTag) {
  std::size_t at = text.rfind('<');
  if (at == std::string_view::npos) return;
  std::string_view tail = text.substr(at);
  if (tail.size() < closeTag.size() && closeTag.substr(0, tail.size()) == tail) {
    text = text.substr(0, at);
  }
}

// The character a reference "&name;" stands for, appended to `out`; false, with nothing
// appended, when `name` is no entity of XML text or no character.
bool AppendReference(std::string& out, std::string_view name) {
  if (name == "amp") {
    out += '&';
  } else if (name == "lt") {
    out += '<';
  } else if (name == "gt") {
    out += '>';
  } else if (name == "quot") {
    out += '"';
  } else if (name == "apos") {
    out += '\'';
  } else if (name.size() >= 2 && name.front() == '#') {
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t c = 0;
    for (const char d : digits) {
      std::uint32_t v;
      if (d >= '0' && d <= '9') {
        v = static_cast<std::uint32_t>(d - '0');
      } else if (hex && d >= 'a' && d <= 'f') {
        v = static_cast<std::uint32_t>(d - 'a' + 10);
      } else if (hex && d >= 'A' && d <= 'F') {
        v = static_cast<std::uint32_t>(d - 'A' + 10);
      } else {
        return false;
      }
      c = c * (hex ? 16 : 10) + v;
      if (c > 0x10FFFF) return false;
    }
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return false;
    fw::AppendUtf8(out, c);
  } else {
    return false;
  }
  return true;
}

// The text that XML character data stands for: the named entities of XML and character
// references each decoded once ("&amp;lt;" is "&lt;"); an "&" that starts neither stays.
std::string XmlText(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(start, amp - start));
    start = amp;
    // A reference is short: its ";" is looked for nearby only, not across a long text.
    const std::size_t semi = text.substr(0, amp + 32).find(';', amp + 1);
    if (semi != std::string_view::npos &&
        AppendReference(out, text.substr(amp + 1, semi - amp - 1))) {
      start = semi + 1;
    } else {
      out += '&';
      start = amp + 1;
    }
    amp = text.find('&', start);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string plistDict::StripAll(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 32) ++i;
  return std::string(text.substr(i));
}

std::string plistDict::CodeToBrackets(std::string_view text) {
  std::string out(text);
  if (out.find('&') == std::string::npos) return out;
  ReplaceAll(out, "&lt;", "<");
  ReplaceAll(out, "&gt;", ">");
  return out;
}

void plistDict::Load(fw::TextInputStream* stream, const std::string& key, bool isArrayNode,
                     const std::shared_ptr<plistDict>& parentNode, plist* document, bool read) {
  values.Clear();
  types.Clear();
  name = key;
  parent = parentNode;
  rootClass = document ? document->link_ : nullptr;
  isArray = isArrayNode;
  indexOf = -1;
  if (!read || stream == nullptr) return;
  ReadEntries(*stream, 0);
}

// Reads the entries of one node, a line at a time. The state keeps the reader's short
// names: K the key of the entry being read, T the type of the element read last and
// closeT its closing tag, A the text gathered for a value, M a value spanning lines is
// open, E the element read last closes itself, F the field read last (the node is done
// when that is its closing line).
class plistDict::EntryReader {
 public:
  EntryReader(plistDict& node, fw::TextInputStream& stream, int depth)
      : node_(node),
        stream_(stream),
        depth_(depth),
        closing_(node.isArray ? "</array>" : "</dict>"),
        doc_(node.Document()),
        exactBreaks_(doc_ != nullptr && doc_->isBinary),
        xmlText_(exactBreaks_) {}

  void Read() {
    while (!stream_.EndOfFile() && F != closing_ && F != "<dict/>") {
      NumberNextElement();
      ReadLineFields();
      for (std::size_t at = 0; at < fields_.size(); ++at) {
        if (TakeField(at) == Then::kNextLine) break;
      }
    }
    Finish();
  }

 private:
  // After a field: go on with the line's next field, or with the next line.
  enum class Then { kNextField, kNextLine };

  // An array's elements are keyed by their place; a line inside a value adds none.
  void NumberNextElement() {
    if (node_.isArray && !M) {
      ++node_.indexOf;
      K = Numeral(node_.indexOf);
    }
  }

  void ReadLineFields() {
    stream_.ReadLine(raw_);
    std::string_view line = raw_;
    // Outside a value blanks are indentation like tabs.
    std::string_view bare = line;
    while (!bare.empty() &&
           (static_cast<unsigned char>(bare.front()) < 32 || (!M && bare.front() == ' '))) {
      bare.remove_prefix(1);
    }
    // Inside a value every character is the value's own: neither this writer nor
    // plistutil indents a value's later lines. A line of other markup than the value's
    // closing tag is no text of it ("<" in text is always coded), and may be indented.
    if (!M || T == "data" || (StartsWith(bare, "<") && !StartsWith(bare, closeT))) line = bare;
    SplitFields(line, fields_);
    elementsOnLine_ = 0;
    // A file cut off inside a closing tag leaves the tag's start at the end of the text.
    lastLine_ = stream_.EndOfFile();
  }

  Then TakeField(std::size_t at) {
    const std::string_view field = fields_[at];
    const bool lastField = lastLine_ && at + 1 == fields_.size();
    if (StartsWith(field, "<key>")) {
      TakeKey(field);
      return Then::kNextField;
    }
    if (TrimEnd(field) == closing_) {
      CloseNode(at);
      return Then::kNextLine;
    }
    if (M && field != closeT) {
      ContinueValue(field, lastField);
      return Then::kNextField;
    }
    return TakeElement(field, at, lastField);
  }

  void TakeKey(std::string_view field) {
    field.remove_prefix(5);
    if (std::string_view key = TrimEnd(field); EndsWith(key, "</key>")) {
      field = key.substr(0, key.size() - 6);
    } else {
      CannotTake();
    }
    if (node_.isArray || keyPending_) CannotTake();
    // Keys are written uncoded: a key such as "</dict>" must not end the node.
    F.clear();
    if (node_.isArray) return;
    if (xmlText_) {
      K = XmlText(field);
    } else {
      K.assign(field);
    }
    keyPending_ = true;
  }

  void CloseNode(std::size_t at) {
    if (M || keyPending_ || at + 1 < fields_.size()) CannotTake();
    F.assign(closing_);
  }

  // The next piece of a value that spans lines, up to its closing tag.
  void ContinueValue(std::string_view field, bool lastField) {
    std::size_t cut = field.find(closeT);
    if (cut != std::string_view::npos) {
      if (!TrimEnd(field.substr(cut + closeT.size())).empty()) CannotTake();
      field = field.substr(0, cut);
      M = false;
    } else if (lastField) {
      CutTagStart(field, closeT);
    }
    A += Gathered(field);
    if (M && T != "data") AppendBreak();
    if (!M) StoreValue(A);
    F.assign(field);
  }

  // A field that is neither a key nor the node's closing line.
  Then TakeElement(std::string_view field, std::size_t at, bool lastField) {
    std::size_t gt = field.find('>');
    if (gt == std::string_view::npos) {
      if (!TrimEnd(field).empty()) CannotTake();  // text outside any element
      F.assign(field);
      return Then::kNextField;
    }
    std::string_view G = field.substr(0, gt);
    if (!G.empty() && G.front() == '<') G.remove_prefix(1);
    // "<x//>" is as empty as "<x/>"; a name ending in "/" would be written back as
    // another element ("<false/></false/>" reads as a boolean).
    std::string_view tag = G;
    while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    const bool selfClosing = tag.size() != G.size();
    const bool closingTag = !tag.empty() && tag.front() == '/';
    const std::string_view rest = field.substr(gt + 1);
    if (!IsElementName(closingTag ? tag.substr(1) : tag)) {
      // A comment, a processing instruction or no element at all.
      CannotTake();
    } else if (selfClosing && (tag == "false" || tag == "true")) {
      TakeBoolean(tag, rest);
    } else if ((G.size() == T.size() + 1 && G.front() == '/' && G.substr(1) == T) || G == "/key") {
      CloseValue(rest);
    } else if (closingTag) {
      // A closing tag that closes nothing open here.
      CannotTake();
    } else if (tag == "key") {
      // A damaged key line ("key>" without its "<"): a value element of that name
      // would be written as a key line and vanish on the next read.
      CannotTake();
    } else {
      return OpenElement(field, tag, selfClosing, rest, at, lastField);
    }
    F.assign(field);
    return Then::kNextField;
  }

  void TakeBoolean(std::string_view tag, std::string_view rest) {
    if (!TrimEnd(rest).empty()) CannotTake();
    PlaceElement();
    SetType("boolean");
    node_.values.Set(K, tag == "true" ? "true" : "false");
    T = "boolean";
    closeT = "</boolean>";
  }

  // Closes a value whose text ended with a line break. Without an open value it
  // closes nothing and changes nothing.
  void CloseValue(std::string_view rest) {
    if (!M || !TrimEnd(rest).empty()) CannotTake();
    if (M && !IsContainerType(T)) StoreValue(A);
    M = false;
    A.clear();
  }

  Then OpenElement(std::string_view field, std::string_view tag, bool selfClosing,
                   std::string_view rest, std::size_t at, bool lastField) {
    PlaceElement();
    E = selfClosing;
    T.assign(tag);
    closeT = "</" + T + ">";
    SetType(T);
    if (!IsContainerType(T)) {
      ReadValue(rest, lastField);
      return Then::kNextField;
    }
    return ReadChild(field, rest, at);
  }

  // A scalar value: whole on this line, empty, or the first piece of one that spans
  // lines.
  void ReadValue(std::string_view R, bool lastField) {
    std::size_t end = R.find(std::string_view(closeT).substr(0, closeT.size() - 1));
    // Data text is written on a line of its own, where the reader drops leading
    // control characters; dropping them here too keeps a value stable over saves.
    std::string_view text = R;
    if (T == "data") {
      while (!text.empty() && static_cast<unsigned char>(text.front()) < 32) {
        text.remove_prefix(1);
        if (end != std::string_view::npos) --end;
      }
    }
    if (end != std::string_view::npos) {
      if (TrimEnd(text.substr(end)) != closeT) CannotTake();
      node_.values.Set(K, Decoded(text.substr(0, end)));
      A.assign(text.substr(0, end));
    } else if (E) {
      // An empty element in its self-closing form.
      if (!TrimEnd(R).empty()) CannotTake();
      node_.values.Set(K, "");
      A.clear();
    } else {
      M = true;
      openK_ = K;
      openedMultiLine_ = true;
      if (R.find('>') != std::string_view::npos) {
        CannotTake();
        A.clear();
      } else {
        if (lastField) CutTagStart(text, closeT);
        A = Gathered(text);
        if (T != "data") AppendBreak();
      }
    }
    F.assign(R);
  }

  // A dictionary or array child; an open one reads on from the next line.
  Then ReadChild(std::string_view field, std::string_view rest, std::size_t at) {
    if (!TrimEnd(rest).empty()) CannotTake();
    auto child = std::make_shared<plistDict>();
    bool arrayChild = T == "array";
    node_.AttachChild(K, child, arrayChild);
    child->name = K;
    child->indexOf = -1;
    if (T == "dict" && E) {
      F.clear();
    } else {
      F.assign(field);
    }
    if (E) return Then::kNextField;
    if (depth_ < kMaxDepth) {
      child->ReadEntries(stream_, depth_ + 1);
    } else {
      // Too deep to read: the child stays empty and the levels above stay whole.
      CannotTake();
      SkipContainer(stream_);
    }
    // The child has read on from the next line: what follows on this one cannot
    // be placed.
    if (at + 1 < fields_.size()) CannotTake();
    return Then::kNextLine;
  }

  void Finish() {
    // The input ran out before this node was closed: everything after the cut is
    // missing, which the document's user must learn before it saves over the file.
    if (F != closing_ && stream_.EndOfFile()) CannotTake();
    if (keyPending_) CannotTake();
    KeepOpenValue();
    GiveEveryScalarAValue();
  }

  // A value still open when the node or the input ends is kept, without the line
  // break that would have preceded the next line.
  void KeepOpenValue() {
    if (!M) return;
    CannotTake();
    if (T != "data" && breakLength_ <= A.size()) A.resize(A.size() - breakLength_);
    StoreValue(A);
  }

  // Every scalar key has a value, so the writer never meets one without.
  void GiveEveryScalarAValue() {
    if (!openedMultiLine_) return;
    for (const auto& entry : node_.types) {
      if (!IsContainerType(entry.value) && !node_.values.HasKey(entry.key)) {
        node_.values.Set(entry.key, "");
      }
    }
  }

  // A line the reader cannot take as written: the tree is not the whole file.
  void CannotTake() {
    if (doc_ != nullptr) doc_->incomplete_ = true;
  }

  // Sets the type of K, keeping a key either a scalar or children of its own kind:
  // a later entry of another kind replaces the earlier children.
  void SetType(const std::string& type) {
    const std::string* old = node_.types.Find(K);
    // A key given twice: a node holds one entry per key, and no save writes the two
    // back as they stood.
    if (old != nullptr) CannotTake();
    if (old != nullptr && IsContainerType(*old) && *old != type) {
      node_.DetachChildrenNamed(K);
    }
    node_.types.Set(K, type);
    if (IsContainerType(type)) node_.values.Remove(K);
  }

  // A value that spans lines belongs to the key it was opened under, even when a
  // key line turns up inside it: stored under another key, text gathered by the
  // rules of one type would land in an entry of another (a "data" value with line
  // breaks, which cannot be written back).
  void StoreValue(std::string_view text) {
    const std::string* type = node_.types.Find(openK_);
    if (type != nullptr && !IsContainerType(*type)) {
      node_.values.Set(openK_, Decoded(text));
    }
  }

  // A value's text as stored. XML text is decoded once, when the whole value is there.
  std::string Decoded(std::string_view text) const {
    return xmlText_ ? XmlText(text) : CodeToBrackets(text);
  }
  // A piece of a value spanning lines, as gathered until the value is stored.
  std::string Gathered(std::string_view text) const {
    return xmlText_ ? std::string(text) : CodeToBrackets(text);
  }

  void AppendBreak() {
    const std::string_view ending = exactBreaks_ ? stream_.LineEnding() : std::string_view("\r");
    A.append(ending);
    breakLength_ = ending.size();
  }

  // An element of a dictionary needs a key of its own; elements of an array each
  // need a line of their own, since their keys count lines.
  void PlaceElement() {
    if (node_.isArray ? ++elementsOnLine_ > 1 : !keyPending_) CannotTake();
    keyPending_ = false;
  }

  plistDict& node_;
  fw::TextInputStream& stream_;
  const int depth_;
  const std::string_view closing_;
  plist* const doc_;
  // The XML form of a binary document holds each line break of a value as it is,
  // and the binary form must get it back unchanged; the files this program writes
  // join the lines of a value with CR.
  const bool exactBreaks_;
  // That XML is also read as XML text: keys and values with every entity decoded, as
  // plistutil codes "&" and may code any character. The files this program writes code
  // only "<" and ">" in values, and nothing in keys.
  const bool xmlText_;

  std::string K, T, A, F, closeT;
  bool M = false;
  bool E = false;
  std::string openK_;             // the key a value spanning lines was opened under
  bool openedMultiLine_ = false;  // only then can a key be left without a value
  bool keyPending_ = false;       // a key line read and no element for it yet
  std::size_t breakLength_ = 0;   // of the line break appended last to A
  std::string raw_;
  std::vector<std::string_view> fields_;  // of the line read last
  int elementsOnLine_ = 0;
  bool lastLine_ = false;
};

void plistDict::ReadEntries(fw::TextInputStream& stream, int depth) {
  EntryReader(*this, stream, depth).Read();
}

void plistDict::SkipContainer(fw::TextInputStream& stream) {
  std::string raw;
  std::vector<std::string_view> fields;
  for (std::size_t open = 1; open > 0 && stream.ReadLine(raw);) {
    std::string_view line = raw;
    while (!line.empty() && (static_cast<unsigned char>(line.front()) <= 32)) line.remove_prefix(1);
    SplitFields(line, fields);
    for (std::string_view field : fields) {
      field = TrimEnd(field);
      if (field == "<dict>" || field == "<array>") ++open;
      if ((field == "</dict>" || field == "</array>") && --open == 0) break;
    }
  }
}
