#include "platform/framework/xml/xml_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fw
