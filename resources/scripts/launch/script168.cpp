#include "resources/scripts/launch/script168.h"

#include "platform/framework/core/script_params.h"
#include "resources/scripts/launch/exec_file.h"
#include "resources/scripts/launch/launch_record.h"
#include "resources/scripts/launch/system.h"

namespace launchscript {

namespace {
constexpr const char* kName = kMessagePrefix;
}

int PlanFromInput(std::string_view input, const SystemAccess& system, LaunchPlan* plan,
                  std::ostream& err) {
  std::string why;
  auto params = fw::DecodeScriptParams(input, &why);
  if (!params) {
    err << kName << "refused: the parameters are not framed as expected (" << why << ")\n";
    return kExitRefused;
  }
  if (params->size() != 1 || params->front().kind != fw::ScriptParam::Kind::Text) {
    err << kName << "refused: expected exactly one text parameter, the launch record\n";
    return kExitRefused;
  }
  auto record = ParseLaunchRecord(params->front().text, &why);
  WipeText(params->front().text);
  if (!record) {
    err << kName << "refused: the launch record cannot be read (" << why << ")\n";
    return kExitRefused;
  }
  auto result = PlanLaunch(*record, system);
  if (auto pass = record->find("Pass"); pass != record->end()) WipeText(pass->second);
  if (!result.plan) {
    err << kName << "refused: " << result.error << "\n";
    return result.missing_program ? kExitCannotStart : kExitRefused;
  }
  for (const auto& note : result.plan->notes) err << kName << note << "\n";
  *plan = std::move(*result.plan);
  WipeText(result.plan->password);
  return kExitStarted;
}

int RunLaunchScript(std::string& input, std::ostream& err) {
  LaunchPlan plan;
  struct WipeOnReturn {
    std::string& text;
    ~WipeOnReturn() { WipeText(text); }
  } wipe_password{plan.password};
  int code = PlanFromInput(input, RealSystem(), &plan, err);
  WipeText(input);
  if (code != kExitStarted) return code;

  std::string why;
  LaunchFolder folder;
  std::vector<std::string> argv = plan.argv;
  if (!plan.exec.argv.empty()) {
    // The terminal gets only a plain link to this script and a private file's path;
    // what runs inside waits in that file, the password in a pipe beside it.
    auto self = OwnExecutable();
    if (!self) {
      err << kName << "cannot find its own executable\n";
      return kExitCannotStart;
    }
    if (!folder.Create(&why) || !folder.LinkScript(*self, &why) ||
        !folder.WriteExecFile(EncodeExecPlan(plan.exec), &why) ||
        (!plan.password.empty() && !folder.MakePasswordPipe(&why))) {
      err << kName << why << "\n";
      return kExitCannotStart;
    }
    argv.insert(argv.end(), {folder.script_path(), kExecOption, folder.argv_path()});
    // Whatever the terminal does, nothing of the plan stays behind for good.
    const bool served = plan.password.empty() ? folder.RemoveIfNotTaken(&why)
                                              : folder.ServePassword(&plan.password, &why);
    if (!served) {
      err << kName << why << "\n";
      return kExitCannotStart;
    }
  }
  // A file-transfer client is found by the desktop's opener, which says so when there
  // is none; only then can the person be told.
  const bool spawned = plan.exec.argv.empty()
                           ? SpawnOpener(argv, plan.opens, kOpenerPatienceMs, &why)
                           : SpawnDetached(argv, &why);
  if (!spawned) {
    err << kName << why << "\n";
    return kExitCannotStart;
  }
  folder.Release();
  return kExitStarted;
}

}  // namespace launchscript
