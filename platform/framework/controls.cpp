// Buttons, texts, boxes, lists and containers.
#include "platform/framework/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "platform/framework/control_p.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/event.h"
#include "platform/framework/window.h"

namespace fw {
namespace {

// Q and S convert between the layer's UTF-8 std::string and QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

template <class W>
W* Widget(const Control& control) {
  // An unchecked cast: W must be the class, or a base, of the widget the kind's constructor made.
  return static_cast<W*>(detail::WidgetOf(control));
}

[[noreturn]] void BadRow(const char* what, int row) {
  // The message names the caller and the row, as in "List: no row 5".
  throw OutOfBoundsException(std::string(what) + ": no row " + std::to_string(row));
}

}  // namespace

// ---- PushButton

struct PushButtonAccess {
  // Gives the widget class a way to the protected Event_MouseDown inside the exception boundary,
  // with false as the fallback result.
  static bool MouseDown(PushButton& b, int x, int y) {
    return RaiseEvent([&] { return b.Event_MouseDown(x, y); }, false);
  }
};

namespace {

class PushButtonWidget : public QPushButton {
 public:
  // Cleared by ~PushButton, so a late event from the widget never reaches a destroyed control.
  PushButton* owner = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Only left presses reach the handler; a handler returning true keeps the press from the
    // button, so no pressed look and no click, and no Action, follow.
    if (owner && e->button() == Qt::LeftButton) {
      const QPoint at = e->position().toPoint();
      // Detects a handler that deleted the button: the base handler must not run on a deleted
      // widget.
      QPointer<PushButtonWidget> alive(this);
      if (PushButtonAccess::MouseDown(*owner, at.x(), at.y()) || !alive) return;
      // A handler that ran an event loop of its own (a message box) may have taken the
      // release: tracking a press that has ended would leave the button pressed.
      if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
    }
    QPushButton::mousePressEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The toolkit's buttons click on Return when they are default buttons.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
      return QAbstractButton::keyPressEvent(e);
    QPushButton::keyPressEvent(e);
  }
};

}  // namespace

PushButton::PushButton() : Control(detail::ControlPrivate::Make(new PushButtonWidget)) {
  auto* button = static_cast<PushButtonWidget*>(detail::WidgetOf(*this));
  button->owner = this;
  // Neither flag is set, so no button becomes a default on its own; SetDefault is the only way.
  button->setAutoDefault(false);
  button->setDefault(false);
  // The connection's context is the button, so it ends with the widget.
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { RaiseEvent([this] { Event_Action(); }); });
}
PushButton::~PushButton() {
  if (auto* w = static_cast<PushButtonWidget*>(detail::WidgetOf(*this))) w->owner = nullptr;
}
std::string PushButton::Caption() const { return S(Widget<QPushButton>(*this)->text()); }
void PushButton::SetCaption(const std::string& caption) {
  Widget<QPushButton>(*this)->setText(Q(caption));
}
bool PushButton::Default() const { return Widget<QPushButton>(*this)->isDefault(); }
// Outside dialogs the toolkit only draws a default button as such.
void PushButton::SetDefault(bool on) { Widget<QPushButton>(*this)->setDefault(on); }
void PushButton::Push() {
  // Raises Action directly, with no click on the widget; BevelButton::Push clicks instead, which
  // also flips a toggle-type button.
  RaiseEvent([this] { Event_Action(); });
}
void PushButton::Event_Action() {
  if (Action) Action();
}
bool PushButton::Event_MouseDown(int x, int y) { return MouseDown ? MouseDown(x, y) : false; }

// ---- BevelButton

BevelButton::BevelButton() : Control(detail::ControlPrivate::Make(new QPushButton)) {
  auto* button = Widget<QPushButton>(*this);
  button->setAutoDefault(false);
  // A bevel button never takes keyboard focus, so clicking it leaves the focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { RaiseEvent([this] { Event_Action(); }); });
}
std::string BevelButton::Caption() const { return S(Widget<QPushButton>(*this)->text()); }
void BevelButton::SetCaption(const std::string& caption) {
  Widget<QPushButton>(*this)->setText(Q(caption));
}
int BevelButton::Type() const { return Widget<QPushButton>(*this)->isCheckable() ? 1 : 0; }
// Any type other than kToggle makes a plain push button.
void BevelButton::SetType(int type) { Widget<QPushButton>(*this)->setCheckable(type == kToggle); }
bool BevelButton::Value() const { return Widget<QPushButton>(*this)->isChecked(); }
void BevelButton::SetValue(bool pressed) { Widget<QPushButton>(*this)->setChecked(pressed); }
// click() goes through the widget, so a checkable button changes its value before Action is
// raised.
void BevelButton::Push() { Widget<QPushButton>(*this)->click(); }
void BevelButton::Event_Action() {
  if (Action) Action();
}

// ---- StaticText

namespace {
void AlignLabel(QLabel* label, int alignment) {
  // Any value other than kCenter and kRight aligns left.
  const Qt::Alignment h = alignment == StaticText::kCenter  ? Qt::AlignHCenter
                          : alignment == StaticText::kRight ? Qt::AlignRight
                                                            : Qt::AlignLeft;
  // Wrapped text starts at the top and a single line sits in the middle, matching keeps_top below.
  label->setAlignment(h | (label->wordWrap() ? Qt::AlignTop : Qt::AlignVCenter));
}
}  // namespace

StaticText::StaticText() : Control(detail::ControlPrivate::Make(new QLabel)) {
  auto* label = Widget<QLabel>(*this);
  label->setTextFormat(Qt::PlainText);
  AlignLabel(label, kLeft);
  detail::ControlPrivate& d = Private();
  // One line is as wide as its text and a line high; several lines take the height
  // their wrapping needs at the design width.
  d.content_size = [label](QSize design) {
    // Polishing first makes the measure use the style's final font and margins.
    label->ensurePolished();
    // A wrapped label keeps its design width and asks only for the height its lines need there;
    // e.g. at width 120 it takes heightForWidth(120).
    if (label->wordWrap()) return QSize(design.width(), label->heightForWidth(design.width()));
    return label->sizeHint();
  };
  d.grow_direction = [this] {
    const int align = TextAlign();
    // Right-aligned text grows leftward so its right edge stays put; centered text grows both
    // ways.
    return align == kRight ? -1 : align == kCenter ? 0 : 1;
  };
  // Several lines start at the top, where the design puts their first.
  d.keeps_top = [label] { return label->wordWrap(); };
  // Marks static texts as the controls that give way to a neighbour grown over their left edge.
  d.gives_way = true;
  d.RefitOnStyleChange();
}
// Returns the text exactly as set, not the shown one with its line breaks normalised.
std::string StaticText::Text() const { return text_; }
void StaticText::SetText(const std::string& text) {
  text_ = text;
  QString shown = Q(text);
  // CRLF is replaced before a lone CR, so it becomes one break, not two: "a\r\nb\r" becomes
  // "a\nb\n", then "a\nb".
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A break that ends the text starts no line: it would only take room below.
  if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  Widget<QLabel>(*this)->setText(shown);
  Private().Refit();
}
bool StaticText::MultiLine() const { return Widget<QLabel>(*this)->wordWrap(); }
void StaticText::SetMultiLine(bool on) {
  // Vertical alignment depends on wrapping, so the label is aligned again before the refit.
  Widget<QLabel>(*this)->setWordWrap(on);
  AlignLabel(Widget<QLabel>(*this), TextAlign());
  Private().Refit();
}
int StaticText::TextAlign() const {
  auto a = Widget<QLabel>(*this)->alignment();
  // Center is checked first, so a center flag wins over a right flag.
  if (a & Qt::AlignHCenter) return kCenter;
  if (a & Qt::AlignRight) return kRight;
  return kLeft;
}
void StaticText::SetTextAlign(int alignment) {
  AlignLabel(Widget<QLabel>(*this), alignment);
  Private().Refit();
}

// ---- CheckBox

CheckBox::CheckBox() : Control(detail::ControlPrivate::Make(new QCheckBox)) {
  auto* box = Widget<QCheckBox>(*this);
  QObject::connect(box, &QCheckBox::toggled, box, [this](bool) {
    // suppress_ is a count, so the skip holds for as long as any SetValue asked for silence.
    if (suppress_ > 0) return;
    RaiseEvent([this] { Event_Action(); });
  });
}
std::string CheckBox::Caption() const { return S(Widget<QCheckBox>(*this)->text()); }
void CheckBox::SetCaption(const std::string& caption) {
  Widget<QCheckBox>(*this)->setText(Q(caption));
}
bool CheckBox::Value() const { return Widget<QCheckBox>(*this)->isChecked(); }
void CheckBox::SetValue(bool on, bool raise_action) {
  // toggled fires inside setChecked, while the count is raised; setting the value it already has
  // emits nothing either way.
  if (!raise_action) ++suppress_;
  Widget<QCheckBox>(*this)->setChecked(on);
  if (!raise_action) --suppress_;
}
void CheckBox::Event_Action() {
  if (Action) Action();
}

// ---- RadioButton

RadioButton::RadioButton() : Control(detail::ControlPrivate::Make(new QRadioButton)) {
  auto* button = Widget<QRadioButton>(*this);
  // Groups are the container's radio buttons, not the Qt parent's (all share one).
  button->setAutoExclusive(false);
  QObject::connect(button, &QRadioButton::toggled, button, [this](bool on) {
    // When a button turns on, every other radio button of the window with the same container and
    // page is cleared with its signals blocked, so they raise nothing; then this one raises
    // Action. Turning off raises nothing.
    if (on && Window()) {
      for (int i = 0; i < Window()->ControlCount(); ++i) {
        // The cast skips every control that is not a radio button.
        auto other = dynamic_cast<RadioButton*>(Window()->ControlAt(i).get());
        if (!other || other == this || other->Container() != Container() || other->Page() != Page())
          continue;
        auto* w = Widget<QRadioButton>(*other);
        QSignalBlocker block(w);
        w->setChecked(false);
      }
    }
    if (on) RaiseEvent([this] { Event_Action(); });
  });
  QObject::connect(button, &QRadioButton::clicked, button, [button] {
    // Without auto-exclusivity a click on a checked button would clear it; this turns it on again.
    if (!button->isChecked()) button->setChecked(true);  // a click never clears it
  });
}
std::string RadioButton::Caption() const { return S(Widget<QRadioButton>(*this)->text()); }
void RadioButton::SetCaption(const std::string& caption) {
  Widget<QRadioButton>(*this)->setText(Q(caption));
}
bool RadioButton::Value() const { return Widget<QRadioButton>(*this)->isChecked(); }
// Turning a button on here takes the same path as a click: its group is cleared and Action is
// raised.
void RadioButton::SetValue(bool on) { Widget<QRadioButton>(*this)->setChecked(on); }
void RadioButton::Event_Action() {
  if (Action) Action();
}

// ---- PopupMenu

namespace {
bool IsSeparatorRow(const QComboBox* box, int row) {
  // Qt marks the rows made by insertSeparator with "separator" in this role.
  return box->itemData(row, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}
}  // namespace

namespace {

// The least size at which the style shows the widest row of `box` whole in the pop-up's
// text area, from the area it leaves at the design size.
QSize PopupContentSize(QComboBox* box, QSize design) {
  // Asks the style for the text area of a pop-up at the design size and grows the design by what
  // the widest text row plus its margins lacks. Example: design 120×22, area 90×16, widest row
  // 100, font height 15 give 120+(102−90)=132 by 22+max(0,15−16)=22.
  box->ensurePolished();
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.rect = QRect(QPoint(0, 0), design);
  option.editable = false;
  option.frame = box->hasFrame();
  // With every sub-control present, the area leaves out the arrow's share of the width.
  option.subControls = QStyle::SC_All;
  option.currentText = box->currentText();
  const QRect area =
      box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  const QFontMetrics metrics(box->font());
  int widest = 0;
  for (int row = 0; row < box->count(); ++row) {
    // Separators have no text width and are left out of the widest row.
    if (!IsSeparatorRow(box, row))
      widest = std::max(widest, metrics.horizontalAdvance(box->itemText(row)));
  }
  // The row's text keeps a pixel from each side of that area.
  constexpr int kLabelMargins = 2;
  return {design.width() + std::max(0, widest + kLabelMargins - area.width()),
          design.height() + std::max(0, metrics.height() - area.height())};
}

}  // namespace

PopupMenu::PopupMenu() : Control(detail::ControlPrivate::Make(new QComboBox)) {
  auto* box = Widget<QComboBox>(*this);
  box->setEditable(false);
  // The measure covers the rows and the style, so adding or removing rows refits the widget.
  Private().content_size = [box](QSize design) { return PopupContentSize(box, design); };
  Private().RefitOnStyleChange();
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [this](int) {
    if (suppress_ > 0) return;
    RaiseEvent([this] { Event_Change(); });
  });
}

void PopupMenu::AddRow(const std::string& text) { InsertRow(ListCount(), text); }

// A row whose text is "-" becomes a separator, so "-" cannot be added as a text row, and List
// reports a separator as "-".
void PopupMenu::AddSeparator() { InsertRow(ListCount(), "-"); }

void PopupMenu::InsertRow(int row, const std::string& text) {
  auto* box = Widget<QComboBox>(*this);
  // A row equal to the count appends.
  if (row < 0 || row > box->count()) BadRow("InsertRow", row);
  const int before = box->currentIndex();
  // suppress_ covers any index change the insertion causes, so adding rows never raises Change.
  ++suppress_;
  if (text == "-") {
    box->insertSeparator(row);
  } else {
    box->insertItem(row, Q(text));
  }
  // Qt selects the first row added; here a new row changes no selection.
  if (before < 0) box->setCurrentIndex(-1);
  --suppress_;
  Private().Refit();
}

void PopupMenu::RemoveRow(int row) {
  auto* box = Widget<QComboBox>(*this);
  if (row < 0 || row >= box->count()) BadRow("RemoveRow", row);
  // Unlike InsertRow, removing and clearing run without suppress_, so any index change they cause
  // reaches Change.
  box->removeItem(row);
  Private().Refit();
}

void PopupMenu::DeleteAllRows() {
  Widget<QComboBox>(*this)->clear();
  Private().Refit();
}

int PopupMenu::ListCount() const { return Widget<QComboBox>(*this)->count(); }

std::string PopupMenu::List(int row) const {
  auto* box = Widget<QComboBox>(*this);
  if (row < 0 || row >= box->count()) BadRow("List", row);
  if (IsSeparatorRow(box, row)) return "-";
  return S(box->itemText(row));
}

int PopupMenu::RowTag(int row) const {
  auto* box = Widget<QComboBox>(*this);
  if (row < 0 || row >= box->count()) BadRow("RowTag", row);
  // A row never tagged reads 0, as an empty QVariant converts to 0.
  return box->itemData(row, Qt::UserRole).toInt();
}

void PopupMenu::SetRowTag(int row, int tag) {
  auto* box = Widget<QComboBox>(*this);
  if (row < 0 || row >= box->count()) BadRow("RowTag", row);
  box->setItemData(row, tag, Qt::UserRole);
}

int PopupMenu::ListIndex() const { return Widget<QComboBox>(*this)->currentIndex(); }

void PopupMenu::SetListIndex(int row, bool raise_change) {
  auto* box = Widget<QComboBox>(*this);
  // -1 is allowed and clears the selection; Qt reports no change when the row is already the
  // current one.
  if (row < -1 || row >= box->count()) BadRow("ListIndex", row);
  // The suppression covers exactly the report this assignment causes, if any.
  if (!raise_change) ++suppress_;
  box->setCurrentIndex(row);
  if (!raise_change) --suppress_;
}

std::string PopupMenu::Text() const {
  int row = ListIndex();
  // Reads "" with no selection and "-" when a separator is selected.
  return row < 0 ? std::string() : List(row);
}

void PopupMenu::Event_Change() {
  if (Change) Change();
}

// ---- ListBox

ListBox::ListBox() : Control(detail::ControlPrivate::Make(new QTreeWidget)) {
  auto* tree = Widget<QTreeWidget>(*this);
  // A flat QTreeWidget serves as the list: no root decoration, no header by default, one column
  // and one selected row at most.
  tree->setRootIsDecorated(false);
  tree->setHeaderHidden(true);
  tree->setColumnCount(1);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  // itemSelectionChanged fires for SetListIndex as well as for clicks, so both raise Change.
  QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree,
                   [this] { RaiseEvent([this] { Event_Change(); }); });
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree,
                   [this, tree](QTreeWidgetItem* item, int) {
                     // The row of the double-clicked item, computed before the event is raised.
                     int row = tree->indexOfTopLevelItem(item);
                     RaiseEvent([this, row] { Event_DoubleClick(row); });
                   });
}

void ListBox::CheckRow(int row) const {
  if (row < 0 || row >= ListCount()) BadRow("ListBox", row);
}
void ListBox::CheckCell(int row, int column) const {
  CheckRow(row);
  if (column < 0 || column >= ColumnCount())
    throw OutOfBoundsException("ListBox: no column " + std::to_string(column));
}

int ListBox::ColumnCount() const { return Widget<QTreeWidget>(*this)->columnCount(); }
void ListBox::SetColumnCount(int columns) {
  // A list keeps at least one column: 0 or less gives one.
  Widget<QTreeWidget>(*this)->setColumnCount(std::max(1, columns));
}
bool ListBox::HasHeading() const { return !Widget<QTreeWidget>(*this)->isHeaderHidden(); }
void ListBox::SetHasHeading(bool on) { Widget<QTreeWidget>(*this)->setHeaderHidden(!on); }
void ListBox::SetHeading(int column, const std::string& text) {
  if (column < 0 || column >= ColumnCount())
    throw OutOfBoundsException("ListBox: no column " + std::to_string(column));
  Widget<QTreeWidget>(*this)->headerItem()->setText(column, Q(text));
}
void ListBox::AddRow(const std::string& text) { InsertRow(ListCount(), text); }
void ListBox::InsertRow(int row, const std::string& text) {
  if (row < 0 || row > ListCount()) BadRow("InsertRow", row);
  auto* item = new QTreeWidgetItem;
  item->setText(0, Q(text));
  Widget<QTreeWidget>(*this)->insertTopLevelItem(row, item);
}
void ListBox::RemoveRow(int row) {
  CheckRow(row);
  // takeTopLevelItem detaches the item and returns it, so it is deleted here.
  delete Widget<QTreeWidget>(*this)->takeTopLevelItem(row);
}
void ListBox::DeleteAllRows() { Widget<QTreeWidget>(*this)->clear(); }
int ListBox::ListCount() const { return Widget<QTreeWidget>(*this)->topLevelItemCount(); }
std::string ListBox::List(int row) const { return Cell(row, 0); }
std::string ListBox::Cell(int row, int column) const {
  CheckCell(row, column);
  return S(Widget<QTreeWidget>(*this)->topLevelItem(row)->text(column));
}
void ListBox::SetCell(int row, int column, const std::string& text) {
  CheckCell(row, column);
  Widget<QTreeWidget>(*this)->topLevelItem(row)->setText(column, Q(text));
}
int ListBox::ListIndex() const {
  auto* tree = Widget<QTreeWidget>(*this);
  auto selected = tree->selectedItems();
  return selected.isEmpty() ? -1 : tree->indexOfTopLevelItem(selected.first());
}
void ListBox::SetListIndex(int row) {
  auto* tree = Widget<QTreeWidget>(*this);
  if (row == -1) {
    // -1 only clears the selection; the current item is left as it was.
    tree->clearSelection();
    return;
  }
  CheckRow(row);
  // Makes the row current and then selected.
  tree->setCurrentItem(tree->topLevelItem(row));
  tree->topLevelItem(row)->setSelected(true);
}
std::string ListBox::Text() const {
  int row = ListIndex();
  return row < 0 ? std::string() : List(row);
}
void ListBox::Event_Change() {
  if (Change) Change();
}
void ListBox::Event_DoubleClick(int row) {
  if (DoubleClick) DoubleClick(row);
}

// ---- Separator, ProgressWheel

Separator::Separator() : Control(detail::ControlPrivate::Make(new QFrame)) {
  auto* frame = Widget<QFrame>(*this);
  // A horizontal sunken line.
  frame->setFrameShape(QFrame::HLine);
  frame->setFrameShadow(QFrame::Sunken);
}

ProgressWheel::ProgressWheel() : Control(detail::ControlPrivate::Make(new QProgressBar)) {
  auto* bar = Widget<QProgressBar>(*this);
  bar->setRange(0, 0);  // busy, no amount
  bar->setTextVisible(false);
}

// ---- PagePanel

PagePanel::PagePanel() : Control(detail::ControlPrivate::Make(new QWidget)) {
  auto* panel = Widget<QWidget>(*this);
  // Draws nothing and lets every click through: it can never cover another control.
  panel->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel->setAttribute(Qt::WA_NoSystemBackground);
  panel->setFocusPolicy(Qt::NoFocus);
  // The panel has no widget state for its page: value_ is the one current_page reports.
  Private().current_page = [this] { return value_; };
}
int PagePanel::PageCount() const { return pages_; }
void PagePanel::SetPageCount(int pages) {
  // Counts below zero become 0, and a current page past the end moves to the last: value 3 with
  // SetPageCount(2) becomes 1, and with 0 pages it becomes -1, which shows every page.
  pages_ = std::max(0, pages);
  if (value_ >= pages_) SetValue(pages_ - 1);
}
int PagePanel::Value() const { return value_; }
void PagePanel::SetValue(int page) {
  if (page < -1 || page >= pages_)
    throw OutOfBoundsException("PagePanel: no page " + std::to_string(page));
  // -1 shows the contents of every page; setting the page already shown raises no Change.
  if (page == value_) return;
  value_ = page;
  Private().PageChanged();
  RaiseEvent([this] { Event_Change(); });
}
void PagePanel::Event_Change() {
  if (Change) Change();
}

// ---- TabPanel

TabPanel::TabPanel() : Control(detail::ControlPrivate::Make(new QTabWidget)) {
  auto* tabs = Widget<QTabWidget>(*this);
  // Contents are separate widgets, shown by their page number against this index, not placed on
  // the tab pages.
  Private().current_page = [tabs] { return tabs->currentIndex(); };
  // currentChanged comes for clicks and SetValue alike, so both update the contents and raise
  // Change.
  QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int) {
    Private().PageChanged();
    RaiseEvent([this] { Event_Change(); });
  });
}
void TabPanel::Append(const std::string& title) {
  auto* page = new QWidget;
  // Each tab's page is an empty placeholder that lets mouse events through.
  page->setAttribute(Qt::WA_TransparentForMouseEvents);
  Widget<QTabWidget>(*this)->addTab(page, Q(title));
}
int TabPanel::PageCount() const { return Widget<QTabWidget>(*this)->count(); }
std::string TabPanel::Caption(int tab) const {
  if (tab < 0 || tab >= PageCount())
    throw OutOfBoundsException("TabPanel: no tab " + std::to_string(tab));
  return S(Widget<QTabWidget>(*this)->tabText(tab));
}
void TabPanel::SetCaption(int tab, const std::string& title) {
  if (tab < 0 || tab >= PageCount())
    throw OutOfBoundsException("TabPanel: no tab " + std::to_string(tab));
  Widget<QTabWidget>(*this)->setTabText(tab, Q(title));
}
int TabPanel::Value() const { return Widget<QTabWidget>(*this)->currentIndex(); }
void TabPanel::SetValue(int tab) {
  // Unlike PagePanel, -1 is rejected here; setting the current tab again raises no Change.
  if (tab < 0 || tab >= PageCount())
    throw OutOfBoundsException("TabPanel: no tab " + std::to_string(tab));
  Widget<QTabWidget>(*this)->setCurrentIndex(tab);
}
void TabPanel::Event_Change() {
  if (Change) Change();
}

// ---- GroupBox

GroupBox::GroupBox() : Control(detail::ControlPrivate::Make(new QGroupBox)) {}
// The caption is the group box's title.
std::string GroupBox::Caption() const { return S(Widget<QGroupBox>(*this)->title()); }
void GroupBox::SetCaption(const std::string& caption) {
  Widget<QGroupBox>(*this)->setTitle(Q(caption));
}

}  // namespace fw
