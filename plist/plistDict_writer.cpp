// The writer: a node's entries as the lines of an XML property list, and the dump.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist.h"
#include "plist/plistDict_p.h"
#include "plist/plistNumbers.h"

namespace {

using plistdict::IsContainerType;
using plistdict::PackedLeaf;
using plistnum::ReadsAsWholeNumber;
using namespace std::string_view_literals;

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

// Copies the short texts of a line: a call to memcpy costs more than most of them.
inline char* CopyText(char* to, std::string_view text) {
  const std::size_t n = text.size();
  const char* from = text.data();
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

template <std::size_t N>
inline char* CopyLiteral(char* to, const char (&text)[N]) {
  std::memcpy(to, text, N - 1);
  return to + N - 1;
}

// A claimed line has room for 8 bytes at least: a few tabs go as one word, the rest of
// the line then written over what is past them.
inline char* PutTabs(char* to, std::size_t tabs) {
  if (tabs <= 8) {
    std::memcpy(to, "\t\t\t\t\t\t\t\t", 8);
  } else {
    std::memset(to, '\t', tabs);
  }
  return to + tabs;
}

// Whether one of the 8 bytes of `word` is a character the writer codes: "<" or ">",
// the only bytes that read as ">" with bit 1 set, and with `kAmpersand` also "&".
template <bool kAmpersand>
inline bool WordHasCoded(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t x = (word | (kOnes * 0x02)) ^ (kOnes * '>');
  std::uint64_t zero = (x - kOnes) & ~x;
  if constexpr (kAmpersand) {
    const std::uint64_t a = word ^ (kOnes * '&');
    zero |= (a - kOnes) & ~a;
  }
  return (zero & kHighs) != 0;
}

template <bool kAmpersand>
inline bool IsCoded(char c) {
  return (c | 0x02) == '>' || (kAmpersand && c == '&');
}

// Whether `text` holds a character the writer codes.
template <bool kAmpersand>
inline bool HasCoded(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  if (n < 8) {
    for (; n > 0; ++p, --n) {
      if (IsCoded<kAmpersand>(*p)) return true;
    }
    return false;
  }
  const char* last = p + n - 8;  // the last word, overlapping the one before
  for (; p < last; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (WordHasCoded<kAmpersand>(word)) return true;
  }
  std::uint64_t word;
  std::memcpy(&word, last, 8);
  return WordHasCoded<kAmpersand>(word);
}

// Where the first character the writer codes lies in `text` from `from` on; the text's
// size when there is none.
template <bool kAmpersand>
inline std::size_t FindCoded(std::string_view text, std::size_t from) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (WordHasCoded<kAmpersand>(word)) break;
  }
  for (; i < n; ++i) {
    if (IsCoded<kAmpersand>(p[i])) return i;
  }
  return n;
}

inline bool HasBracket(std::string_view text) { return HasCoded<false>(text); }

inline std::size_t Tabs(std::int32_t level) { return static_cast<std::size_t>(std::max(level, 0)); }

}  // namespace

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
  // With `xmlText`, every text is coded as XML needs it, "&" too, and so are keys: for
  // the XML that plistutil turns into a binary document, which must keep each text as it
  // is; strings that need it go as character data sections. Otherwise only the brackets
  // of values are coded, as the text form has them.
  LineSink(fw::TextOutputStream& stream, bool xmlText)
      : stream_(stream),
        buffer_(std::make_unique<char[]>(kPiece * 2)),
        capacity_(kPiece * 2),
        xmlText_(xmlText) {}
  ~LineSink() { Flush(); }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  void Tabs(std::size_t n) {
    Room(n);
    std::memset(buffer_.get() + used_, '\t', n);
    used_ += n;
  }
  // Room for a whole line of `n` bytes at once, and for 8 at least (PutTabs): where it
  // goes. Finished by LineWritten.
  char* Claim(std::size_t n) {
    n = std::max<std::size_t>(n, 8);
    if (used_ + n > capacity_) Room(n);
    return buffer_.get() + used_;
  }
  void LineWritten(std::size_t n) {
    used_ += n;
    LineDone();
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
  // Whether a value must be written through PutCoded.
  bool NeedsCoding(std::string_view value) const {
    return xmlText_ ? HasCoded<true>(value) : HasBracket(value);
  }
  // Whether a key must be written through PutCoded.
  bool KeyNeedsCoding(std::string_view key) const { return xmlText_ && HasCoded<true>(key); }
  // The text with "<" and ">" coded as the writer codes them, and "&" as XML text. One
  // pass: each search starts where the last one stopped.
  void PutCoded(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t at =
          xmlText_ ? FindCoded<true>(text, start) : FindCoded<false>(text, start);
      Put(text.substr(start, at - start));
      if (at == text.size()) return;
      Put(text[at] == '<'   ? std::string_view("&lt;")
          : text[at] == '>' ? std::string_view("&gt;")
                            : std::string_view("&amp;"));
      start = at + 1;
    }
  }
  void EndLine() {
    Put('\n');
    LineDone();
  }
  // A container's opening line, "<type>" or "<type/>" when it is empty, and its closing
  // line.
  void OpenLine(std::size_t tabs, std::string_view type, bool empty) {
    const std::size_t n = tabs + type.size() + (empty ? 4 : 3);
    char* p = PutTabs(Claim(n), tabs);
    *p++ = '<';
    p = CopyText(p, type);
    CopyText(p, empty ? std::string_view("/>\n") : std::string_view(">\n"));
    LineWritten(n);
  }
  void CloseLine(std::size_t tabs, std::string_view type) {
    const std::size_t n = tabs + type.size() + 4;
    char* p = PutTabs(Claim(n), tabs);
    p = CopyLiteral(p, "</");
    p = CopyText(p, type);
    CopyLiteral(p, ">\n");
    LineWritten(n);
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
    if (!KeyNeedsCoding(key)) {
      Line(level.keyOpen, key, level.keyClose);
      return;
    }
    Put(level.keyOpen);
    PutCoded(key);
    Put(level.keyClose);
    LineDone();
  }
  // A value of one of the usual one-line types.
  void ValueLine(const LevelText& level, std::uint8_t code, std::string_view value) {
    if (!NeedsCoding(value)) {
      Line(level.open[code], value, level.close[code]);
      return;
    }
    Put(level.open[code]);
    if (xmlText_ && code == plistEntries::kString) {
      PutCharacterData(value);
    } else {
      PutCoded(value);
    }
    Put(level.close[code]);
    LineDone();
  }
  // A text as one character data section (split where it holds "]]>", the section's
  // end). plistutil reads such a section in one pass, while it takes time that grows
  // with the square of their number to read "&amp;" and the like.
  void PutCharacterData(std::string_view text) {
    Put("<![CDATA["sv);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("]]>"sv, start)) != std::string_view::npos;) {
      Put(text.substr(start, end + 2 - start));
      Put("]]><![CDATA["sv);
      start = end + 2;
    }
    Put(text.substr(start));
    Put("]]>"sv);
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
  const bool xmlText_;
};

struct plistLines::Sink {
  plistDict::LineSink& out;
};

void plistLines::Open(std::int32_t level, std::string_view type, bool empty) {
  sink_.out.OpenLine(Tabs(level), type, empty);
}

void plistLines::Close(std::int32_t level, std::string_view type) {
  sink_.out.CloseLine(Tabs(level), type);
}

void plistLines::Key(std::int32_t level, std::string_view key) {
  const std::size_t tabs = Tabs(level);
  if (sink_.out.KeyNeedsCoding(key)) {
    sink_.out.KeyLine(sink_.out.Level(tabs), key);
    return;
  }
  const std::size_t n = tabs + key.size() + sizeof "<key></key>\n" - 1;
  char* p = PutTabs(sink_.out.Claim(n), tabs);
  p = CopyLiteral(p, "<key>");
  p = CopyText(p, key);
  CopyLiteral(p, "</key>\n");
  sink_.out.LineWritten(n);
}

void plistLines::String(std::int32_t level, std::string_view value) {
  const std::size_t tabs = Tabs(level);
  if (sink_.out.NeedsCoding(value)) {
    sink_.out.ValueLine(sink_.out.Level(tabs), plistEntries::kString, value);
    return;
  }
  const std::size_t n = tabs + value.size() + sizeof "<string></string>\n" - 1;
  char* p = PutTabs(sink_.out.Claim(n), tabs);
  p = CopyLiteral(p, "<string>");
  p = CopyText(p, value);
  CopyLiteral(p, "</string>\n");
  sink_.out.LineWritten(n);
}

void plistLines::KeysAndStrings(
    std::int32_t level,
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  const std::size_t tabs = Tabs(level);
  constexpr std::size_t kFixed = sizeof "<key></key>\n<string></string>\n" - 1;
  std::size_t n = 0;
  bool plain = true;
  for (const auto& [key, value] : entries) {
    n += 2 * tabs + kFixed + key.size() + value.size();
    plain = plain && !sink_.out.NeedsCoding(value) && !sink_.out.KeyNeedsCoding(key);
  }
  if (!plain) {
    for (const auto& [key, value] : entries) {
      Key(level, key);
      String(level, value);
    }
    return;
  }
  char* p = sink_.out.Claim(n);
  for (const auto& [key, value] : entries) {
    p = CopyLiteral(PutTabs(p, tabs), "<key>");
    p = CopyLiteral(CopyText(p, key), "</key>\n");
    p = CopyLiteral(PutTabs(p, tabs), "<string>");
    p = CopyLiteral(CopyText(p, value), "</string>\n");
  }
  sink_.out.LineWritten(n);
}

void plistLines::Boolean(std::int32_t level, bool value) {
  const std::size_t tabs = Tabs(level);
  const std::string_view line = value ? "<true/>\n" : "<false/>\n";
  const std::size_t n = tabs + line.size();
  CopyText(PutTabs(sink_.out.Claim(n), tabs), line);
  sink_.out.LineWritten(n);
}

void plistDict::Write(fw::TextOutputStream& stream, std::int32_t level) {
  LineSink out(stream, false);
  WriteEntries(out, level);
}

void plistDict::WriteXmlText(fw::TextOutputStream& stream, std::int32_t level) {
  LineSink out(stream, true);
  WriteEntries(out, level);
}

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
        if (c->side_ && c->side_->elements) {
          plistElementSource& source = *c->side_->elements;
          const bool none = source.Empty();
          out.OpenLine(tabs, type, none);
          if (none) return;
          plistLines::Sink sink{out};
          plistLines lines(sink);
          source.WriteElements(lines, level + 1);
          out.CloseLine(tabs, type);
          return;
        }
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
