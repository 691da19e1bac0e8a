#include "plist/plistTypes.h"

#include <ctime>
#include <utility>

namespace {

constexpr std::size_t kIndexThreshold = 12;

std::shared_ptr<plistClipboard>& ClipboardSlot() {
  static std::shared_ptr<plistClipboard> clipboard;
  return clipboard;
}

plistMessageBox& MessageBoxSlot() {
  static plistMessageBox show;
  return show;
}

}  // namespace

plistDate plistDate::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

void plistClipboard::Install(std::shared_ptr<plistClipboard> clipboard) {
  ClipboardSlot() = std::move(clipboard);
}

std::shared_ptr<plistClipboard> plistClipboard::Installed() { return ClipboardSlot(); }

void plistInstallMessageBox(plistMessageBox show) { MessageBoxSlot() = std::move(show); }

void plistShowMessage(const std::string& message) {
  if (MessageBoxSlot()) MessageBoxSlot()(message);
}

// ------------------------------------------------------------------ plistKeyMap

void plistKeyMap::BuildIndex() const {
  index_.clear();
  index_.reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
  indexed_ = true;
}

std::size_t plistKeyMap::Position(std::string_view key) const {
  if (entries_.size() <= kIndexThreshold) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key == key) return i;
    }
    return npos;
  }
  if (!indexed_) BuildIndex();
  auto it = index_.find(key);
  return it == index_.end() ? npos : it->second;
}

const std::string* plistKeyMap::Find(std::string_view key) const {
  std::size_t at = Position(key);
  return at == npos ? nullptr : &entries_[at].value;
}

std::string plistKeyMap::Lookup(std::string_view key, std::string_view fallback) const {
  const std::string* found = Find(key);
  return found ? *found : std::string(fallback);
}

void plistKeyMap::Set(std::string_view key, std::string_view value) {
  std::size_t at = Position(key);
  if (at != npos) {
    entries_[at].value.assign(value);
    return;
  }
  entries_.push_back(Entry{std::string(key), std::string(value)});
  ++version_;
  if (indexed_) index_.emplace(entries_.back().key, entries_.size() - 1);
}

bool plistKeyMap::Remove(std::string_view key) {
  std::size_t at = Position(key);
  if (at == npos) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  ++version_;
  indexed_ = false;
  index_.clear();
  return true;
}

void plistKeyMap::Clear() {
  entries_.clear();
  index_.clear();
  indexed_ = false;
  ++version_;
}

void plistKeyMap::RenameKeys(
    const std::function<bool(const std::string& key, std::string& renamed)>& rename) {
  std::string renamed;
  bool changed = false;
  for (auto& entry : entries_) {
    if (rename(entry.key, renamed)) {
      entry.key = renamed;
      changed = true;
    }
  }
  if (changed) {
    ++version_;
    indexed_ = false;
    index_.clear();
  }
}
