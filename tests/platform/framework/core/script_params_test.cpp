/*
 * Checks the text frame that carries script parameters: EncodeScriptParams turns a list of typed
 * values into one string, and DecodeScriptParams turns it back or gives no value and a reason when
 * the frame is damaged. The round trips show that strings are kept byte for byte, with quotes,
 * backslashes, line breaks, non-ASCII text, control bytes and NUL, that integers reach the 64-bit
 * maximum, and that the order is kept.
 */
#include "platform/framework/core/script_params.h"

#include <gtest/gtest.h>

namespace {

using fw::ScriptParam;

TEST(ScriptParams, RoundTripsTextByteForByteAndKeepsOrder) {
  std::vector<ScriptParam> params = {
      ScriptParam::Str("{_App:\"Terminal\", Pass:\"a\\\"b\\\\c\"}"),
      ScriptParam::Int(-42),
      ScriptParam::Str("line one\r\nline two\n"),
      ScriptParam::Str(""),
      ScriptParam::Str("Grüße – 日本 \x01\x7f"),
      ScriptParam::Int(9223372036854775807LL),
      ScriptParam::Str(std::string("nul\0inside", 10)),
  };
  auto decoded = fw::DecodeScriptParams(fw::EncodeScriptParams(params));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, params);
}

TEST(ScriptParams, EmptyListRoundTrips) {
  auto decoded = fw::DecodeScriptParams(fw::EncodeScriptParams({}));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->empty());
}

TEST(ScriptParams, RefusesDamagedFrames) {
  // good holds two items; shortened and lengthened copies of it must both be refused.
  const std::string good = fw::EncodeScriptParams({ScriptParam::Str("abc"), ScriptParam::Int(7)});
  // The hand-written frames are a header line with a version, a count line, then for each item a
  // kind and a length or value line, with a string's bytes and a newline after it;
  // 18446744073709551615 is the largest 64-bit size_t, so adding one to it wraps to zero.
  const std::vector<std::string> bad = {
      "", "garbage", good.substr(0, good.size() - 1),  // truncated
      good + "x",                                      // trailing bytes
      "PORTULAN-SCRIPT-PARAMS 1\n2\nS 3\nabc\n",       // fewer than counted
      "PORTULAN-SCRIPT-PARAMS 1\n1\nS 99\nabc\n",      // length past the end
      "PORTULAN-SCRIPT-PARAMS 1\n1\nS -1\nabc\n",      // negative length
      "PORTULAN-SCRIPT-PARAMS 1\n1\nI 12x\n",          // not a number
      "PORTULAN-SCRIPT-PARAMS 1\n1\nX 1\n",            // unknown kind
      "PORTULAN-SCRIPT-PARAMS 1\n99999999\n",          // absurd count
      "PORTULAN-SCRIPT-PARAMS 2\n0\n",                 // other version
      // lengths that wrap around when one is added
      "PORTULAN-SCRIPT-PARAMS 1\n2\nS 18446744073709551615\nS 3\nabc\n",
      "PORTULAN-SCRIPT-PARAMS 1\n1\nS 18446744073709551615\n",
      "PORTULAN-SCRIPT-PARAMS 1\n1\nS 18446744073709551615\nabc\n",
      "PORTULAN-SCRIPT-PARAMS 1\n1\nS 18446744073709551614\nabc\n",
      "PORTULAN-SCRIPT-PARAMS 1\n1\nS 18446744073709551616\nabc\n",  // past size_t
  };
  for (const auto& input : bad) {
    // Every refusal must also fill in why, so a caller can always report a reason.
    std::string why;
    EXPECT_FALSE(fw::DecodeScriptParams(input, &why).has_value()) << input;
    EXPECT_FALSE(why.empty()) << input;
  }
}

}  // namespace
