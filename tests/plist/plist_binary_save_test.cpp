// Saving a binary document: the original is replaced only by a conversion that reads
// back whole, and every working file is our own and goes away again; and every text of
// a binary document, key or value, read and written exactly as plistutil holds it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/framework/core/shell.h"
#include "plist_test_util.h"

using namespace plisttest;

namespace {

namespace fs = std::filesystem;

const std::string kEntries =
    "\t<key>a</key>\n\t<string>x</string>\n\t<key>b</key>\n\t<integer>2</integer>\n";

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A plistutil earlier in PATH that hands every conversion to the real one and then,
// for conversions to binary, does `after_binary`, for those to XML `after_xml` (shell
// snippets; $4 is the converted file, $REAL the real plistutil), and writes what $4 then
// holds where it was asked to, also when a snippet exits.
class FakeConverter {
 public:
  explicit FakeConverter(const std::string& after_binary, const std::string& after_xml = ":") {
    const auto real = fw::FindProgram("plistutil");
    EXPECT_TRUE(real.has_value());
    const std::string script = bin_.File("plistutil");
    std::ofstream(script) << "#!/bin/sh\n"
                          << "REAL='" << real.value_or("/usr/bin/plistutil") << "'\n"
                          << "to=$4\n"
                          << "out=$(mktemp) || exit 1\n"
                          << "\"$REAL\" \"$1\" \"$2\" \"$3\" \"$out\" \"$5\" \"$6\" || "
                             "{ rm -f \"$out\"; exit 1; }\n"
                          << "trap 'if [ \"$to\" = - ]; then cat \"$out\"; else cat \"$out\" "
                             "> \"$to\"; fi; rm -f \"$out\"' EXIT\n"
                          << "set -- \"$1\" \"$2\" \"$3\" \"$out\" \"$5\" \"$6\"\n"
                          << "if [ \"$6\" = bin ]; then\n"
                          << after_binary << "\nelse\n"
                          << after_xml << "\nfi\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (bin_.path().string() + ":" + saved_).c_str(), 1);
  }
  ~FakeConverter() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  testsupport::TempDir bin_{"fakeplistutil"};
  std::string saved_;
};

void MakeBinary(const TempDir& dir, const std::string& name) {
  WriteFile(dir.File("src.xml"), kDefaultHead + kEntries + kTail);
  fw::ShellResult r = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("src.xml"), "-o", dir.File(name), "-f", "bin"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  fs::remove(dir.File("src.xml"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

struct BadConversion {
  const char* name;
  const char* after_binary;
};

void PrintTo(const BadConversion& c, std::ostream* os) { *os << c.name; }

class BinarySaveRefused : public ::testing::TestWithParam<BadConversion> {};

TEST_P(BinarySaveRefused, OriginalKeptAndNoWorkingFileLeft) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  const std::string original = ReadFile(dir.File("A.plist"));
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  doc.root->SetString("c", "new");
  {
    FakeConverter fake(GetParam().after_binary);
    doc.Save(true);
  }
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Could not convert " + dir.File("A.plist") + " to binary");
  EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"A.plist"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinarySaveRefused,
    ::testing::Values(
        // Right header, exit status 0, but cut short (a full disk, a killed converter).
        BadConversion{"Truncated",
                      "head -c 40 \"$4\" > \"$4.cut\"; cat \"$4.cut\" > \"$4\"; "
                      "rm -f \"$4.cut\""},
        BadConversion{"TruncatedToHeader", "printf bplist00 > \"$4\""},
        BadConversion{"HeaderThenJunk", "printf 'bplist00 not a property list' > \"$4\""},
        // A complete file, but the converter says it failed.
        BadConversion{"FailingExitStatus", "exit 3"},
        // A valid binary property list, but not of this document.
        BadConversion{"OtherContent",
                      "printf '<?xml version=\"1.0\"?><plist><dict/></plist>' > \"$4.x\"; "
                      "\"$REAL\" -i \"$4.x\" -o \"$4\" -f bin; rm -f \"$4.x\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinarySave, SoundConversionReplacesOriginalKeepingItsMode) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  ::chmod(dir.File("A.plist").c_str(), 0640);
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(ModeOf(doc.savePath.Path()), 0600u);  // the XML copy is private
  doc.root->SetString("c", "new");
  {
    FakeConverter honest(":");
    doc.Save();
  }
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"A.plist"});
  EXPECT_EQ(doc.savePath.ReadPrefix(8), "bplist00");
  EXPECT_EQ(ModeOf(dir.File("A.plist")), 0640u);
  doc.Cleanup();
  EXPECT_FALSE(doc.savePath.NameTaken());

  TestDoc again{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_FALSE(again.error) << again.errorMessage;
  EXPECT_EQ(again.root->GetString("c"), "new");
  EXPECT_EQ(again.root->GetString("a"), "x");
  again.Cleanup();
}

TEST(BinarySave, TwoDocumentsOnOneFileDoNotShareWorkingFiles) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  TestDoc first{fw::FolderItem(dir.File("A.plist"))};
  TestDoc second{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(first.error) << first.errorMessage;
  ASSERT_FALSE(second.error) << second.errorMessage;
  first.root->SetString("c", "first");
  second.root->SetString("c", "second");
  first.Save();
  second.Save(true);
  first.Save(true);
  EXPECT_FALSE(first.error) << first.errorMessage;
  EXPECT_FALSE(second.error) << second.errorMessage;
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"A.plist"});
  TestDoc last{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_EQ(last.root->GetString("c"), "first");
  last.Cleanup();
}

// ------------------------------------------------------------- texts of a binary document

// Texts a binary document keeps exactly. The writer looks at a short text a byte at a
// time and at a longer one a word at a time, its last word overlapping the one before.
// Keys are read a line at a time: a text with a line break is tried as a value only.
struct KeptText {
  const char* name;
  std::string text;
  bool asKey;
};

const std::vector<KeptText>& KeptTexts() {
  static const std::vector<KeptText> texts{
      {"label", "Tom & Jerry <x>", true},
      {"ampersand alone", "&", true},
      {"short", "a&b", true},
      {"seven bytes, last", "abcdef&", true},
      {"eight bytes, first", "&bcdefgh", true},
      {"eight bytes, last", "abcdefg&", true},
      {"in the overlapping word", "abcdefgh&ijk", true},
      {"long", std::string(40, 'x') + "&" + std::string(40, 'y'), true},
      {"entity as text", "&amp;", true},
      {"bracket entities as text", "&lt;&gt;", true},
      {"entity of an entity", "&amp;lt;", true},
      {"character references as text", "&#38;&#x26;", true},
      {"quote entities as text", "&quot;&apos;", true},
      {"quotes", "\"double\" 'single'", true},
      {"end of a character data section", "]]>", true},
      {"ends of sections in a row", "]]]]>>]]>]]", true},
      {"character data section", "<![CDATA[x]]>", true},
      {"comment", "<!-- c -->", true},
      {"no entities", "&unknown; &; & ; &#; &#x; &#0; &#xD800; &#x110000;", true},
      {"semicolons", "a;b&c;d", true},
      {"beyond ASCII", "\xC3\xA9 & \xC3\xBC \xE2\x82\xAC", true},
      {"tabs", "tab\t&\tx", true},
      {"control characters", "ctl \x01\x1f\x7f &", true},
      {"entities over lines", "l1 &amp;lt;\nl2 &lt;", false},
      {"CRLF", "c1&\r\nc2>", false},
      {"line break at the end", "ends &\n", false},
      {"empty", "", false},
  };
  return texts;
}

// A text as XML element text, as plistutil writes it.
std::string AsXml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Numbered(const char* prefix, std::size_t i) { return prefix + std::to_string(i); }

// The XML form plistutil gives of the binary file `path`.
std::string XmlOf(const std::string& path) {
  const std::string xml = path + ".xml";
  const fw::ShellResult r = fw::Shell::Execute({"plistutil", "-i", path, "-o", xml, "-f", "xml"});
  EXPECT_EQ(r.exit_status, 0) << r.output;
  std::string text = ReadFile(xml);
  fs::remove(xml);
  return text;
}

// A binary file made by plistutil holding each text as value "v<i>", as the key of "k<i>"
// and as element i of the array "list".
void MakeBinaryOfTexts(const TempDir& dir, const std::string& name) {
  std::string body;
  std::string list = "\t<key>list</key>\n\t<array>\n";
  for (std::size_t i = 0; i < KeptTexts().size(); ++i) {
    const KeptText& t = KeptTexts()[i];
    body += "\t<key>" + Numbered("v", i) + "</key>\n\t<string>" + AsXml(t.text) + "</string>\n";
    if (t.asKey) {
      body += "\t<key>" + AsXml(t.text) + "</key>\n\t<string>" + Numbered("k", i) + "</string>\n";
    }
    list += "\t\t<string>" + AsXml(t.text) + "</string>\n";
  }
  WriteFile(dir.File("src.xml"), kDefaultHead + body + list + "\t</array>\n" + kTail);
  const fw::ShellResult r = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("src.xml"), "-o", dir.File(name), "-f", "bin"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  ASSERT_EQ(fw::FolderItem(dir.File(name)).ReadPrefix(8), "bplist00");
  fs::remove(dir.File("src.xml"));
}

void ExpectTextsOfMakeBinary(TestDoc& doc) {
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_FALSE(doc.incomplete());
  auto list = doc.root->child("list");
  ASSERT_TRUE(list);
  for (std::size_t i = 0; i < KeptTexts().size(); ++i) {
    const KeptText& t = KeptTexts()[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(doc.root->GetString(Numbered("v", i)), t.text);
    if (t.asKey) {
      EXPECT_EQ(doc.root->GetString(t.text), Numbered("k", i));
    }
    EXPECT_EQ(list->GetString(std::to_string(i)), t.text);
  }
}

TEST(BinaryText, EveryTextReadAsPlistutilHoldsIt) {
  TempDir dir;
  MakeBinaryOfTexts(dir, "A.plist");
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ExpectTextsOfMakeBinary(doc);
  doc.Cleanup();
}

// Another converter may spell the same texts with other references: they read alike.
TEST(BinaryText, TextsSpelledWithReferencesReadAlike) {
  TempDir dir;
  MakeBinaryOfTexts(dir, "A.plist");
  {
    // Within keys and strings only: the lines before the root are kept as they are.
    FakeConverter spelled(":",
                          "sed -i -e '/<string>\\|<key>/ { "
                          "s/&amp;/\\&#38;/g; s/&lt;/\\&#x3c;/g; s/&gt;/\\&#x3E;/g; "
                          "s/\"/\\&quot;/g; s/'\\''/\\&apos;/g; "
                          "s/\xC3\xA9/\\&#233;/g; s/\xE2\x82\xAC/\\&#x20AC;/g }' \"$4\"");
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    const std::string xml = ReadFile(doc.savePath.Path());
    ASSERT_NE(xml.find("&#38;amp;lt;"), std::string::npos) << xml;
    ASSERT_NE(xml.find("&#233;"), std::string::npos) << xml;
    ExpectTextsOfMakeBinary(doc);
    doc.Cleanup();
  }
}

// Writes, for each text, a dictionary in a container's place as the catalogue does.
class TextElements : public plistElementSource {
 public:
  bool Empty() override { return false; }
  void WriteElements(plistLines& out, std::int32_t level) override {
    for (const KeptText& t : KeptTexts()) {
      out.Open(level, "dict", false);
      out.Key(level + 1, "alone");
      out.String(level + 1, t.text);
      out.KeysAndStrings(level + 1, {{"first", t.text}, {"next", "x"}});
      if (t.asKey) {
        out.Key(level + 1, t.text);
        out.String(level + 1, "key");
        out.KeysAndStrings(level + 1, {{"before", "x"}, {t.text + "!", "pair"}});
      }
      out.Close(level, "dict");
    }
  }
};

TEST(BinaryText, EveryTextSavedReadsBackAndPlistutilHoldsIt) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  {
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    doc.root->AddArray("list");
    doc.root->AddArray("written");
    for (std::size_t i = 0; i < KeptTexts().size(); ++i) {
      const KeptText& t = KeptTexts()[i];
      doc.root->SetString(Numbered("v", i), t.text);
      if (t.asKey) doc.root->SetString(t.text, Numbered("k", i));
      doc.root->child("list")->AppendString(t.text);
    }
    doc.root->child("written")->SetElementSource(std::make_shared<TextElements>());
    doc.Save(true);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
  }
  // plistutil's own reading of the file.
  const std::string xml = XmlOf(dir.File("A.plist"));
  auto occurrences = [&xml](const std::string& line) {
    int n = 0;
    for (std::size_t at = xml.find(line); at != std::string::npos; at = xml.find(line, at + 1)) ++n;
    return n;
  };
  for (std::size_t i = 0; i < KeptTexts().size(); ++i) {
    const KeptText& t = KeptTexts()[i];
    SCOPED_TRACE(t.name);
    const std::string value = "<string>" + AsXml(t.text) + "</string>\n";
    EXPECT_GE(occurrences("<key>" + Numbered("v", i) + "</key>\n\t" + value), 1);
    EXPECT_GE(occurrences(value), 4);
    if (t.asKey) {
      EXPECT_EQ(occurrences("<key>" + AsXml(t.text) + "</key>\n\t<string>" + Numbered("k", i)), 1);
      EXPECT_EQ(occurrences("<key>" + AsXml(t.text) + "</key>\n\t\t\t<string>key<"), 1);
      EXPECT_EQ(occurrences("<key>" + AsXml(t.text + "!") + "</key>\n\t\t\t<string>pair<"), 1);
    }
  }

  TestDoc again{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(again.error) << again.errorMessage;
  EXPECT_FALSE(again.incomplete());
  auto list = again.root->child("list");
  auto written = again.root->child("written");
  ASSERT_TRUE(list && written);
  ASSERT_EQ(written->count(), static_cast<std::int32_t>(KeptTexts().size()));
  for (std::size_t i = 0; i < KeptTexts().size(); ++i) {
    const KeptText& t = KeptTexts()[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(again.root->GetString(Numbered("v", i)), t.text);
    EXPECT_EQ(list->GetString(std::to_string(i)), t.text);
    auto e = written->index(static_cast<std::int32_t>(i));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetString("alone"), t.text);
    EXPECT_EQ(e->GetString("first"), t.text);
    if (t.asKey) {
      EXPECT_EQ(again.root->GetString(t.text), Numbered("k", i));
      EXPECT_EQ(e->GetString(t.text), "key");
      EXPECT_EQ(e->GetString(t.text + "!"), "pair");
    }
  }
  // Saved again as read, the file holds the same.
  again.Save(true);
  ASSERT_FALSE(again.error) << again.errorMessage;
  EXPECT_TRUE(XmlOf(dir.File("A.plist")) == xml) << "saving what was read changed the file";
}

}  // namespace
