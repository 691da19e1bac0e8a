// The Qt side of a control. Private to the layer and to control kinds built on it:
// program code never includes this header.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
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
  // Kinds that show a text: the least size at which the style shows it whole, measured
  // for the control's design size. The widget grows to it; `bounds` stays as designed.
  // An edit field's measure is its style's, font's and width hint's alone, never its
  // text's: nothing changes size while a person types.
  std::function<QSize(QSize design)> content_size;
  // Where extra width goes: -1 to the left, 0 to both sides, 1 to the right.
  std::function<int()> grow_direction;
  // Extra height goes to both sides, so that one line keeps its middle, where a caption
  // beside it has its own; where this says so (several lines, which start at the top),
  // it all goes below.
  std::function<bool()> keeps_top;
  bool fitting = false;  // measuring; a refit asked for meanwhile is the same one
  // Static texts give way to a control on their left that grew over their left edge:
  // they show from `lead` pixels further right (see WindowPrivate::ClearCoveredTexts).
  bool gives_way = false;
  int lead = 0;
  // A control that shows wider than its bounds for what its design says it must show
  // (an edit field's width hint) moves what stands right of it on its row along by as
  // much (see WindowPrivate::RowShift).
  bool makes_room = false;

  // Where the widget shows: `bounds` (sizes below zero as zero), grown to what its
  // content needs.
  QRect ShownRect();
  // Puts the widget where ShownRect says.
  void ApplyGeometry();
  // The content, its font or its style changed: the widget is fitted again.
  void Refit() { ApplyGeometry(); }
  // Refits the control whenever its widget gets another style or font.
  void RefitOnStyleChange();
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

// Shows `on_event` every event `watched` gets, before `watched` handles it, for as long
// as `watched` lives.
void WatchEvents(QObject* watched, std::function<void(QEvent*)> on_event);

}  // namespace fw::detail
