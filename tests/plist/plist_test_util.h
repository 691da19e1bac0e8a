// Helpers shared by the property-list tests: scratch folders, files as text, and a
// compact description of a node tree for comparisons.
#pragma once

#include <string>

#include "plist/plist.h"
#include "tests/support/test_support.h"

namespace plisttest {

inline const std::string kDefaultHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";
inline const std::string kTail = "</dict>\n</plist>\n";

class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("plisttest") {}
};

using testsupport::ReadFile;
using testsupport::WriteFile;

// Exposes the protected parts the tests look at.
class TestDoc : public plist {
 public:
  using plist::headers;
  using plist::plist;
};

class NodeAccess : public plistDict {
 public:
  using plistDict::CheckType;
  using plistDict::MakeTwo;
  using plistDict::StripAll;
};

// One line per entry in cursor order: "key:type=value" or "key:dict{...}". Values
// show CR as "\r".
inline std::string Describe(const std::shared_ptr<plistDict>& node) {
  std::string out;
  for (std::int32_t i = 0; i < node->count(); ++i) {
    node->currentIndex = i;
    std::string key = node->CurrentKey();
    std::string type = node->GetType(key);
    out += key + ":" + type;
    if (type == "dict" || type == "array") {
      out += "{" + Describe(node->child(key)) + "}";
    } else {
      std::string value = node->values.Lookup(key);
      std::string shown;
      for (char c : value) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
      out += "=" + shown;
    }
    out += ";";
  }
  return out;
}

// The text that Write produces for `node` at `level`.
inline std::string WriteText(const std::shared_ptr<plistDict>& node, int level) {
  TempDir dir;
  auto out = fw::TextOutputStream::Create(dir.File("w.txt"));
  node->Write(*out, level);
  out->Close();
  return ReadFile(dir.File("w.txt"));
}

// A document read from `body`, the lines after the default header.
inline std::unique_ptr<TestDoc> DocFromBody(const TempDir& dir, const std::string& body,
                                            const std::string& name = "doc.plist") {
  WriteFile(dir.File(name), kDefaultHead + body);
  return std::make_unique<TestDoc>(fw::FolderItem(dir.File(name)));
}

// A new empty document (no file yet) whose root reports into it.
inline std::unique_ptr<TestDoc> NewDoc(const TempDir& dir, const std::string& name = "new.plist") {
  auto doc = std::make_unique<TestDoc>(fw::FolderItem(dir.File(name)));
  doc->error = false;
  doc->errorMessage.clear();
  return doc;
}

}  // namespace plisttest
