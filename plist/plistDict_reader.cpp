// The reader: a node's entries from the lines of an XML property list.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

void plistDict::ReadEntries(fw::TextInputStream& stream, int depth) {
  const std::string_view closing = isArray ? "</array>" : "</dict>";
  plist* const doc = Document();
  // The XML form of a binary document holds each line break of a value as it is,
  // and the binary form must get it back unchanged; the files this program writes
  // join the lines of a value with CR.
  const bool exactBreaks = doc != nullptr && doc->isBinary;
  // A line the reader cannot take as written: the tree is not the whole file.
  auto cannotTake = [doc] {
    if (doc != nullptr) doc->incomplete_ = true;
  };
  std::string K, T, A, F, closeT, raw;
  bool M = false;
  bool E = false;
  bool openedMultiLine = false;  // only then can a key be left without a value
  bool keyPending = false;       // a key line read and no element for it yet
  std::size_t breakLength = 0;   // of the line break appended last to A
  std::vector<std::string_view> fields;

  // Sets the type of K, keeping a key either a scalar or children of its own kind:
  // a later entry of another kind replaces the earlier children.
  auto setType = [&](const std::string& type) {
    const std::string* old = types.Find(K);
    if (old != nullptr && IsContainerType(*old) && *old != type) {
      DetachChildrenNamed(K);
    }
    types.Set(K, type);
    if (IsContainerType(type)) values.Remove(K);
  };
  // A value that spans lines belongs to the key it was opened under, even when a
  // key line turns up inside it: stored under another key, text gathered by the
  // rules of one type would land in an entry of another (a "data" value with line
  // breaks, which cannot be written back).
  std::string openK;
  auto storeValue = [&](std::string_view text) {
    const std::string* type = types.Find(openK);
    if (type != nullptr && !IsContainerType(*type)) values.Set(openK, CodeToBrackets(text));
  };
  auto appendBreak = [&] {
    const std::string_view ending = exactBreaks ? stream.LineEnding() : std::string_view("\r");
    A.append(ending);
    breakLength = ending.size();
  };
  // An element of a dictionary needs a key of its own; elements of an array each
  // need a line of their own, since their keys count lines.
  int elementsOnLine = 0;
  auto takeElement = [&] {
    if (isArray ? ++elementsOnLine > 1 : !keyPending) cannotTake();
    keyPending = false;
  };

  while (!stream.EndOfFile() && F != closing && F != "<dict/>") {
    if (isArray && !M) {
      ++indexOf;
      K = Numeral(indexOf);
    }
    stream.ReadLine(raw);
    std::string_view line = raw;
    if (M && exactBreaks && T != "data") {
      // Inside a value every character is the value's own.
    } else {
      // Outside a value blanks are indentation like tabs.
      while (!line.empty() &&
             (static_cast<unsigned char>(line.front()) < 32 || (!M && line.front() == ' '))) {
        line.remove_prefix(1);
      }
    }
    SplitFields(line, fields);
    elementsOnLine = 0;
    // A file cut off inside a closing tag leaves the tag's start at the end of the text.
    const bool lastLine = stream.EndOfFile();

    for (std::size_t at = 0; at < fields.size(); ++at) {
      std::string_view field = fields[at];
      const bool lastField = lastLine && at + 1 == fields.size();
      if (StartsWith(field, "<key>")) {
        field.remove_prefix(5);
        if (std::string_view key = TrimEnd(field); EndsWith(key, "</key>")) {
          field = key.substr(0, key.size() - 6);
        } else {
          cannotTake();
        }
        if (isArray || keyPending) cannotTake();
        // Keys are written uncoded: a key such as "</dict>" must not end the node.
        F.clear();
        if (isArray) continue;
        K.assign(field);
        keyPending = true;
        continue;
      }
      if (TrimEnd(field) == closing) {
        if (M || keyPending || at + 1 < fields.size()) cannotTake();
        F.assign(closing);
        break;
      }
      if (M && field != closeT) {
        std::size_t cut = field.find(closeT);
        if (cut != std::string_view::npos) {
          if (!TrimEnd(field.substr(cut + closeT.size())).empty()) cannotTake();
          field = field.substr(0, cut);
          M = false;
        } else if (lastField) {
          CutTagStart(field, closeT);
        }
        A += CodeToBrackets(field);
        if (M && T != "data") appendBreak();
        if (!M) storeValue(A);
        F.assign(field);
        continue;
      }
      std::size_t gt = field.find('>');
      if (gt == std::string_view::npos) {
        if (!TrimEnd(field).empty()) cannotTake();  // text outside any element
        F.assign(field);
        continue;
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
        cannotTake();
        F.assign(field);
        continue;
      }
      if (selfClosing && (tag == "false" || tag == "true")) {
        if (!TrimEnd(rest).empty()) cannotTake();
        takeElement();
        setType("boolean");
        values.Set(K, tag == "true" ? "true" : "false");
        T = "boolean";
        closeT = "</boolean>";
        F.assign(field);
        continue;
      }
      if ((G.size() == T.size() + 1 && G.front() == '/' && G.substr(1) == T) || G == "/key") {
        // Closes a value whose text ended with a line break. Without an open value
        // it closes nothing and changes nothing.
        if (!M || !TrimEnd(rest).empty()) cannotTake();
        if (M && !IsContainerType(T)) storeValue(A);
        M = false;
        A.clear();
        F.assign(field);
        continue;
      }
      if (closingTag) {
        // A closing tag that closes nothing open here.
        cannotTake();
        F.assign(field);
        continue;
      }
      if (tag == "key") {
        // A damaged key line ("key>" without its "<"): a value element of that name
        // would be written as a key line and vanish on the next read.
        cannotTake();
        F.assign(field);
        continue;
      }
      takeElement();
      E = selfClosing;
      T.assign(tag);
      closeT = "</" + T + ">";
      setType(T);
      if (!IsContainerType(T)) {
        std::string_view R = rest;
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
          if (TrimEnd(text.substr(end)) != closeT) cannotTake();
          values.Set(K, CodeToBrackets(text.substr(0, end)));
          A.assign(text.substr(0, end));
        } else if (E) {
          // An empty element in its self-closing form.
          if (!TrimEnd(R).empty()) cannotTake();
          values.Set(K, "");
          A.clear();
        } else {
          M = true;
          openK = K;
          openedMultiLine = true;
          if (R.find('>') != std::string_view::npos) {
            cannotTake();
            A.clear();
          } else {
            if (lastField) CutTagStart(text, closeT);
            A = CodeToBrackets(text);
            if (T != "data") appendBreak();
          }
        }
        F.assign(R);
        continue;
      }
      if (!TrimEnd(rest).empty()) cannotTake();
      auto node = std::make_shared<plistDict>();
      bool arrayChild = T == "array";
      AttachChild(K, node, arrayChild);
      node->name = K;
      node->indexOf = -1;
      if (T == "dict" && E) {
        F.clear();
      } else {
        F.assign(field);
      }
      if (E) continue;
      if (depth < kMaxDepth) {
        node->ReadEntries(stream, depth + 1);
      } else {
        // Too deep to read: the child stays empty and the levels above stay whole.
        cannotTake();
        SkipContainer(stream);
      }
      // The child has read on from the next line: what follows on this one cannot
      // be placed.
      if (at + 1 < fields.size()) cannotTake();
      break;
    }
  }

  // The input ran out before this node was closed: everything after the cut is
  // missing, which the document's user must learn before it saves over the file.
  if (F != closing && stream.EndOfFile()) cannotTake();
  if (keyPending) cannotTake();
  // A value still open when the node or the input ends is kept, without the line
  // break that would have preceded the next line.
  if (M) {
    cannotTake();
    if (T != "data" && breakLength <= A.size()) A.resize(A.size() - breakLength);
    storeValue(A);
  }
  // Every scalar key has a value, so the writer never meets one without.
  if (openedMultiLine) {
    for (const auto& entry : types) {
      if (!IsContainerType(entry.value) && !values.HasKey(entry.key)) values.Set(entry.key, "");
    }
  }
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
