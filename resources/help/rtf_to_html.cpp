// Turns a help document kept as RTF into HTML, which every desktop's web browser shows:
//   rtf_to_html INPUT.rtf OUTPUT.html
// It reads the RTF the documents are written in: groups; \b, \i, \fsN and \plain; \par
// and \line; \tab; the escapes \\ \{ \} \~ \- \_, \'hh (Windows-1252) and \uN; the font
// table, the colour table and other destinations are skipped. Each paragraph becomes a
// <p>, empty ones none; the first paragraph's text is the page's title.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/framework/core/utf8.h"

namespace {

// Character formatting that decides where one run ends and the next begins; two runs merge only
// when all three fields are equal.
struct Style {
  bool bold = false;
  bool italic = false;
  int half_points = 24;  // RTF's default size, 12 points
  bool operator==(const Style&) const = default;
};

// One entry per open group; a group starts as a copy of its parent's, so formatting set inside
// ends with the group.
struct State {
  Style style;
  bool skip = false;  // inside a destination that shows nothing
  int unicode_skip = 1;
};

// A stretch of text with one style; Text adds a new run whenever the style changes.
struct Run {
  Style style;
  std::string text;  // UTF-8
};

// The characters 0x80 to 0x9F of Windows-1252; 0 where it has none.
constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Escapes the characters HTML treats specially; every other byte, including UTF-8 sequences,
// passes through.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Parse fills paragraphs_ with runs while walking the RTF once; Html then renders them. Html calls
// Parse, so one Converter serves one call.
class Converter {
 public:
  explicit Converter(std::string rtf) : in_(std::move(rtf)) {}

  std::string Html() {
    // Only text starting with the RTF group marker is accepted; anything else throws before
    // parsing.
    if (in_.rfind("{\\rtf", 0) != 0) throw std::runtime_error("not an RTF document");
    Parse();
    std::string body;
    std::string title;
    for (const auto& paragraph : paragraphs_) {
      std::string plain, marked;
      for (const Run& run : paragraph) {
        plain += run.text;
        marked += Marked(run);
      }
      // Paragraphs holding only blanks, tabs and \line breaks give no <p> and cannot become the
      // title.
      if (plain.find_first_not_of(" \t\n") == std::string::npos) continue;
      // The first paragraph with visible text is the title, its \line breaks turned into spaces.
      if (title.empty()) {
        title = plain;
        for (char& c : title)
          if (c == '\n') c = ' ';
      }
      body += "<p>" + marked + "</p>\n";
    }
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           Escaped(title) +
           "</title>\n<style>body { font-family: sans-serif; max-width: 40em; margin: 2em auto; "
           "padding: 0 1em; line-height: 1.4; }</style>\n</head>\n<body>\n" +
           body + "</body>\n</html>\n";
  }

 private:
  // Italic nests inside bold, and both inside the size span; for example half_points 21 gives a
  // span of 10.5pt.
  static std::string Marked(const Run& run) {
    std::string text;
    // Escaping comes first, so the <br> inserted here is not escaped itself.
    for (char c : Escaped(run.text)) text += c == '\n' ? std::string("<br>\n") : std::string(1, c);
    if (run.style.italic) text = "<i>" + text + "</i>";
    if (run.style.bold) text = "<b>" + text + "</b>";
    if (run.style.half_points != Style().half_points) {
      const int half = run.style.half_points;
      text = "<span style=\"font-size: " + std::to_string(half / 2) + (half % 2 ? ".5" : "") +
             "pt\">" + text + "</span>";
    }
    return text;
  }

  // Appends one code point to the last run of the current paragraph, or starts a run when the
  // style differs.
  void Text(std::uint32_t c) {
    if (states_.back().skip) return;
    if (pending_skip_ > 0) {
      --pending_skip_;
      return;
    }
    auto& paragraph = paragraphs_.back();
    if (paragraph.empty() || !(paragraph.back().style == states_.back().style))
      paragraph.push_back({states_.back().style, ""});
    fw::AppendUtf8(paragraph.back().text, c);
  }

  // Inside a skipped destination a \par must not start a paragraph.
  void EndParagraph() {
    if (!states_.back().skip) paragraphs_.emplace_back();
  }

  // Control words other than those tested here are ignored; a destination word marks the rest of
  // its group as skipped.
  void Word(const std::string& word, bool has_number, int number) {
    State& state = states_.back();
    if (word == "par") return EndParagraph();
    // The file's own line breaks are dropped: a line feed in the text is a \line.
    if (word == "line") return Text('\n');
    if (word == "tab") return Text(' ');
    // \b and \i turn on without a number and turn off with 0; \b0 clears bold.
    if (word == "b") state.style.bold = !has_number || number != 0;
    if (word == "i") state.style.italic = !has_number || number != 0;
    if (word == "fs" && has_number && number > 0) state.style.half_points = number;
    if (word == "plain") state.style = Style();
    if (word == "uc" && has_number && number >= 0) state.unicode_skip = number;
    if (word == "u" && has_number) {
      Text(static_cast<std::uint32_t>(number < 0 ? number + 65536 : number));
      // Set after Text, so the Unicode character itself is kept and only the fallback after it is
      // dropped.
      pending_skip_ = state.unicode_skip;
    }
    for (const char* destination :
         {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer", "generator"}) {
      if (word == destination) state.skip = true;
    }
  }

  // Walks the input byte by byte with a stack of states; depth counts open groups, and the loop
  // ends when the outermost group closes.
  void Parse() {
    states_.push_back(State());
    paragraphs_.emplace_back();
    std::size_t i = 0;
    int depth = 0;
    while (i < in_.size()) {
      const char c = in_[i++];
      if (c == '{') {
        ++depth;
        states_.push_back(states_.back());
        // A pending fallback count never crosses a group boundary.
        pending_skip_ = 0;
      } else if (c == '}') {
        if (--depth < 0) throw std::runtime_error("a group closes that never opened");
        states_.pop_back();
        pending_skip_ = 0;
        // Everything after the outer group must be blank, which is checked after the loop.
        if (depth == 0) break;  // the document's own group has ended
      } else if (c == '\r' || c == '\n') {
        // Line breaks of the file are no text.
      } else if (c != '\\') {
        // A plain byte is taken as a code point of its own value, so input above 0x7F is read as
        // Latin-1.
        Text(static_cast<unsigned char>(c));
      } else if (i >= in_.size()) {
        throw std::runtime_error("the document ends inside a control word");
      } else if (std::isalpha(static_cast<unsigned char>(in_[i]))) {
        std::string word;
        while (i < in_.size() && std::isalpha(static_cast<unsigned char>(in_[i]))) word += in_[i++];
        bool has_number = false, negative = false;
        int number = 0;
        if (i < in_.size() && in_[i] == '-') {
          negative = true;
          ++i;
        }
        while (i < in_.size() && std::isdigit(static_cast<unsigned char>(in_[i]))) {
          has_number = true;
          number = number * 10 + (in_[i++] - '0');
          // Stops runaway digit strings long before int overflows.
          if (number > 1000000) throw std::runtime_error("a number too large in \\" + word);
        }
        if (negative) number = -number;
        // One space after a control word is its delimiter, not text.
        if (i < in_.size() && in_[i] == ' ') ++i;
        Word(word, has_number, number);
      } else {
        const char symbol = in_[i++];
        switch (symbol) {
          case '\\':
          case '{':
          case '}':
            Text(static_cast<unsigned char>(symbol));
            break;
          case '~':
            Text(0xA0);
            break;
          case '_':
            Text(0x2011);
            break;
          case '-':
            break;
          case '*':
            // \* marks an unknown destination; the whole group is skipped.
            states_.back().skip = true;
            break;
          case '\r':
          case '\n':
            EndParagraph();
            break;
          case '\'': {
            if (i + 2 > in_.size()) throw std::runtime_error("the document ends inside \\'");
            // A pair that is not hexadecimal makes stoul throw, which main reports like the
            // converter's own errors.
            const unsigned byte = std::stoul(in_.substr(i, 2), nullptr, 16);
            i += 2;
            const std::uint32_t code =
                byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
            Text(code != 0 ? code : 0xFFFD);
            break;
          }
          default:
            break;  // a symbol that shows nothing here
        }
      }
    }
    if (depth != 0) throw std::runtime_error("a group is never closed");
    // Trailing blanks, line ends and NUL bytes after the closing brace are tolerated.
    if (in_.find_first_not_of(std::string(" \t\r\n\0", 5), i) != std::string::npos)
      throw std::runtime_error("text follows the document's end");
  }

  std::string in_;
  std::vector<State> states_;
  std::vector<std::vector<Run>> paragraphs_;
  int pending_skip_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 is a usage error and 1 any read, parse or write failure.
  if (argc != 3) {
    std::cerr << "usage: rtf_to_html INPUT.rtf OUTPUT.html\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "rtf_to_html: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream rtf;
  rtf << in.rdbuf();
  std::string html;
  try {
    html = Converter(rtf.str()).Html();
  } catch (const std::exception& e) {
    std::cerr << "rtf_to_html: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << html;
  out.close();
  // Checked after close so a failed flush is also reported.
  if (!out) {
    std::cerr << "rtf_to_html: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
