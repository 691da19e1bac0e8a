#include "plist/plist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Converts `in` into `out` with plistutil and judges the result by its exit status and
// by what `out` then holds (on some input plistutil writes nothing useful).
bool Convert(const fw::FolderItem& in, const fw::FolderItem& out, bool toBinary) {
  fw::ShellResult result = fw::Shell::Execute({"plistutil", "-i", in.AbsolutePath(), "-o",
                                               out.AbsolutePath(), "-f", toBinary ? "bin" : "xml"});
  // A plistutil that timed out or was killed has no exit status of 0.
  if (!result.started || result.exit_status != 0) return false;
  if (toBinary) return out.ReadPrefix(8) == "bplist00";
  std::string head = out.ReadPrefix(4096);
  return head.rfind("<?xml", 0) == 0 && head.find("<plist") != std::string::npos;
}

// What a save too large to be read again says.
std::string TooLarge() {
  return "Could not write file for saving: it would be larger than " +
         std::to_string(plist::kMaxFileBytes >> 20) + " MB, more than can be read back";
}

// What a failed write says, with the system's reason (a full disk, ...) when known.
std::string WriteFailure(const fw::TextOutputStream& out) {
  if (out.OverLimit()) return TooLarge();
  std::string message = "Could not write file for saving";
  if (out.ErrorNumber() != 0) message += std::string(": ") + std::strerror(out.ErrorNumber());
  return message;
}

bool ConvertInPlace(const fw::FolderItem& file, bool toBinary) {
  return Convert(file, file, toBinary);
}

// A new empty private file beside `near`, under a temporary name of it, so that two
// running instances never work on the same file and the start-up clean-up knows it.
// Removed again when the object goes, unless Keep() was called.
class WorkFile {
 public:
  explicit WorkFile(const fw::FolderItem& near) {
    const fw::FolderItem folder = near.Parent();
    for (int attempt = 0; attempt < 100; ++attempt) {
      fw::FolderItem file = folder.Child(fw::FolderItem::TemporaryNameFor(near.Name()));
      int fd =
          ::open(file.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
        file_ = file;
        return;
      }
      if (errno != EEXIST) return;
    }
  }
  ~WorkFile() {
    if (!kept_ && made()) file_.Delete();
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  bool made() const { return !file_.Path().empty(); }
  const fw::FolderItem& file() const { return file_; }
  void Keep() { kept_ = true; }

 private:
  fw::FolderItem file_;
  bool kept_ = false;
};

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

  if (!toRead.IsFolder() && !toRead.IsRegularFile()) {
    // A pipe would block and a device never end.
    StartEmpty(toRead.AbsolutePath() + " is not a regular file", true);
    return;
  }
  if (toRead.Length() > kMaxFileBytes) {
    StartEmpty(toRead.AbsolutePath() + " is too large to be read", true);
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
    // The conversion works on a file of its own, which becomes the copy only once it
    // is complete; the stream keeps reading it after the rename. The copy takes the mode
    // of the file read: a read-only one must still be ours to convert in place.
    WorkFile work(copy);
    if (!work.made() || !toRead.CopyFileTo(work.file()) ||
        ::chmod(work.file().Path().c_str(), S_IRUSR | S_IWUSR) != 0 ||
        !ConvertInPlace(work.file(), false) || !(stream = work.file().OpenAsTextFile()) ||
        std::rename(work.file().Path().c_str(), copy.AbsolutePath().c_str()) != 0) {
      // The binary file stays as it is, and Save will not replace it.
      stream.reset();
      copy.Delete();
      StartEmpty("Could not convert " + toRead.AbsolutePath() + " from binary", true);
      return;
    }
    work.Keep();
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
    loading_ = true;
    root->Load(stream.get(), "root", false, nullptr, this, true);
    // Only the plist's end may follow the root: a save drops everything else.
    while (stream->ReadLine(line)) {
      std::string_view rest = line;
      while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 32) rest.remove_prefix(1);
      while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= 32) rest.remove_suffix(1);
      if (!rest.empty() && rest != "</plist>") {
        incomplete_ = true;
        break;
      }
    }
    plistDict::PackLeaves(*root);
    loading_ = false;
  } else {
    // Writing the unreadable lines back would give a file that fails again and
    // grows at every save: start over as a new document.
    StartEmpty("Not a plist file", isBinary);
  }
  stream->Close();
}

void plist::Save() { Save(false); }

void plist::WriteTo(fw::TextOutputStream& out) {
  for (std::size_t i = 1; i < headers.size(); ++i) out.WriteLine(headers[i]);
  if (isBinary) {
    root->WriteXmlText(out, 1);
  } else {
    root->Write(out, 1);
  }
  out.WriteLine("</dict>");
  out.WriteLine("</plist>");
}

void plist::Save(bool cleanup) {
  if (keepFile_) {
    error = true;
    errorMessage = "Could not open file for saving";
  } else if (isBinary) {
    SaveBinary();
  } else if (auto out = fw::TextOutputStream::CreateReplacing(savePath.AbsolutePath()); !out) {
    const int why = errno;
    error = true;
    errorMessage = "Could not open file for saving";
    // A link into a folder that is not there (a sync folder not mounted) stays a link.
    if (const std::string to = savePath.LinkTarget(); why == ENOENT && !to.empty())
      errorMessage += ": it is a link to \"" + to + "\", whose folder is not there";
  } else {
    out->LimitSize(kMaxFileBytes);
    WriteTo(*out);
    if (!out->Commit()) {
      // Nothing replaced: the old file is as it was.
      error = true;
      errorMessage = WriteFailure(*out);
    } else {
      savePath.SetMacTypeAndCreator(std::string(4, '\0'), std::string(4, '\0'));
    }
  }
  if (cleanup) Cleanup();
}

bool plist::ConvertsBack(const fw::FolderItem& binary) {
  WorkFile back(savePath);
  if (!back.made() || !Convert(binary, back.file(), false)) return false;
  // Read as a document of its own: a cut-off conversion loses entries or the dictionary.
  plist check(back.file());
  return !check.error && !check.incomplete() && check.root->count() == root->count();
}

void plist::SaveBinary() {
  if (!fw::MayReplace(org.AbsolutePath())) {
    error = true;
    errorMessage = "Could not open file for saving";
    return;
  }
  // Written, converted and checked in a file of our own; only a conversion that reads
  // back whole replaces the original. The copy then holds the binary form.
  WorkFile work(savePath);
  std::unique_ptr<fw::TextOutputStream> out;
  if (work.made()) out = fw::TextOutputStream::Create(work.file().Path());
  if (!out) {
    error = true;
    errorMessage = "Could not open file for saving";
    return;
  }
  WriteTo(*out);
  if (!out->Sync() || !out->Close()) {
    error = true;
    errorMessage = WriteFailure(*out);
    return;
  }
  const bool converted = ConvertInPlace(work.file(), true);
  // The binary file is what is read back, and so what must fit.
  if (converted && work.file().Length() > kMaxFileBytes) {
    error = true;
    errorMessage = TooLarge();
    return;
  }
  if (!converted || !ConvertsBack(work.file())) {
    error = true;
    errorMessage = "Could not convert " + savePath.AbsolutePath() + " to binary";
    return;
  }
  // The original keeps its mode (a copy is never wider than its source).
  struct stat st {};
  if (::stat(org.Path().c_str(), &st) == 0) ::chmod(work.file().Path().c_str(), st.st_mode & 0777);
  if (!work.file().CopyFileTo(org)) {
    error = true;
    errorMessage = "Could not replace " + org.AbsolutePath();
    return;
  }
  org.SetMacTypeAndCreator(std::string(4, '\0'), std::string(4, '\0'));
  if (std::rename(work.file().Path().c_str(), savePath.AbsolutePath().c_str()) == 0) work.Keep();
}

void plist::Cleanup() {
  if (isBinary) savePath.Delete();
}

void plist::RemoveAbandoned(const fw::FolderItem& file) {
  // Only in the file's own folder: a link to a file elsewhere is not followed there.
  const fw::FolderItem folder = file.Parent();
  folder.RemoveAbandonedFiles(file.Name());
  folder.RemoveAbandonedFiles(file.Name() + " temp");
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
      if (at != plistDict::npos) ClearSearch(node->ChildAt(at));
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
      if (at != plistDict::npos && ReadStructure(node->ChildAt(at), text, mode)) return true;
    } else {
      std::string value = node->GetValue(key);
      bool hit = false;
      if (mode == "valueSearch") {
        hit = value.find(text) != std::string::npos;
      } else if (mode == "keySearch") {
        hit = key.find(text) != std::string::npos;
      }
      if (hit) {
        if (!node->searched[key]) {
          foundDict = node;
          foundKey = key;
          foundType = type;
          foundValue = value;
          node->searched[key] = true;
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
