#include "platform/framework/xml/xml_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/framework/core/exceptions.h"
#include "tests/support/test_support.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

class ScratchDir : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(dir_ / name, bytes);
    return dir_ / name;
  }
  testsupport::TempDir scratch_{"xml-test"};
  fs::path dir_ = scratch_.path();
};

using XmlDocumentTest = ScratchDir;

// The shape of a bookmark file: indentation between elements, a list under the top
// element, fields read by position.
TEST_F(XmlDocumentTest, ChildPositionsCountElementsNotLayout) {
  XmlDocument doc;
  doc.LoadXml(std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- saved by some program -->
<top>
  <list>
    <bookmark>
      <label>Work &amp; play</label>
      <user></user>
      <host> spaced </host>
      <?pi ignored?>
      <!-- a comment between fields -->
      <port>22</port>
    </bookmark>
  </list>
</top>
)"));
  auto top = doc.DocumentElement();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Name(), "top");
  ASSERT_EQ(top->ChildCount(), 1u);
  auto list = top->FirstChild();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Name(), "list");
  auto bookmark = list->Child(0);
  ASSERT_EQ(bookmark->ChildCount(), 4u);

  struct Field {
    std::size_t position;
    const char* name;
    const char* text;  // nullptr: the element has no child at all
  };
  const Field fields[] = {{0, "label", "Work & play"},
                          {1, "user", nullptr},
                          {2, "host", " spaced "},
                          {3, "port", "22"}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    auto field = bookmark->Child(f.position);
    EXPECT_EQ(field->Type(), XmlNodeType::Element);
    EXPECT_EQ(field->Name(), f.name);
    auto text = field->FirstChild();
    if (f.text == nullptr) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(field->Value(), "");
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->Type(), XmlNodeType::Text);
      EXPECT_EQ(text->Name(), "");
      EXPECT_EQ(text->Value(), f.text);
      EXPECT_EQ(field->Value(), f.text);
    }
  }
  EXPECT_THROW(bookmark->Child(4), OutOfBoundsException);
}

// The shape of the other importer's input: several top-level elements wrapped in one.
TEST_F(XmlDocumentTest, AttributesByName) {
  XmlDocument doc;
  doc.LoadXml(
      std::string("<root>") +
      R"(<Groups><Group name="Servers &lt;prod&gt;"><B name="" server='h&#233;' port="22"/></Group></Groups>)"
      "<Other/><Groups/></root>");
  auto root = doc.DocumentElement();
  ASSERT_EQ(root->ChildCount(), 3u);
  EXPECT_EQ(root->Child(0)->Name(), "Groups");
  EXPECT_EQ(root->Child(1)->Name(), "Other");
  EXPECT_EQ(root->Child(2)->ChildCount(), 0u);
  auto group = root->Child(0)->Child(0);
  EXPECT_EQ(group->GetAttribute("name"), "Servers <prod>");
  EXPECT_EQ(group->GetAttribute("Name"), "");  // names compare exactly
  auto bookmark = group->Child(0);
  EXPECT_EQ(bookmark->GetAttribute("name"), "");
  EXPECT_EQ(bookmark->GetAttribute("server"), "h\xC3\xA9");
  EXPECT_EQ(bookmark->GetAttribute("port"), "22");
  EXPECT_EQ(bookmark->GetAttribute("missing"), "");
}

TEST_F(XmlDocumentTest, TextPiecesJoinAndMixedContentKeepsItsText) {
  XmlDocument doc;
  doc.LoadXml(std::string("<a>one <![CDATA[<two>]]> three<b>four</b> <c/>five</a>"));
  auto a = doc.DocumentElement();
  ASSERT_EQ(a->ChildCount(), 4u);  // text, b, c, text: the lone blank only lays out b and c
  EXPECT_EQ(a->Child(0)->Value(), "one <two> three");
  EXPECT_EQ(a->Child(1)->Name(), "b");
  EXPECT_EQ(a->Child(2)->Name(), "c");
  EXPECT_EQ(a->Child(3)->Value(), "five");
  EXPECT_EQ(a->Value(), "one <two> threefourfive");
}

TEST_F(XmlDocumentTest, FileEncodingIsHonoured) {
  auto latin1 =
      Write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>");
  auto utf8_bom = Write("bom.xml", "\xEF\xBB\xBF<a>caf\xC3\xA9</a>");
  for (const auto& path : {latin1, utf8_bom}) {
    SCOPED_TRACE(path);
    XmlDocument doc;
    doc.LoadXml(FolderItem(path.string()));
    EXPECT_EQ(doc.DocumentElement()->Value(), "caf\xC3\xA9");
  }
}

TEST_F(XmlDocumentTest, DoctypeWithoutEntitiesIsAcceptedAndNotFetched) {
  XmlDocument doc;
  doc.LoadXml(std::string(
      R"(<?xml version="1.0"?><!DOCTYPE plist PUBLIC "-//X//DTD PLIST 1.0//EN" "http://127.0.0.1:9/x.dtd"><plist><dict/></plist>)"));
  EXPECT_EQ(doc.DocumentElement()->Name(), "plist");
}

TEST_F(XmlDocumentTest, MissingOrUnreadableFileRaises) {
  XmlDocument doc;
  EXPECT_THROW(doc.LoadXml(FolderItem((dir_ / "nope.xml").string())), XmlException);
  EXPECT_THROW(doc.LoadXml(FolderItem((dir_ / "nope" / "a.xml").string())), XmlException);
  EXPECT_THROW(doc.LoadXml(FolderItem(dir_.string())), XmlException);  // a folder
  EXPECT_THROW(doc.LoadXml(FolderItem((dir_ / "nope.xml").string())), RuntimeException);
  EXPECT_EQ(doc.DocumentElement(), nullptr);
}

TEST_F(XmlDocumentTest, DeepDocumentLoadsReadsAndFrees) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<d>";
  text += "x";
  for (int i = 0; i < kDepth; ++i) text += "</d>";
  auto doc = std::make_unique<XmlDocument>();
  doc->LoadXml(text);
  EXPECT_EQ(doc->DocumentElement()->Value(), "x");
  doc.reset();  // must not recurse once per level
}

struct BadCase {
  const char* name;
  const char* text;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RefusedXml : public ::testing::TestWithParam<BadCase> {};

TEST_P(RefusedXml, RaisesAndKeepsTheDocument) {
  XmlDocument doc;
  doc.LoadXml(std::string("<kept/>"));
  EXPECT_THROW(doc.LoadXml(std::string(GetParam().text)), XmlException);
  ASSERT_TRUE(doc.DocumentElement());
  EXPECT_EQ(doc.DocumentElement()->Name(), "kept");
}

INSTANTIATE_TEST_SUITE_P(IllFormed, RefusedXml,
                         ::testing::Values(BadCase{"Empty", ""}, BadCase{"Blank", " \n "},
                                           BadCase{"TextOnly", "just text"},
                                           BadCase{"Unclosed", "<a><b></b>"},
                                           BadCase{"Crossed", "<a><b></a></b>"},
                                           BadCase{"Mismatch", "<a></b>"},
                                           BadCase{"TwoTopElements", "<a/><b/>"},
                                           BadCase{"DuplicateAttribute", "<a x='1' x='2'/>"},
                                           BadCase{"UnquotedAttribute", "<a x=1/>"},
                                           BadCase{"UndefinedEntity", "<a>&nbsp;</a>"},
                                           BadCase{"BareAmpersand", "<a>fish & chips</a>"},
                                           BadCase{"ControlCharacter", "<a>\x01</a>"},
                                           BadCase{"TrailingGarbage", "<a/>trailing"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entities: none may expand and nothing outside the source may be read.
INSTANTIATE_TEST_SUITE_P(
    Entities, RefusedXml,
    ::testing::Values(
        BadCase{"ExternalSystemEntity",
                R"(<!DOCTYPE a [<!ENTITY xxe SYSTEM "file:///etc/passwd">]><a>&xxe;</a>)"},
        BadCase{"ExternalEntityInAttribute",
                R"(<!DOCTYPE a [<!ENTITY xxe SYSTEM "file:///etc/hostname">]><a b="&xxe;"/>)"},
        BadCase{"BillionLaughs", R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<lolz>&lol9;</lolz>)"},
        BadCase{"ParameterEntities",
                R"(<!DOCTYPE a [<!ENTITY % p "<!ENTITY e 'x'>"> %p;]><a>&e;</a>)"},
        BadCase{"HarmlessInternalEntity", R"(<!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>)"},
        BadCase{"EntityFromExternalDtd", R"(<!DOCTYPE a SYSTEM "file:///etc/x.dtd"><a>&e;</a>)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A local file standing for a secret: even a document that names it must never
// bring its text into the tree.
TEST_F(XmlDocumentTest, ExternalEntityFileIsNeverRead) {
  auto secret = Write("secret.txt", "TOP-SECRET-MARKER");
  auto dtd = Write("ext.dtd", "<!ENTITY e SYSTEM \"file://" + secret.string() + "\">");
  const std::string docs[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a>plain</a>",
  };
  for (const auto& text : docs) {
    SCOPED_TRACE(text);
    XmlDocument doc;
    try {
      doc.LoadXml(text);
      EXPECT_EQ(doc.DocumentElement()->Value().find("TOP-SECRET"), std::string::npos);
    } catch (const XmlException& e) {
      EXPECT_EQ(std::string(e.what()).find("TOP-SECRET"), std::string::npos);
    }
  }
}

// Declarations of the document type's own are refused before any parsing: attribute
// defaults would multiply every element (and cost the parser time by their square),
// entities would expand. A document type that only names a DTD is taken, whatever
// stands before it in the prolog.
TEST_F(XmlDocumentTest, DocumentTypeMayNameButNotDeclare) {
  struct Case {
    const char* name;
    std::string text;
    bool taken;
  };
  std::string attlists;
  for (int i = 0; i < 20000; ++i) attlists += "<!ATTLIST b x" + std::to_string(i) + " CDATA 'v'>";
  const Case cases[] = {
      {"ExternalIdWithBracket", R"(<!DOCTYPE a SYSTEM "x[1].dtd"><a/>)", true},
      {"PrologBeforeDoctype", "<?xml version='1.0'?>\n<!-- [ -->\n<?pi [?>\n<!DOCTYPE a><a/>",
       true},
      {"EmptySubset", "<!DOCTYPE a []><a/>", false},
      {"ElementDeclaration", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", false},
      {"AttributeDefaults", "<!DOCTYPE a [" + attlists + "]><a><b/><b/></a>", false},
      {"AfterCommentAndPi", "<!-- c --><?p?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>", false},
      {"InsideContent", "<a><!DOCTYPE a [<!ELEMENT a ANY>]></a>", false},
      {"BareInsideContent", "<a><!DOCTYPE a></a>", false},
      {"AfterTheElement", "<a/><!DOCTYPE a SYSTEM 'x'>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XmlDocument doc;
    if (c.taken) {
      EXPECT_NO_THROW(doc.LoadXml(c.text));
    } else {
      EXPECT_THROW(doc.LoadXml(c.text), XmlException);
    }
  }
}

// The parser compares each attribute of an element with all before it: one element
// with thousands of them is refused, the same number spread over many elements is not.
TEST_F(XmlDocumentTest, ElementsWithVeryManyAttributesAreRefused) {
  std::string crowded = "<a";
  for (int i = 0; i < 20000; ++i) crowded += " a" + std::to_string(i) + "=''";
  crowded += "/>";
  XmlDocument doc;
  EXPECT_THROW(doc.LoadXml(crowded), XmlException);

  std::string spread = "<r>";
  for (int e = 0; e < 1000; ++e) {
    spread += "<e";
    for (int i = 0; i < 20; ++i)
      spread += " a" + std::to_string(i) + "='" + std::to_string(e) + "'";
    spread += "/>";
  }
  spread += "</r>";
  doc.LoadXml(spread);
  EXPECT_EQ(doc.DocumentElement()->ChildCount(), 1000u);
  EXPECT_EQ(doc.DocumentElement()->Child(999)->GetAttribute("a19"), "999");
}

// Size and node count are bounded, so no source can exhaust memory; the document keeps
// what it held.
TEST_F(XmlDocumentTest, SourcesBeyondTheLimitsAreRefused) {
  const std::string big(XmlDocument::kMaxSourceBytes + 1, ' ');
  std::string many = "<a>";
  for (std::size_t i = 0; i < XmlDocument::kMaxNodes; ++i) many += "<b/>";
  many += "</a>";
  std::string attributes = "<a>";
  for (std::size_t i = 0; i < XmlDocument::kMaxNodes / 2; ++i) attributes += "<b c=''/>";
  attributes += "</a>";
  const auto big_file = Write("big.xml", "<a>" + big + "</a>");

  XmlDocument doc;
  doc.LoadXml(std::string("<kept/>"));
  EXPECT_THROW(doc.LoadXml("<a>" + big + "</a>"), XmlException);
  EXPECT_THROW(doc.LoadXml(FolderItem(big_file.string())), XmlException);
  EXPECT_THROW(doc.LoadXml(many), XmlException);
  EXPECT_THROW(doc.LoadXml(attributes), XmlException);
  EXPECT_EQ(doc.DocumentElement()->Name(), "kept");
}

// Only regular files are read: a FIFO without writer, a device and a folder are
// refused at once instead of blocking or reading forever.
TEST_F(XmlDocumentTest, OnlyRegularFilesAreRead) {
  const auto fifo = dir_ / "fifo.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero"), dir_.string()}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(ReadXmlSource(FolderItem(path)), XmlException);
    XmlDocument doc;
    EXPECT_THROW(doc.LoadXml(FolderItem(path)), XmlException);
  }
  EXPECT_EQ(ReadXmlSource(FolderItem(Write("small.xml", "<a/>\n").string())), "<a/>\n");
}

// A source is read through the person's own links, never through another account's,
// whose link could lead anywhere (as root here, which may read everything).
TEST_F(XmlDocumentTest, SourcesAreNeverReadThroughAnotherAccountsLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another account";
  const auto other = testsupport::TestAccount("pt-locks-b", "pt-locks-g");
  if (!other) GTEST_SKIP() << "the test account pt-locks-b could not be made";
  Write("bookmarks.xml", "<a/>\n");
  fs::create_symlink(dir_ / "bookmarks.xml", dir_ / "own.xml");
  fs::create_symlink(dir_ / "bookmarks.xml", dir_ / "theirs.xml");
  ASSERT_EQ(::lchown((dir_ / "theirs.xml").c_str(), other->uid, other->gid), 0);
  EXPECT_EQ(ReadXmlSource(FolderItem((dir_ / "own.xml").string())), "<a/>\n");
  try {
    ReadXmlSource(FolderItem((dir_ / "theirs.xml").string()));
    ADD_FAILURE() << "read through another account's link";
  } catch (const XmlException& e) {
    EXPECT_THAT(std::string(e.what()),
                ::testing::HasSubstr("\"" + (dir_ / "theirs.xml").string() +
                                     "\", a link that belongs to the account "
                                     "pt-locks-b"));
  }
}

// A file is decoded from its byte-order mark, else the encoding its declaration names
// (in which the declaration must read as itself), else as UTF-8; its text on its own (to
// be placed inside another document) is the same, without the mark and the declaration.
TEST_F(XmlDocumentTest, EncodingFromMarkOrDeclaration) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* value;  // nullptr: refused
    const char* text;
  };
  const Case cases[] = {
      {"Utf16LeWithMark", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), "\xC3\xA9",
       "<a>\xC3\xA9</a>"},
      {"Utf16BeWithoutMark", std::string("\0<\0a\0>\0\xE9\0<\0/\0a\0>", 16), "\xC3\xA9",
       "<a>\xC3\xA9</a>"},
      {"DeclaredSingleQuoted", "<?xml version='1.0' encoding = 'ISO-8859-1' ?><a>\xE9</a>",
       "\xC3\xA9", "<a>\xC3\xA9</a>"},
      {"Utf8MarkAndDeclaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>\xC3\xA9</a>\n",
       "\xC3\xA9", "\n<a>\xC3\xA9</a>\n"},
      {"NoDeclarationIsUtf8", "<a>\xC3\xA9</a>", "\xC3\xA9", "<a>\xC3\xA9</a>"},
      {"StylesheetIsNoDeclaration", "<?xml-stylesheet href='s.css'?><a>x</a>", "x",
       "<?xml-stylesheet href='s.css'?><a>x</a>"},
      {"InvalidUtf8", "<a>\xE9</a>", nullptr, nullptr},
      {"UnknownEncoding", "<?xml version='1.0' encoding='x-no-such-code'?><a/>", nullptr, nullptr},
      // Decoded as declared, these bytes are text without markup: no file of that encoding.
      {"Utf8DeclaredUtf16", "<?xml version='1.0' encoding='UTF-16'?>\n<a>\xC3\xA9</a>\n", nullptr,
       nullptr},
      {"AsciiDeclaredUtf16BigEndian", "<?xml version='1.0' encoding='UTF-16BE'?><a>x</a>", nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Write("enc.xml", c.bytes);
    XmlDocument doc;
    if (c.value == nullptr) {
      EXPECT_THROW(doc.LoadXml(FolderItem(path.string())), XmlException);
      EXPECT_THROW(ReadXmlText(FolderItem(path.string())), XmlException);
    } else {
      doc.LoadXml(FolderItem(path.string()));
      EXPECT_EQ(doc.DocumentElement()->Value(), c.value);
      EXPECT_EQ(ReadXmlText(FolderItem(path.string())), c.text);
    }
  }
}

}  // namespace
}  // namespace fw
