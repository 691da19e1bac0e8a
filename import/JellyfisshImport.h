// Imports the bookmarks of JellyfiSSH from "JellyFiSSH/jellyfiSSHr12_bm.xml" in the
// Preferences folder: one root folder, one folder per distinct group (in the order the
// groups first occur), each with its bookmarks in file order. Copies no passwords.
//
// The file: the document element's first child element is the bookmark list; each of
// its child elements is one bookmark, whose child elements are read by position: 0
// label, 1 user, 2 address, 3 protocol, 4 encryption, 15 port, 28 group. A bookmark
// needs at least 29 of them.
#pragma once

#include "import/BaseImport.h"

class JellyfisshImport : public BaseImport {
 public:
  JellyfisshImport();

  // Imports the file (the flag is ignored). Raises when the file is missing, unreadable
  // or refused by the XML reader (the catalogue then stays as it was), and when a
  // bookmark is cut short (what was added before stays, unsaved).
  void Process(bool importPasswords) override;
};
