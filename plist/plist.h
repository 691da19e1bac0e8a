// The property-list document (`plist`) and its nodes (`plistDict`).
//
// A document is an XML property list whose top level is a dictionary. It is read
// line by line into a tree of nodes, changed through typed getters and setters, and
// written back with the lines that preceded the root dictionary kept as read. A
// binary property list is read and written through `plistutil`. Failures never
// raise: they are recorded in the document's `error` and `errorMessage`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/held_folder.h"
#include "platform/framework/core/text_stream.h"
#include "plist/plistEntries.h"
#include "plist/plistTypes.h"

class plist;
class plistDict;

// The framework's window and controls, whose state a node can keep.
namespace fw {
class Window;
class ListBox;
class PopupMenu;
class EditField;
class StaticText;
class CheckBox;
class RadioButton;
}  // namespace fw

struct plistTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// How a node reaches its document. The document clears `doc` when it goes away,
// so a node that outlives it records nothing instead of touching freed memory.
struct plistDocLink {
  plist* doc = nullptr;
};

// The lines of an XML property list as the writer writes a document's own: what a
// plistElementSource writes a container's elements with. A level is the number of tabs
// a line is indented by.
class plistLines {
 public:
  // A container's opening line, "<type>", or "<type/>" for an empty one.
  void Open(std::int32_t level, std::string_view type, bool empty);
  void Close(std::int32_t level, std::string_view type);
  void Key(std::int32_t level, std::string_view key);
  // "<string>" with "<" and ">" coded (and "&" in a binary document's XML), the text as
  // it stands otherwise.
  void String(std::int32_t level, std::string_view value);
  // A key line and its string line for each key and text, in turn.
  void KeysAndStrings(std::int32_t level,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
  void Boolean(std::int32_t level, bool value);

 private:
  friend class plistDict;
  struct Sink;
  explicit plistLines(Sink& sink) : sink_(sink) {}
  Sink& sink_;
};

// The elements of a container kept outside its document (the catalogue, kept in a tree
// of its own), written in the container's place at every write.
class plistElementSource {
 public:
  virtual ~plistElementSource() = default;
  // True when there is no element to write: the container is written as empty.
  virtual bool Empty() = 0;
  // Writes each element, its opening line at `level`.
  virtual void WriteElements(plistLines& out, std::int32_t level) = 0;
};

// A child of a node: the child node, or, for a child that holds scalar entries only
// and was never handed out, its packed form (a catalogue's command lists), from which
// the node is made when it is first asked for.
struct plistChild {
  std::shared_ptr<plistDict> node;
  std::unique_ptr<char[]> packed;
};

// One dictionary or array node. An array keeps its elements under the keys "0",
// "1", ... Every scalar value is kept as text with a type name.
class plistDict : public std::enable_shared_from_this<plistDict> {
 public:
  plistDict();
  virtual ~plistDict();
  plistDict(const plistDict&) = delete;
  plistDict& operator=(const plistDict&) = delete;

  // ---- fields
  // The node's entries, shown as dictionaries (see plistEntries.h).
  plistValueMap values{entries_};  // key -> value text of every scalar entry
  plistTypeMap types{entries_};    // key -> type name of every entry, in write order

 protected:
  // The dictionary and array children in the order they were added, and in
  // `childrenNames` at the same positions the keys they hang under.
  std::vector<plistChild> children;

 public:
  std::string name;

 protected:
  std::vector<std::string> childrenNames;

 public:
  std::int32_t indexOf = -1;
  bool isArray = false;
  std::weak_ptr<plistDict> parent;

 protected:
  std::shared_ptr<plistDocLink> rootClass;

 public:
  std::int32_t currentIndex = 0;
  bool eof = false;
  plistMarks searched{entries_};  // key -> search mark

  // ---- reading and writing
  // Sets the node up and, when `read` is true, reads its entries from `stream` up
  // to its closing line.
  void Load(fw::TextInputStream* stream, const std::string& key, bool isArrayNode,
            const std::shared_ptr<plistDict>& parentNode, plist* document, bool read);
  void Write(fw::TextOutputStream& stream, std::int32_t level);
  static std::string BracketsToCode(std::string_view text);
  static std::string CodeToBrackets(std::string_view text);

  // ---- typed values
  std::string GetValue(const std::string& key, const std::string& fallback);
  std::string GetValue(const std::string& key);
  std::string GetType(const std::string& key) const;
  std::string GetString(const std::string& key, const std::string& fallback);
  std::string GetString(const std::string& key);
  std::string GetData(const std::string& key, const std::string& fallback);
  std::string GetData(const std::string& key);
  std::int32_t GetInteger(const std::string& key, std::int32_t fallback);
  std::int32_t GetInteger(const std::string& key);
  double GetDouble(const std::string& key, double fallback);
  double GetDouble(const std::string& key);
  double GetReal(const std::string& key, double fallback);
  double GetReal(const std::string& key);
  bool GetBoolean(const std::string& key, bool fallback);
  bool GetBoolean(const std::string& key);
  // Nothing when the entry names a child or its text is not a date.
  std::optional<plistDate> GetDate(const std::string& key, const plistDate& fallback);
  std::optional<plistDate> GetDate(const std::string& key);
  plistColor GetColor(const std::string& key, const plistColor& fallback);
  plistColor GetColor(const std::string& key);

  void SetString(const std::string& key, const std::string& value);
  // Keys with their type names, in order: what HasEntries looks for.
  class Layout {
   public:
    Layout(std::initializer_list<std::pair<std::string_view, std::string_view>> keysAndTypes);

   private:
    friend class plistDict;
    std::vector<std::pair<std::string, std::uint8_t>> entries_;  // key, type code
    std::vector<std::string> otherTypes_;                        // by place, for other names
  };
  // True when the node's keys are exactly those of `layout`, with their type names, in
  // their order.
  bool HasEntries(const Layout& layout) const;
  // SetString for each key and value in turn.
  void SetStrings(std::initializer_list<std::pair<std::string_view, std::string_view>> strings);
  void SetInteger(const std::string& key, double value);
  void SetDouble(const std::string& key, double value);
  void SetReal(const std::string& key, double value);
  void SetBoolean(const std::string& key, bool value);
  void SetDate(const std::string& key, const plistDate& value);
  void SetData(const std::string& key, const std::string& value);
  void SetColor(const std::string& key, const plistColor& value);
  // SetBoolean and SetInteger that replace a value of another type under `key` (left by
  // a hand-edited or damaged file) instead of refusing it, so that what the program
  // stores is never silently dropped.
  void StoreBoolean(const std::string& key, bool value);
  void StoreInteger(const std::string& key, std::int32_t value);

  bool Exists(const std::string& key) const;
  // Records success (false) or a failure (true) in the node's document.
  void SetError(bool flag, const std::string& message);

  // ---- children, arrays and cursors
  std::shared_ptr<plistDict> child(const std::string& key);
  std::shared_ptr<plistDict> index(std::int32_t i);
  void AddChild(const std::string& key);
  bool AddArray(const std::string& key);
  void AppendInteger(std::int32_t value);
  void AppendDict();
  void AppendArray();
  void AppendBoolean(bool value);
  void AppendDouble(double value);
  void AppendString(const std::string& value);
  void AppendData(const std::string& value);
  void AppendDate(const plistDate& value);
  void AppendColor(const plistColor& value);
  bool CheckArray();
  // A key that reads as a whole number removes that array element and renumbers
  // the ones after it; any other key removes every entry under it.
  void Remove(const std::string& key);
  void Remove(std::int32_t i);
  std::int32_t count() const;
  void MoveFirst();
  void MoveNext();
  void MoveLast();
  std::string CurrentKey();
  void SetList(const std::string& key, const std::vector<std::string>& list, std::int32_t first,
               std::int32_t last);
  void GetList(const std::string& key, std::vector<std::string>& list, std::int32_t base);
  // True when `key` holds an array of strings only, each under its place ("0", "1", ...):
  // a list that GetList takes in whole and SetList writes back as it stood.
  bool HoldsStringList(const std::string& key);
  void AppendList(const std::vector<std::string>& list, std::int32_t first, std::int32_t last);

  // ---- dump
  // Appends the node's entries as text, indented by `level` tabs, to the clipboard.
  void Dump(std::int32_t level);

  // ---- paths, moving, copying and renaming
  std::string AbsolutePath();
  void Move(const std::string& key, const std::shared_ptr<plistDict>& destination,
            bool removeSource, const std::string& newKey);
  void Move(const std::string& key, const std::shared_ptr<plistDict>& destination);
  void Copy(const std::string& key, const std::shared_ptr<plistDict>& destination);
  void Rename(const std::string& key, const std::string& newKey);

  // ---- window and control state
  // Defined in plist/window/plistDict_window.cpp on the framework layer; callers link
  // plist_window, so the plist library itself needs no GUI.
  void SetWindow(const std::string& key, const fw::Window& w);
  void GetWindow(const std::string& key, fw::Window& w);
  void AppendWindow(const fw::Window& w);
  void SetListbox(const fw::ListBox& box);
  void GetListbox(fw::ListBox& box, bool selectDefault);
  void AppendListbox(const fw::ListBox& box);
  void SetPopup(const fw::PopupMenu& menu);
  void GetPopup(fw::PopupMenu& menu, bool selectDefault);
  void AppendPopup(const fw::PopupMenu& menu);
  void SetEditField(const fw::EditField& field);
  void GetEditField(fw::EditField& field);
  void SetStaticText(const fw::StaticText& text);
  void GetStaticText(fw::StaticText& text);
  void SetCheckbox(const fw::CheckBox& box);
  void GetCheckbox(fw::CheckBox& box);
  void SetRadio(const fw::RadioButton& button);
  void GetRadio(fw::RadioButton& button);

  // Takes every entry and child out of the node, giving back their room: it stays in its
  // parent, empty. For a document handing what it read over to the program piece by
  // piece.
  void Clear();
  // Makes writes take the elements of this container from `source`, in place of its own
  // entries, until it is set to nothing again.
  void SetElementSource(std::shared_ptr<plistElementSource> source);

  // Fetches what a walk reads of the child at `j` of this node, and the node itself of
  // the one after it, ahead of their turn: walks over a large catalogue otherwise wait
  // for memory at every node.
  void PrefetchChildren(std::size_t j) const;

 protected:
  static std::string StripAll(std::string_view text);
  bool TypeOK(const std::string& key);
  std::int32_t CheckType(const std::string& key, const std::string& typeName);
  static std::string MakeTwo(std::int32_t n);

 private:
  friend class plist;

  // Reads up to the node's closing line. Marks the document incomplete at the end of
  // the input without it, and at every line it cannot take as written.
  void ReadEntries(fw::TextInputStream& stream, int depth);
  class EntryReader;
  // Reads past the lines of a container opened on the line read last, up to its close.
  static void SkipContainer(fw::TextInputStream& stream);
  class LineSink;
  friend class plistLines;
  void WriteEntries(LineSink& out, std::int32_t level);
  // Write as XML text proper, for plistutil: keys and values keep every character
  // ("&" coded too), as they must through a binary document.
  void WriteXmlText(fw::TextOutputStream& stream, std::int32_t level);
  struct LevelText;
  static void WriteScalar(LineSink& out, const LevelText& level, std::uint8_t code,
                          std::string_view type, std::string_view value);
  void DumpInto(std::string& text, std::int32_t level);
  void BuildPath(std::shared_ptr<plistDict> node);
  // The copy behind Move; true when everything was copied.
  bool MoveEntry(const std::string& key, plistDict* destination, bool removeSource,
                 const std::string& newKey);
  // Makes `node` a child of this node under `key`.
  void AttachChild(const std::string& key, const std::shared_ptr<plistDict>& node, bool arrayNode);
  // Clears the error and gives `key` a new entry of the container `type`; false, with
  // the error "<what> exists: <key> already exists", when the key has a type already.
  bool ClaimContainerKey(const std::string& key, std::string_view type, std::string_view what);
  // Appends `child` under `key` to the children, with their name and index.
  void PushChild(const std::string& key, plistChild child);
  void DetachChildAt(std::size_t position);
  // Detaches every child under `key`.
  void DetachChildrenNamed(std::string_view key);
  // The position of the first child under `key`; npos when there is none.
  std::size_t FirstChildPosition(std::string_view key) const;
  // The child at `position`, made from its packed form when it has no node yet.
  const std::shared_ptr<plistDict>& ChildAt(std::size_t position);
  // Packs the child at `position` when nothing but this node holds it and it holds
  // scalar entries only, in the state a new child has. True when packed.
  bool PackChild(std::size_t position);
  // Packs what PackChild takes in the subtree of `node`, and trims its room.
  static void PackLeaves(plistDict& node);
  // Attaches a new array child under `key` holding the texts as string elements, as
  // AppendString on a new array would, in packed form.
  void AttachPackedStrings(const std::string& key, const std::vector<std::string>& list,
                           std::size_t from, std::size_t to);
  // The entry of `key` when SetList with these texts would leave the node as it is:
  // `key` is the last entry and holds these texts packed, as AttachPackedStrings left
  // them; npos otherwise.
  std::size_t HoldsPackedStrings(const std::string& key, const std::vector<std::string>& list,
                                 std::size_t from, std::size_t to) const;
  // Writes a packed child as WriteEntries writes a child under an entry of `type`;
  // false (nothing written) when the child must be written as a node.
  bool WritePacked(LineSink& out, std::int32_t level, std::string_view type, const char* packed);
  // Stores a scalar entry as the typed setters do: the error of a type that differs.
  void SetScalar(const std::string& key, std::uint8_t type, std::string_view value);
  // Records success, as SetError(false, "") does.
  void ClearError();
  // Appends a scalar element as the append operations do.
  void AppendScalar(std::string_view type, std::string_view value);
  // The type-map positions in the order of writing and of the cursor.
  const std::vector<std::size_t>* ArrayOrder() const;
  std::size_t KeyPositionAt(std::size_t ordinal) const;
  // The key for the next appended element (never an existing one).
  // Its entry's position in `at` (a new entry when there was none).
  std::string NextElementKey(std::size_t& at);
  // Gives the element just keyed by NextElementKey its type; its new position.
  std::size_t TypeAppended(std::size_t at, std::uint8_t code);
  plist* Document() const { return rootClass ? rootClass->doc : nullptr; }

  static constexpr std::size_t npos = plistEntries::npos;

  plistEntries entries_;
  // What only some nodes need, made when first needed.
  struct Side {
    std::string path;  // working text of the path operations
    // First position of each child key of a node of many children; kept up to date by
    // appends, rebuilt after removals.
    std::unordered_map<std::string, std::size_t, plistTextHash, std::equal_to<>> childIndex;
    bool childIndexValid = false;
    std::vector<std::size_t> arrayOrder;  // of an array whose keys are out of order
    std::uint32_t arrayOrderVersion = static_cast<std::uint32_t>(-1);
    std::shared_ptr<plistElementSource> elements;  // see SetElementSource
  };
  Side& side() const;
  mutable std::unique_ptr<Side> side_;
  // The types version at which the array's keys were last found in order.
  mutable std::uint32_t sortedVersion_ = static_cast<std::uint32_t>(-1);
  // Two children were ever attached under one key (a repeated key in a file).
  bool childRepeated_ = false;
  // The last NextElementKey found the elements in order with nothing else.
  bool appendsInOrder_ = false;
};

// One property-list document.
class plist {
 public:
  plist(const fw::FolderItem& file, const fw::FolderItem& alternateFile);
  explicit plist(const fw::FolderItem& file);
  virtual ~plist();
  plist(const plist&) = delete;
  plist& operator=(const plist&) = delete;

  // The largest file a document reads, and so the largest it writes: a save that would
  // be larger fails instead, so that every file saved is read again.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;

  std::shared_ptr<plistDict> root;
  bool error = false;
  std::string errorMessage;
  fw::FolderItem savePath;

  // True when the last Load could not take in the whole file: it ended inside a node
  // that was never closed (cut off by a crash or a full disk), nested deeper than the
  // reader goes, or held lines the reader cannot take as written (comments, elements
  // sharing a line with a container, stray text or tags, a key given twice in one
  // dictionary). What was read stays loaded, and `error` is left alone; only the
  // caller knows whether saving over the file would lose anything it cares about.
  bool incomplete() const { return incomplete_; }
  // True when the file on disk could not be read at all (no readable regular file, too
  // large, or a binary file that does not convert or whose XML form is too large): Save
  // never replaces it.
  bool keepsFile() const { return keepFile_; }

 protected:
  // The lines before the root's entries, up to and including "<dict>". Element 0
  // is a placeholder that is never written.
  std::vector<std::string> headers{std::string()};

 public:
  bool isBinary = false;
  fw::FolderItem org;
  bool debug = false;
  std::shared_ptr<plistDict> foundDict;
  std::string foundKey;
  std::string foundValue;
  std::string foundType;
  bool brk = false;
  bool findingNext = false;
  std::int32_t untitled = 0;

  void Save(bool cleanup);
  void Save();
  void Load(const fw::FolderItem& file, const fw::FolderItem& alternateFile);
  void Dump();
  void Cleanup();
  // Removes, in the folder of `file` itself, the temporary files that saves of `file`
  // (and conversions, made there before) left behind when a crash cut them short. Only
  // while no other process loads or saves `file`. Also removes the working folders of
  // binary documents that killed processes left in $TMPDIR and /tmp.
  static void RemoveAbandoned(const fw::FolderItem& file);
  bool Find(const std::string& text);
  bool FindNext(const std::string& text);
  void ClearSearch(const std::shared_ptr<plistDict>& node);

 private:
  friend class plistDict;

  bool ReadStructure(const std::shared_ptr<plistDict>& node, const std::string& text,
                     const std::string& mode);
  void UseDefaultHeaders();
  void WriteTo(fw::TextOutputStream& out);
  void SaveBinary();
  // True when the binary file `binary` converts back into this document's entries.
  bool ConvertsBack(const fw::FolderItem& binary);
  // Makes the private folder a binary document works in, again when it went meanwhile.
  bool MakeWorkFolder();
  // A replacing write of `file`; nothing, with the failure recorded, when it cannot be
  // made.
  std::unique_ptr<fw::TextOutputStream> OpenForSaving(const fw::FolderItem& file);
  void SetUpEmptyRoot();
  // A failed load: reports `message` and starts over as an empty document; with
  // `keepFile`, Save refuses to replace the file that could not be read.
  void StartEmpty(const std::string& message, bool keepFile);

  std::string lastSearch;
  std::shared_ptr<plistDocLink> link_;
  // A binary document's private folder for its copy and conversions, with them removed
  // when the document goes; held meanwhile, so that no start takes it for one left by a
  // killed process.
  fw::FolderItem workFolder_;
  fw::HeldFolder workFolderHold_;
  // Set when the file on disk was not read, so that Save must not replace it.
  bool keepFile_ = false;
  bool incomplete_ = false;
  // While Load reads: nothing outside holds a node yet, so finished children are packed.
  bool loading_ = false;
};
