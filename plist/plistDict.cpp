#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plist/plist.h"
#include "plist/plistNumbers.h"

namespace {

using plistnum::Numeral;
using plistnum::ReadsAsWholeNumber;

// Nesting deeper than this is not read as further children: it only happens in
// damaged or hostile files, and unbounded recursion would overflow the stack.
constexpr int kMaxDepth = 512;
// Child lookups by key get a hash index above this many children.
constexpr std::size_t kChildIndexThreshold = 32;

bool IsContainerType(std::string_view type) { return type == "dict" || type == "array"; }

// Appends `text` with "<" and ">" coded as the writer codes them.
void AppendCoded(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<' && text[i] != '>') continue;
    out.append(text, start, i - start);
    out.append(text[i] == '<' ? "&lt;" : "&gt;");
    start = i + 1;
  }
  out.append(text, start, std::string_view::npos);
}

template <class Word>
Word Load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Equal texts; the short texts of keys and values compared here a word at a time rather
// than through a call, the last word overlapping the one before.
bool Same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 32) return std::memcmp(p, q, n) == 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (Load<std::uint64_t>(p + i) != Load<std::uint64_t>(q + i)) return false;
    }
    return Load<std::uint64_t>(p + n - 8) == Load<std::uint64_t>(q + n - 8);
  }
  if (n >= 4) {
    return Load<std::uint32_t>(p) == Load<std::uint32_t>(q) &&
           Load<std::uint32_t>(p + n - 4) == Load<std::uint32_t>(q + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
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

// ---- the packed form of a child holding scalar entries only:
//   size of what follows, flags (1: array), indexOf, number of entries, then per entry
//   its key, type code (with the name for another type), whether it has a value and
//   the value. Sizes and numbers as base-128 digits, texts with their size first.

void PutNumber(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size());
  out.append(text);
}

// What a packed child starts with: its flags, indexOf and number of entries.
void PutHead(std::string& out, bool isArray, std::int64_t indexOf, std::size_t count) {
  PutNumber(out, isArray ? 1 : 0);
  PutNumber(out, static_cast<std::uint64_t>((indexOf << 1) ^ (indexOf >> 63)));
  PutNumber(out, count);
}

std::uint64_t TakeNumber(const char*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return v;
  }
}

std::string_view TakeText(const char*& p) {
  const auto size = static_cast<std::size_t>(TakeNumber(p));
  std::string_view text(p, size);
  p += size;
  return text;
}

std::unique_ptr<char[]> Seal(const std::string& body) {
  std::string sized;
  PutNumber(sized, body.size());
  auto packed = std::make_unique<char[]>(sized.size() + body.size());
  std::memcpy(packed.get(), sized.data(), sized.size());
  std::memcpy(packed.get() + sized.size(), body.data(), body.size());
  return packed;
}

// Reads a packed child.
struct PackedLeaf {
  struct Entry {
    std::string_view key;
    std::uint8_t code = 0;
    std::string_view otherType;
    bool hasValue = false;
    std::string_view value;
  };

  explicit PackedLeaf(const char* packed) : p(packed) {
    TakeNumber(p);  // the size
    isArray = (TakeNumber(p) & 1) != 0;
    const std::uint64_t zigzag = TakeNumber(p);
    indexOf = static_cast<std::int32_t>(static_cast<std::int64_t>(zigzag >> 1) ^
                                        -static_cast<std::int64_t>(zigzag & 1));
    count = static_cast<std::size_t>(TakeNumber(p));
  }
  Entry Next() {
    Entry e;
    e.key = TakeText(p);
    e.code = static_cast<std::uint8_t>(*p++);
    if (e.code == plistEntries::kOtherType) e.otherType = TakeText(p);
    e.hasValue = *p++ != 0;
    if (e.hasValue) e.value = TakeText(p);
    return e;
  }
  static std::string_view TypeName(const Entry& e) {
    return e.code == plistEntries::kOtherType ? e.otherType
                                              : std::string_view(plistEntries::NameOf(e.code));
  }

  const char* p;
  bool isArray = false;
  std::int32_t indexOf = -1;
  std::size_t count = 0;
};

int HexPair(std::string_view pair) {
  int value = 0;
  for (char c : pair) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * 16 + digit;
  }
  return value;
}

int DaysInMonth(long long year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Parses month/day/year; false when it is not a calendar date.
bool ParseMonthDayYear(std::string_view text, plistDate& date) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return false;
  long long fields[3];
  for (int i = 0; i < 3; ++i) {
    std::string_view p = parts[static_cast<std::size_t>(i)];
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (p.empty()) return false;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), fields[i]);
    if (ec != std::errc() || end != p.data() + p.size()) return false;
  }
  long long month = fields[0], day = fields[1], year = fields[2];
  if (month < 1 || month > 12 || year < 0 || year > 99999) return false;
  if (day < 1 || day > DaysInMonth(year, static_cast<int>(month))) return false;
  date.year = static_cast<int>(year);
  date.month = static_cast<int>(month);
  date.day = static_cast<int>(day);
  date.hour = date.minute = date.second = 0;
  return true;
}

}  // namespace

plistDict::plistDict() = default;

plistDict::~plistDict() = default;

plistDict::Side& plistDict::side() const {
  if (!side_) side_ = std::make_unique<Side>();
  return *side_;
}

// ======================================================================= reader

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

// ======================================================================= writer

std::string plistDict::BracketsToCode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCoded(out, text);
  return out;
}

// The fixed parts of the lines at `tabs` indentation: the key line's and those of
// the usual one-line values, each line's end included in its closing part.
struct plistDict::LevelText {
  std::size_t tabs = 0;
  std::string keyOpen;
  std::string keyClose;
  std::string open[plistEntries::kOtherType];
  std::string close[plistEntries::kOtherType];
};

// The lines of a write, gathered into large pieces for the stream: the same bytes as
// one WriteLine per line.
class plistDict::LineSink {
 public:
  explicit LineSink(fw::TextOutputStream& stream)
      : stream_(stream), buffer_(std::make_unique<char[]>(kPiece * 2)), capacity_(kPiece * 2) {}
  ~LineSink() { Flush(); }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  void Tabs(std::size_t n) {
    Room(n);
    std::memset(buffer_.get() + used_, '\t', n);
    used_ += n;
  }
  void Put(std::string_view text) {
    if (used_ + text.size() > capacity_) Room(text.size());
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Put(char c) {
    if (used_ == capacity_) Room(1);
    buffer_[used_++] = c;
  }
  const LevelText& Level(std::size_t tabs) {
    while (levels_.size() <= tabs) {
      const std::string indent(levels_.size(), '\t');
      auto text = std::make_unique<LevelText>();
      text->tabs = levels_.size();
      text->keyOpen = indent + "<key>";
      text->keyClose = "</key>\n";
      for (std::uint8_t code = 1; code < plistEntries::kOtherType; ++code) {
        const std::string& name = plistEntries::NameOf(code);
        text->open[code] = indent + "<" + name + ">";
        text->close[code] = "</" + name + ">\n";
      }
      levels_.push_back(std::move(text));
    }
    return *levels_[tabs];
  }
  // The text with "<" and ">" coded as the writer codes them.
  void PutCoded(std::string_view text) {
    while (!text.empty()) {
      const void* lt = std::memchr(text.data(), '<', text.size());
      const void* gt = std::memchr(text.data(), '>', text.size());
      const char* at =
          static_cast<const char*>(lt == nullptr   ? gt
                                   : gt == nullptr ? lt
                                                   : std::min(lt, gt, std::less<const void*>()));
      if (at == nullptr) {
        Put(text);
        return;
      }
      const auto before = static_cast<std::size_t>(at - text.data());
      Put(text.substr(0, before));
      Put(*at == '<' ? std::string_view("&lt;") : std::string_view("&gt;"));
      text.remove_prefix(before + 1);
    }
  }
  void EndLine() {
    Put('\n');
    LineDone();
  }
  // A container's opening line, "<type>" or "<type/>" when it is empty, and its closing
  // line.
  void OpenLine(std::size_t tabs, std::string_view type, bool empty) {
    Tabs(tabs);
    Put('<');
    Put(type);
    Put(empty ? std::string_view("/>") : std::string_view(">"));
    EndLine();
  }
  void CloseLine(std::size_t tabs, std::string_view type) {
    Tabs(tabs);
    Put(std::string_view("</"));
    Put(type);
    Put('>');
    EndLine();
  }
  // A whole line of three parts, the last one ending the line.
  void Line(std::string_view a, std::string_view b, std::string_view c) {
    const std::size_t n = a.size() + b.size() + c.size();
    if (used_ + n > capacity_) Room(n);
    char* p = buffer_.get() + used_;
    std::memcpy(p, a.data(), a.size());
    std::memcpy(p + a.size(), b.data(), b.size());
    std::memcpy(p + a.size() + b.size(), c.data(), c.size());
    used_ += n;
    LineDone();
  }
  void KeyLine(const LevelText& level, std::string_view key) {
    Line(level.keyOpen, key, level.keyClose);
  }
  // A value of one of the usual one-line types.
  void ValueLine(const LevelText& level, std::uint8_t code, std::string_view value) {
    if (std::memchr(value.data(), '<', value.size()) == nullptr &&
        std::memchr(value.data(), '>', value.size()) == nullptr) {
      Line(level.open[code], value, level.close[code]);
      return;
    }
    Put(level.open[code]);
    PutCoded(value);
    Put(level.close[code]);
    LineDone();
  }
  // After a line whose end was put with its last part.
  void LineDone() {
    if (used_ >= kPiece) Flush();
  }
  void Flush() {
    if (used_ == 0) return;
    stream_.Write(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 17;

  void Room(std::size_t n) {
    if (used_ + n <= capacity_) return;
    Flush();
    if (n <= capacity_) return;
    buffer_ = std::make_unique<char[]>(n);
    capacity_ = n;
  }

  fw::TextOutputStream& stream_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::vector<std::unique_ptr<LevelText>> levels_;
};

void plistDict::Write(fw::TextOutputStream& stream, std::int32_t level) {
  LineSink out(stream);
  WriteEntries(out, level);
}

namespace {

using namespace std::string_view_literals;

}  // namespace

void plistDict::WriteScalar(LineSink& out, const LevelText& lines, std::uint8_t code,
                            std::string_view type, std::string_view value) {
  const std::size_t tabs = lines.tabs;
  if (code == plistEntries::kData) {
    out.OpenLine(tabs, "data"sv, false);
    out.Tabs(tabs);
    out.PutCoded(value);
    out.EndLine();
    out.CloseLine(tabs, "data"sv);
  } else if (code == plistEntries::kBoolean) {
    out.Tabs(tabs);
    out.Put(value == "true"sv ? "<true/>"sv : "<false/>"sv);
    out.EndLine();
  } else if (code != plistEntries::kNoType && code < plistEntries::kOtherType) {
    out.ValueLine(lines, code, value);
  } else {
    out.Tabs(tabs);
    out.Put('<');
    out.Put(type);
    out.Put('>');
    out.PutCoded(value);
    out.Put("</"sv);
    out.Put(type);
    out.Put('>');
    out.EndLine();
  }
}

void plistDict::WriteEntries(LineSink& out, std::int32_t level) {
  const auto tabs = static_cast<std::size_t>(std::max(level, 0));
  const LevelText& lines = out.Level(tabs);
  const std::vector<std::size_t>* order = ArrayOrder();
  const std::size_t count = entries_.TypedCount();
  // Entry positions in type order, where entries without type sit between them.
  std::vector<std::size_t> typed;
  if (count != entries_.Size()) {
    for (std::size_t at = 0; at < entries_.Size(); ++at) {
      if (entries_.HasType(at)) typed.push_back(at);
    }
  }
  // Children mostly follow their entries one to one; a repeated key (from a file)
  // gives one entry several children, written in turn after its key line.
  const bool distinct = !childRepeated_;
  std::size_t nextChild = 0;

  for (std::size_t ordinal = 0; ordinal < count; ++ordinal) {
    const std::size_t position = order ? (*order)[ordinal] : ordinal;
    const std::size_t at = typed.empty() ? position : typed[position];
    const std::string_view key = entries_.Key(at);
    const std::string& type = entries_.TypeName(at);
    if (!isArray) out.KeyLine(lines, key);
    if (entries_.IsContainer(at)) {
      auto writeChild = [&](std::size_t j) {
        PrefetchChildren(j + 1);
        if (!children[j].node && WritePacked(out, level, type, children[j].packed.get())) return;
        const std::shared_ptr<plistDict>& c = ChildAt(j);
        const bool empty = c->entries_.TypedCount() < 1;
        out.OpenLine(tabs, type, empty);
        if (empty) return;
        c->WriteEntries(out, level + 1);
        out.CloseLine(tabs, type);
      };
      if (distinct && nextChild < childrenNames.size() && childrenNames[nextChild] == key) {
        writeChild(nextChild++);
      } else if (distinct) {
        const std::size_t j = FirstChildPosition(key);
        if (j != npos) {
          writeChild(j);
          nextChild = j + 1;
        }
      } else {
        for (std::size_t j = 0; j < childrenNames.size(); ++j) {
          if (childrenNames[j] == key) writeChild(j);
        }
      }
      continue;
    }
    WriteScalar(out, lines, entries_.TypeCode(at), type, entries_.Value(at));
  }
}

void plistDict::PrefetchChildren(std::size_t j) const {
  if (j < children.size()) {
    if (const plistDict* next = children[j].node.get()) {
      next->entries_.Prefetch();
      __builtin_prefetch(next->children.data());
      __builtin_prefetch(next->childrenNames.data());
    }
  }
  if (j + 1 < children.size()) {
    if (const plistDict* after = children[j + 1].node.get()) {
      __builtin_prefetch(after);
      __builtin_prefetch(reinterpret_cast<const char*>(after) + 64);
      __builtin_prefetch(reinterpret_cast<const char*>(after) + 128);
      __builtin_prefetch(&after->entries_);
    }
  }
}

bool plistDict::WritePacked(LineSink& out, std::int32_t level, std::string_view type,
                            const char* packed) {
  // A first pass checks the order and counts; the second, over the same bytes, writes.
  std::size_t written = 0;
  {
    PackedLeaf leaf(packed);
    long long last = std::numeric_limits<long long>::min();
    for (std::size_t i = 0; i < leaf.count; ++i) {
      PackedLeaf::Entry e = leaf.Next();
      if (e.code == plistEntries::kNoType) continue;
      if (leaf.isArray) {
        // Elements are written in the order of their numbers; elements packed in
        // another order are written by the node.
        long long v;
        if (!ReadsAsWholeNumber(e.key, v)) v = std::numeric_limits<long long>::max();
        if (v < last) return false;
        last = v;
      }
      ++written;
    }
  }
  const auto tabs = static_cast<std::size_t>(std::max(level, 0));
  out.OpenLine(tabs, type, written == 0);
  if (written == 0) return true;
  const LevelText& innerLevel = out.Level(static_cast<std::size_t>(std::max(level + 1, 0)));
  PackedLeaf leaf(packed);
  for (std::size_t i = 0; i < leaf.count; ++i) {
    const PackedLeaf::Entry e = leaf.Next();
    if (e.code == plistEntries::kNoType) continue;
    if (!leaf.isArray) out.KeyLine(innerLevel, e.key);
    WriteScalar(out, innerLevel, e.code, PackedLeaf::TypeName(e), e.value);
  }
  out.CloseLine(tabs, type);
  return true;
}

// ================================================================= typed values

void plistDict::SetError(bool flag, const std::string& message) {
  plist* doc = Document();
  if (doc == nullptr) return;
  doc->error = flag;
  doc->errorMessage = message;
  if (flag && doc->debug) plistShowMessage(message);
}

std::int32_t plistDict::CheckType(const std::string& key, const std::string& typeName) {
  ClearError();
  const std::string* present = types.Find(key);
  if (present == nullptr) return 2;
  if (*present == typeName) return 1;
  SetError(true, "Type Mismatch: " + key + " is a " + *present);
  return 0;
}

void plistDict::SetScalar(const std::string& key, std::uint8_t type, std::string_view value) {
  // As CheckType, with one search for the key.
  ClearError();
  std::size_t at = entries_.Find(key);
  if (at != npos && entries_.HasType(at) && entries_.TypeCode(at) != type) {
    SetError(true, "Type Mismatch: " + key + " is a " + entries_.TypeName(at));
    return;
  }
  if (at == npos) {
    at = entries_.AddWithValue(key, value);
  } else {
    entries_.SetValue(at, value);
  }
  at = entries_.SetTypeCode(at, type);
  entries_.SetMark(at, false);
}

void plistDict::ClearError() {
  if (plist* doc = Document()) {
    doc->error = false;
    doc->errorMessage.clear();
  }
}

bool plistDict::TypeOK(const std::string& key) {
  const std::string* type = types.Find(key);
  if (type != nullptr && IsContainerType(*type)) {
    SetError(true, "Illegal Type: " + key + " is a " + *type);
    return false;
  }
  return true;
}

bool plistDict::Exists(const std::string& key) const { return types.HasKey(key); }

std::string plistDict::GetType(const std::string& key) const { return types.Lookup(key); }

std::string plistDict::MakeTwo(std::int32_t n) {
  if (n < 10) return "0" + Numeral(n);
  return Numeral(n);
}

void plistDict::SetString(const std::string& key, const std::string& value) {
  SetScalar(key, plistEntries::kString, value);
}

plistDict::Layout::Layout(
    std::initializer_list<std::pair<std::string_view, std::string_view>> keysAndTypes) {
  for (const auto& [key, type] : keysAndTypes) {
    entries_.emplace_back(std::string(key), plistEntries::CodeOf(type));
    otherTypes_.emplace_back(entries_.back().second == plistEntries::kOtherType ? type : "");
  }
}

bool plistDict::HasEntries(const Layout& layout) const {
  if (entries_.TypedCount() != layout.entries_.size()) return false;
  for (std::size_t ordinal = 0; ordinal < layout.entries_.size(); ++ordinal) {
    const auto& [key, code] = layout.entries_[ordinal];
    const std::size_t at = entries_.TypedAt(ordinal);
    if (entries_.TypeCode(at) != code || !Same(entries_.Key(at), key)) return false;
    if (code == plistEntries::kOtherType && entries_.TypeName(at) != layout.otherTypes_[ordinal])
      return false;
  }
  return true;
}

void plistDict::SetStrings(
    std::initializer_list<std::pair<std::string_view, std::string_view>> strings) {
  std::size_t next = 0;  // the keys mostly stand in the order given
  bool cleared = false;  // the last SetString left nothing else than success
  for (const auto& [key, value] : strings) {
    // A string that holds the value already, unmarked, is left as SetString leaves it.
    const std::size_t at =
        next < entries_.Size() && Same(entries_.Key(next), key) ? next : entries_.Find(key);
    next = at + 1;
    if (at != npos && entries_.TypeCode(at) == plistEntries::kString && entries_.HasValue(at) &&
        entries_.HasMark(at) && !entries_.Mark(at) && Same(entries_.Value(at), value)) {
      cleared = true;
      continue;
    }
    SetScalar(std::string(key), plistEntries::kString, value);
    cleared = false;
  }
  if (cleared) ClearError();
}

void plistDict::SetInteger(const std::string& key, double value) {
  SetScalar(key, plistEntries::kInteger, plistnum::WholeNumberText(value));
}

void plistDict::SetDouble(const std::string& key, double value) {
  SetScalar(key, plistEntries::kReal, plistnum::DoubleText(value));
}

void plistDict::SetReal(const std::string& key, double value) { SetDouble(key, value); }

void plistDict::SetBoolean(const std::string& key, bool value) {
  SetScalar(key, plistEntries::kBoolean, value ? "true" : "false");
}

namespace {
std::string DateText(const plistDate& d, std::string (*two)(std::int32_t)) {
  return Numeral(d.year) + "-" + two(d.month) + "-" + two(d.day) + "T" + two(d.hour) + ":" +
         two(d.minute) + ":" + two(d.second) + "Z";
}
}  // namespace

void plistDict::SetDate(const std::string& key, const plistDate& value) {
  SetScalar(key, plistEntries::kDate, DateText(value, &plistDict::MakeTwo));
}

void plistDict::SetData(const std::string& key, const std::string& value) {
  // A child under the key would otherwise stay behind a scalar entry.
  if (IsContainerType(types.Lookup(key))) {
    DetachChildrenNamed(key);
  }
  values.Set(key, value);
  types.Set(key, "data");
  searched[key] = false;
}

namespace {
std::string ColorText(const plistColor& c) {
  char text[8];
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  std::snprintf(text, sizeof text, "%02X%02X%02X", clamp(c.red), clamp(c.green), clamp(c.blue));
  return text;
}
}  // namespace

void plistDict::SetColor(const std::string& key, const plistColor& value) {
  SetScalar(key, plistEntries::kString, ColorText(value));
}

std::string plistDict::GetValue(const std::string& key, const std::string& fallback) {
  std::size_t at = entries_.Find(key);
  if (at == npos || !entries_.HasType(at)) {
    SetString(key, fallback);
    at = entries_.Find(key);
  }
  ClearError();
  if (at == npos || !entries_.HasValue(at)) {
    SetError(true, "Key " + key + " does not exist");
    return {};
  }
  if (entries_.IsContainer(at)) {
    SetError(true, "Illegal Type: " + key + " is a " + entries_.TypeName(at));
    return {};
  }
  return std::string(entries_.Value(at));
}

std::string plistDict::GetValue(const std::string& key) { return GetValue(key, std::string()); }
std::string plistDict::GetString(const std::string& key, const std::string& fallback) {
  return GetValue(key, fallback);
}
std::string plistDict::GetString(const std::string& key) { return GetValue(key, std::string()); }
std::string plistDict::GetData(const std::string& key, const std::string& fallback) {
  return GetValue(key, fallback);
}
std::string plistDict::GetData(const std::string& key) { return GetValue(key, std::string()); }

std::int32_t plistDict::GetInteger(const std::string& key, std::int32_t fallback) {
  if (!types.HasKey(key)) SetInteger(key, fallback);
  if (!TypeOK(key)) return 0;
  if (types.Lookup(key) == "date") {
    SetError(true, "Type Mismatch: " + key + " is a date");
    return -1;
  }
  return plistnum::ToInt32(plistnum::TextToNumber(GetValue(key)));
}

std::int32_t plistDict::GetInteger(const std::string& key) { return GetInteger(key, 0); }

double plistDict::GetDouble(const std::string& key, double fallback) {
  if (!types.HasKey(key)) SetDouble(key, fallback);
  if (!TypeOK(key)) return 0.0;
  if (types.Lookup(key) == "date") {
    SetError(true, "Type Mismatch: " + key + " is a date");
    return -1.0;
  }
  return plistnum::TextToNumber(GetValue(key));
}

double plistDict::GetDouble(const std::string& key) { return GetDouble(key, 0.0); }

double plistDict::GetReal(const std::string& key, double fallback) {
  if (!types.HasKey(key)) SetReal(key, fallback);
  return GetDouble(key, fallback);
}

double plistDict::GetReal(const std::string& key) { return GetReal(key, 0.0); }

bool plistDict::GetBoolean(const std::string& key, bool fallback) {
  if (!types.HasKey(key)) SetBoolean(key, fallback);
  std::string type = types.Lookup(key);
  if (type == "boolean") return values.Lookup(key) == "true";
  SetError(true, "Type Mismatch: " + key + " is a " + type);
  return false;
}

bool plistDict::GetBoolean(const std::string& key) { return GetBoolean(key, true); }

plistColor plistDict::GetColor(const std::string& key, const plistColor& fallback) {
  if (!types.HasKey(key)) SetColor(key, fallback);
  std::string type = types.Lookup(key);
  if (type != "string") {
    SetError(true, "Type Mismatch: " + key + " is a " + type);
    return {};
  }
  std::string text = GetValue(key);
  std::string_view s = text;
  plistColor c;
  c.red = HexPair(s.substr(0, 2));
  c.green = HexPair(s.size() > 2 ? s.substr(2, 2) : std::string_view());
  c.blue = HexPair(s.size() >= 2 ? s.substr(s.size() - 2) : s);
  return c;
}

plistColor plistDict::GetColor(const std::string& key) { return GetColor(key, plistColor{}); }

std::optional<plistDate> plistDict::GetDate(const std::string& key, const plistDate& fallback) {
  if (!types.HasKey(key)) SetDate(key, fallback);
  if (!TypeOK(key)) return std::nullopt;
  plistDate d = plistDate::Now();
  std::string s = GetValue(key);
  std::string_view text = s;
  std::string_view datePart = text;
  std::string_view timePart;
  std::size_t t = text.find('T');
  if (t != std::string_view::npos) {
    datePart = text.substr(0, t);
    timePart = text.substr(t + 1);
    if (EndsWith(timePart, "Z")) timePart.remove_suffix(1);
  }
  std::string_view dateFields[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dash = datePart.find('-', start);
    if (start > datePart.size()) break;
    dateFields[i] = datePart.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  std::string joined = std::string(dateFields[1]) + "/" + std::string(dateFields[2]) + "/" +
                       std::string(dateFields[0]);
  if (!ParseMonthDayYear(joined, d)) {
    SetError(true, "Could not create date object from " + key + "(" + s + ")");
    return std::nullopt;
  }
  if (!timePart.empty()) {
    int* targets[3] = {&d.hour, &d.minute, &d.second};
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t colon =
          from <= timePart.size() ? timePart.find(':', from) : std::string_view::npos;
      std::string_view field;
      if (from <= timePart.size()) {
        field = timePart.substr(from, colon == std::string_view::npos ? colon : colon - from);
      }
      *targets[i] = plistnum::ToInt32(plistnum::TextToNumber(field));
      from = colon == std::string_view::npos ? timePart.size() + 1 : colon + 1;
    }
  }
  return d;
}

std::optional<plistDate> plistDict::GetDate(const std::string& key) {
  return GetDate(key, plistDate::Now());
}

// ================================================================= children

void plistDict::AttachChild(const std::string& key, const std::shared_ptr<plistDict>& node,
                            bool arrayNode) {
  node->isArray = arrayNode;
  node->parent = weak_from_this();
  node->rootClass = rootClass;
  // While a file is read, the child before this one is complete.
  if (plist* doc = Document(); doc != nullptr && doc->loading_ && !children.empty()) {
    if (children.back().node) PackLeaves(*children.back().node);
    PackChild(children.size() - 1);
  }
  PushChild(key, plistChild{node, nullptr});
}

const std::shared_ptr<plistDict>& plistDict::ChildAt(std::size_t position) {
  plistChild& slot = children[position];
  if (slot.node) return slot.node;
  PackedLeaf leaf(slot.packed.get());
  auto node = std::make_shared<plistDict>();
  node->name = childrenNames[position];
  node->isArray = leaf.isArray;
  node->indexOf = leaf.indexOf;
  node->parent = weak_from_this();
  node->rootClass = rootClass;
  for (std::size_t i = 0; i < leaf.count; ++i) {
    const PackedLeaf::Entry e = leaf.Next();
    std::size_t at = node->entries_.Add(e.key);
    if (e.hasValue) node->entries_.SetValue(at, e.value);
    if (e.code != plistEntries::kNoType) node->entries_.SetType(at, PackedLeaf::TypeName(e));
  }
  slot.node = std::move(node);
  slot.packed.reset();
  return slot.node;
}

bool plistDict::PackChild(std::size_t position) {
  plistChild& slot = children[position];
  const plistDict* node = slot.node.get();
  if (node == nullptr || slot.node.use_count() != 1 || !node->children.empty() ||
      node->name != childrenNames[position] || node->currentIndex != 0 || node->eof ||
      node->entries_.MarkedCount() != 0) {
    return false;
  }
  std::string body;
  const plistEntries& entries = node->entries_;
  PutHead(body, node->isArray, node->indexOf, entries.Size());
  for (std::size_t at = 0; at < entries.Size(); ++at) {
    PutText(body, entries.Key(at));
    const std::uint8_t code = entries.TypeCode(at);
    body.push_back(static_cast<char>(code));
    if (code == plistEntries::kOtherType) PutText(body, entries.TypeName(at));
    body.push_back(entries.HasValue(at) ? 1 : 0);
    if (entries.HasValue(at)) PutText(body, entries.Value(at));
  }
  slot.packed = Seal(body);
  slot.node.reset();
  return true;
}

void plistDict::PackLeaves(plistDict& node) {
  for (std::size_t j = 0; j < node.children.size(); ++j) {
    if (!node.children[j].node) continue;
    PackLeaves(*node.children[j].node);
    node.PackChild(j);
  }
  node.entries_.ShrinkToFit();
  node.children.shrink_to_fit();
  node.childrenNames.shrink_to_fit();
}

std::size_t plistDict::HoldsPackedStrings(const std::string& key,
                                          const std::vector<std::string>& list, std::size_t from,
                                          std::size_t to) const {
  long long number;
  if (children.empty() || children.back().node || childrenNames.back() != key ||
      ReadsAsWholeNumber(key, number))
    return npos;
  // Its entry must be the last one, so that taking it out and adding it anew would
  // put it back in its place, and its child the only one under the key.
  const std::size_t at = entries_.Find(key);
  if (at == npos || entries_.TypeCode(at) != plistEntries::kArray ||
      entries_.TypedAt(entries_.TypedCount() - 1) != at ||
      FirstChildPosition(key) != children.size() - 1)
    return npos;
  const std::size_t count = from <= to && to < list.size() ? to - from + 1 : 0;
  PackedLeaf leaf(children.back().packed.get());
  if (!leaf.isArray || leaf.count != count || leaf.indexOf != static_cast<std::int64_t>(count) - 1)
    return npos;
  for (std::size_t i = 0; i < count; ++i) {
    const PackedLeaf::Entry e = leaf.Next();
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
    if (e.code != plistEntries::kString || !e.hasValue || !Same(e.value, list[from + i]) ||
        !Same(e.key, std::string_view(digits, static_cast<std::size_t>(end - digits))))
      return npos;
  }
  return at;
}

void plistDict::AttachPackedStrings(const std::string& key, const std::vector<std::string>& list,
                                    std::size_t from, std::size_t to) {
  std::string body;
  const std::size_t count = from <= to && to < list.size() ? to - from + 1 : 0;
  // indexOf as AppendString leaves it: the last index appended, -1 without any.
  PutHead(body, true, static_cast<std::int64_t>(count) - 1, count);
  for (std::size_t i = 0; i < count; ++i) {
    PutText(body, Numeral(static_cast<long long>(i)));
    body.push_back(static_cast<char>(plistEntries::kString));
    body.push_back(1);
    PutText(body, list[from + i]);
  }
  PushChild(key, plistChild{nullptr, Seal(body)});
}

void plistDict::PushChild(const std::string& key, plistChild child) {
  if (!childRepeated_ && FirstChildPosition(key) != npos) childRepeated_ = true;
  children.push_back(std::move(child));
  childrenNames.push_back(key);
  if (side_ && side_->childIndexValid) side_->childIndex.try_emplace(key, children.size() - 1);
}

void plistDict::DetachChildrenNamed(std::string_view key) {
  for (std::size_t j = childrenNames.size(); j-- > 0;) {
    if (childrenNames[j] == key) DetachChildAt(j);
  }
}

void plistDict::DetachChildAt(std::size_t position) {
  if (position >= children.size()) return;
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
  childrenNames.erase(childrenNames.begin() + static_cast<std::ptrdiff_t>(position));
  if (side_) side_->childIndexValid = false;
}

std::size_t plistDict::FirstChildPosition(std::string_view key) const {
  if (children.size() <= kChildIndexThreshold) {
    for (std::size_t j = 0; j < childrenNames.size(); ++j) {
      if (childrenNames[j] == key) return j;
    }
    return npos;
  }
  Side& s = side();
  if (!s.childIndexValid) {
    s.childIndex.clear();
    s.childIndex.reserve(childrenNames.size());
    for (std::size_t j = 0; j < childrenNames.size(); ++j)
      s.childIndex.try_emplace(childrenNames[j], j);
    s.childIndexValid = true;
  }
  auto it = s.childIndex.find(key);
  return it == s.childIndex.end() ? npos : it->second;
}

std::shared_ptr<plistDict> plistDict::child(const std::string& key) {
  std::size_t at = FirstChildPosition(key);
  if (at != npos) return ChildAt(at);
  AddChild(key);
  at = FirstChildPosition(key);
  return at != npos ? ChildAt(at) : nullptr;
}

std::shared_ptr<plistDict> plistDict::index(std::int32_t i) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
  std::size_t at =
      FirstChildPosition(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  return at != npos ? ChildAt(at) : nullptr;
}

bool plistDict::ClaimContainerKey(const std::string& key, std::string_view type,
                                  std::string_view what) {
  ClearError();
  if (types.HasKey(key)) {
    SetError(true, std::string(what) + " exists: " + key + " already exists");
    return false;
  }
  entries_.SetMark(entries_.SetType(entries_.FindOrAdd(key), type), false);
  return true;
}

void plistDict::AddChild(const std::string& key) {
  if (!ClaimContainerKey(key, "dict", "Child")) return;
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, false);
}

bool plistDict::AddArray(const std::string& key) {
  if (!ClaimContainerKey(key, "array", "Array")) return false;
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, true);
  return true;
}

bool plistDict::CheckArray() {
  ClearError();
  if (!isArray) SetError(true, name + " is not an array");
  return isArray;
}

std::string plistDict::NextElementKey(std::size_t& at) {
  long long next = count();
  std::string key = Numeral(next);
  // Elements "0" to the last, in order and nothing else: the next numeral is new, and
  // the elements stay in order.
  const std::size_t size = entries_.Size();
  const bool plain =
      size == 0 || (size == entries_.TypedCount() && sortedVersion_ == entries_.Version() &&
                    entries_.Key(size - 1) == Numeral(next - 1));
  at = plain ? npos : entries_.Find(key);
  if (at != npos && entries_.HasType(at)) {
    // Keys have gaps (a damaged file): go past the highest element instead.
    long long highest = -1;
    for (std::size_t p = 0; p < entries_.Size(); ++p) {
      long long n;
      if (entries_.HasType(p) && ReadsAsWholeNumber(entries_.Key(p), n))
        highest = std::max(highest, n);
    }
    next = highest + 1;
    key = Numeral(next);
    at = entries_.Find(key);
  }
  if (at == npos) at = entries_.Add(key);
  indexOf = static_cast<std::int32_t>(
      std::min<long long>(next, std::numeric_limits<std::int32_t>::max()));
  appendsInOrder_ = plain;
  return key;
}

std::size_t plistDict::TypeAppended(std::size_t at, std::uint8_t code) {
  at = entries_.SetTypeCode(at, code);
  if (appendsInOrder_) sortedVersion_ = entries_.Version();
  return at;
}

void plistDict::AppendScalar(std::string_view type, std::string_view value) {
  if (!CheckArray()) return;
  std::size_t at;
  NextElementKey(at);
  entries_.SetValue(TypeAppended(at, plistEntries::CodeOf(type)), value);
}

void plistDict::AppendString(const std::string& value) { AppendScalar("string", value); }
void plistDict::AppendInteger(std::int32_t value) { AppendScalar("integer", Numeral(value)); }
void plistDict::AppendBoolean(bool value) { AppendScalar("boolean", value ? "true" : "false"); }
void plistDict::AppendDouble(double value) { AppendScalar("real", plistnum::DoubleText(value)); }
void plistDict::AppendData(const std::string& value) { AppendScalar("data", value); }
void plistDict::AppendDate(const plistDate& value) {
  AppendScalar("date", DateText(value, &plistDict::MakeTwo));
}
void plistDict::AppendColor(const plistColor& value) { AppendScalar("string", ColorText(value)); }

void plistDict::AppendDict() {
  if (!CheckArray()) return;
  std::size_t at;
  std::string key = NextElementKey(at);
  TypeAppended(at, plistEntries::kDict);
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, false);
}

void plistDict::AppendArray() {
  if (!CheckArray()) return;
  std::size_t at;
  std::string key = NextElementKey(at);
  TypeAppended(at, plistEntries::kArray);
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, true);
}

void plistDict::Remove(const std::string& key) {
  long long n;
  if (ReadsAsWholeNumber(key, n) && n >= std::numeric_limits<std::int32_t>::min() &&
      n <= std::numeric_limits<std::int32_t>::max()) {
    Remove(static_cast<std::int32_t>(n));
    return;
  }
  values.Remove(key);
  types.Remove(key);
  // Every child under the key: a repeated key read from a file must not survive
  // (and be written again) after its removal.
  DetachChildrenNamed(key);
}

void plistDict::Remove(std::int32_t i) {
  if (!CheckArray()) return;
  std::int32_t n = count();
  if (i < 0 || i > n - 1) {
    SetError(true, "Subscript out of range");
    return;
  }
  std::string key = Numeral(i);
  // The last of the elements "0" to "n-1", and nothing else: none comes after it.
  const bool last = i == n - 1 && entries_.Size() == entries_.TypedCount() &&
                    ArrayOrder() == nullptr && entries_.Key(entries_.Size() - 1) == key;
  if (IsContainerType(types.Lookup(key))) {
    std::size_t at = FirstChildPosition(key);
    if (at != npos) DetachChildAt(at);
  }
  values.Remove(key);
  types.Remove(key);
  if (last) {
    if (entries_.Size() == entries_.TypedCount()) sortedVersion_ = entries_.Version();
    return;
  }
  // Every later element moves down by one, so none is lost even where keys have gaps.
  auto shift = [i](const std::string& k, std::string& renamed) {
    long long m;
    if (!ReadsAsWholeNumber(k, m) || m <= i || k != Numeral(m)) return false;
    renamed = Numeral(m - 1);
    return true;
  };
  entries_.RenameKeys(shift);
  std::string renamed;
  for (std::size_t j = 0; j < childrenNames.size(); ++j) {
    if (shift(childrenNames[j], renamed)) {
      childrenNames[j] = renamed;
      // A packed child takes its name from its place.
      if (children[j].node) children[j].node->name = renamed;
    }
  }
  if (side_) side_->childIndexValid = false;
}

std::int32_t plistDict::count() const { return static_cast<std::int32_t>(types.Count()); }

const std::vector<std::size_t>* plistDict::ArrayOrder() const {
  if (!isArray) return nullptr;
  const std::uint32_t version = entries_.Version();
  if (sortedVersion_ == version) return nullptr;
  if (side_ && side_->arrayOrderVersion == version) return &side_->arrayOrder;
  const std::size_t n = entries_.TypedCount();
  // Elements in ascending numeric order ("10" after "9"); other keys after them.
  std::vector<std::pair<long long, std::size_t>> keyed;
  bool sorted = true;
  long long last = std::numeric_limits<long long>::min();
  for (std::size_t p = 0; p < n; ++p) {
    long long v;
    if (!ReadsAsWholeNumber(entries_.Key(entries_.TypedAt(p)), v))
      v = std::numeric_limits<long long>::max();
    if (v < last) sorted = false;
    last = v;
  }
  if (sorted) {
    sortedVersion_ = version;
    return nullptr;
  }
  keyed.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    long long v;
    if (!ReadsAsWholeNumber(entries_.Key(entries_.TypedAt(p)), v))
      v = std::numeric_limits<long long>::max();
    keyed.emplace_back(v, p);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Side& s = side();
  s.arrayOrder.clear();
  s.arrayOrder.reserve(n);
  for (const auto& k : keyed) s.arrayOrder.push_back(k.second);
  s.arrayOrderVersion = version;
  return &s.arrayOrder;
}

std::size_t plistDict::KeyPositionAt(std::size_t ordinal) const {
  const std::vector<std::size_t>* order = ArrayOrder();
  return order ? (*order)[ordinal] : ordinal;
}

void plistDict::MoveFirst() {
  currentIndex = 0;
  eof = false;
}

void plistDict::MoveNext() {
  currentIndex = currentIndex + 1;
  if (currentIndex > count() - 1) {
    currentIndex = 0;
    eof = true;
  }
}

void plistDict::MoveLast() { currentIndex = count() - 1; }

std::string plistDict::CurrentKey() {
  if (currentIndex > count() - 1) {
    eof = true;
    currentIndex = 0;
    return {};
  }
  if (currentIndex < 0) return {};
  return std::string(
      entries_.Key(entries_.TypedAt(KeyPositionAt(static_cast<std::size_t>(currentIndex)))));
}

void plistDict::SetList(const std::string& key, const std::vector<std::string>& list,
                        std::int32_t first, std::int32_t last) {
  const long long lastIndex = static_cast<long long>(list.size()) - 1;
  long long from = first > lastIndex ? 0 : std::max<long long>(first, 0);
  long long to = last > lastIndex ? lastIndex : last;
  if (const std::size_t at = HoldsPackedStrings(key, list, static_cast<std::size_t>(from),
                                                static_cast<std::size_t>(to));
      at != npos) {
    // Replacing the list by the same one would leave everything as it is.
    ClearError();
    entries_.SetMark(at, false);
    return;
  }
  if (types.HasKey(key)) Remove(key);
  // AddArray, with the elements as AppendString would append them, kept packed.
  if (!ClaimContainerKey(key, "array", "Array")) return;
  AttachPackedStrings(key, list, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

void plistDict::GetList(const std::string& key, std::vector<std::string>& list, std::int32_t base) {
  std::vector<std::string> result;
  if (base != 0) result.emplace_back();
  // A packed list whose elements are "0", "1", ... in order reads without its node, as
  // the lookups below would read it.
  if (const std::size_t at = FirstChildPosition(key); at != npos && !children[at].node) {
    PackedLeaf leaf(children[at].packed.get());
    const std::size_t kept = result.size();
    bool plain = true;
    for (std::size_t i = 0; i < leaf.count && plain; ++i) {
      const PackedLeaf::Entry e = leaf.Next();
      plain = e.hasValue && e.code != plistEntries::kNoType && e.code != plistEntries::kDict &&
              e.code != plistEntries::kArray && e.key == Numeral(static_cast<long long>(i));
      if (plain) result.emplace_back(e.value);
    }
    if (plain) {
      if (leaf.count > 0) ClearError();
      list.swap(result);
      return;
    }
    result.resize(kept);
  }
  for (std::int32_t i = 0;; ++i) {
    std::shared_ptr<plistDict> array = child(key);
    // A plain value under the key reads as an empty list.
    if (!array || i >= array->count()) break;
    result.push_back(array->GetString(Numeral(i)));
  }
  list.swap(result);
}

void plistDict::AppendList(const std::vector<std::string>& list, std::int32_t first,
                           std::int32_t last) {
  if (!CheckArray()) return;
  const long long lastIndex = static_cast<long long>(list.size()) - 1;
  long long from = first > lastIndex ? 0 : std::max<long long>(first, 0);
  long long to = last > lastIndex ? lastIndex : last;
  AppendArray();
  std::shared_ptr<plistDict> element = index(indexOf);
  if (!element) return;
  for (long long i = from; i <= to; ++i) element->AppendString(list[static_cast<std::size_t>(i)]);
}

// ======================================================================= dump

void plistDict::Dump(std::int32_t level) {
  std::shared_ptr<plistClipboard> clipboard = plistClipboard::Installed();
  if (!clipboard) return;
  std::string text;
  DumpInto(text, level);
  clipboard->SetText(clipboard->GetText() + text);
}

void plistDict::DumpInto(std::string& text, std::int32_t level) {
  const std::string indent(static_cast<std::size_t>(std::max(level, 0)), '\t');
  auto line = [&](std::string_view s) { text.append(indent).append(s).push_back('\r'); };
  for (std::size_t ordinal = 0; ordinal < types.Count(); ++ordinal) {
    const auto entry = types.At(KeyPositionAt(ordinal));
    const std::string& key = entry.key;
    const std::string& type = entry.value;
    if (!isArray) {
      line("<key>" + key + "</key>");
      line(searched.count(key) ? "<search/>" : "<nosearch/>");
    }
    if (IsContainerType(type)) {
      for (std::size_t j = 0; j < childrenNames.size(); ++j) {
        if (childrenNames[j] != key) continue;
        const auto& c = ChildAt(j);
        if (c->count() < 1) {
          line("<" + type + "/>");
        } else {
          line("<" + type + ">");
          c->DumpInto(text, level + 1);
          line("</" + type + ">");
        }
      }
      continue;
    }
    std::string value = BracketsToCode(values.Lookup(key));
    if (type == "data") {
      line("<data>");
      line(value);
      line("</data>");
    } else if (type == "boolean") {
      line(values.Lookup(key) == "true" ? "<true/>" : "<false/>");
    } else {
      line("<" + type + ">" + value + "</" + type + ">");
    }
  }
}

// ========================================================== paths and moving

std::string plistDict::AbsolutePath() {
  side().path = ":" + name;
  BuildPath(parent.lock());
  return side_->path;
}

void plistDict::BuildPath(std::shared_ptr<plistDict> node) {
  std::string& path = side().path;
  while (node) {
    if (node->name == "root") {
      path = ":root" + path;
      return;
    }
    path = ":" + node->name + path;
    node = node->parent.lock();
  }
}

void plistDict::Move(const std::string& key, const std::shared_ptr<plistDict>& destination,
                     bool removeSource, const std::string& newKey) {
  MoveEntry(key, destination.get(), removeSource, newKey);
}

void plistDict::Move(const std::string& key, const std::shared_ptr<plistDict>& destination) {
  MoveEntry(key, destination.get(), true, std::string());
}

void plistDict::Copy(const std::string& key, const std::shared_ptr<plistDict>& destination) {
  MoveEntry(key, destination.get(), false, std::string());
}

void plistDict::Rename(const std::string& key, const std::string& newKey) {
  ClearError();
  if (Exists(newKey)) {
    SetError(true, "Key " + newKey + " already exists.");
    return;
  }
  MoveEntry(key, this, true, newKey);
}

bool plistDict::MoveEntry(const std::string& key, plistDict* destination, bool removeSource,
                          const std::string& newKey) {
  ClearError();
  if (destination == nullptr) {
    SetError(true, "Destination is nil");
    return false;
  }
  if (!Exists(key)) {
    SetError(true, "Source does not exist.");
    return false;
  }
  const std::string type = types.Lookup(key);
  const std::string target = newKey.empty() ? key : newKey;
  if (destination == this && !isArray && target == key) {
    SetError(true, "Source and destination are the same");
    return false;
  }

  bool complete = true;
  if (IsContainerType(type)) {
    std::size_t at = FirstChildPosition(key);
    std::shared_ptr<plistDict> source = at != npos ? ChildAt(at) : nullptr;
    if (source) {
      // Copying a container into itself or below itself would never end.
      std::shared_ptr<plistDict> up = destination->weak_from_this().lock();
      for (const plistDict* p = destination; p != nullptr;) {
        if (p == source.get()) {
          SetError(true, "Destination is inside the source");
          return false;
        }
        up = p->parent.lock();
        p = up.get();
      }
    }
    std::shared_ptr<plistDict> made;
    if (destination->isArray) {
      if (type == "dict") {
        destination->AppendDict();
      } else {
        destination->AppendArray();
      }
      made = destination->index(destination->indexOf);
    } else {
      if (type == "dict") {
        destination->AddChild(target);
      } else {
        destination->AddArray(target);
      }
      made = destination->child(target);
    }
    if (!made) {
      complete = false;
    } else if (source && source->count() > 0) {
      source->MoveFirst();
      while (!source->eof) {
        std::string entryKey = source->CurrentKey();
        if (source->eof) break;
        if (!source->MoveEntry(entryKey, made.get(), false, std::string())) complete = false;
        source->MoveNext();
      }
    }
  } else {
    const bool intoArray = destination->isArray;
    auto landed = [&](const char* expected) {
      return intoArray || destination->types.Lookup(target) == expected;
    };
    if (type == "string") {
      std::string v = GetString(key);
      intoArray ? destination->AppendString(v) : destination->SetString(target, v);
      complete = landed("string");
    } else if (type == "boolean") {
      bool v = GetBoolean(key);
      intoArray ? destination->AppendBoolean(v) : destination->SetBoolean(target, v);
      complete = landed("boolean");
    } else if (type == "real") {
      double v = GetDouble(key);
      intoArray ? destination->AppendDouble(v) : destination->SetDouble(target, v);
      complete = landed("real");
    } else if (type == "integer") {
      std::int32_t v = GetInteger(key);
      intoArray ? destination->AppendInteger(v) : destination->SetInteger(target, v);
      complete = landed("integer");
    } else if (type == "data") {
      std::string v = GetString(key);
      intoArray ? destination->AppendData(v) : destination->SetData(target, v);
      complete = landed("data");
    } else if (type == "date") {
      std::optional<plistDate> v = GetDate(key);
      if (v) {
        intoArray ? destination->AppendDate(*v) : destination->SetDate(target, *v);
        complete = landed("date");
      } else {
        complete = false;
      }
    } else {
      complete = false;  // a type name this copy does not know
    }
  }

  if (removeSource) {
    if (!complete) {
      // The source stays where it is unless everything arrived.
      plist* doc = Document();
      if (doc == nullptr || !doc->error) SetError(true, "Could not move " + key);
      return false;
    }
    Remove(key);
  }
  return complete;
}
