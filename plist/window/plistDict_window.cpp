// The window and control savers and restorers of plistDict. They use the node's
// ordinary operations only, so failures are reported through the document like any
// other and nothing is raised.
#include <memory>
#include <string>
#include <type_traits>

#include "platform/framework/controls.h"
#include "platform/framework/window.h"
#include "plist/plist.h"

namespace {

// "Name.Index"; a control outside any control array has the index -1.
std::string ControlKey(const fw::Control& control) {
  return control.Name() + "." + std::to_string(control.Index());
}

bool IsDict(const plistDict& node, const std::string& key) { return node.GetType(key) == "dict"; }

// Makes `key` a dictionary entry: kept when it is one, added when absent, and
// replaced when it holds anything else (only a hand-edited file has that). False when
// the entry could not be made a dictionary.
bool MakeDict(plistDict& node, const std::string& key) {
  if (IsDict(node, key)) return true;
  if (node.Exists(key)) node.Remove(key);
  if (!node.Exists(key)) node.AddChild(key);
  return IsDict(node, key);
}

// A number of another type (only a hand-edited file has one) is replaced: kept, it
// would give the window its stale place at every start.
void StorePosition(plistDict& pos, const fw::Window& w) {
  pos.StoreInteger("left", w.Left());
  pos.StoreInteger("top", w.Top());
  pos.StoreInteger("width", w.Width());
  pos.StoreInteger("height", w.Height());
}

template <class C>
int Columns(const C& control) {
  if constexpr (std::is_same_v<C, fw::ListBox>) {
    return control.ColumnCount();
  } else {
    return 1;
  }
}

template <class C>
void StoreRows(plistDict& node, const C& control) {
  const std::string key = ControlKey(control);
  // The stored state is replaced whole, never merged.
  if (node.Exists(key)) node.Remove(key);
  node.AddChild(key);
  node.searched[key] = false;
  if (!IsDict(node, key)) return;
  auto entry = node.child(key);
  if (!entry) return;
  entry->SetString("default", control.Text());
  if (!entry->AddArray("elements")) return;
  auto elements = entry->child("elements");
  if (!elements) return;
  const int columns = Columns(control);
  const int rows = control.ListCount();
  for (int row = 0; row < rows; ++row) {
    if (columns < 2) {
      elements->AppendString(control.List(row));
      continue;
    }
    elements->AppendArray();
    auto cells = elements->index(row);
    if (!cells) continue;
    if constexpr (std::is_same_v<C, fw::ListBox>) {
      for (int column = 0; column < columns; ++column)
        cells->AppendString(control.Cell(row, column));
    }
  }
}

template <class C>
void RestoreRows(plistDict& node, C& control, bool selectDefault) {
  const std::string key = ControlKey(control);
  if (!IsDict(node, key)) {
    // Nothing usable stored: the control's present state becomes the stored one and
    // the control keeps it (adding the stored rows back would double them).
    StoreRows(node, control);
    return;
  }
  auto entry = node.child(key);
  if (!entry) return;
  const std::string selected = entry->GetString("default");
  auto elements = entry->child("elements");
  if (!elements) return;
  const int columns = Columns(control);
  // Restored rows follow the ones the control already holds; cells and the selection
  // address the rows just added.
  const int first = control.ListCount();
  const int stored = elements->count();
  for (int i = 0; i < stored; ++i) {
    const int row = first + i;
    const std::string numeral = std::to_string(i);
    std::shared_ptr<plistDict> cells;
    if (columns >= 2) cells = elements->index(i);
    if (!cells) {
      // One text per row; with several columns a plain stored row fills the first.
      std::string text = elements->GetString(numeral);
      control.AddRow(text);
      if (selectDefault && text == selected) control.SetListIndex(row);
      continue;
    }
    if constexpr (std::is_same_v<C, fw::ListBox>) {
      control.AddRow(std::string());
      const int count = cells->count();
      for (int column = 0; column < count && column < columns; ++column)
        control.SetCell(row, column, cells->GetString(std::to_string(column)));
      // The list box's Text is its first column, so that is what "default" holds.
      if (selectDefault && control.List(row) == selected) control.SetListIndex(row);
    }
  }
}

}  // namespace

void plistDict::SetWindow(const std::string& key, const fw::Window& w) {
  if (!MakeDict(*this, key)) return;
  searched[key] = false;
  auto entry = child(key);
  if (!entry) return;
  entry->SetString("windowName", w.Title());
  if (!MakeDict(*entry, "WindowPos")) return;
  auto pos = entry->child("WindowPos");
  if (pos) StorePosition(*pos, w);
}

void plistDict::GetWindow(const std::string& key, fw::Window& w) {
  if (!IsDict(*this, key)) SetWindow(key, w);
  // An entry that could not be made readable leaves the window as it is.
  if (!IsDict(*this, key)) return;
  auto entry = child(key);
  if (!entry) return;
  if (entry->Exists("WindowPos") && !IsDict(*entry, "WindowPos")) {
    // A plain value where the position belongs: keep the window where it is.
    if (!MakeDict(*entry, "WindowPos")) return;
    auto pos = entry->child("WindowPos");
    if (!pos) return;
    StorePosition(*pos, w);
  }
  w.SetTitle(entry->GetString("windowName"));
  // A missing "WindowPos" comes back empty from child() and its numbers read as 0.
  auto pos = entry->child("WindowPos");
  if (!pos) return;
  w.SetLeft(pos->GetInteger("left"));
  w.SetTop(pos->GetInteger("top"));
  w.SetWidth(pos->GetInteger("width"));
  w.SetHeight(pos->GetInteger("height"));
}

void plistDict::AppendWindow(const fw::Window& w) {
  if (!CheckArray()) return;
  AppendDict();
  // indexOf is the key the element was appended under.
  auto element = index(indexOf);
  if (!element) return;
  element->SetString("windowName", w.Title());
  element->AddChild("WindowPos");
  auto pos = element->child("WindowPos");
  if (pos) StorePosition(*pos, w);
}

void plistDict::SetListbox(const fw::ListBox& box) { StoreRows(*this, box); }

void plistDict::GetListbox(fw::ListBox& box, bool selectDefault) {
  RestoreRows(*this, box, selectDefault);
}

void plistDict::AppendListbox(const fw::ListBox& box) {
  if (CheckArray()) SetListbox(box);
}

void plistDict::SetPopup(const fw::PopupMenu& menu) { StoreRows(*this, menu); }

void plistDict::GetPopup(fw::PopupMenu& menu, bool selectDefault) {
  RestoreRows(*this, menu, selectDefault);
}

void plistDict::AppendPopup(const fw::PopupMenu& menu) {
  if (CheckArray()) SetPopup(menu);
}

void plistDict::SetEditField(const fw::EditField& field) { SetString(field.Name(), field.Text()); }

void plistDict::GetEditField(fw::EditField& field) {
  field.SetText(GetString(field.Name(), field.Text()));
}

void plistDict::SetStaticText(const fw::StaticText& text) {
  SetString(text.Name(), text.Caption());
}

void plistDict::GetStaticText(fw::StaticText& text) {
  text.SetCaption(GetString(text.Name(), text.Caption()));
}

void plistDict::SetCheckbox(const fw::CheckBox& box) { SetBoolean(box.Name(), box.Value()); }

void plistDict::GetCheckbox(fw::CheckBox& box) {
  box.SetValue(GetBoolean(box.Name(), box.Value()));
}

void plistDict::SetRadio(const fw::RadioButton& button) {
  SetBoolean(button.Name(), button.Value());
}

void plistDict::GetRadio(fw::RadioButton& button) {
  button.SetValue(GetBoolean(button.Name(), button.Value()));
}
