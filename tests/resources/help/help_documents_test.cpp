// The Help menu's documents as HTML: what rtf_to_html makes of the RTF they are kept in,
// and the documents the build ships.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/core/shell.h"
#include "tests/support/test_support.h"

namespace {

// Fixture for the converter tests; Convert and Body both work through the fixture's one temporary
// folder, so each call reuses the same input and output file names.
class RtfToHtmlTest : public ::testing::Test {
 protected:
  // Runs the converter on `rtf`; its exit status, and the page in `html`.
  int Convert(const std::string& rtf, std::string* html = nullptr) {
    // Each call overwrites the in.rtf and out.html left by the previous call in the same test.
    const std::string in = dir_.File("in.rtf"), out = dir_.File("out.html");
    testsupport::WriteFile(in, rtf);
    // The converter runs as a separate process with the input and output paths as its two
    // arguments; only its exit status and the written file are observed.
    const fw::ShellResult result = fw::Shell::Execute({RTF_TO_HTML, in, out});
    // A launch failure is recorded here, but the status is still returned so the caller's own
    // check reports as well.
    EXPECT_TRUE(result.started);
    // The page is read only after exit status 0, so a failed conversion leaves *html as the caller
    // passed it.
    if (html && result.exit_status == 0) *html = testsupport::ReadFile(out);
    return result.exit_status;
  }
  // The page's body between <body> and </body>.
  std::string Body(const std::string& rtf) {
    std::string html;
    EXPECT_EQ(Convert(rtf, &html), 0);
    // The opening marker includes its newline, and 7 is that marker's length; for
    // "<body>\n<p>x</p>\n</body>" the result is "<p>x</p>\n".
    const std::size_t from = html.find("<body>\n"), to = html.find("</body>");
    // Returning the whole page with a prefix makes a failed comparison print what the converter
    // actually wrote.
    if (from == std::string::npos || to == std::string::npos) return "no body: " + html;
    return html.substr(from + 7, to - from - 7);
  }

  // One folder per fixture instance, so each TEST_F starts without files from other tests.
  testsupport::TempDir dir_{"rtf-to-html"};
};

TEST_F(RtfToHtmlTest, ParagraphsKeepTheirTextAndStyles) {
  struct Case {
    const char* what;
    std::string rtf;
    std::string body;
  } cases[] = {
      {"a heading and a paragraph", "{\\rtf1\\ansi {\\b\\fs32 Title}\\par\nText\\par\n}",
       "<p><span style=\"font-size: 16pt\"><b>Title</b></span></p>\n<p>Text</p>\n"},
      {"styles switched on and off", "{\\rtf1 \\b bold\\b0  plain \\i it\\plain  x\\par}",
       "<p><b>bold</b> plain <i>it</i> x</p>\n"},
      {"escapes and Windows-1252", "{\\rtf1 a \\\\ b \\{c\\} \\'e9\\'93x\\'94 \\u8212? end\\par}",
       "<p>a \\ b {c} \xC3\xA9\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x94 end</p>\n"},
      {"what HTML would read as mark-up", "{\\rtf1 <a & \"b\">\\par}",
       "<p>&lt;a &amp; &quot;b&quot;&gt;</p>\n"},
      {"tables and destinations show nothing",
       "{\\rtf1{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}"
       "{\\*\\generator x;}\\f0\\fs24 Body\\par}",
       "<p>Body</p>\n"},
      {"line breaks and empty paragraphs", "{\\rtf1 one\\line two\\par\\par\nthree\\par}",
       "<p>one<br>\ntwo</p>\n<p>three</p>\n"},
      {"the file's own line breaks are no text", "{\\rtf1 a\nb\r\nc\\par}", "<p>abc</p>\n"},
      {"a last paragraph without its end", "{\\rtf1 first\\par last}",
       "<p>first</p>\n<p>last</p>\n"},
  };
  // All cases share one EXPECT_EQ, so the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Body(c.rtf), c.body);
  }
}

TEST_F(RtfToHtmlTest, ThePageIsTitledWithItsFirstParagraph) {
  std::string html;
  // The first paragraph is empty, so the expected title comes from the first paragraph that has
  // text, escaped as it is in the body.
  ASSERT_EQ(Convert("{\\rtf1 \\par {\\b A & B}\\par text\\par}", &html), 0);
  // rfind from position 0 can only match at the start, so this checks that the page begins with
  // exactly this head.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>A &amp; B</title>\n",
                       0),
            0u)
      << html;
}

TEST_F(RtfToHtmlTest, WhatIsNoRtfDocumentFailsTheBuild) {
  // The inputs have no RTF header, an unclosed group, an extra closing brace, and a backslash with
  // nothing after it; each must end with status 1.
  for (const char* rtf : {"plain text", "{\\rtf1 open", "{\\rtf1 x}}", "{\\rtf1 \\"}) {
    SCOPED_TRACE(rtf);
    EXPECT_EQ(Convert(rtf), 1);
  }
}

// The documents in the runnable tree say what their RTF says.
TEST(HelpDocumentsTest, TheShippedPagesHoldTheDocuments) {
  struct Case {
    const char* name;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {"Readme",
       {"<title>Portulan</title>", "<p><span style=\"font-size: 16pt\"><b>Portulan</b></span></p>",
        "<p><b>Getting started</b></p>",
        "<p>Choose the client in the pop-up menu &quot;New session with:&quot;, then "
        "double-click a connection, press Return on it, or click Open in the detail pane.</p>",
        "<p>The catalogue and the options are saved in the file org.portulan.Portulan.plist in "
        "your preferences folder.</p>"}},
      {"License",
       {"<title>MIT License</title>", "<p>Copyright (c) 2026 The Portulan developers</p>",
        "<p>The above copyright notice and this permission notice shall be included in all "
        "copies or substantial portions of the Software.</p>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pages are read from the Resources folder of the built tree, not converted here.
    const std::string html =
        testsupport::ReadFile(std::string(PORTULAN_TREE) + "/Resources/" + c.name + ".html");
    // Each fragment is searched anywhere in the page, so neither their order nor the text between
    // them is checked.
    for (const auto& paragraph : c.paragraphs)
      EXPECT_NE(html.find(paragraph), std::string::npos) << paragraph;
    // No RTF is left in the page.
    EXPECT_EQ(html.find('\\'), std::string::npos);
  }
}

}  // namespace
