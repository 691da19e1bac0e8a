// The edit field: a line edit for one line, a text edit for several; both stay in
// the control and the one in use is shown.
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/framework/control_p.h"
#include "platform/framework/controls.h"
#include "platform/framework/event.h"
#include "platform/framework/services.h"

namespace fw {
namespace {

// Stored texts break lines with CR; the widgets with LF.
QString ToWidget(const std::string& text) {
  QString q = QString::fromStdString(text);
  q.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  q.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return q;
}

std::string FromWidget(QString text) {
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  return text.toStdString();
}

// Offsets count characters; the widgets count UTF-16 units, two for a character
// beyond the basic plane.
int CharsBefore(const QString& text, int pos) {
  int chars = 0;
  for (int i = 0; i < pos && i < text.size(); ++i) {
    if (!text.at(i).isLowSurrogate()) ++chars;
  }
  return chars;
}

int PosOf(const QString& text, int chars) {
  int pos = 0;
  for (; chars > 0 && pos < text.size(); --chars) {
    pos += text.at(pos).isHighSurrogate() && pos + 1 < text.size() ? 2 : 1;
  }
  return pos;
}

// Larger sizes would only make the toolkit's text layout crawl.
constexpr int kMaxTextSize = 1000;

// A line edit that remembers the text margins its style gives it: where they leave too
// little room for a line of text, the field takes them away (see EditField::Impl::Fit).
class FieldLine : public QLineEdit {
 public:
  QMargins style_margins;  // as the style set them when it polished the line
  QMargins applied;        // as the field set them last
  std::function<void()> restyled;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QLineEdit::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
      // A style that sets margins has just done so; one that does not left ours.
      if (textMargins() != applied) style_margins = textMargins();
      if (restyled) restyled();
    }
    return handled;
  }
};

// The room a line edit keeps between its contents rectangle and its text, on the left
// and on the right (the toolkit's own, whatever the style).
constexpr int kLineMargin = 2;

// The room left for text in `line` at `size` with the text margins `margins`: its
// style's contents rectangle less those margins and, in width, the line's own.
QSize TextRoom(const QLineEdit* line, QSize size, const QMargins& margins) {
  QStyleOptionFrame option;
  option.initFrom(line);
  option.rect = QRect(QPoint(0, 0), size);
  option.lineWidth = line->hasFrame()
                         ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line)
                         : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (line->isReadOnly()) option.state |= QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  const QRect contents =
      line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line) - margins;
  return {contents.width() - 2 * kLineMargin, contents.height()};
}

}  // namespace

struct EditField::Impl {
  FieldLine* line = nullptr;
  QTextEdit* text = nullptr;
  QStackedLayout* stack = nullptr;
  bool multi = false;
  bool styled = false;
  int limit = 0;
  bool trimming = false;
  QString width_hint;

  // The size at which the style shows a line of the field's font whole, for a field
  // designed at `design`: where its frame and text margins leave less than a line's
  // height, the style's top and bottom margins give way, then the field grows in height.
  // Its width is the design's; where the room inside the style's frame and text margins
  // is narrower than the width hint and the cursor, the left and right margins give way
  // as far as needed, then the field grows in width. Its text never counts: a longer one
  // scrolls, as in any field, so nothing changes size while a person types.
  QSize Fit(QSize design) {
    if (multi) return design;
    line->ensurePolished();
    const int line_height = QFontMetrics(line->font()).height();
    QMargins margins = line->style_margins;
    if (TextRoom(line, design, margins).height() < line_height) {
      margins.setTop(0);
      margins.setBottom(0);
    }
    const int hint = HintWidth();
    if (const int short_by = hint - TextRoom(line, design, margins).width(); short_by > 0) {
      // Evenly from both sides while both have some, so the text keeps its place.
      const int left =
          std::min(margins.left(), std::max((short_by + 1) / 2, short_by - margins.right()));
      margins.setLeft(margins.left() - left);
      margins.setRight(std::max(0, margins.right() - (short_by - left)));
    }
    if (margins != line->textMargins()) {
      line->applied = margins;
      line->setTextMargins(margins);
    }
    const QSize room = TextRoom(line, design, margins);
    QSize need = design;
    if (room.height() < line_height) need.setHeight(design.height() + line_height - room.height());
    if (room.width() < hint) need.setWidth(design.width() + hint - room.width());
    return need;
  }

  // The room the width hint takes in the line: its text and the cursor; 0 without one.
  int HintWidth() const {
    if (width_hint.isEmpty()) return 0;
    return static_cast<int>(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(width_hint))) +
           line->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, line);
  }
};

EditField::EditField()
    : Control(detail::ControlPrivate::Make(new QWidget)), impl_(std::make_unique<Impl>()) {
  QWidget* box = detail::WidgetOf(*this);
  impl_->line = new FieldLine;
  impl_->text = new QTextEdit;
  impl_->text->setAcceptRichText(false);
  impl_->text->setTabChangesFocus(true);
  impl_->text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always there, as on the desktops the windows were laid out for: a text that grows
  // past the field's height changes nothing of the field's width.
  impl_->text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  impl_->stack = new QStackedLayout(box);
  impl_->stack->setContentsMargins(0, 0, 0, 0);
  impl_->stack->addWidget(impl_->line);
  impl_->stack->addWidget(impl_->text);
  impl_->stack->setCurrentWidget(impl_->line);
  box->setFocusProxy(impl_->line);
  box->setFocusPolicy(Qt::StrongFocus);
  QObject::connect(impl_->line, &QLineEdit::textChanged, impl_->line, [this] {
    if (!impl_->multi) RaiseEvent([this] { Event_TextChange(); });
  });
  Private().content_size = [this](QSize design) { return impl_->Fit(design); };
  impl_->line->restyled = [this] { Private().Refit(); };
  Private().RefitOnStyleChange();
  QObject::connect(impl_->text, &QTextEdit::textChanged, impl_->text, [this] {
    if (!impl_->multi || impl_->trimming) return;
    if (impl_->limit > 0 && impl_->text->document()->characterCount() - 1 > impl_->limit) {
      impl_->trimming = true;
      QTextCursor cursor(impl_->text->document());
      cursor.setPosition(impl_->limit);
      cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      impl_->trimming = false;
    }
    RaiseEvent([this] { Event_TextChange(); });
  });
}

EditField::~EditField() = default;

std::string EditField::Text() const {
  if (impl_->multi) return FromWidget(impl_->text->toPlainText());
  return impl_->line->text().toStdString();
}

void EditField::SetText(const std::string& text) {
  if (impl_->multi) {
    // The new text takes the cursor's format: make it the field's own, plain style.
    QTextCursor cursor = impl_->text->textCursor();
    cursor.clearSelection();
    cursor.setCharFormat(QTextCharFormat());
    impl_->text->setTextCursor(cursor);
    impl_->text->setPlainText(ToWidget(text));
  } else {
    impl_->line->setText(QString::fromStdString(text));
  }
}

bool EditField::MultiLine() const { return impl_->multi; }

void EditField::SetMultiLine(bool on) {
  if (on == impl_->multi) return;
  const std::string text = Text();
  impl_->multi = on;
  QWidget* shown = on ? static_cast<QWidget*>(impl_->text) : impl_->line;
  impl_->stack->setCurrentWidget(shown);
  detail::WidgetOf(*this)->setFocusProxy(shown);
  QSignalBlocker a(impl_->line), b(impl_->text);
  SetText(text);
  Private().Refit();
}

bool EditField::Password() const { return impl_->line->echoMode() != QLineEdit::Normal; }
void EditField::SetPassword(bool on) {
  impl_->line->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

std::string EditField::WidthHint() const { return impl_->width_hint.toStdString(); }
void EditField::SetWidthHint(const std::string& text) {
  impl_->width_hint = QString::fromStdString(text);
  Private().makes_room = !impl_->width_hint.isEmpty();
  Private().Refit();
}

int EditField::LimitText() const { return impl_->limit; }
void EditField::SetLimitText(int characters) {
  impl_->limit = std::max(0, characters);
  impl_->line->setMaxLength(impl_->limit > 0 ? impl_->limit : 32767);
  if (impl_->multi && impl_->limit > 0) emit impl_->text->textChanged();
}

bool EditField::ReadOnly() const { return impl_->line->isReadOnly(); }
void EditField::SetReadOnly(bool on) {
  impl_->line->setReadOnly(on);
  impl_->text->setReadOnly(on);
}

bool EditField::Styled() const { return impl_->styled; }
void EditField::SetStyled(bool on) { impl_->styled = on; }

int EditField::SelStart() const {
  if (impl_->multi) {
    return CharsBefore(impl_->text->toPlainText(), impl_->text->textCursor().selectionStart());
  }
  QLineEdit* l = impl_->line;
  return CharsBefore(l->text(), l->hasSelectedText() ? l->selectionStart() : l->cursorPosition());
}

void EditField::SetSelStart(int start) {
  if (impl_->multi) {
    QTextCursor cursor = impl_->text->textCursor();
    if (start < 0) {
      cursor.clearSelection();
    } else {
      cursor.setPosition(PosOf(impl_->text->toPlainText(), start));
    }
    impl_->text->setTextCursor(cursor);
    return;
  }
  if (start < 0) {
    impl_->line->deselect();
    return;
  }
  impl_->line->setCursorPosition(PosOf(impl_->line->text(), start));
}

int EditField::SelLength() const {
  if (impl_->multi) {
    const QString text = impl_->text->toPlainText();
    QTextCursor c = impl_->text->textCursor();
    return CharsBefore(text, c.selectionEnd()) - CharsBefore(text, c.selectionStart());
  }
  QLineEdit* l = impl_->line;
  if (!l->hasSelectedText()) return 0;
  return CharsBefore(l->text(), l->selectionEnd()) - CharsBefore(l->text(), l->selectionStart());
}

void EditField::SetSelLength(int length) {
  const int start = SelStart();
  const int end = start + std::max(0, length);
  if (impl_->multi) {
    const QString text = impl_->text->toPlainText();
    QTextCursor cursor = impl_->text->textCursor();
    cursor.setPosition(PosOf(text, start));
    cursor.setPosition(PosOf(text, end), QTextCursor::KeepAnchor);
    impl_->text->setTextCursor(cursor);
    return;
  }
  const QString text = impl_->line->text();
  const int from = PosOf(text, start);
  impl_->line->setSelection(from, PosOf(text, end) - from);
}

std::string EditField::SelText() const {
  if (impl_->multi) return FromWidget(impl_->text->textCursor().selectedText());
  return impl_->line->selectedText().toStdString();
}

void EditField::SetSelText(const std::string& text) {
  if (impl_->multi) {
    impl_->text->textCursor().insertText(ToWidget(text));
    return;
  }
  impl_->line->insert(QString::fromStdString(text));
}

namespace {

QFont BaseFont(const QTextEdit* edit) { return edit->document()->defaultFont(); }

// Text sizes are design pixels, as the controls' own sizes are.
int PixelSize(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// The format of the first selected character (or the one before the cursor).
QTextCharFormat SelectionFormat(const QTextEdit* edit) {
  QTextCursor c = edit->textCursor();
  QTextCursor probe(edit->document());
  probe.setPosition(c.hasSelection() ? c.selectionStart() + 1 : c.position());
  return probe.charFormat();
}

void MergeSelection(QTextEdit* edit, const QTextCharFormat& format) {
  QTextCursor c = edit->textCursor();
  if (c.hasSelection()) c.mergeCharFormat(format);
  edit->mergeCurrentCharFormat(format);
}

}  // namespace

bool EditField::SelBold() const {
  if (!impl_->multi) return Bold();
  return SelectionFormat(impl_->text).fontWeight() >= QFont::Bold;
}
void EditField::SetSelBold(bool on) {
  if (!impl_->multi || !impl_->styled) return;
  QTextCharFormat f;
  f.setFontWeight(on ? QFont::Bold : QFont::Normal);
  MergeSelection(impl_->text, f);
}
bool EditField::SelItalic() const {
  if (!impl_->multi) return Italic();
  return SelectionFormat(impl_->text).fontItalic();
}
void EditField::SetSelItalic(bool on) {
  if (!impl_->multi || !impl_->styled) return;
  QTextCharFormat f;
  f.setFontItalic(on);
  MergeSelection(impl_->text, f);
}
int EditField::SelTextSize() const {
  if (!impl_->multi) return TextSize();
  const QTextCharFormat f = SelectionFormat(impl_->text);
  if (f.hasProperty(QTextFormat::FontPixelSize)) return f.intProperty(QTextFormat::FontPixelSize);
  return PixelSize(BaseFont(impl_->text));
}
void EditField::SetSelTextSize(int size) {
  if (!impl_->multi || !impl_->styled) return;
  QTextCharFormat f;
  // Size 0 (or less) is the field's own size.
  f.setProperty(QTextFormat::FontPixelSize,
                size > 0 ? std::min(size, kMaxTextSize) : PixelSize(BaseFont(impl_->text)));
  MergeSelection(impl_->text, f);
}

int EditField::ScrollPosition() const {
  if (!impl_->multi) return 0;
  const int line = std::max(1, impl_->text->fontMetrics().lineSpacing());
  return impl_->text->verticalScrollBar()->value() / line;
}
void EditField::SetScrollPosition(int line) {
  if (!impl_->multi) return;
  const int height = std::max(1, impl_->text->fontMetrics().lineSpacing());
  impl_->text->verticalScrollBar()->setValue(std::max(0, line) * height);
}

bool EditField::CanUndo() const {
  if (ReadOnly()) return false;
  if (impl_->multi) return impl_->text->document()->isUndoAvailable();
  return impl_->line->isUndoAvailable();
}
void EditField::Undo() {
  if (impl_->multi) return impl_->text->undo();
  impl_->line->undo();
}
void EditField::Cut() {
  if (Password()) return;  // a masked text never leaves the field
  if (impl_->multi) {
    Copy();
    impl_->text->textCursor().removeSelectedText();
    return;
  }
  if (!impl_->line->hasSelectedText()) return;
  Copy();
  impl_->line->del();
}
void EditField::Copy() {
  if (Password()) return;
  const std::string selected = SelText();
  if (!selected.empty()) Clipboard::SetText(selected);
}
void EditField::Paste() {
  const std::string text = Clipboard::Text();
  if (!text.empty()) SetSelText(text);
}
void EditField::Clear() {
  if (impl_->multi) return impl_->text->textCursor().removeSelectedText();
  if (impl_->line->hasSelectedText()) impl_->line->del();
}
void EditField::SelectAll() {
  if (impl_->multi) return impl_->text->selectAll();
  impl_->line->selectAll();
}

void EditField::Event_TextChange() {
  if (TextChange) TextChange();
}

}  // namespace fw
