#include "plist/plist.h"

#include "platform/framework/core/shell.h"

namespace {

bool IsContainerType(std::string_view type) { return type == "dict" || type == "array"; }

const char* const kDefaultHeaders[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
    "<plist version=\"1.0\">",
    "<dict>",
};

// Converts `file` in place with plistutil. Its exit status says nothing (it exits 0
// on failure), so the result is judged by what the file then holds.
bool ConvertInPlace(const fw::FolderItem& file, bool toBinary) {
  const std::string path = file.AbsolutePath();
  fw::ShellResult result =
      fw::Shell::Execute({"plistutil", "-i", path, "-o", path, "-f", toBinary ? "bin" : "xml"});
  if (!result.started) return false;
  if (toBinary) return file.ReadPrefix(8) == "bplist00";
  std::string head = file.ReadPrefix(4096);
  return head.rfind("<?xml", 0) == 0 && head.find("<plist") != std::string::npos;
}

}  // namespace

plist::plist(const fw::FolderItem& file, const fw::FolderItem& alternateFile)
    : link_(std::make_shared<plistDocLink>(plistDocLink{this})) {
  Load(file, alternateFile);
}

plist::plist(const fw::FolderItem& file) : plist(file, file) {}

plist::~plist() { link_->doc = nullptr; }

void plist::UseDefaultHeaders() {
  headers.assign(1, std::string());
  for (const char* line : kDefaultHeaders) headers.emplace_back(line);
}

void plist::SetUpEmptyRoot() { root->Load(nullptr, "root", false, nullptr, this, false); }

void plist::StartEmpty(const std::string& message, bool keepFile) {
  error = true;
  errorMessage = message;
  if (keepFile) keepFile_ = true;
  UseDefaultHeaders();
  SetUpEmptyRoot();
}

void plist::Load(const fw::FolderItem& file, const fw::FolderItem& alternateFile) {
  root = std::make_shared<plistDict>();
  incomplete_ = false;
  savePath = file;
  const fw::FolderItem toRead = file.Exists() ? file : alternateFile;

  if (!toRead.Exists()) {
    StartEmpty(toRead.AbsolutePath() + " does not exist", false);
    return;
  }

  std::unique_ptr<fw::TextInputStream> stream = toRead.OpenAsTextFile();
  if (!stream) {
    // Exists but cannot be read: never save over what could not be read.
    StartEmpty(toRead.AbsolutePath() + " could not be read", true);
    return;
  }
  std::string first = stream->ReadLine();

  if (first.compare(0, 6, "bplist") == 0) {
    isBinary = true;
    stream->Close();
    org = toRead;
    fw::FolderItem copy = toRead.Parent().Child(toRead.Name() + " temp");
    savePath = copy;
    if (copy.Exists()) copy.Delete();
    if (!toRead.CopyFileTo(copy) || !ConvertInPlace(copy, false) ||
        !(stream = copy.OpenAsTextFile())) {
      // The binary file stays as it is, and Save will not replace it.
      copy.Delete();
      StartEmpty("Could not convert " + toRead.AbsolutePath() + " from binary", true);
      return;
    }
  } else {
    stream->Close();
    stream = toRead.OpenAsTextFile();
    if (!stream) {
      StartEmpty(toRead.AbsolutePath() + " could not be read", true);
      return;
    }
  }

  std::string line;
  bool emptyRoot = false;
  while (stream->ReadLine(line)) {
    if (line == "<dict/>") {
      // An empty root dictionary, as plistutil writes it.
      headers.emplace_back("<dict>");
      emptyRoot = true;
      break;
    }
    headers.push_back(line);
    if (line == "<dict>") break;
  }

  if (emptyRoot) {
    SetUpEmptyRoot();
  } else if (headers.size() > 1 && headers.back() == "<dict>") {
    root->Load(stream.get(), "root", false, nullptr, this, true);
  } else {
    // Writing the unreadable lines back would give a file that fails again and
    // grows at every save: start over as a new document.
    StartEmpty("Not a plist file", isBinary);
  }
  stream->Close();
}

void plist::Save() { Save(false); }

void plist::Save(bool cleanup) {
  if (keepFile_) {
    error = true;
    errorMessage = "Could not open file for saving";
  } else if (auto out = fw::TextOutputStream::CreateReplacing(savePath.AbsolutePath()); !out) {
    error = true;
    errorMessage = "Could not open file for saving";
  } else {
    for (std::size_t i = 1; i < headers.size(); ++i) out->WriteLine(headers[i]);
    root->Write(*out, 1);
    out->WriteLine("</dict>");
    out->WriteLine("</plist>");
    if (!out->Commit()) {
      // Nothing replaced: the old file is as it was.
      error = true;
      errorMessage = "Could not write file for saving";
    } else if (!isBinary) {
      savePath.SetMacTypeAndCreator(std::string(4, '\0'), std::string(4, '\0'));
    } else if (!ConvertInPlace(savePath, true)) {
      error = true;
      errorMessage = "Could not convert " + savePath.AbsolutePath() + " to binary";
    } else if (!savePath.CopyFileTo(org)) {
      error = true;
      errorMessage = "Could not replace " + org.AbsolutePath();
    } else {
      org.SetMacTypeAndCreator(std::string(4, '\0'), std::string(4, '\0'));
    }
  }
  if (cleanup) Cleanup();
}

void plist::Cleanup() {
  if (isBinary) savePath.Delete();
}

// ======================================================================= search

bool plist::Find(const std::string& text) {
  foundDict = nullptr;
  foundKey.clear();
  foundValue.clear();
  foundType.clear();
  ClearSearch(root);
  lastSearch = text;
  return ReadStructure(root, text, "valueSearch");
}

bool plist::FindNext(const std::string& text) {
  if (text != lastSearch) ClearSearch(root);
  return ReadStructure(root, text, "valueSearch");
}

void plist::ClearSearch(const std::shared_ptr<plistDict>& node) {
  if (!node || node->count() == 0) return;
  node->MoveFirst();
  while (!node->eof) {
    std::string key = node->CurrentKey();
    if (node->eof) break;
    if (IsContainerType(node->GetType(key))) {
      std::size_t at = node->FirstChildPosition(key);
      if (at != 0) ClearSearch(node->children[at]);
    } else {
      node->searched[key] = false;
    }
    node->MoveNext();
  }
}

bool plist::ReadStructure(const std::shared_ptr<plistDict>& node, const std::string& text,
                          const std::string& mode) {
  if (!node || node->count() == 0) return false;
  node->MoveFirst();
  while (!node->eof) {
    std::string key = node->CurrentKey();
    if (node->eof) break;
    std::string type = node->GetType(key);
    if (IsContainerType(type)) {
      std::size_t at = node->FirstChildPosition(key);
      if (at != 0 && ReadStructure(node->children[at], text, mode)) return true;
    } else {
      std::string value = node->GetValue(key);
      bool hit = false;
      if (mode == "valueSearch") {
        hit = value.find(text) != std::string::npos;
      } else if (mode == "keySearch") {
        hit = key.find(text) != std::string::npos;
      }
      if (hit) {
        bool& reported = node->searched.try_emplace(key, false).first->second;
        if (!reported) {
          foundDict = node;
          foundKey = key;
          foundType = type;
          foundValue = value;
          reported = true;
          return true;
        }
      }
    }
    node->MoveNext();
  }
  return false;
}

// ========================================================================= dump

void plist::Dump() {
  std::shared_ptr<plistClipboard> clipboard = plistClipboard::Installed();
  if (!clipboard) return;
  std::string text;
  for (std::size_t i = 1; i < headers.size(); ++i) text.append(headers[i]).push_back('\r');
  clipboard->SetText(text);
  root->Dump(1);
  clipboard->SetText(clipboard->GetText() + "</dict>\r</plist>\r");
}
