#include "platform/framework/core/script_params.h"

#include <charconv>

namespace fw {
namespace {

constexpr std::string_view kMagic = "PORTULAN-SCRIPT-PARAMS 1\n";
// A launch record is a few kilobytes; this only stops a damaged frame from asking
// for an absurd allocation.
constexpr std::size_t kMaxParams = 1024;

// Stores the reason only when the caller asked for one; always false.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Reads a decimal number ending in '\n' at `pos`; advances past the newline.
template <typename T>
bool ReadNumber(std::string_view in, std::size_t& pos, T& out) {
  // An empty field, leading blanks, a '+', trailing characters such as "12x", or a value out of
  // range for T all fail; for an unsigned T a '-' fails too.
  auto nl = in.find('\n', pos);
  if (nl == std::string_view::npos || nl == pos) return false;
  const char* first = in.data() + pos;
  const char* last = in.data() + nl;
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec != std::errc() || ptr != last) return false;
  pos = nl + 1;
  return true;
}

}  // namespace

std::string EncodeScriptParams(const std::vector<ScriptParam>& params) {
  std::string out(kMagic);
  out += std::to_string(params.size());
  out += '\n';
  for (const auto& p : params) {
    if (p.kind == ScriptParam::Kind::Integer) {
      out += "I ";
      out += std::to_string(p.integer);
      out += '\n';
    } else {
      out += "S ";
      out += std::to_string(p.text.size());
      out += '\n';
      out += p.text;
      out += '\n';
    }
  }
  return out;
}

std::optional<std::vector<ScriptParam>> DecodeScriptParams(std::string_view in,
                                                           std::string* error) {
  if (in.substr(0, kMagic.size()) != kMagic) {
    Fail(error, "not a parameter frame");
    return std::nullopt;
  }
  std::size_t pos = kMagic.size();
  std::size_t count = 0;
  if (!ReadNumber(in, pos, count) || count > kMaxParams) {
    Fail(error, "bad parameter count");
    return std::nullopt;
  }
  std::vector<ScriptParam> params;
  // Bounded by the kMaxParams check above.
  params.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // pos never exceeds in.size(), so the subtraction cannot wrap; a tag and a blank are needed.
    if (in.size() - pos < 2 || in[pos + 1] != ' ') {
      Fail(error, "truncated parameter " + std::to_string(i + 1));
      return std::nullopt;
    }
    char tag = in[pos];
    pos += 2;
    if (tag == 'I') {
      std::int64_t v = 0;
      if (!ReadNumber(in, pos, v)) {
        Fail(error, "bad integer parameter " + std::to_string(i + 1));
        return std::nullopt;
      }
      params.push_back(ScriptParam::Int(v));
    } else if (tag == 'S') {
      std::size_t len = 0;
      // Written so that no length, however large, can wrap around.
      if (!ReadNumber(in, pos, len) || len >= in.size() - pos || in[pos + len] != '\n') {
        Fail(error, "bad text parameter " + std::to_string(i + 1));
        return std::nullopt;
      }
      params.push_back(ScriptParam::Str(std::string(in.substr(pos, len))));
      pos += len + 1;
    } else {
      Fail(error, "unknown parameter kind in parameter " + std::to_string(i + 1));
      return std::nullopt;
    }
  }
  // A frame followed by anything, even a newline, is refused.
  if (pos != in.size()) {
    Fail(error, "trailing bytes after the parameters");
    return std::nullopt;
  }
  return params;
}

}  // namespace fw
