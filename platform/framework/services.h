// Small desktop services: message box, URL opener, clipboard text and localized texts.
// Each has a hook that replaces the desktop (tests set them; an empty hook restores
// the real service).
#pragma once

// Localized texts live in the framework core (no GUI needed).
#include <functional>
#include <string>

#include "platform/framework/core/localized_text.h"

namespace fw {

// A modal message box with the text and an OK button, titled with the application's
// name and showing its icon.
void MsgBox(const std::string& text);
// MsgBox where the box can be seen or a hook takes it; on the toolkit's headless
// platforms (offscreen, minimal), where a box would wait for ever for a click, nothing.
// True when the message went to a box or the hook.
bool MsgBoxWhereSeen(const std::string& text);
void SetMessageBoxHook(std::function<void(const std::string&)> hook);

// Hands a URL (web page or file URL) to the desktop's opener; it runs no shell, so
// the text cannot change what is run. False when the URL is not valid or the desktop
// refused it (the caller may ignore the result).
bool ShowURL(const std::string& url);
// The same, and when nothing on the desktop opens the URL, `failed` gets the reason,
// which names it as `what` ("no program on this desktop opens <what>"). The opener
// (xdg-open) runs in the background: its failure arrives later, from the event loop.
bool ShowURL(const std::string& url, const std::string& what,
             std::function<void(const std::string& reason)> failed);
// A hook that returns false stands for a desktop that opens nothing.
void SetShowURLHook(std::function<bool(const std::string&)> hook);

// The system clipboard's text.
class Clipboard {
 public:
  static std::string Text();
  static void SetText(const std::string& text);
  static void SetHooks(std::function<std::string()> get,
                       std::function<void(const std::string&)> set);
};

}  // namespace fw
