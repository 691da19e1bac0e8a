/*
 * Loads a plug-in library by absolute path, runs its entry point once and records what it
 * registers in a PluginBinder that keeps the library open. Load first reads the file's ELF headers
 * so that a truncated library is refused rather than mapped, then calls dlopen and looks up the
 * entry symbol. While the entry runs, a thread-local pointer names the binder being filled, so the
 * registration functions handed out by ResolvePluginName know where to write. PortulanString is
 * the reference-counted byte string both sides exchange; it starts with one reference, owned by
 * its creator.
 */
#include "platform/framework/core/plugin_binder.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/text_stream.h"

struct PortulanString {
  // Starts at one, the creator's reference, so BuildString's caller owns the result without a
  // separate LockString.
  std::atomic<long> references{1};
  std::string bytes;
};

namespace fw {

PortulanString* BuildString(const char* bytes, std::size_t length) noexcept {
  // A null pointer with zero length is accepted and gives an empty string.
  if (bytes == nullptr && length != 0) return nullptr;
  // Allocation or copying can throw; catching here keeps the noexcept promise and reports failure
  // as null.
  try {
    auto* string = new PortulanString;
    if (length != 0) string->bytes.assign(bytes, length);
    return string;
  } catch (...) {
    return nullptr;
  }
}

void LockString(PortulanString* string) noexcept {
  if (string != nullptr) string->references.fetch_add(1, std::memory_order_relaxed);
}

void UnlockString(PortulanString* string) noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this call gave up the last
  // reference; acq_rel makes other holders' earlier writes visible before the delete.
  if (string != nullptr && string->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete string;
  }
}

std::string_view StringView(const PortulanString* string) noexcept {
  return string != nullptr ? std::string_view(string->bytes) : std::string_view();
}

std::string TakeString(PortulanString* string) {
  // Gives up the reference even if copying throws; the copy is made before this guard's destructor
  // runs.
  struct Release {
    PortulanString* s;
    ~Release() { UnlockString(s); }
  } release{string};
  return std::string(StringView(string));
}

// Registrations go to the binder whose plug-in entry is running on this thread; any
// that arrive at another time are dropped.
struct PluginRegistrar {
  static thread_local PluginBinder* current;

  static void RegisterVersion(std::int32_t version) noexcept {
    // Called more than once, the last version given stands.
    if (current != nullptr) current->version_ = version;
  }

  static void RegisterMethod(const PortulanMethodDefinition* definition) noexcept {
    PluginBinder* binder = current;
    if (binder == nullptr || definition == nullptr || definition->declaration == nullptr ||
        definition->function == nullptr) {
      return;
    }
    try {
      // Copied, so the plug-in's declaration text need not outlive this call.
      std::string declaration = definition->declaration;
      // The first registration of a declaration text stands.
      if (binder->methods_.count(declaration) != 0) return;
      binder->order_.push_back(declaration);
      binder->methods_.emplace(
          declaration, PluginBinder::Method{declaration, definition->function, definition->setter});
    } catch (...) {
      // Load then rejects the whole plug-in rather than keep a partial method set.
      binder->registrationFailed_ = true;
    }
  }
};

// Null outside an entry call, which is what makes late registrations drop.
thread_local PluginBinder* PluginRegistrar::current = nullptr;

// Matches only the exact name texts; the plug-in must cast each answer back to the function type
// its name documents.
PortulanFunction ResolvePluginName(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, PORTULAN_NAME_BUILD_STRING) == 0) {
    return reinterpret_cast<PortulanFunction>(&BuildString);
  }
  if (std::strcmp(name, PORTULAN_NAME_UNLOCK_STRING) == 0) {
    return reinterpret_cast<PortulanFunction>(&UnlockString);
  }
  if (std::strcmp(name, PORTULAN_NAME_REGISTER_VERSION) == 0) {
    return reinterpret_cast<PortulanFunction>(&PluginRegistrar::RegisterVersion);
  }
  if (std::strcmp(name, PORTULAN_NAME_REGISTER_METHOD) == 0) {
    return reinterpret_cast<PortulanFunction>(&PluginRegistrar::RegisterMethod);
  }
  return nullptr;
}

std::string TreeRootOf(std::string_view executable) {
  if (executable.empty() || executable.front() != '/') return {};
  // For "/opt/app/bin/prog" the folder is "/opt/app/bin" and the result "/opt/app".
  return std::filesystem::path(executable).parent_path().parent_path().string();
}

std::string StampwellPathFor(std::string_view executable) {
  std::string root = TreeRootOf(executable);
  if (root.empty()) return {};
  // The result is <root>/PORTULAN_LIB_DIR_NAME/libstampwell.so.1.
  return (std::filesystem::path(root) / PORTULAN_LIB_DIR_NAME / kStampwellFileName).string();
}

namespace {

// One plug-in entry runs at a time; a plug-in that loads another nests.
std::recursive_mutex gEntryMutex;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// On failure returns empty with the reason in *error.
std::string RunningExecutable(std::string* error) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      *error =
          std::string("The running program's location is unknown: ") + std::strerror(errno) + ".";
      return {};
    }
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut; the buffer doubles (256, 512, ...) until the answer fits with room to spare.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Why the library at `path` must not be loaded, or empty when it may. The loader maps
// each segment as the headers say; a file cut short leaves pages without bytes, and
// touching them kills the program with SIGBUS instead of failing the load.
std::string CutShort(const std::string& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return {};  // the loader says why it cannot open it
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // True only for a full read; a short read past the end of the file means the file is shorter
  // than needed.
  auto readAt = [fd](void* into, std::size_t count, std::uint64_t offset) {
    return ::pread(fd, into, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
  };
  const std::string shorter =
      "it is shorter than its headers say (" + std::to_string(size) + " bytes)";
  ElfW(Ehdr) header{};
  // Not a library of this machine: the loader refuses it without mapping anything.
  if (!readAt(&header, SELFMAG, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return {};
  if (!readAt(&header, sizeof header, 0)) return shorter;
  // With another word size or header entry size, stepping through program headers by
  // sizeof(ElfW(Phdr)) would misread them, so the verdict is left to the loader.
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr))) {
    return {};
  }
  // The section headers come last: a library whose table is cut has lost its end.
  const std::uint64_t sections = std::uint64_t{header.e_shnum} * header.e_shentsize;
  if (header.e_shoff > size || sections > size - header.e_shoff) return shorter;
  for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (!readAt(&segment, sizeof segment, header.e_phoff + i * sizeof segment)) return shorter;
    // Only loadable and dynamic segments are checked for bytes.
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return shorter;
  }
  return {};
}

}  // namespace

// Checks the path, then the file's length, then loads and runs the entry; each failure returns a
// PluginLoad holding only an error message.
PluginLoad PluginBinder::Load(const std::string& absolutePath) {
  PluginLoad result;
  if (absolutePath.empty() || absolutePath.front() != '/') {
    result.error = "The plug-in library " + Quoted(absolutePath) + " is not an absolute path.";
    return result;
  }
  if (const std::string cut = CutShort(absolutePath); !cut.empty()) {
    result.error = "The plug-in library " + Quoted(absolutePath) + " is damaged: " + cut + ".";
    return result;
  }
  // Created before dlopen so that every later failure closes the library through the binder's
  // destructor.
  std::unique_ptr<PluginBinder> binder(new PluginBinder(absolutePath));
  // Clears any earlier error, so the dlerror below describes this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail the load here rather than at a later call; RTLD_LOCAL
  // keeps the plug-in's symbols from resolving other libraries' references.
  binder->handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (binder->handle_ == nullptr) {
    const char* why = dlerror();
    result.error = "The plug-in library " + Quoted(absolutePath) +
                   " could not be loaded: " + (why ? why : "unknown error") + ".";
    return result;
  }
  void* symbol = dlsym(binder->handle_, PORTULAN_PLUGIN_ENTRY_NAME);
  if (symbol == nullptr) {
    result.error = "The plug-in library " + Quoted(absolutePath) + " has no entry point " +
                   Quoted(PORTULAN_PLUGIN_ENTRY_NAME) + ".";
    return result;
  }
  auto entry = reinterpret_cast<PortulanPluginEntryFunction>(symbol);
  {
    // The mutex is recursive and the outer binder is saved and restored, so an entry that loads
    // another plug-in on this thread registers into the right binder at each level.
    std::lock_guard lock(gEntryMutex);
    PluginBinder* outer = PluginRegistrar::current;
    PluginRegistrar::current = binder.get();
    entry(&ResolvePluginName);
    PluginRegistrar::current = outer;
  }
  if (binder->registrationFailed_) {
    result.error =
        "The methods of the plug-in library " + Quoted(absolutePath) + " could not be registered.";
    return result;
  }
  result.binder = std::move(binder);
  return result;
}

PluginLoad PluginBinder::LoadStampwell() {
  PluginLoad result;
  // Any failure here leaves its reason in result.error.
  std::string executable = RunningExecutable(&result.error);
  if (executable.empty()) return result;
  std::string path = StampwellPathFor(executable);
  if (path.empty()) {
    result.error = "The running program's location " + Quoted(executable) + " is not absolute.";
    return result;
  }
  return Load(path);
}

std::unique_ptr<PluginBinder> PluginBinder::RequireLoad(const std::string& absolutePath) {
  PluginLoad load = Load(absolutePath);
  if (!load) throw RuntimeException(load.error);
  return std::move(load.binder);
}

std::unique_ptr<PluginBinder> PluginBinder::RequireStampwell() {
  PluginLoad load = LoadStampwell();
  if (!load) throw RuntimeException(load.error);
  return std::move(load.binder);
}

PluginBinder::~PluginBinder() {
  // Closing the library leaves every function pointer taken from this binder's methods dangling.
  if (handle_ != nullptr) dlclose(handle_);
}

const PluginBinder::Method* PluginBinder::Find(std::string_view declaration) const {
  // The transparent comparator lets a string_view be looked up without building a std::string.
  auto it = methods_.find(declaration);
  return it != methods_.end() ? &it->second : nullptr;
}

const PluginBinder::Method& PluginBinder::Require(std::string_view declaration) const {
  const Method* method = Find(declaration);
  if (method == nullptr) {
    throw RuntimeException("The plug-in method " + Quoted(declaration) + " was not found in " +
                           Quoted(path_) + ".");
  }
  return *method;
}

}  // namespace fw
