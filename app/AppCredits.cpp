/*
 * Reads the credits file once per run, from the test folder when one is set and from the Resources
 * folder otherwise, and keeps the text in permaText for every later call.
 */
#include "app/AppCredits.h"

#include <utility>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/text_stream.h"

namespace Credits {

std::string permaText;
bool loaded = false;

namespace {

std::optional<std::string>& TestFolder() {
  static std::optional<std::string> folder;
  return folder;
}

}  // namespace

std::string AppCredits() {
  if (!loaded) {
    // Set first: a failure below is not retried at the next call.
    loaded = true;
    const fw::FolderItem resources =
        TestFolder() ? fw::FolderItem(*TestFolder()) : fw::FolderItem::ResourcesFolder();
    if (auto in = resources.Child("AppCredits.txt").OpenAsTextFile()) {
      std::string text = in->ReadAll();
      // On a read error permaText keeps its earlier empty value, so a partly read text is never
      // returned.
      if (!in->ReadError()) permaText = std::move(text);
      in->Close();
    }
  }
  return permaText;
}

void SetResourcesFolderForTesting(std::optional<std::string> folder) {
  TestFolder() = std::move(folder);
}

}  // namespace Credits
