/*
 * Builds a reproducible catalogue-shaped property-list document and writes it to a file. One
 * Sequence, seeded with a fixed constant, supplies every label, address and choice. The bytes
 * therefore depend only on the shape and on the order in which values are drawn. WriteCatalogue
 * makes the root "Connections" array, and AppendFolder adds folders recursively, calling
 * FillConnection for each connection. Fixed root keys and a window record are then set before a
 * single save, and the size comes back from stat.
 */
#include "bench/catalogue_document.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plist/plist.h"

namespace plistbench {
namespace {

// A small fixed generator: the file must not depend on the standard library's
// distributions.
class Sequence {
 public:
  // Advances the 64-bit state by a multiply and an add that wrap modulo 2^64, and returns its top
  // 31 bits (bits 33 to 63).
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Reduces Next() modulo n, so the result lies in 0..n-1; n must be positive.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) {
    // N comes from the array's reference type, so any fixed array can be passed without a count; a
    // repeated entry in a table makes that value more likely.
    return items[Next() % N];
  }

 private:
  std::uint64_t state_ = 0x5eed5eedULL;
};

const char* const kWords[] = {"backup", "web",   "mail",  "db",     "build", "proxy",
                              "edge",   "stage", "prod",  "lab",    "media", "vault",
                              "north",  "south", "cache", "gateway"};
// SSH fills three of the six slots, so about half of the connections get it.
const char* const kTypes[] = {"SSH", "SSH", "SSH", "SFTP", "FTP", "Telnet"};
const char* const kVersions[] = {"Auto", "Auto", "1", "2"};
const char* const kCiphers[] = {"Auto", "Auto", "AES", "3DES", "Blowfish"};
const char* const kUsers[] = {"root", "admin", "deploy", "backup", "jsmith", "operator"};
const char* const kCommands[] = {"cd /var/log", "tail -f syslog", "sudo -i", "uptime",
                                 "df -h",       "ls -la",         "top",     "screen -r"};

std::string Hex32(Sequence& seq) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uid;
  // 32 draws, each giving one uppercase hex digit.
  for (int i = 0; i < 32; ++i) uid.push_back(kHex[seq.Below(16)]);
  return uid;
}

std::string Notes(Sequence& seq) {
  // Mostly short notes; some span lines, some hold angle brackets the writer codes.
  std::string notes;
  // Zero to three words, so a note may be empty.
  const int words = seq.Below(4);
  for (int i = 0; i < words; ++i) {
    // Between words, one draw in nine puts a carriage return instead of a blank.
    if (i > 0) notes += (seq.Below(9) == 0) ? "\r" : " ";
    notes += seq.Pick(kWords);
  }
  if (seq.Below(10) == 0) notes += " <see ticket>";
  return notes;
}

void FillConnection(plistDict& e, Sequence& seq, int number) {
  // Every draw below happens in a fixed order; adding, removing or reordering one shifts every
  // later value and changes the written bytes.
  const std::string word = seq.Pick(kWords);
  const std::string host = word + "-" + std::to_string(number) + ".lan";
  e.SetString("Label", word + " " + std::to_string(number));
  e.SetString("Notes", Notes(seq));
  e.SetString("UID", Hex32(seq));
  e.SetString("Address", host);
  e.SetString("User", seq.Pick(kUsers));
  e.SetString("Type", seq.Pick(kTypes));
  // The user is drawn only when the first draw is nonzero, so about half of the entries consume
  // one more draw.
  e.SetString("Directory", seq.Below(2) ? "/home/" + std::string(seq.Pick(kUsers)) : "");
  // Two draws in three give port 22; otherwise the port is 2000 to 9999.
  e.SetString("Port", seq.Below(3) ? "22" : std::to_string(2000 + seq.Below(8000)));
  e.SetString("Version", seq.Pick(kVersions));
  e.SetString("Encryption", seq.Pick(kCiphers));
  // Three draws in four leave the escape character empty.
  e.SetString("EscapeChar", seq.Below(4) ? "" : "~");
  std::vector<std::string> commands;
  for (int i = seq.Below(3); i > 0; --i) commands.emplace_back(seq.Pick(kCommands));
  // Passes the first and last index of the list; with no commands the last is -1.
  e.SetList("Commands", commands, 0, static_cast<std::int32_t>(commands.size()) - 1);
}

// Appends a folder entry to `array`, then its sub-folders and connections under "Childs".
void AppendFolder(plistDict& array, Sequence& seq, int depth, const CatalogueShape& shape,
                  int& connections, int& folders) {
  // The new dictionary is the array's last entry, fetched by index right after it is appended.
  array.AppendDict();
  std::shared_ptr<plistDict> entry = array.index(array.count() - 1);
  // Counted before the label is made, so the first folder is numbered 1.
  ++folders;
  entry->SetString("Label", std::string(seq.Pick(kWords)) + " folder " + std::to_string(folders));
  entry->SetString("Notes", seq.Below(3) ? "" : Notes(seq));
  entry->SetBoolean("Expanded", seq.Below(2) == 0);
  // Only top-level folders hold sub-folders, so the tree is two folder levels deep. With the
  // default shape that gives 100 × (1 + 9) = 1000 folders and 1000 × 10 = 10000 connections.
  const int subFolders = depth == 0 ? shape.subFoldersPerTop : 0;
  // With nothing to hold, the folder gets no "Childs" key at all.
  if (subFolders + shape.connectionsPerFolder == 0) return;
  entry->AddArray("Childs");
  std::shared_ptr<plistDict> childs = entry->child("Childs");
  for (int i = 0; i < subFolders; ++i) {
    AppendFolder(*childs, seq, depth + 1, shape, connections, folders);
  }
  // Connections follow the sub-folders; their numbers run on through the shared counter, so each
  // is unique across the document.
  for (int i = 0; i < shape.connectionsPerFolder; ++i) {
    childs->AppendDict();
    FillConnection(*childs->index(childs->count() - 1), seq, ++connections);
  }
}

}  // namespace

std::size_t WriteCatalogue(const std::string& path, const CatalogueShape& shape) {
  // Removes any earlier file so the plist below starts empty; a missing file is not treated as an
  // error.
  std::remove(path.c_str());
  plist doc{fw::FolderItem(path)};  // a new document: the file does not exist yet
  Sequence seq;
  plistDict& root = *doc.root;
  root.AddArray("Connections");
  std::shared_ptr<plistDict> connections = root.child("Connections");
  int connectionCount = 0;
  int folderCount = 0;
  for (int i = 0; i < shape.topFolders; ++i) {
    AppendFolder(*connections, seq, 0, shape, connectionCount, folderCount);
  }
  // Fixed values for the remaining root keys, so they add the same bytes to every run.
  root.SetInteger("SelectedNode", 42);
  root.SetInteger("AppPopupMenu", 0);
  root.SetBoolean("DetailVisible", true);
  root.SetBoolean("StatusMenuVisible", true);
  root.SetBoolean("DockMenuVisible", false);
  root.AddChild("Win");
  std::shared_ptr<plistDict> win = root.child("Win");
  win->SetString("windowName", "Portulan");
  win->AddChild("WindowPos");
  std::shared_ptr<plistDict> pos = win->child("WindowPos");
  pos->SetInteger("left", 120);
  pos->SetInteger("top", 80);
  pos->SetInteger("width", 820);
  pos->SetInteger("height", 640);

  // Cleared first, so that only a failure of this save is reported.
  doc.error = false;
  doc.Save(true);
  if (doc.error) return 0;
  // The size is read back from the file system once the save is done.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace plistbench
