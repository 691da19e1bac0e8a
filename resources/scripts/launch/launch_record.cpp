/*
 * Reads the launch record with a single forward cursor: Parser keeps the text and a position, and
 * each helper consumes what it recognises and advances that position. Parse expects an opening
 * brace, then label, colon and quoted value pairs separated by commas, then a closing brace with
 * only blanks after it, and the first failure returns nothing with its reason. RecordValue and
 * WipeText work on the resulting map and on password text.
 */
#include "resources/scripts/launch/launch_record.h"

#include <string.h>

namespace launchscript {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<LaunchRecord> Parse(std::string* error) {
    LaunchRecord record;
    // Checked over the whole text before any parsing, so no label or value can ever hold a NUL.
    if (text_.find('\0') != std::string_view::npos)
      return Fail(error, "the record holds a NUL byte");
    SkipBlanks();
    if (!Take('{')) return Fail(error, "the record does not start with '{'");
    SkipBlanks();
    // "{}" (blanks allowed inside) gives an empty record rather than an error.
    if (Take('}')) return Finish(std::move(record), error);
    for (;;) {
      std::string label = ReadLabel();
      if (label.empty()) return Fail(error, "a label is missing or malformed");
      SkipBlanks();
      if (!Take(':')) return Fail(error, "no ':' after the label " + label);
      SkipBlanks();
      std::string value;
      std::string reason;
      if (!ReadQuoted(&value, &reason)) return Fail(error, reason + " in the value of " + label);
      // emplace keeps the first value of a repeated label and reports false, so the whole record
      // is refused instead of one value silently winning.
      if (!record.emplace(label, std::move(value)).second) {
        return Fail(error, "the label " + label + " appears twice");
      }
      SkipBlanks();
      if (Take(',')) {
        SkipBlanks();
        continue;
      }
      if (Take('}')) return Finish(std::move(record), error);
      return Fail(error, "expected ',' or '}' after the value of " + label);
    }
  }

 private:
  std::optional<LaunchRecord> Finish(LaunchRecord record, std::string* error) {
    SkipBlanks();
    // Only blanks may follow the closing brace: "{} x" is refused.
    if (pos_ != text_.size()) return Fail(error, "text follows the closing '}'");
    return record;
  }

  static std::optional<LaunchRecord> Fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return std::nullopt;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  static bool IsLabelChar(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
    return !first && c >= '0' && c <= '9';
  }

  std::string ReadLabel() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsLabelChar(text_[pos_], pos_ == start)) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  bool ReadQuoted(std::string* out, std::string* reason) {
    if (!Take('"')) {
      *reason = "no opening quote";
      return false;
    }
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        // A backslash as the last byte ends the loop and is reported as a missing closing quote.
        if (pos_ >= text_.size()) break;
        char next = text_[pos_++];
        if (next != '\\' && next != '"') {
          *reason = "an unknown escape";
          return false;
        }
        out->push_back(next);
        continue;
      }
      out->push_back(c);
    }
    *reason = "no closing quote";
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<LaunchRecord> ParseLaunchRecord(std::string_view text, std::string* error) {
  return Parser(text).Parse(error);
}

std::string RecordValue(const LaunchRecord& record, const std::string& label) {
  auto it = record.find(label);
  return it == record.end() ? std::string() : it->second;
}

void WipeText(std::string& text) {
  // Growing to the capacity reaches bytes a shorter value left behind, without moving.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace launchscript
