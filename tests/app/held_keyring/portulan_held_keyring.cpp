// The program as its main() runs it, with a keyring that is slow on command: each call
// says "keyring <what> <account>" on standard output and waits until the test lets that
// account through with the line "<account>" on standard input (all of them once the
// input closes). Once started it deletes the first entry of the catalogue, as its
// context menu does: the next entry is selected and the detail pane reads its password
// while the window waits, and then the deleted entry's password goes on the delete queue.
#include <QTimer>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/Startup.h"
#include "catalogue/Controller.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/application.h"

namespace {

class HeldKeyring : public desktop::MemoryKeyringBackend {
 public:
  HeldKeyring() {
    std::thread([this] { ReadLetThrough(); }).detach();
  }

  desktop::KeyringStatus FindGeneric(const std::string& service, const std::string& account,
                                     desktop::GenericPasswordInfo* info) override {
    Hold("find", account);
    return MemoryKeyringBackend::FindGeneric(service, account, info);
  }
  desktop::KeyringStatus ReadGeneric(const std::string& service, const std::string& account,
                                     std::string* password) override {
    Hold("read", account);
    return MemoryKeyringBackend::ReadGeneric(service, account, password);
  }
  desktop::KeyringStatus StoreGeneric(const std::string& service, const std::string& account,
                                      const std::string& password,
                                      const desktop::GenericPasswordInfo& info) override {
    Hold("store", account);
    return MemoryKeyringBackend::StoreGeneric(service, account, password, info);
  }
  desktop::KeyringStatus UpdateGeneric(const std::string& service, const std::string& account,
                                       const desktop::GenericPasswordInfo& info) override {
    Hold("update", account);
    return MemoryKeyringBackend::UpdateGeneric(service, account, info);
  }
  desktop::KeyringStatus DeleteGeneric(const std::string& service,
                                       const std::string& account) override {
    Hold("delete", account);
    return MemoryKeyringBackend::DeleteGeneric(service, account);
  }

 private:
  void Hold(const char* what, const std::string& account) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::cout << "keyring " << what << " " << account << std::endl;
    through_.wait(lock, [&] { return all_ || let_through_.count(account) > 0; });
  }

  void ReadLetThrough() {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard<std::mutex> lock(mutex_);
      let_through_.insert(line);
      through_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    all_ = true;
    through_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable through_;
  std::set<std::string> let_through_;
  bool all_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  desktop::SetKeyringBackendForTesting(std::make_shared<HeldKeyring>());
  const int status = fw::Run(argc, argv, [] {
    Startup::StartupRoutine();
    QTimer::singleShot(0, [] { Controller::RemoveRow(0); });
  });
  const bool failed = Startup::Failed();
  Startup::Finalize();
  return failed ? 1 : status;
}
