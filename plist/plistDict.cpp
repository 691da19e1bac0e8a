// The node itself, its path, and moving, copying and renaming entries.
#include <memory>
#include <optional>
#include <string>

#include "plist/plist.h"
#include "plist/plistDict_p.h"

namespace {

using plistdict::IsContainerType;

}  // namespace

plistDict::plistDict() = default;

plistDict::~plistDict() = default;

// Makes the Side on first call, so a node that never uses a path, a child index or an element
// source carries only a null pointer; `side_` is mutable so const members can call this.
plistDict::Side& plistDict::side() const {
  if (!side_) side_ = std::make_unique<Side>();
  return *side_;
}

// Starts the path with this node's own name and lets BuildPath put each ancestor in front of it: a
// node "b" under "a" under the node "root" gives ":root:a:b".
std::string plistDict::AbsolutePath() {
  side().path = ":" + name;
  BuildPath(parent.lock());
  return side_->path;
}

// Climbs through the parent weak pointers, putting ":" and each name in front. It stops at the
// first ancestor named "root", so nothing above it appears, or when a parent is gone and `lock`
// gives null, which leaves the path without ":root".
void plistDict::BuildPath(std::shared_ptr<plistDict> node) {
  std::string& path = side().path;
  while (node) {
    if (node->name == "root") {
      path = ":root" + path;
      return;
    }
    path = ":" + node->name + path;
    node = node->parent.lock();
  }
}

void plistDict::Move(const std::string& key, const std::shared_ptr<plistDict>& destination,
                     bool removeSource, const std::string& newKey) {
  MoveEntry(key, destination.get(), removeSource, newKey);
}

void plistDict::Move(const std::string& key, const std::shared_ptr<plistDict>& destination) {
  MoveEntry(key, destination.get(), true, std::string());
}

void plistDict::Copy(const std::string& key, const std::shared_ptr<plistDict>& destination) {
  MoveEntry(key, destination.get(), false, std::string());
}

// Refuses a `newKey` that exists, so a rename never overwrites an entry. It then moves the entry
// within this node, dropping the old key only when the copy is complete.
void plistDict::Rename(const std::string& key, const std::string& newKey) {
  ClearError();
  if (Exists(newKey)) {
    SetError(true, "Key " + newKey + " already exists.");
    return;
  }
  MoveEntry(key, this, true, newKey);
}

bool plistDict::MoveEntry(const std::string& key, plistDict* destination, bool removeSource,
                          const std::string& newKey) {
  ClearError();
  if (destination == nullptr) {
    SetError(true, "Destination is nil");
    return false;
  }
  if (!Exists(key)) {
    SetError(true, "Source does not exist.");
    return false;
  }
  const std::string type = types.Lookup(key);
  const std::string target = newKey.empty() ? key : newKey;
  // For a dictionary, the same node and key would copy an entry onto itself. An array is allowed,
  // because the copy is appended as a new element.
  if (destination == this && !isArray && target == key) {
    SetError(true, "Source and destination are the same");
    return false;
  }

  bool complete = true;
  // A container is moved by making an empty one of the same type in the destination and copying
  // each of the source's entries into it recursively without removal. Only the outermost call
  // removes the source.
  if (IsContainerType(type)) {
    std::size_t at = FirstChildPosition(key);
    std::shared_ptr<plistDict> source = at != npos ? ChildAt(at) : nullptr;
    if (source) {
      // Copying a container into itself or below itself would never end.
      std::shared_ptr<plistDict> up = destination->weak_from_this().lock();
      // Walks from the destination up to the top. `up` keeps each parent alive while `p` points
      // into it.
      for (const plistDict* p = destination; p != nullptr;) {
        if (p == source.get()) {
          SetError(true, "Destination is inside the source");
          return false;
        }
        up = p->parent.lock();
        p = up.get();
      }
    }
    std::shared_ptr<plistDict> made;
    if (destination->isArray) {
      if (type == "dict") {
        destination->AppendDict();
      } else {
        destination->AppendArray();
      }
      // The new element is read back at the destination's `indexOf` once the append has run.
      made = destination->index(destination->indexOf);
    } else {
      if (type == "dict") {
        destination->AddChild(target);
      } else {
        destination->AddArray(target);
      }
      made = destination->child(target);
    }
    if (!made) {
      complete = false;
    } else if (source && source->count() > 0) {
      source->MoveFirst();
      // CurrentKey can itself reach the end, so `eof` is checked again before the entry is copied.
      while (!source->eof) {
        std::string entryKey = source->CurrentKey();
        if (source->eof) break;
        if (!source->MoveEntry(entryKey, made.get(), false, std::string())) complete = false;
        source->MoveNext();
      }
    }
  } else {
    const bool intoArray = destination->isArray;
    // A dictionary setter refuses a key that already holds another type, so the type left under
    // `target` shows whether the value arrived. Appends to an array always count as arrived.
    auto landed = [&](const char* expected) {
      return intoArray || destination->types.Lookup(target) == expected;
    };
    if (type == "string") {
      std::string v = GetString(key);
      intoArray ? destination->AppendString(v) : destination->SetString(target, v);
      complete = landed("string");
    } else if (type == "boolean") {
      bool v = GetBoolean(key);
      intoArray ? destination->AppendBoolean(v) : destination->SetBoolean(target, v);
      complete = landed("boolean");
    } else if (type == "real") {
      double v = GetDouble(key);
      intoArray ? destination->AppendDouble(v) : destination->SetDouble(target, v);
      complete = landed("real");
    } else if (type == "integer") {
      std::int32_t v = GetInteger(key);
      intoArray ? destination->AppendInteger(v) : destination->SetInteger(target, v);
      complete = landed("integer");
    } else if (type == "data") {
      std::string v = GetString(key);
      intoArray ? destination->AppendData(v) : destination->SetData(target, v);
      complete = landed("data");
    } else if (type == "date") {
      std::optional<plistDate> v = GetDate(key);
      if (v) {
        intoArray ? destination->AppendDate(*v) : destination->SetDate(target, *v);
        complete = landed("date");
      } else {
        complete = false;
      }
    } else {
      complete = false;  // a type name this copy does not know
    }
  }

  if (removeSource) {
    // An incomplete copy leaves the source in place. The message is set only when no error is
    // recorded yet, so a nested cause is kept.
    if (!complete) {
      // The source stays where it is unless everything arrived.
      plist* doc = Document();
      if (doc == nullptr || !doc->error) SetError(true, "Could not move " + key);
      return false;
    }
    Remove(key);
  }
  return complete;
}
