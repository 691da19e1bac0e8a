// The host side of the plug-in interface: the framework's strings, the resolver handed
// to plug-ins, and the binder that loads a plug-in library and finds its methods by
// their exact declaration texts.
//
// Plug-ins are loaded only by absolute path. Stampwell lives in the runnable tree's
// lib/ folder, the tree being the parent of the folder that holds the running program.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/plugin_api.h"

namespace fw {

// The one plug-in method the program calls.
inline constexpr std::string_view kGenerateGUIDDeclaration =
    "GenerateGUID(Formated as Boolean) as String";
using GenerateGUIDFunction = PortulanString* (*)(bool formated);

// Stampwell's file, by the name its loader-visible version carries.
inline constexpr std::string_view kStampwellFileName = "libstampwell.so.1";

// Framework strings. These are the functions the resolver hands out; none throws.
PortulanString* BuildString(const char* bytes, std::size_t length) noexcept;
void LockString(PortulanString* string) noexcept;    // one reference up
void UnlockString(PortulanString* string) noexcept;  // one reference down; NULL is ignored
std::string_view StringView(const PortulanString* string) noexcept;  // NULL: empty
// Copies an owned result and gives up its reference. NULL gives the empty text.
std::string TakeString(PortulanString* string);

// The resolver handed to every plug-in: answers the PORTULAN_NAME_* texts, else NULL.
PortulanFunction ResolvePluginName(const char* name) noexcept;

// The runnable tree of an executable at `executable` (an absolute path): the parent of
// its folder. Empty when the path is not absolute.
std::string TreeRootOf(std::string_view executable);
// Where Stampwell must be for the executable at `executable`; empty when not absolute.
std::string StampwellPathFor(std::string_view executable);

class PluginBinder;

// What loading a plug-in gave: the binder, or why there is none.
struct PluginLoad {
  std::unique_ptr<PluginBinder> binder;
  std::string error;
  explicit operator bool() const { return binder != nullptr; }
};

class PluginBinder {
 public:
  struct Method {
    std::string declaration;
    PortulanFunction function = nullptr;
    PortulanFunction setter = nullptr;

    template <typename F>
    F As() const {
      return reinterpret_cast<F>(function);
    }
  };

  // Loads the library at `absolutePath` (never searched for: a relative path fails),
  // calls its entry point once and keeps what it registered.
  static PluginLoad Load(const std::string& absolutePath);
  // Loads Stampwell from the running program's tree.
  static PluginLoad LoadStampwell();
  // As above, but throw fw::RuntimeException with a message for the user.
  static std::unique_ptr<PluginBinder> RequireLoad(const std::string& absolutePath);
  static std::unique_ptr<PluginBinder> RequireStampwell();

  ~PluginBinder();
  PluginBinder(const PluginBinder&) = delete;
  PluginBinder& operator=(const PluginBinder&) = delete;

  // The method whose declaration text is exactly `declaration`, or nullptr.
  const Method* Find(std::string_view declaration) const;
  // As Find, but throws fw::RuntimeException naming the method and the library.
  const Method& Require(std::string_view declaration) const;

  // The declaration texts in the order the plug-in registered them.
  const std::vector<std::string>& Declarations() const { return order_; }
  // The interface version the plug-in declared; 0 when it declared none.
  int DeclaredVersion() const { return version_; }
  const std::string& Path() const { return path_; }

 private:
  friend struct PluginRegistrar;
  explicit PluginBinder(std::string path) : path_(std::move(path)) {}

  // The library stays loaded as long as the binder lives; so do the functions found.
  std::string path_;
  void* handle_ = nullptr;
  int version_ = 0;
  bool registrationFailed_ = false;
  std::map<std::string, Method, std::less<>> methods_;
  std::vector<std::string> order_;
};

}  // namespace fw
