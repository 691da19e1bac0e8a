/*
 * Carries out the steps by which an import adds to the catalogue. Each folder and connection is
 * made into a tree node by the Controller, and that node is then appended to the main window's
 * tree, to RootNode or to CurrentNode. Lowercase, StoredText and EncryptionOffered are helpers
 * that the importers use in Process.
 */
#include "import/BaseImport.h"

#include "catalogue/Controller.h"
#include "controls/EnhancedPopupMenu.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"

void BaseImport::AddRootFolder(const std::string& name) {
  auto folder = std::make_shared<ConnectionFolder>();
  folder->Label = Controller::FillIn(Controller::kLangImportRootFolder(), name);
  // The Controller returns the node; only the next line puts it into the tree, at the end of the
  // top level.
  RootNode = Controller::AddConnectionFolder(folder, false, nullptr);
  Controller::MainWindow()->Get<fw::TreeView>("TreeView1").AppendNode(RootNode);
}

void BaseImport::AddFolder(const std::shared_ptr<ConnectionFolder>& folder) {
  if (!RootNode) throw fw::NilObjectException("An import folder needs the import's root folder");
  auto node = Controller::AddConnectionFolder(folder, false, nullptr);
  RootNode->AppendNode(node);
  // A later AddFolder replaces CurrentNode, so connections always go into the latest folder.
  CurrentNode = node;
}

void BaseImport::AddConnection(const std::shared_ptr<Connection>& connection, bool /*flag*/) {
  if (!CurrentNode) throw fw::NilObjectException("An imported connection needs a folder");
  CurrentNode->AppendNode(Controller::AddConnection(connection, false, nullptr));
}

void BaseImport::Process(bool /*importPasswords*/) {}

std::string BaseImport::Lowercase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    // Bytes of non-ASCII characters fall outside 'A'..'Z' and stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string BaseImport::StoredText(const std::string& text) {
  std::string stored;
  stored.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For example, "a\r\nb\nc\rd" gives "a\rb\rc\rd": the CR of a CR LF pair is dropped, and its
    // LF becomes a CR.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    stored += text[i] == '\n' ? '\r' : text[i];
  }
  return stored;
}

bool BaseImport::EncryptionOffered(const std::string& name) {
  // Looks the pop-up up in the main window again on each call.
  return Controller::MainWindow()->Get<EnhancedPopupMenu>("ConnEncPopupMenu").TextExists(name);
}

void BaseImport::FinishImport() { Controller::NotifyConnectionsChanged(); }
