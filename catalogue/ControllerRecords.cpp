/*
 * Creates catalogue records with their defaults. A new connection's UID comes from the GuidMaker
 * bound through SetGuidMaker, which is kept in one function-local static, so a binding lasts until
 * the next SetGuidMaker call replaces it. Folders need no maker.
 */
#include "catalogue/ControllerRecords.h"

#include "catalogue/ControllerTexts.h"
#include "platform/framework/core/exceptions.h"

namespace Controller {
namespace {

GuidMaker& BoundGuidMaker() {
  static GuidMaker maker;
  return maker;
}

}  // namespace

void SetGuidMaker(GuidMaker maker) { BoundGuidMaker() = std::move(maker); }

std::shared_ptr<Connection> GetNewConnection() {
  const GuidMaker& maker = BoundGuidMaker();
  if (!maker) throw fw::RuntimeException("No GUID maker is bound: a new connection has no UID");
  auto conn = std::make_shared<Connection>();
  conn->Label = kLangUntitledConnection();
  // false asks for the unformatted GUID. The empty check follows, so a maker that returns "" still
  // throws.
  conn->UID = maker(false);
  if (conn->UID.empty()) throw fw::RuntimeException("The GUID maker gave an empty UID");
  conn->Encryption = "Auto";
  conn->Type = "SSH";
  conn->Version = "Auto";
  return conn;
}

std::shared_ptr<ConnectionFolder> GetNewConnectionFolder() {
  auto folder = std::make_shared<ConnectionFolder>();
  folder->Label = kLangUntitledFolder();
  return folder;
}

}  // namespace Controller
