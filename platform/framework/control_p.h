// The Qt side of a control. Private to the layer and to control kinds built on it:
// program code never includes this header.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/control.h"

namespace fw::detail {

struct ControlPrivate {
  explicit ControlPrivate(QWidget* widget);
  ~ControlPrivate();

  // Makes the private part of a control kind around its widget, which it then owns.
  static std::unique_ptr<ControlPrivate> Make(QWidget* widget) {
    return std::make_unique<ControlPrivate>(widget);
  }

  Control* owner = nullptr;
  QPointer<QWidget> widget;
  std::string name;
  int index = -1;
  Window* window = nullptr;
  Control* container = nullptr;
  int page = -1;
  std::vector<Control*> contents;
  Rect bounds;
  LockEdges locks;
  bool enabled = true;
  bool visible = true;
  int text_size = 0;
  bool bold = false;
  bool italic = false;
  int tab_index = 0;
  // Containers: the page shown now (-1: every page shows).
  std::function<int()> current_page;

  // Puts the widget where `bounds` says (sizes below zero show as zero).
  void ApplyGeometry();
  // Shows or hides the widget by its flags, its container's and their pages, and
  // does the same for its contents.
  void UpdateShown();
  void UpdateEnabled();
  void ApplyFont();
  bool ShownByContainers() const;
  bool EnabledByContainers() const;
  // Moves and resizes this control, carrying its contents along by their locks.
  void SetRect(const Rect& rect);
  // The page of a container changed: show its contents accordingly.
  void PageChanged();
  void RaiseOpen();
};

inline QWidget* WidgetOf(const Control& control) { return control.Private().widget; }

}  // namespace fw::detail
