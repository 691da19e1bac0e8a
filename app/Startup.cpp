#include "app/Startup.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/App.h"
#include "app/AppCredits.h"
#include "app/MenuBar1.h"
#include "app/Window1.h"
#include "catalogue/AppStrings.h"
#include "catalogue/Controller.h"
#include "catalogue/ControllerRecords.h"
#include "catalogue/DockMenu.h"
#include "catalogue/MainWindow.h"
#include "catalogue/Prefs.h"
#include "catalogue/StatusMenu.h"
#include "launch/BaseApp.h"
#include "platform/framework/application.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/trusted_path.h"
#include "platform/framework/event.h"
#include "platform/framework/menu.h"
#include "platform/framework/services.h"
#include "platform/framework/single_instance.h"

namespace Startup {
namespace {

std::unique_ptr<fw::PluginBinder>& Binder() {
  static std::unique_ptr<fw::PluginBinder> binder;
  return binder;
}

std::unique_ptr<App>& TheApp() {
  static std::unique_ptr<App> app;
  return app;
}

bool& FailedFlag() {
  static bool failed = false;
  return failed;
}

// Thrown out of the start-up routine after the user was told why it cannot go on.
struct StartupAborted : std::runtime_error {
  StartupAborted() : std::runtime_error("Portulan cannot start") {}
};

// Ends the start-up as failed, telling the person why.
[[noreturn]] void AbortStartup(const std::string& message) {
  FailedFlag() = true;
  // Also for whoever started it from a terminal or a script, and where no window can
  // be seen a box would keep the program from ever ending.
  std::cerr << message << std::endl;
  fw::MsgBoxWhereSeen(message);
  // The user has been told; the framework's own report would say it twice.
  fw::SetUnhandledExceptionHandler([](std::exception_ptr) {});
  throw StartupAborted();
}

void NameTheProgram() {
  fw::SetApplicationIdentity(AppStrings::AppName(), App::kApplicationId,
                             fw::FolderItem::ResourcesFolder().Child("Icons"));
}

// The start once the program is named: binds the plug-in, makes the application object
// with its menu handlers and opens the main window.
void StartNamed(fw::PluginLoad stampwell);

// What a start on a catalogue reached through `why` is told, `file` the catalogue as
// configured.
std::string RefusalMessage(const fw::FolderItem& file, const fw::Untrusted& why) {
  const std::string where = why.path == file.AbsolutePath()
                                ? "it is " + why.What()
                                : "the way to it goes through " + why.Describe();
  if (why.by_root && !why.account.empty()) {
    // Root would read and write that account's files as root.
    return "Portulan does not run as root on another account's catalogue \"" + file.AbsolutePath() +
           "\": " + where + ". Start Portulan as " + why.account + " instead (sudo -u " +
           why.account +
           " portulan), or give root a configuration folder of its own (XDG_CONFIG_HOME).";
  }
  return "Portulan cannot open your catalogue \"" + file.AbsolutePath() + "\": " + where +
         ". Portulan neither reads nor writes your catalogue through what another account could "
         "change. " +
         (why.kind == fw::Untrusted::Kind::kLink
              ? "Remove or replace that link, or set XDG_CONFIG_HOME to a folder of your own."
              : "Set XDG_CONFIG_HOME to a folder of your own, or move the catalogue into one.");
}

// The instance key of the catalogue `file`, reached as `place`.
std::string KeyOf(const fw::FolderItem& file, const fw::TrustedPlace& place) {
  // Where it is found through links nobody else could change; as far as the path goes
  // where a folder on the way is not there yet.
  return place.ok() ? place.path() : file.ResolvedPath();
}

void ClaimCatalogue() {
  // Nothing is read, written, locked or made through what another account could change,
  // and root never works on another account's catalogue: said before anything is made.
  const fw::FolderItem file = Prefs::GetPrefsFile();
  const fw::TrustedPlace place = fw::TrustedPlace::Open(file.AbsolutePath());
  if (const auto& why = place.untrusted()) AbortStartup(RefusalMessage(file, *why));

  // One copy per catalogue: two would each save their own tree over the other's. The
  // lock is also taken beside the catalogue, which every start on it finds whatever
  // its runtime folder, and whoever shares the catalogue's folder with us.
  const std::string key = KeyOf(file, place);
  std::string holder;
  const fw::InstanceClaim claim = fw::ClaimSingleInstance(
      key, key,
      [] {
        // Brought forward, or made again when it was closed.
        Window1::Shared()->Show();
      },
      &holder,
      [](fw::InstanceWait why) {
        // Nothing shows yet: whoever started it from a terminal learns why. Not a box of
        // our own, which would wait for an answer too.
        std::cerr << (why == fw::InstanceWait::kAsking
                          ? "The running Portulan is ending but waits for an answer in its "
                            "window; this start waits until it has ended."
                          : "The running Portulan is ending; this start waits until it has "
                            "ended.")
                  << std::endl;
      });
  if (claim == fw::InstanceClaim::kUnreachable) {
    AbortStartup("Portulan is already running for the catalogue \"" + key +
                 "\" but does not answer. Quit it, or end it, before starting Portulan again.");
  }
  if (claim == fw::InstanceClaim::kElsewhere) {
    // Another person's copy: it cannot be brought forward here.
    AbortStartup("Portulan cannot open the catalogue \"" + key +
                 "\": it is open in Portulan elsewhere" +
                 (holder.empty() ? std::string() : ", run by " + holder) +
                 ". Two copies would save over each other's changes; start Portulan again "
                 "once that copy has ended.");
  }
  if (claim == fw::InstanceClaim::kNoLock) {
    AbortStartup(
        "Portulan cannot start: it cannot make sure that no other copy of it runs "
        "on the catalogue \"" +
        key +
        "\", since neither your runtime folder ($XDG_RUNTIME_DIR) nor the "
        "catalogue's folder can hold its lock (in a folder shared with your group, \"" +
        key +
        ".lock\" must be a file the group can lock). Two copies would save over each "
        "other's changes.");
  }
  if (claim != fw::InstanceClaim::kFirst) {
    // For whoever started it from a terminal or a script, which may look for this line.
    std::cerr << "Portulan is already running; its window was brought forward." << std::endl;
    FailedFlag() = false;
    fw::SetUnhandledExceptionHandler([](std::exception_ptr) {});
    throw StartupAborted();
  }
}

}  // namespace

std::string BindPluginMethods(fw::PluginLoad load) {
  if (!load) return load.error;
  const auto* method = load.binder->Find(fw::kGenerateGUIDDeclaration);
  if (method == nullptr || method->function == nullptr) {
    return "The plug-in method \"" + std::string(fw::kGenerateGUIDDeclaration) +
           "\" was not found in \"" + load.binder->Path() + "\".";
  }
  const auto generate = method->As<fw::GenerateGUIDFunction>();
  // The plug-in hands over a new framework string; the caller owns and releases it.
  Controller::SetGuidMaker(
      [generate](bool formatted) { return fw::TakeString(generate(formatted)); });
  Binder() = std::move(load.binder);
  return {};
}

std::string InstanceKey() {
  const fw::FolderItem file = Prefs::GetPrefsFile();
  return KeyOf(file, fw::TrustedPlace::Open(file.AbsolutePath()));
}

void StartupRoutine() {
  FailedFlag() = false;
  // Before anything is shown: also the messages about another copy carry the name and
  // icon.
  NameTheProgram();
  fw::PluginLoad stampwell = fw::PluginBinder::LoadStampwell();
  // A start that cannot go on says why in StartNamed, leaving nothing behind.
  if (stampwell) ClaimCatalogue();
  StartNamed(std::move(stampwell));
}

void StartWith(fw::PluginLoad stampwell) {
  FailedFlag() = false;
  // Before anything is shown, so that even the first message carries the name and icon.
  NameTheProgram();
  StartNamed(std::move(stampwell));
}

namespace {

void StartNamed(fw::PluginLoad stampwell) {
  // The tree view and the desktop kit need no set-up of their own here.
  const std::string error = BindPluginMethods(std::move(stampwell));
  if (!error.empty()) AbortStartup("Portulan cannot start: " + error);
  BaseApp::SetFailureReporter([](const std::string& message) { fw::MsgBox(message); });
  Controller::SetMainWindowAccessor([] { return std::shared_ptr<fw::Window>(Window1::Shared()); });

  // No document types of our own to register.

  auto& app = TheApp();
  app = std::make_unique<App>();
  app->SetMenuBar(MenuBar1::Shared());

  struct Binding {
    const char* item;
    bool (App::*handler)();
  };
  static constexpr Binding kBindings[] = {
      {"AboutApplication", &App::_AboutApplication_Action},
      {"HelpApplicationHelp", &App::_HelpApplicationHelp_Action},
      {"EditPreferences", &App::_EditPreferences_Action},
      {"FileImport", &App::_FileImport_Action},
      {"HelpFeedback", &App::_HelpFeedback_Action},
      {"HelpWebsite", &App::_HelpWebsite_Action},
      {"HelpLicense", &App::_HelpLicense_Action},
  };
  App* self = app.get();
  for (const auto& binding : kBindings) {
    app->AddMenuHandler(binding.item, fw::kMenuHandlerSignature,
                        [self, handler = binding.handler] { return (self->*handler)(); });
  }

  Window1::Shared();
}

}  // namespace

bool Failed() { return FailedFlag(); }

void Finalize() {
  BaseApp::SetFailureReporter(nullptr);
  Controller::SetMainWindowAccessor(nullptr);
  TheApp().reset();
  MenuBar1::ReleaseShared();
  // The modules' globals go while the toolkit still exists, not with the static
  // objects after main returns.
  std::string().swap(Credits::permaText);
  Prefs::prefsPlist.reset();
  Prefs::changedNode.reset();
  Controller::ConnectionList.reset();
  Controller::CarbonEvents.reset();
  StatusMenu::items.clear();
  StatusMenu::StatusItem.reset();
  Controller::FolderPic.reset();
  Controller::DocumentPic.reset();
  Controller::SetGuidMaker(nullptr);
  Binder().reset();
  // Passwords of deleted entries may still be going: a later start need not wait for
  // them (the catalogue was let go of at the end of the event loop), but they are all
  // gone before the process ends.
  fw::ReleaseSingleInstance();
  Controller::FinishDeletingPasswords();
}

}  // namespace Startup
