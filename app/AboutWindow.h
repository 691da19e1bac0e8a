// The about window: the application's icon, name and version, the credits with their
// small tag mark-up shown as styled text, and the copyright line. Not modal; it holds
// nothing of the catalogue.
#pragma once

#include <memory>
#include <string>

#include "platform/framework/graphics.h"
#include "platform/framework/window.h"

class AboutWindow : public fw::Window {
 public:
  // The one about window, created when none is open.
  static std::shared_ptr<AboutWindow> Shared();

  // Shows the window, with the credits when `useCredits` is true, set up afresh.
  virtual void Show(bool useCredits);
  using fw::Window::Show;

  virtual void AppIconCanvas_Paint(fw::Graphics& g);
  // File > Close while the window is in front: closes it.
  virtual bool _FileClose_Action();

 protected:
  void Layout() override;
  void CreateControls() override;
  virtual void _CreateControls0();
  void AddMenuHandlers() override;

  // Puts `text` into the credits field in the field's own style; with `markup` the
  // tags b, /b, i, /i, font size="N" and /font then style the text from their place
  // on, and every tag is removed. A "<" without a later ">" stays as it is, and the
  // mark-up ends there.
  virtual void SetCreditsFieldText(const std::string& text, bool markup);
  // Fills the texts and sets the height: 326 with the credits, 178 without.
  virtual void SetupWindow();

  bool UseCredits = false;
};
