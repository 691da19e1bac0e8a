#include "resources/scripts/launch/script168.h"

#include "platform/framework/core/script_params.h"
#include "resources/scripts/launch/launch_record.h"
#include "resources/scripts/launch/system.h"

namespace launchscript {

namespace {
constexpr const char* kName = "168: ";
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
  if (!record) {
    err << kName << "refused: the launch record cannot be read (" << why << ")\n";
    return kExitRefused;
  }
  auto result = PlanLaunch(*record, system);
  if (!result.plan) {
    err << kName << "refused: " << result.error << "\n";
    return result.missing_program ? kExitCannotStart : kExitRefused;
  }
  for (const auto& note : result.plan->notes) err << kName << note << "\n";
  *plan = std::move(*result.plan);
  return kExitStarted;
}

int RunLaunchScript(std::string_view input, std::ostream& err) {
  LaunchPlan plan;
  if (int code = PlanFromInput(input, RealSystem(), &plan, err); code != kExitStarted) return code;

  std::string why;
  PasswordPipe pipe;
  if (plan.password_path_arg) {
    if (!pipe.Create(&why) || !pipe.Serve(plan.password, &why)) {
      err << kName << why << "\n";
      return kExitCannotStart;
    }
    plan.argv[*plan.password_path_arg] = pipe.path();
  }
  if (!SpawnDetached(plan.argv, &why)) {
    pipe.Discard();
    err << kName << why << "\n";
    return kExitCannotStart;
  }
  pipe.Release();
  return kExitStarted;
}

}  // namespace launchscript
