// The writer's exact text and the reader's handling of ordinary and odd input.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/framework/core/shell.h"
#include "plist_test_util.h"

using namespace plisttest;

// ---------------------------------------------------------------------- writer

struct WriterCase {
  // Shown by PrintTo and used as the parameter's test-name suffix, so it may only hold letters,
  // digits and underscores, which gtest requires of generated names.
  const char* name;
  // Fills a fresh, empty node; each case starts from nothing, so the expected text holds exactly
  // what the lambda adds.
  std::function<void(plistDict&)> build;
  std::string expected;  // at level 1
};

// gtest calls this to print a failing parameter, so a failure names the case instead of dumping
// the struct's bytes and the lambda.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriterText : public ::testing::TestWithParam<WriterCase> {};

// Builds the case's node, writes it through WriteText at level 1 via a scratch file, and compares
// the whole text, so any extra or missing tab, line or entity fails.
TEST_P(WriterText, WritesExactly) {
  auto node = std::make_shared<plistDict>();
  GetParam().build(*node);
  EXPECT_EQ(WriteText(node, 1), GetParam().expected);
}

// The last lambda names each instance after its case, e.g.
// WriterText.WritesExactly/Cases/Booleans.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterText,
    ::testing::Values(
        WriterCase{"BracketsCodedInValueNotKey",
                   [](plistDict& n) { n.SetString("a<b>", "x<y>&z \"q\" 'a'"); },
                   "\t<key>a<b></key>\n\t<string>x&lt;y&gt;&z \"q\" 'a'</string>\n"},
        WriterCase{"EntityAlreadyPresentIsKept",
                   [](plistDict& n) { n.SetString("k", "&lt;&amp;"); },
                   "\t<key>k</key>\n\t<string>&lt;&amp;</string>\n"},
        WriterCase{"EmptyString", [](plistDict& n) { n.SetString("e", ""); },
                   "\t<key>e</key>\n\t<string></string>\n"},
        WriterCase{"IntegerRealDate",
                   [](plistDict& n) {
                     // A negative integer is expected to be written with its sign as plain decimal
                     // text.
                     n.SetInteger("i", -42);
                     n.SetReal("r", 1.5);
                     // Fields are year, month, day, hour, minute, second; the expected text pads
                     // each to two digits, e.g. month 3 and second 7 become "03" and "07".
                     n.SetDate("d", plistDate{2007, 3, 5, 9, 8, 7});
                   },
                   "\t<key>i</key>\n\t<integer>-42</integer>\n\t<key>r</key>\n\t<real>1.5</real>\n"
                   "\t<key>d</key>\n\t<date>2007-03-05T09:08:07Z</date>\n"},
        WriterCase{"Booleans",
                   [](plistDict& n) {
                     n.SetBoolean("t", true);
                     n.SetBoolean("f", false);
                     // Writes types and values directly, bypassing SetBoolean, to reach values
                     // SetBoolean would not store; the case expects "yes" and "" both to be
                     // written as <false/>, so only "true" gives <true/>.
                     n.types.Set("odd", "boolean");
                     n.values.Set("odd", "yes");
                     n.types.Set("empty", "boolean");
                     n.values.Set("empty", "");
                   },
                   "\t<key>t</key>\n\t<true/>\n\t<key>f</key>\n\t<false/>\n"
                   "\t<key>odd</key>\n\t<false/>\n\t<key>empty</key>\n\t<false/>\n"},
        WriterCase{"DataOnThreeLines", [](plistDict& n) { n.SetData("b", "AAEC<>"); },
                   "\t<key>b</key>\n\t<data>\n\tAAEC&lt;&gt;\n\t</data>\n"},
        WriterCase{"EmptyChildren",
                   [](plistDict& n) {
                     // Containers with no entries are expected in the self-closing form <dict/>
                     // and <array/>.
                     n.AddChild("d");
                     n.AddArray("a");
                   },
                   "\t<key>d</key>\n\t<dict/>\n\t<key>a</key>\n\t<array/>\n"},
        WriterCase{"ChildHoldingOnlyEmptyChildIsNotEmpty",
                   [](plistDict& n) { n.child("outer")->AddChild("inner"); },
                   "\t<key>outer</key>\n\t<dict>\n\t\t<key>inner</key>\n\t\t<dict/>\n\t</dict>\n"},
        WriterCase{"ArrayOfTwoStrings",
                   [](plistDict& n) {
                     // The expected text shows the list as an array of strings at one level
                     // deeper, in list order.
                     n.SetList("l", {"one", "two"}, 0, 1);
                   },
                   "\t<key>l</key>\n\t<array>\n\t\t<string>one</string>\n"
                   "\t\t<string>two</string>\n\t</array>\n"},
        WriterCase{"LineBreakInValueNotIndented",
                   [](plistDict& n) { n.SetString("m", "first\rsecond"); },
                   "\t<key>m</key>\n\t<string>first\rsecond</string>\n"},
        WriterCase{"OtherTypeNameInOneLineForm",
                   [](plistDict& n) {
                     // "uid" is not among the types built above, so this case expects an unknown
                     // type name to be written in the one-line form <uid>7</uid>.
                     n.types.Set("u", "uid");
                     n.values.Set("u", "7");
                   },
                   "\t<key>u</key>\n\t<uid>7</uid>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, ArrayElementsInNumericOrder) {
  TempDir dir;
  auto doc = NewDoc(dir);
  // Twelve elements take indices 0 to 11, so "10" and "11" have two digits; sorting the keys as
  // text would put them before "2".
  doc->root->AddArray("a");
  auto a = doc->root->child("a");
  for (int i = 0; i < 12; ++i) a->AppendInteger(i);
  std::string expected;
  for (int i = 0; i < 12; ++i) expected += "\t<integer>" + std::to_string(i) + "</integer>\n";
  // Array elements are written without <key> lines, only their values, one level deeper than the
  // node's key would be.
  EXPECT_EQ(WriteText(a, 1), expected);

  // Keys set out of order on an array node still come out in numeric order.
  auto b = std::make_shared<plistDict>();
  // Sets the flag by hand on a bare node and uses SetString with keys given out of order; the
  // writer must still sort them as numbers: 0, 2, 9, 10.
  b->isArray = true;
  for (const char* k : {"10", "2", "9", "0"}) b->SetString(k, k);
  EXPECT_EQ(WriteText(b, 0),
            "<string>0</string>\n<string>2</string>\n<string>9</string>\n<string>10</string>\n");
}

// Level is the number of leading tabs; a negative level is expected to give none, like level 0.
TEST(Writer, LevelZeroAndBelowHaveNoIndentation) {
  auto node = std::make_shared<plistDict>();
  node->SetString("k", "v");
  EXPECT_EQ(WriteText(node, 0), "<key>k</key>\n<string>v</string>\n");
  EXPECT_EQ(WriteText(node, -3), "<key>k</key>\n<string>v</string>\n");
}

TEST(Coding, BracketsAndBack) {
  // Only "<" and ">" are coded; a bare "&" stays as it is.
  EXPECT_EQ(plistDict::BracketsToCode("<a>&b"), "&lt;a&gt;&b");
  // Only &lt; and &gt; are decoded; &amp; and &quot; stay coded.
  EXPECT_EQ(plistDict::CodeToBrackets("&lt;a&gt;&amp;&quot;"), "<a>&amp;&quot;");
  // "&amp;lt;" is not decoded to "&lt;" or "<": no second pass runs over the result.
  EXPECT_EQ(plistDict::CodeToBrackets("&amp;lt;"), "&amp;lt;");
  // Leading tabs and the control character are removed, but the blank after them and the trailing
  // tab stay.
  EXPECT_EQ(NodeAccess::StripAll("\t\t\x01 x\t"), " x\t");
  EXPECT_EQ(NodeAccess::StripAll("\t\t"), "");
}

// ---------------------------------------------------------------------- reader

struct ReaderCase {
  // Shown by PrintTo and used as the test-name suffix, so it must be a valid gtest name.
  const char* name;
  std::string body;      // lines after the root's "<dict>"
  std::string expected;  // Describe() of the root
  // False where the reader cannot take every line as written: the document must say
  // so instead of passing a wrong or partial tree off as the file.
  bool complete = true;
};

// Prints only the case name when a parameter is shown in a failure.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderInput : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderInput, ReadsAsExpected) {
  TempDir dir;
  // The body is written after kDefaultHead, so each case supplies the root dict's entries and
  // usually its closing tags; cases that omit them test truncated files.
  auto doc = DocFromBody(dir, GetParam().body);
  // A read that drops or changes lines must still leave error false; that is reported through
  // incomplete() instead.
  EXPECT_FALSE(doc->error) << doc->errorMessage;
  EXPECT_EQ(Describe(doc->root), GetParam().expected);
  // incomplete() must be true exactly when the case is marked not complete, so a clean file must
  // never be flagged and a lossy one must always be.
  EXPECT_EQ(doc->incomplete(), !GetParam().complete);
  // Every scalar key has a value, so the document can always be written.
  for (const auto& entry : doc->root->types) {
    if (entry.value != "dict" && entry.value != "array") {
      // A scalar with a type but no value would leave Write nothing to emit; this holds even for
      // truncated or stray input.
      EXPECT_TRUE(doc->root->values.HasKey(entry.key)) << entry.key;
    }
  }
}

// Expected strings use Describe's form; e.g. "MultiLineValue" expects each line break kept as CR
// and later lines' tabs kept, while "BlankLineInArrayTakesAnIndex" expects the blank line to use
// up index 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderInput,
    ::testing::Values(
        ReaderCase{"Plain", "\t<key>a</key>\n\t<string>x</string>\n</dict>\n</plist>\n",
                   "a:string=x;"},
        ReaderCase{"BlankLinesBetweenEntries",
                   "\n\t<key>a</key>\n\n\t<integer>5</integer>\n\t\t\n</dict>\n", "a:integer=5;"},
        ReaderCase{"KeyAndValueOnOneLine",
                   "<key>a</key><string>x</string><key>b</key><true/>\n</dict>\n",
                   "a:string=x;b:boolean=true;"},
        // Neither this writer nor plistutil indents a value's later lines: their tabs
        // are the value's own.
        ReaderCase{"MultiLineValue",
                   "<key>a</key>\n<string>l1\n\t\tl2\n\nl4\n\t</string>\n</dict>\n",
                   "a:string=l1\\r\t\tl2\\r\\rl4\\r\t;"},
        ReaderCase{"ValueEndingInLineBreak", "<key>a</key>\n<string>l1\n</string>\n</dict>\n",
                   "a:string=l1\\r;"},
        ReaderCase{"DataOverIndentedLines",
                   "<key>d</key>\n\t<data>\n\t\tAAEC\n\t\tAwQF\n\t</data>\n</dict>\n",
                   "d:data=AAECAwQF;"},
        ReaderCase{"EntitiesAndKeys",
                   "<key>k&lt;</key>\n<string>&lt;a&gt; &amp; b</string>\n</dict>\n",
                   "k&lt;:string=<a> &amp; b;"},
        ReaderCase{"EmptyStringElement", "<key>e</key>\n<string></string>\n</dict>\n",
                   "e:string=;"},
        ReaderCase{"SelfClosingStringIsEmpty",
                   "<key>a</key>\n<string/>\n<key>b</key>\n<string>x</string>\n</dict>\n",
                   "a:string=;b:string=x;"},
        ReaderCase{"EmptyDictThenMore",
                   "<key>d</key>\n<dict/>\n<key>b</key>\n<string>x</string>\n</dict>\n",
                   "d:dict{};b:string=x;"},
        ReaderCase{"NestedArrays",
                   "<key>a</key>\n<array>\n<array/>\n<array>\n<integer>1</integer>\n</array>\n"
                   "</array>\n</dict>\n",
                   "a:array{0:array{};1:array{0:integer=1;};};"},
        ReaderCase{"BlankLineInArrayTakesAnIndex",
                   "<key>a</key>\n<array>\n<string>x</string>\n\n<string>y</string>\n</array>\n"
                   "</dict>\n",
                   "a:array{0:string=x;2:string=y;};"},
        ReaderCase{"TwoElementsOnOneArrayLineShareAKey",
                   "<key>a</key>\n<array>\n<string>x</string><string>y</string>\n</array>\n"
                   "</dict>\n",
                   "a:array{0:string=y;};", false},
        // A repeated key cannot be written back as it stood.
        ReaderCase{"RepeatedScalarKeyKeepsLater",
                   "<key>a</key>\n<string>x</string>\n<key>a</key>\n<string>y</string>\n</dict>\n",
                   "a:string=y;", false},
        ReaderCase{"ScalarReplacesContainerUnderSameKey",
                   "<key>a</key>\n<dict>\n<key>x</key>\n<true/>\n</dict>\n<key>a</key>\n"
                   "<string>y</string>\n</dict>\n",
                   "a:string=y;", false},
        ReaderCase{"RepeatedContainerKey",
                   "<key>a</key>\n<array>\n<string>x</string>\n</array>\n<key>a</key>\n"
                   "<array>\n<string>y</string>\n</array>\n</dict>\n",
                   "a:array{0:string=x;};", false},
        ReaderCase{"SameKeyInTwoDictionaries",
                   "<key>a</key>\n<dict>\n<key>k</key>\n<string>x</string>\n</dict>\n"
                   "<key>b</key>\n<dict>\n<key>k</key>\n<string>y</string>\n</dict>\n</dict>\n",
                   "a:dict{k:string=x;};b:dict{k:string=y;};"},
        ReaderCase{"KeyWithoutElementLeavesNoEntry",
                   "<key>a</key>\n<key>b</key>\n<string>x</string>\n</dict>\n", "b:string=x;",
                   false},
        ReaderCase{"StrayClosingTagsIgnored",
                   "</string>\n<key>a</key>\n<string>x</string>\n</array>\n</key>\n<key>b</key>\n"
                   "<false/>\n</dict>\n",
                   "a:string=x;b:boolean=false;", false},
        ReaderCase{"TruncatedInsideValue", "<key>a</key>\n<string>abc\ndef", "a:string=abc\\rdef;",
                   false},
        ReaderCase{"TruncatedInsideChild",
                   "<key>d</key>\n<dict>\n<key>x</key>\n<integer>1</integer>\n",
                   "d:dict{x:integer=1;};", false},
        ReaderCase{"ValueOpenWhenNodeEnds", "<key>a</key>\n<string>abc\n</dict>\n</plist>\n",
                   "a:string=abc;", false},
        ReaderCase{"NothingAfterHeader", "", "", false},
        ReaderCase{"CrLfLineEndings",
                   "<key>a</key>\r\n<string>x</string>\r\n<key>b</key>\r\n<array>\r\n<true/>\r\n"
                   "</array>\r\n</dict>\r\n",
                   "a:string=x;b:array{0:boolean=true;};"},
        // Indentation is blanks or tabs alike, and blanks after a tag are no text.
        ReaderCase{"EntriesIndentedWithBlanks",
                   "  <key>a</key>\n  <string>x</string>\n  <key>b</key> \n  <array>\n"
                   "    <integer>1</integer>\t\n  </array>  \n  <key>c</key>\n  <string>l1\n"
                   "  l2</string>\n</dict> \n",
                   "a:string=x;b:array{0:integer=1;};c:string=l1\\r  l2;"},
        // What the reader cannot keep is reported, never passed off as the file.
        ReaderCase{"CommentLine", "<!-- a note -->\n<key>a</key>\n<string>x</string>\n</dict>\n",
                   "a:string=x;", false},
        ReaderCase{"ContainerOpenedAndClosedOnOneLine",
                   "<key>c</key><array><string>p</string></array>\n</dict>\n", "c:array{};", false},
        ReaderCase{"ElementFollowedByMoreOnItsLine",
                   "<key>a</key>\n<string>x</string><foo>\n</dict>\n", "a:foo=;", false},
        ReaderCase{"StrayText", "<key>a</key>\n<string>x</string>\nstray\n</dict>\n", "a:string=x;",
                   false},
        ReaderCase{"KeyInsideArray",
                   "<key>a</key>\n<array>\n<key>b</key>\n<string>x</string>\n</array>\n</dict>\n",
                   "a:array{1:string=x;};", false},
        ReaderCase{"CutInsideClosingTag", "<key>a</key>\n<string>abc</str", "a:string=abc;", false},
        ReaderCase{"CutInsideClosingTagOfMultiLineValue", "<key>a</key>\n<string>abc\ndef</stri",
                   "a:string=abc\\rdef;", false},
        ReaderCase{"CutInsideClosingTagOnItsOwnLine", "<key>a</key>\n<string>abc\n</",
                   "a:string=abc\\r;", false}),
    [](const auto& info) { return std::string(info.param.name); });

// 100000 dicts are opened and none is closed, far deeper than the limit the next test reaches, so
// the reader must stop without exhausting the stack and report the read as incomplete.
TEST(Reader, DeepNestingEndsWithoutOverflow) {
  TempDir dir;
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "<key>k</key>\n<dict>\n";
  auto doc = DocFromBody(dir, body);
  EXPECT_FALSE(doc->error);
  EXPECT_TRUE(doc->incomplete());  // no node is ever closed
  // All nesting hangs off the root's single key "k".
  EXPECT_EQ(doc->root->count(), 1);
  // Saving the partly read tree must also succeed without error.
  doc->Save(true);
  EXPECT_FALSE(doc->error);
}

// Nesting beyond what the reader takes is reported; the levels it does take are never
// mixed up with the entries of the levels below them.
TEST(Reader, NestingBeyondTheLimitIsReportedWithTheOuterLevelsIntact) {
  // Depth 300 must read completely and depth 600 must not; the reader's nesting limit lies between
  // them.
  struct Case {
    int depth;
    bool complete;
  } cases[] = {{300, true}, {600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TempDir dir;
    std::string body;
    for (int level = 1; level <= c.depth; ++level) {
      // Each level holds v = its own level number, then opens the next level under key k, so each
      // v shows which level a node came from.
      body +=
          "<key>v</key>\n<string>" + std::to_string(level) + "</string>\n<key>k</key>\n<dict>\n";
    }
    // depth + 1 closing tags: one per nested dict plus one for the root opened in kDefaultHead.
    for (int level = 0; level <= c.depth; ++level) body += "</dict>\n";
    body += "</plist>\n";
    auto doc = DocFromBody(dir, body);
    EXPECT_FALSE(doc->error);
    EXPECT_EQ(doc->incomplete(), !c.complete);
    int read = 0;
    // Descends through k while the node has v; the walk ends at a null node or at the first node
    // without v.
    for (auto node = doc->root; node && node->Exists("v"); node = node->child("k")) {
      ASSERT_EQ(node->GetType("v"), "string") << "level " << read + 1;
      // A level's v must be its own number, so entries from deeper levels must never end up in an
      // outer node.
      ASSERT_EQ(node->GetString("v"), std::to_string(read + 1));
      ++read;
    }
    if (c.complete) {
      EXPECT_EQ(read, c.depth);
    }
    // Both cases must keep more than 250 levels intact, even when the deeper levels are cut off.
    EXPECT_GT(read, 250);
  }
}

// ------------------------------------------------------------------ round trips

namespace {

// Builds 0 to 12 characters from a set that includes the characters the writer codes or the reader
// splits on, optionally with line breaks.
std::string RandomText(std::mt19937& rng, bool allowBreaks) {
  static const std::string kChars = "abcXYZ019 <>&;\"'=/.-_";
  // len picks the length; pick picks an index into kChars.
  std::uniform_int_distribution<int> len(0, 12), pick(0, static_cast<int>(kChars.size()) - 1);
  std::string s;
  for (int i = len(rng); i > 0; --i) {
    s += kChars[static_cast<std::size_t>(pick(rng))];
    // A break, and the later line's first character: tabs and blanks are the value's own.
    if (allowBreaks && rng() % 9 == 0) s += std::string("\r") + "x\t "[rng() % 3];
  }
  // A text that would read back differently by design is avoided: an entity.
  for (std::size_t at;
       (at = s.find("&lt;")) != std::string::npos || (at = s.find("&gt;")) != std::string::npos;)
    s[at] = 'a';
  // "><" would split the line into two fields.
  for (std::size_t at; (at = s.find("><")) != std::string::npos;) s[at] = 'a';
  // The result never holds "&lt;", "&gt;" or "><".
  return s;
}

// Adds 0 to 6 random entries to node and recurses into new containers; after depth 3 containers
// become strings, so nesting stops five levels below the root.
void Fill(plistDict& node, std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> entries(0, 6), kind(0, 8);
  int n = entries(rng);
  for (int i = 0; i < n; ++i) {
    // Array elements are appended without keys. A dict key starts with "k" and its loop index,
    // which is one digit, so keys in a node never repeat; the reader would flag a repeated key as
    // incomplete.
    std::string key = node.isArray ? "" : "k" + std::to_string(i) + RandomText(rng, false);
    // Keys are written without coding (see BracketsCodedInValueNotKey), so a ">" in a key is
    // replaced with "b".
    for (std::size_t at; (at = key.find('>')) != std::string::npos;) key[at] = 'b';
    int k = kind(rng);
    // Kinds 7 and 8 are the containers; deeper than 3 they fall back to a string.
    if (depth > 3 && k >= 7) k = 0;
    switch (k) {
      case 0:
      case 1:
        // Kinds 0 and 1 both make strings, so about two in nine entries are text with line breaks
        // and brackets.
        node.isArray ? node.AppendString(RandomText(rng, true))
                     : node.SetString(key, RandomText(rng, true));
        break;
      case 2:
        // The full 32-bit draw is cast to int, so negative integers occur too.
        node.isArray ? node.AppendInteger(static_cast<int>(rng()))
                     : node.SetInteger(key, static_cast<int>(rng()));
        break;
      case 3:
        // Dividing by 7.0 gives long fractions, e.g. 10 / 7.0 = 1.4285714..., which must read back
        // as the same double.
        node.isArray ? node.AppendDouble((rng() % 100000) / 7.0)
                     : node.SetDouble(key, (rng() % 100000) / 7.0);
        break;
      case 4:
        node.isArray ? node.AppendBoolean(rng() % 2) : node.SetBoolean(key, rng() % 2);
        break;
      case 5: {
        // Days stop at 28 so every month gets a valid date; the years run from 1990 to 2029.
        plistDate d{1990 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 12),
                    1 + static_cast<int>(rng() % 28),    static_cast<int>(rng() % 24),
                    static_cast<int>(rng() % 60),        static_cast<int>(rng() % 60)};
        node.isArray ? node.AppendDate(d) : node.SetDate(key, d);
        break;
      }
      case 6:
        // Data is base64 text, "QUJD" plus a number of up to three digits.
        node.isArray ? node.AppendData("QUJD" + std::to_string(rng() % 1000))
                     : node.SetData(key, "QUJD" + std::to_string(rng() % 1000));
        break;
      case 7:
        if (node.isArray) {
          node.AppendDict();
          // Recurses into the element at indexOf so the new dict gets contents of its own.
          Fill(*node.index(node.indexOf), rng, depth + 1);
        } else {
          node.AddChild(key);
          // child(key) returns the dict just added under key, which Fill then fills one level
          // deeper.
          Fill(*node.child(key), rng, depth + 1);
        }
        break;
      default:
        if (node.isArray) {
          node.AppendArray();
          Fill(*node.index(node.indexOf), rng, depth + 1);
        } else {
          node.AddArray(key);
          Fill(*node.child(key), rng, depth + 1);
        }
        break;
    }
  }
}

}  // namespace

TEST(RoundTrip, RandomTreesReadBackTheSame) {
  TempDir dir;
  // Sixty fixed seeds make every run build the same trees, so a failure can be repeated from the
  // seed it prints.
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto doc = NewDoc(dir, "rt" + std::to_string(seed) + ".plist");
    Fill(*doc->root, rng, 0);
    std::string before = Describe(doc->root);
    // Writes the tree to the document's file.
    doc->Save(true);
    ASSERT_FALSE(doc->error) << doc->errorMessage;
    // Reads the saved file into a second document, then compares both with Describe.
    TestDoc again{fw::FolderItem(dir.File("rt" + std::to_string(seed) + ".plist"))};
    ASSERT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(Describe(again.root), before) << "seed " << seed;
    // Writing what was read gives the same bytes again.
    std::string first = ReadFile(dir.File("rt" + std::to_string(seed) + ".plist"));
    // Saves the document that was read, so reading and writing must be stable: the bytes must
    // equal the first save's.
    again.Save(true);
    EXPECT_EQ(ReadFile(dir.File("rt" + std::to_string(seed) + ".plist")), first);
  }
}

namespace {

// Values of every length up to 20 with "<", ">" or "&" at each place, and with "<" and
// ">" at two places: a long word and its last piece are looked at differently from a
// short value when the writer looks for what to code.
std::vector<std::string> MarkedValues(const std::string& marks) {
  // The empty value comes first. With marks "<>&" each length-and-place pair gives three single
  // marks plus one pair: 210 places times 4, plus 1, is 841 values; with "<>" it is 631.
  std::vector<std::string> values{""};
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char mark : marks) {
        std::string value(length, 'a');
        value[at] = mark;
        values.push_back(value);
      }
      std::string pair(length, 'b');
      pair[at] = '<';
      // The ">" sits at the mirror place; where both places meet, e.g. length 3 at 1, it
      // overwrites the "<" and gives "b>b".
      pair[length - 1 - at] = '>';
      values.push_back(pair);
    }
  }
  return values;
}

// Each value as a node's own entry and array element, and as a container's elements are
// written straight into the file (by the catalogue): alone, first and last of several.
class MarkedElements : public plistElementSource {
 public:
  // Keeps only a reference, so the vector must outlive this source until the document is written;
  // FillMarked's callers keep it in scope through Save.
  explicit MarkedElements(const std::vector<std::string>& values) : values_(values) {}
  bool Empty() override { return values_.empty(); }
  // Writes one dict per value. Each holds the value alone, first of two pairs and last of two,
  // giving five <string> lines per dict, three of them the value.
  void WriteElements(plistLines& out, std::int32_t level) override {
    for (const std::string& value : values_) {
      out.Open(level, "dict", false);
      out.Key(level + 1, "alone");
      out.String(level + 1, value);
      // The value comes first, followed by "next".
      out.KeysAndStrings(level + 1, {{"first", value}, {"next", "x"}});
      // The value comes last, after "before".
      out.KeysAndStrings(level + 1, {{"before", "x"}, {"last", value}});
      out.Close(level, "dict");
    }
  }

 private:
  const std::vector<std::string>& values_;
};

// Fills three containers with the same values: a dict of v0, v1, ... entries, an array, and an
// array whose elements come from MarkedElements when the document is written.
void FillMarked(plist& doc, const std::vector<std::string>& values) {
  doc.root->AddChild("entries");
  doc.root->AddArray("elements");
  doc.root->AddArray("written");
  for (std::size_t i = 0; i < values.size(); ++i) {
    doc.root->child("entries")->SetString("v" + std::to_string(i), values[i]);
    doc.root->child("elements")->AppendString(values[i]);
  }
  // "written" has no elements of its own in memory; they exist only in the saved file.
  doc.root->child("written")->SetElementSource(std::make_shared<MarkedElements>(values));
}

// Checks that every value came back in each of the three containers.
void ExpectMarked(plist& doc, const std::vector<std::string>& values) {
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_FALSE(doc.incomplete());
  auto entries = doc.root->child("entries");
  auto elements = doc.root->child("elements");
  auto written = doc.root->child("written");
  ASSERT_TRUE(entries && elements && written);
  // One dict per value must have been read back from the elements the source wrote.
  ASSERT_EQ(written->count(), static_cast<std::int32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    EXPECT_EQ(entries->GetString("v" + std::to_string(i)), v);
    // Array elements are looked up by their index as a decimal string.
    EXPECT_EQ(elements->GetString(std::to_string(i)), v);
    auto e = written->index(static_cast<std::int32_t>(i));
    ASSERT_TRUE(e) << v;
    EXPECT_EQ(e->GetString("alone"), v);
    EXPECT_EQ(e->GetString("first"), v);
    EXPECT_EQ(e->GetString("last"), v);
    // Checks that the neighbouring "x" did not merge with the value.
    EXPECT_EQ(e->GetString("next"), "x");
  }
}

}  // namespace

TEST(RoundTrip, AngleBracketsAndAmpersandsAtEveryPlace) {
  TempDir dir;
  const std::vector<std::string> values = MarkedValues("<>&");
  {
    auto doc = NewDoc(dir, "own.plist");
    FillMarked(*doc, values);
    doc->Save(true);
    ASSERT_FALSE(doc->error) << doc->errorMessage;
  }
  // Every bracket of a value is coded in the file: the reader takes some bare ones back
  // as they were, plistutil takes none.
  std::istringstream lines(ReadFile(dir.File("own.plist")));
  int strings = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find("<string>");
    if (open == std::string::npos) continue;
    ++strings;
    // rfind takes the line's last closing tag.
    const std::size_t close = line.rfind("</string>");
    ASSERT_NE(close, std::string::npos) << line;
    // open + 8 skips "<string>"; the first bracket after it must be the closing tag's, so no bare
    // "<" or ">" remains inside the value.
    EXPECT_EQ(line.find_first_of("<>", open + 8), close) << line;
  }
  // Each value gives seven <string> lines: one in entries, one in elements and five in its written
  // dict; 841 values give 5887.
  EXPECT_EQ(strings, static_cast<int>(values.size()) * 7);
  TestDoc again{fw::FolderItem(dir.File("own.plist"))};
  ExpectMarked(again, values);
}

// plistutil refuses a bare "<" (and reads "&" as the start of an entity): brackets
// written as the writer writes them convert to the binary form and back unchanged.
TEST(RoundTrip, AngleBracketsAtEveryPlaceThroughPlistutil) {
  TempDir dir;
  // Only brackets are tested here: values with "&" are left out, since plistutil reads "&" as the
  // start of an entity.
  const std::vector<std::string> values = MarkedValues("<>");
  {
    auto doc = NewDoc(dir, "text.plist");
    FillMarked(*doc, values);
    doc->Save(true);
    ASSERT_FALSE(doc->error) << doc->errorMessage;
  }
  // Uses the plistutil command-line tool to convert the saved text to the binary form.
  const fw::ShellResult run = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("text.plist"), "-o", dir.File("binary.plist"), "-f", "bin"});
  // started confirms the tool could be launched at all; exit_status and output then show whether
  // the conversion worked.
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // Binary property lists begin with the eight bytes "bplist00".
  ASSERT_EQ(fw::FolderItem(dir.File("binary.plist")).ReadPrefix(8), "bplist00");
  TestDoc binary{fw::FolderItem(dir.File("binary.plist"))};
  // The document must recognise the binary form it was given.
  EXPECT_TRUE(binary.isBinary);
  ExpectMarked(binary, values);
  binary.Cleanup();
}

// In a binary document "&" is coded too, wherever the writer looks for what to code, and
// every value converts to the binary form and back unchanged.
TEST(RoundTrip, AngleBracketsAndAmpersandsAtEveryPlaceInABinaryDocument) {
  TempDir dir;
  // A header and tail with an empty root dict, converted by plistutil, give an empty binary
  // document to start from.
  WriteFile(dir.File("empty.xml"), kDefaultHead + kTail);
  const fw::ShellResult run = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("empty.xml"), "-o", dir.File("binary.plist"), "-f", "bin"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::vector<std::string> values = MarkedValues("<>&");
  {
    TestDoc doc{fw::FolderItem(dir.File("binary.plist"))};
    // Opening the binary file must mark the document as binary, so the later Save goes through the
    // binary path.
    ASSERT_TRUE(doc.isBinary);
    FillMarked(doc, values);
    doc.Save(true);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
  }
  TestDoc again{fw::FolderItem(dir.File("binary.plist"))};
  // Reading the saved binary document back must return every value, "&" included, unchanged.
  ExpectMarked(again, values);
  again.Cleanup();
}
