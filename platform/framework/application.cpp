#include "platform/framework/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/framework/application_p.h"
#include "platform/framework/aside.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/event.h"
#include "platform/framework/plist_services.h"
#include "platform/framework/single_instance.h"
#include "platform/framework/window_p.h"

namespace fw {

struct Application::Impl {
  std::shared_ptr<fw::MenuBar> menu_bar;
  MenuHandlers handlers;
  bool quitting = false;
  QMetaObject::Connection state_connection;
};

struct ApplicationAccess {
  static void Activate(Application& app) {
    RaiseEvent([&] { app.Event_Activate(); });
  }
  static void Deactivate(Application& app) {
    RaiseEvent([&] { app.Event_Deactivate(); });
  }
  static void EnableMenuItems(Application& app) {
    RaiseEvent([&] { app.Event_EnableMenuItems(); });
  }
  static void Close(Application& app) {
    RaiseEvent([&] { app.Event_Close(); });
  }
};

namespace {

Application* g_app = nullptr;

std::vector<std::shared_ptr<Window>>& OpenWindows() {
  // Lives until the process ends, as the toolkit does: a window still open then is not
  // destroyed after parts of the toolkit that its widgets need are gone.
  static auto* windows = new std::vector<std::shared_ptr<Window>>;
  return *windows;
}

bool g_menu_sync_pending = false;

}  // namespace

namespace detail {

void EnsureToolkit() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "portulan";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

void RegisterWindow(const std::shared_ptr<Window>& window) {
  auto& windows = OpenWindows();
  windows.insert(windows.begin(), window);
}

void UnregisterWindow(Window* window) {
  auto& windows = OpenWindows();
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const auto& w) { return w.get() == window; });
  if (it == windows.end()) return;
  auto keep = std::move(*it);
  windows.erase(it);
  // The window may be running one of its own methods: release it later.
  if (QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [keep = std::move(keep)]() mutable { keep.reset(); },
        Qt::QueuedConnection);
  }
}

void BringToFront(Window* window) {
  auto& windows = OpenWindows();
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const auto& w) { return w.get() == window; });
  if (it != windows.end()) std::rotate(windows.begin(), it, it + 1);
}

void ScheduleMenuSync() {
  if (g_menu_sync_pending || !QCoreApplication::instance()) return;
  g_menu_sync_pending = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        g_menu_sync_pending = false;
        auto windows = OpenWindows();
        for (auto& w : windows) w->Private().SyncMenuBar();
      },
      Qt::QueuedConnection);
}

}  // namespace detail

Application::Application() : impl_(std::make_unique<Impl>()) {
  detail::EnsureToolkit();
  g_app = this;
  impl_->state_connection = QObject::connect(qApp, &QGuiApplication::applicationStateChanged,
                                             [this](Qt::ApplicationState state) {
                                               // A quitting application must not bring its windows
                                               // back.
                                               if (impl_->quitting) return;
                                               if (state == Qt::ApplicationActive) {
                                                 ApplicationAccess::Activate(*this);
                                               } else {
                                                 ApplicationAccess::Deactivate(*this);
                                               }
                                             });
}

Application::~Application() {
  QObject::disconnect(impl_->state_connection);
  if (g_app == this) g_app = nullptr;
}

std::shared_ptr<fw::MenuBar> Application::MenuBar() const { return impl_->menu_bar; }
void Application::SetMenuBar(std::shared_ptr<fw::MenuBar> bar) {
  impl_->menu_bar = std::move(bar);
  detail::ScheduleMenuSync();
}

void Application::AddMenuHandler(const std::string& item_name, const std::string& signature,
                                 std::function<bool()> handler) {
  impl_->handlers.Add(item_name, signature, std::move(handler));
}
const MenuHandlers& Application::Handlers() const { return impl_->handlers; }

void Application::Quit() {
  if (impl_->quitting) return;
  impl_->quitting = true;
  // Every window may refuse first; only then does anything close.
  auto windows = OpenWindows();
  for (auto& w : windows) {
    if (w->Closed()) continue;
    if (w->Private().RaiseCancelClose(true)) {
      impl_->quitting = false;
      return;
    }
  }
  for (auto& w : windows) {
    detail::WindowPrivate& d = w->Private();
    if (d.closed) continue;
    d.closing = true;
    d.RaiseClose();
    d.closed = true;
    d.closing = false;
    if (d.frame) d.frame->hide();
    detail::UnregisterWindow(w.get());
  }
  ApplicationAccess::Close(*this);
  QCoreApplication::exit(0);
}

bool Application::Quitting() const { return impl_->quitting; }

Application* CurrentApplication() { return g_app; }

Application& App() {
  if (!g_app) throw NilObjectException("No application object");
  return *g_app;
}

namespace {

// The signals that end a program from outside: a kill, the end of a session, Ctrl+C.
constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kRetryQuitMs = 50;

// Written by the signal handler, read by the event loop: a handler may do nothing else.
int g_signal_pipe[2] = {-1, -1};
// Set by the handler too, to the signal: a request that comes before the event loop has
// read the pipe already sees that the program is ending.
volatile sig_atomic_t g_quit_signalled = 0;

void NoteQuitSignal(int signal) {
  const int saved = errno;
  g_quit_signalled = signal;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

// From start-up to the end of the event loop, SIGTERM, SIGHUP and SIGINT quit the
// program as File > Quit does, from the event loop itself.
class QuitSignals {
 public:
  QuitSignals() {
    g_quit_signalled = 0;
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = NoteQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
      // Whoever started the program with it ignored meant it to go on regardless.
      ::sigaction(kQuitSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_IGN) continue;
      installed_[i] = ::sigaction(kQuitSignals[i], &action, nullptr) == 0;
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char bytes[16];
      while (::read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
      }
      Quit();
    });
  }
  ~QuitSignals() {
    if (g_signal_pipe[0] < 0) return;
    notifier_.reset();
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
      if (installed_[i]) ::sigaction(kQuitSignals[i], &previous_[i], nullptr);
    }
    ::close(g_signal_pipe[0]);
    ::close(g_signal_pipe[1]);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
    g_quit_signalled = 0;
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Set while the program's own event loop runs.
  bool in_loop = false;

 private:
  // Only from the program's event loop itself: during start-up, or while a message box,
  // a pop-up menu or a drag runs a loop of its own, those are ended first and the quit
  // waits, so that no code goes on with windows already closed.
  void Quit() {
    if (!in_loop || QThread::currentThread()->loopLevel() > 1) {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      QTimer::singleShot(kRetryQuitMs, notifier_.get(), [this] { Quit(); });
      return;
    }
    if (g_app) {
      g_app->Quit();
      // A window that stopped the quit keeps the program running.
      if (!g_app->Quitting()) g_quit_signalled = 0;
    } else {
      QCoreApplication::exit(0);
    }
  }

  struct sigaction previous_[std::size(kQuitSignals)]{};
  bool installed_[std::size(kQuitSignals)]{};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

bool QuitUnderWay() { return g_quit_signalled != 0 || (g_app != nullptr && g_app->Quitting()); }

bool QuitWaitsForAnswer() {
  return QuitUnderWay() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         QApplication::activeModalWidget() != nullptr;
}

namespace detail {

static_assert(std::size(kQuitSignals) == EndOnQuitSignals::kSignals);

EndOnQuitSignals::EndOnQuitSignals() {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
    // Only where Run would quit with it: one ignored, or somebody else's, stays so.
    if (::sigaction(kQuitSignals[i], nullptr, &replaced_[i]) != 0 ||
        replaced_[i].sa_handler != NoteQuitSignal) {
      continue;
    }
    taken_[i] = ::sigaction(kQuitSignals[i], &fallback, nullptr) == 0;
  }
  // One that came before, or meanwhile, still waits for the event loop: it ends the
  // process now, as it would have.
  if (const int signal = g_quit_signalled; signal != 0) {
    const auto* end = std::end(kQuitSignals);
    const auto* found = std::find(std::begin(kQuitSignals), end, signal);
    if (found != end && taken_[found - std::begin(kQuitSignals)]) ::raise(signal);
  }
}

EndOnQuitSignals::~EndOnQuitSignals() {
  for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
    if (taken_[i]) ::sigaction(kQuitSignals[i], &replaced_[i], nullptr);
  }
}

}  // namespace detail

namespace {

QtMessageHandler g_next_message_handler = nullptr;

// Without XDG_RUNTIME_DIR (a `su -` or ssh login) the toolkit asks for its runtime folder
// as it starts, and says on every start that the variable is not set: nothing a person
// need do, as the lock takes a folder of its own then (single_instance.cpp). Exactly that
// line is left out; every other message goes on as before.
void WithoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context,
                                const QString& message) {
  if (type == QtWarningMsg &&
      message.startsWith(QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set,")))
    return;
  g_next_message_handler(type, context, message);
}

}  // namespace

int Run(int& argc, char** argv, const std::function<void()>& startup) {
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && g_next_message_handler == nullptr)
    g_next_message_handler = qInstallMessageHandler(WithoutRuntimeFolderNotice);
  std::unique_ptr<QApplication> owned;
  if (!QApplication::instance()) owned = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallPlistServices();
  QuitSignals quit_signals;
  // A start-up that fails is reported, and then the program ends as after its loop.
  const bool started = RaiseEvent(
      [&] {
        startup();
        return true;
      },
      false);
  int status = 0;
  if (started && !(g_app && g_app->Quitting())) {
    quit_signals.in_loop = true;
    status = RaiseEvent([] { return QApplication::exec(); }, 0);
    quit_signals.in_loop = false;
  }
  // Nothing writes the catalogue any more: a later start need not wait for what follows.
  ReleaseSingleInstance();
  // What was under way aside comes back to no event loop.
  detail::EndWorkAside();
  // Windows still open go before the toolkit does.
  OpenWindows().clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;
}

void SetApplicationIdentity(const std::string& name, const std::string& id,
                            const FolderItem& icon_folder) {
  // Only the name: a display name would also be appended to every window's own title.
  QCoreApplication::setApplicationName(QString::fromStdString(name));
  QGuiApplication::setDesktopFileName(QString::fromStdString(id));
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QIcon icon;
  const QDir folder(QString::fromStdString(icon_folder.AbsolutePath()));
  for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
    icon.addFile(folder.filePath(file));
  if (icon.availableSizes().isEmpty()) icon = QIcon::fromTheme(QString::fromStdString(id));
  if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}

void ProcessEvents() {
  if (!QCoreApplication::instance()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

int WindowCount() { return static_cast<int>(OpenWindows().size()); }

std::shared_ptr<Window> WindowAt(int position) {
  if (position < 0 || position >= WindowCount())
    throw OutOfBoundsException("No window at " + std::to_string(position));
  return OpenWindows()[position];
}

std::shared_ptr<Window> FrontWindow() {
  auto& windows = OpenWindows();
  for (auto& w : windows) {
    if (w->Visible() && !w->Closed()) return w;
  }
  return nullptr;
}

namespace {

void ResetEnabled(MenuItem& item) {
  for (int i = 0; i < item.Count(); ++i) {
    auto child = item.Item(i);
    child->SetEnabled(child->AutoEnable());
    ResetEnabled(*child);
  }
}

std::shared_ptr<fw::MenuBar> ActiveMenuBar() {
  if (auto front = FrontWindow()) return front->MenuBar();
  return g_app ? g_app->MenuBar() : nullptr;
}

// The text field the standard editing items act on: the one with the keyboard focus.
std::shared_ptr<EditField> FocusedField() {
  std::shared_ptr<Control> focus;
  for (int i = 0; i < WindowCount() && !focus; ++i) focus = WindowAt(i)->FocusControl();
  return std::dynamic_pointer_cast<EditField>(focus);
}

// Each standard editing item is enabled only where it acts: in the focused text field,
// and only when it would change or copy something there. The clipboard is not asked
// (that can wait on another program): Paste goes with any field that takes text.
void EnableEditingItems(MenuItem& bar) {
  const auto field = FocusedField();
  const bool editable = field && !field->ReadOnly();
  const bool selected = field && field->SelLength() > 0;
  const bool shown = field && !field->Password();
  const std::pair<const char*, bool> states[] = {
      {"EditUndo", editable && field->CanUndo()},
      {"EditCut", editable && selected && shown},
      {"EditCopy", selected && shown},
      {"EditPaste", editable},
      {"EditClear", editable && selected},
      {"EditSelectAll", field && !field->Text().empty()},
  };
  for (const auto& [name, on] : states) {
    if (auto item = bar.FindItem(name)) item->SetEnabled(on);
  }
}

bool StandardEditCommand(const std::string& name) {
  static const char* const kNames[] = {"EditUndo",  "EditCut",   "EditCopy",
                                       "EditPaste", "EditClear", "EditSelectAll"};
  if (std::none_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; }))
    return false;
  const auto field = FocusedField();
  if (!field) return false;
  if (name == "EditUndo") field->Undo();
  if (name == "EditCut") field->Cut();
  if (name == "EditCopy") field->Copy();
  if (name == "EditPaste") field->Paste();
  if (name == "EditClear") field->Clear();
  if (name == "EditSelectAll") field->SelectAll();
  return true;
}

}  // namespace

void EnableMenuItems() {
  auto bar = ActiveMenuBar();
  if (bar) {
    ResetEnabled(*bar);
    EnableEditingItems(*bar);
  }
  if (auto front = FrontWindow()) front->Private().RaiseEnableMenuItems();
  if (g_app) ApplicationAccess::EnableMenuItems(*g_app);
}

bool DoMenuCommand(const std::string& item_name) {
  EnableMenuItems();
  auto bar = ActiveMenuBar();
  auto item = bar ? bar->FindItem(item_name) : nullptr;
  if (!item || !item->Enabled()) return false;
  if (auto front = FrontWindow(); front && front->Handlers().Invoke(item_name)) return true;
  if (g_app && g_app->Handlers().Invoke(item_name)) return true;
  if (item->ItemKind() == MenuItem::Kind::Quit) {
    if (g_app) {
      g_app->Quit();
    } else {
      QCoreApplication::exit(0);
    }
    return true;
  }
  return RaiseEvent([&] { return StandardEditCommand(item_name); }, false);
}

}  // namespace fw
