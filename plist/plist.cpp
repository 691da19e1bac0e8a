#include "plist/plist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/framework/core/shell.h"
#include "platform/framework/core/trusted_path.h"

namespace {

bool IsContainerType(std::string_view type) { return type == "dict" || type == "array"; }

const char* const kDefaultHeaders[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
    "<plist version=\"1.0\">",
    "<dict>",
};

// The private working folders of binary documents are "<prefix>-XXXXXX".
constexpr std::string_view kWorkFolderPrefix = "portulan-plist";

enum class Converted { kYes, kNo, kTooLarge, kNoConverter };

// Why a conversion could not even start, after "Could not convert <file> from/to binary".
std::string NoConverter(std::string_view reading) {
  return std::string(": ") + std::string(reading) +
         " a file in the binary form needs plistutil (package libplist-utils), which could not "
         "be run";
}

// Converts `in` with plistutil into the new file `out`, taking what it writes only up to
// the largest file a document reads: a file that expands past that (one text referenced
// many thousand times) is stopped there, on the disk and in memory. Judged by the exit
// status and by what `out` then holds (on some input plistutil writes nothing useful).
Converted Convert(const fw::FolderItem& in, const fw::FolderItem& out, bool toBinary) {
  auto file = fw::TextOutputStream::CreateNew(out.Path(), S_IRUSR | S_IWUSR);
  if (!file) return Converted::kNo;
  fw::ShellOptions options;
  options.max_output = plist::kMaxFileBytes;
  bool written = true;
  options.output_sink = [&](std::string_view bytes) {
    file->Write(bytes);
    return written = !file->Failed();
  };
  const fw::ShellResult result = fw::Shell::Execute(
      {"plistutil", "-i", in.AbsolutePath(), "-o", "-", "-f", toBinary ? "bin" : "xml"}, options);
  if (!result.started) return Converted::kNoConverter;
  if (result.output_cut && written) return Converted::kTooLarge;
  // A plistutil that timed out or was killed has no exit status of 0.
  if (result.exit_status != 0 || !file->Commit()) return Converted::kNo;
  if (toBinary) return out.ReadPrefix(8) == "bplist00" ? Converted::kYes : Converted::kNo;
  std::string head = out.ReadPrefix(4096);
  return head.rfind("<?xml", 0) == 0 && head.find("<plist") != std::string::npos ? Converted::kYes
                                                                                 : Converted::kNo;
}

// Why a file is not `done` (read, written), `why` being what another account could
// change: said of the file, as in "is reached through ...".
std::string NotThrough(const fw::Untrusted& why, const std::string& done) {
  if (why.kind == fw::Untrusted::Kind::kFile) {
    return "is " + why.What() + ", and root has no other account's files " + done;
  }
  return "is reached through " + why.Describe() + ", and nothing is " + done +
         " through what another account could change";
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

// Why `file` could not be opened for saving, from the system's error number `why`; for a
// refusal, whether the file is marked read-only or the folder may not be written.
std::string SaveRefusal(const fw::FolderItem& file, int why) {
  if (why == EACCES || why == EPERM) {
    const fw::FolderItem real(file.ResolvedPath());
    struct stat st {};
    if (::stat(real.Path().c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
      return "the file is marked read-only";
    }
    const std::string folder = real.Parent().Path();
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return std::string(std::strerror(why)) + " in the folder \"" + folder + "\"";
    }
  }
  return std::strerror(why);
}

// A file under a new temporary name in a binary document's private working folder,
// removed again when the object goes unless Keep() was called. Nobody else makes files
// there, so the name is free.
class WorkFile {
 public:
  WorkFile(const fw::FolderItem& folder, std::string_view name) {
    if (!folder.Path().empty()) file_ = folder.Child(fw::FolderItem::TemporaryNameFor(name));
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

plist::~plist() {
  link_->doc = nullptr;
  if (!workFolder_.Path().empty()) workFolder_.DeleteFolderAndFiles();
}

bool plist::MakeWorkFolder() {
  if (!workFolder_.Path().empty() && workFolder_.IsFolder()) return true;
  // Private to the person, so that nobody else reads the catalogue there, and the
  // person's own, so that a catalogue in a folder they may not write is still read.
  workFolder_ = workFolderHold_.Make(kWorkFolderPrefix);
  return !workFolder_.Path().empty();
}

std::unique_ptr<fw::TextOutputStream> plist::OpenForSaving(const fw::FolderItem& file) {
  auto out = fw::TextOutputStream::CreateReplacing(file.AbsolutePath());
  if (out) return out;
  const int why = errno;
  error = true;
  errorMessage = "Could not open file for saving";
  const fw::TrustedPlace place = fw::TrustedPlace::Open(file.AbsolutePath());
  if (const auto& untrusted = place.untrusted()) {
    errorMessage += ": it " + NotThrough(*untrusted, "written");
    return nullptr;
  }
  // A link into a folder that is not there (a sync folder not mounted) stays a link.
  const std::string to = file.LinkTarget();
  const std::string end = file.LinkChainEnd();
  if (why == ENOENT && !to.empty() && !end.empty()) {
    errorMessage += ": it is a link to \"" + to + "\", and the folder \"" +
                    fw::FolderItem(end).Parent().ResolvedPath() + "\" it leads into is not there";
  } else if (why != 0) {
    errorMessage += ": " + SaveRefusal(file, why);
  }
  return nullptr;
}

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
  // Read through the folder it was reached in, and only where nobody else could have
  // made a link or folder on the way lead elsewhere.
  fw::FolderItem toRead = file;
  fw::TrustedPlace place = fw::TrustedPlace::Open(file.AbsolutePath());
  // Nothing there: the alternate file, unless it is this one (plist(file)), whose walk
  // would only be made again.
  if (alternateFile != file && !place.untrusted() && !(place.ok() && place.NameTaken())) {
    toRead = alternateFile;
    place = fw::TrustedPlace::Open(alternateFile.AbsolutePath());
  }
  if (const auto& untrusted = place.untrusted()) {
    StartEmpty(toRead.AbsolutePath() + " " + NotThrough(*untrusted, "read"), true);
    return;
  }
  const std::optional<struct stat> status = place.ok() ? place.Stat() : std::nullopt;
  if (!status) {
    StartEmpty(toRead.AbsolutePath() + " does not exist", false);
    return;
  }
  if (!S_ISDIR(status->st_mode) && !S_ISREG(status->st_mode) && !S_ISLNK(status->st_mode)) {
    // A pipe would block and a device never end.
    StartEmpty(toRead.AbsolutePath() + " is not a regular file", true);
    return;
  }
  std::unique_ptr<fw::TextInputStream> stream = fw::TextInputStream::Open(place);
  if (static_cast<std::uint64_t>(status->st_size) > kMaxFileBytes ||
      (stream && stream->Length() > kMaxFileBytes)) {
    StartEmpty(toRead.AbsolutePath() + " is too large to be read", true);
    return;
  }
  if (!stream) {
    // Exists but cannot be read: never save over what could not be read.
    StartEmpty(toRead.AbsolutePath() + " could not be read", true);
    return;
  }
  std::string first = stream->ReadLine();

  if (first.compare(0, 6, "bplist") == 0) {
    isBinary = true;
    org = toRead;
    // Converted into a folder of the person's own: the file's folder need not be
    // writable. plistutil reads a copy of the bytes read here, never the file's path,
    // which could lead elsewhere by then. The XML form is made whole or not at all,
    // and the stream reads it.
    const bool folder = MakeWorkFolder();
    if (folder) savePath = workFolder_.Child(toRead.Name() + " temp");
    WorkFile copy(workFolder_, toRead.Name());
    bool copied = false;
    if (folder && copy.made() && stream->Rewind()) {
      auto out = fw::TextOutputStream::CreateNew(copy.file().Path(), S_IRUSR | S_IWUSR);
      copied = out && stream->WriteRestTo(*out) && out->Commit();
    }
    stream->Close();
    const Converted converted = copied ? Convert(copy.file(), savePath, false) : Converted::kNo;
    if (converted == Converted::kTooLarge) {
      StartEmpty(toRead.AbsolutePath() + " is too large to be read", true);
      return;
    }
    if (converted != Converted::kYes || !(stream = savePath.OpenAsTextFile())) {
      // The binary file stays as it is, and Save will not replace it.
      stream.reset();
      Cleanup();
      StartEmpty("Could not convert " + toRead.AbsolutePath() + " from binary" +
                     (converted == Converted::kNoConverter ? NoConverter("reading") : ""),
                 true);
      return;
    }
  } else if (!stream->Rewind()) {
    StartEmpty(toRead.AbsolutePath() + " could not be read", true);
    return;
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
  } else if (auto out = OpenForSaving(savePath)) {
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
  WorkFile back(workFolder_, savePath.Name());
  if (!back.made() || Convert(binary, back.file(), false) != Converted::kYes) return false;
  // Read as a document of its own: a cut-off conversion loses entries or the dictionary.
  plist check(back.file());
  return !check.error && !check.incomplete() && check.root->count() == root->count();
}

void plist::SaveBinary() {
  // Replaced where it is, as a text document is: what cannot be replaced there is not
  // converted either.
  std::unique_ptr<fw::TextOutputStream> replacing = OpenForSaving(org);
  if (!replacing) return;
  // Written, converted and checked in files of our own; only a conversion that reads
  // back whole replaces the original. The copy then holds the binary form.
  if (!MakeWorkFolder()) {
    error = true;
    errorMessage = "Could not open file for saving";
    return;
  }
  savePath = workFolder_.Child(savePath.Name());
  WorkFile xml(workFolder_, savePath.Name());
  std::unique_ptr<fw::TextOutputStream> out = fw::TextOutputStream::Create(xml.file().Path());
  if (!out) {
    error = true;
    errorMessage = "Could not open file for saving";
    return;
  }
  // What plistutil gives back of it must be read again.
  out->LimitSize(kMaxFileBytes);
  WriteTo(*out);
  if (!out->Sync() || !out->Close()) {
    error = true;
    errorMessage = WriteFailure(*out);
    return;
  }
  WorkFile binary(workFolder_, savePath.Name());
  const Converted converted = Convert(xml.file(), binary.file(), true);
  if (converted == Converted::kTooLarge) {
    error = true;
    errorMessage = TooLarge();
    return;
  }
  if (converted != Converted::kYes || !ConvertsBack(binary.file())) {
    error = true;
    errorMessage = "Could not convert " + org.AbsolutePath() + " to binary";
    if (converted == Converted::kNoConverter) errorMessage += NoConverter("saving");
    return;
  }
  if (!binary.file().AppendTo(*replacing) || !replacing->Commit()) {
    error = true;
    errorMessage = "Could not replace " + org.AbsolutePath();
    if (replacing->ErrorNumber() != 0)
      errorMessage += ": " + std::string(std::strerror(replacing->ErrorNumber()));
    return;
  }
  org.SetMacTypeAndCreator(std::string(4, '\0'), std::string(4, '\0'));
  if (std::rename(binary.file().Path().c_str(), savePath.Path().c_str()) == 0) binary.Keep();
}

void plist::Cleanup() {
  // Only ever the copy in the working folder, never the file read.
  if (isBinary && !workFolder_.Path().empty() && savePath.Parent() == workFolder_) {
    savePath.Delete();
  }
}

void plist::RemoveAbandoned(const fw::FolderItem& file) {
  // Only in the file's own folder: a link to a file elsewhere is not followed there.
  const fw::FolderItem folder = file.Parent();
  const std::string name = file.Name();
  folder.RemoveAbandonedFiles({name, name + " temp"});
  fw::HeldFolder::RemoveAbandoned(kWorkFolderPrefix);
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
