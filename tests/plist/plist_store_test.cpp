// The compact entry store of a node and the packed form of its plain children: each
// must behave as the plain dictionaries and nodes they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "plist_test_util.h"

using namespace plisttest;

// ------------------------------------------------------------------ the store

namespace {

// What the three views of a store must show: values and marks by key, types in the
// order in which keys got them.
struct Model {
  // Values and marks are plain maps. types is a vector so it keeps the order in which keys first
  // got a type, and it is searched linearly.
  std::map<std::string, std::string> values;
  std::vector<std::pair<std::string, std::string>> types;
  std::map<std::string, bool> marks;

  // Finds key's type entry by a linear scan, or returns end when the key has none.
  auto Typed(const std::string& key) {
    return std::find_if(types.begin(), types.end(), [&](const auto& e) { return e.first == key; });
  }
  std::vector<std::string> TypedKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : types) keys.push_back(e.first);
    return keys;
  }
};

// The three views are built over the one store; each is declared after store, since members are
// initialized in declaration order.
class StoreUnderTest {
 public:
  plistEntries store;
  plistValueMap values{store};
  plistTypeMap types{store};
  plistMarks marks{store};
};

// Gives n+1 keys: the empty key first, then "k" and a number, except that each number with
// remainder 3 by 7 gets a key longer than twenty-four characters. For example, n = 8 gives "", k0
// to k2, a long key for 3, then k4 to k7.
std::vector<std::string> KeyPool(std::size_t n) {
  std::vector<std::string> keys{""};
  for (std::size_t i = 0; i < n; ++i) {
    keys.push_back(i % 7 == 3 ? "a key longer than twenty-four characters " + std::to_string(i)
                              : "k" + std::to_string(i));
  }
  return keys;
}

// Checks sizes first so the later loops cannot index past the model. It then checks the types in
// iteration order and through At, then every pool key, present or not, through each lookup of each
// view.
void ExpectSame(const StoreUnderTest& s, const Model& m, const std::vector<std::string>& pool) {
  ASSERT_EQ(s.values.Count(), m.values.size());
  ASSERT_EQ(s.types.Count(), m.types.size());
  ASSERT_EQ(s.marks.size(), m.marks.size());
  EXPECT_EQ(s.marks.empty(), m.marks.empty());
  std::size_t i = 0;
  for (const auto& view : s.types) {
    ASSERT_LT(i, m.types.size());
    EXPECT_EQ(view.key, m.types[i].first);
    EXPECT_EQ(view.value, m.types[i].second);
    EXPECT_EQ(s.types.At(i).key, m.types[i].first);
    ++i;
  }
  for (const std::string& key : pool) {
    SCOPED_TRACE(key);
    auto value = m.values.find(key);
    ASSERT_EQ(s.values.HasKey(key), value != m.values.end());
    if (value != m.values.end()) {
      EXPECT_EQ(s.values.Find(key).value_or("(none)"), value->second);
      EXPECT_EQ(s.values.Lookup(key, "(none)"), value->second);
    } else {
      EXPECT_FALSE(s.values.Find(key).has_value());
    }
    auto type =
        std::find_if(m.types.begin(), m.types.end(), [&](const auto& e) { return e.first == key; });
    ASSERT_EQ(s.types.HasKey(key), type != m.types.end());
    const std::string* name = s.types.Find(key);
    ASSERT_EQ(name != nullptr, type != m.types.end());
    if (name != nullptr) {
      EXPECT_EQ(*name, type->second);
    }
    auto mark = m.marks.find(key);
    ASSERT_EQ(s.marks.count(key), mark != m.marks.end() ? 1u : 0u);
    if (mark != m.marks.end()) {
      EXPECT_EQ(s.marks.at(key), mark->second);
    } else {
      // A missing mark makes at throw std::out_of_range, as std::map::at does.
      EXPECT_THROW(s.marks.at(key), std::out_of_range);
    }
  }
}

// Random changes through the views, checked against the model after each one. Small
// pools stay under the size at which a store is searched through its hash index,
// large ones go past it; long values make the text pile up garbage to compact.
void RunRandomChanges(std::size_t poolSize, unsigned seed, int steps) {
  const std::vector<std::string> pool = KeyPool(poolSize);
  // Besides the usual names the list has "set" and "uid", so the store must accept any type text.
  const std::vector<std::string> typeNames{"string",  "integer", "real",  "date", "data",
                                           "boolean", "dict",    "array", "set",  "uid"};
  std::mt19937 random(seed);
  // pick maps the generator to 0..n-1 by remainder, and the fixed seed makes every run replay the
  // same steps.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto text = [&]() {
    // One value in ten is 200 to 599 letters long; the rest have up to 29.
    std::size_t size = pick(10) == 0 ? 200 + pick(400) : pick(30);
    std::string t;
    for (std::size_t i = 0; i < size; ++i) t.push_back(static_cast<char>('a' + pick(26)));
    return t;
  };
  StoreUnderTest s;
  Model m;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string& key = pool[pick(pool.size())];
    // The typed keys and the version are saved, so the check after the step can require a new
    // version whenever the keys or their order changed.
    const std::vector<std::string> keysBefore = m.TypedKeys();
    const std::uint64_t versionBefore = s.types.Version();
    // Cases 0 to 2 make value writes three times as likely as any single other case out of the
    // twelve.
    switch (pick(12)) {
      case 0:
      case 1:
      case 2: {
        const std::string value = text();
        s.values.Set(key, value);
        m.values[key] = value;
        break;
      }
      case 3: {  // a value taken from the store's own text
        const std::string& other = pool[pick(pool.size())];
        if (auto found = s.values.Find(other)) {
          // The expected value is copied before Set, so the model's value does not depend on what
          // found shows once the store has changed.
          const std::string copy(*found);
          s.values.Set(key, *found);
          m.values[key] = copy;
        }
        break;
      }
      case 4:
        // Remove must report true exactly when the model had a value to erase.
        EXPECT_EQ(s.values.Remove(key), m.values.erase(key) == 1);
        break;
      case 5:
      case 6: {
        std::string type = typeNames[pick(typeNames.size())];
        // Sometimes the name another entry, or this one, holds.
        const std::string* held = s.types.Find(pool[pick(pool.size())]);
        if (pick(3) == 0 && held != nullptr) {
          type = *held;
          // Set here receives a reference to text held by the store, possibly the very entry being
          // set.
          s.types.Set(key, *held);
        } else {
          s.types.Set(key, type);
        }
        // A key that already has a type keeps its place when retyped; a new one goes to the end.
        auto found = m.Typed(key);
        if (found != m.types.end()) {
          found->second = type;
        } else {
          m.types.emplace_back(key, type);
        }
        break;
      }
      case 7: {
        auto found = m.Typed(key);
        EXPECT_EQ(s.types.Remove(key), found != m.types.end());
        if (found != m.types.end()) m.types.erase(found);
        break;
      }
      case 8: {
        const bool mark = pick(2) == 0;
        s.marks[key] = mark;
        m.marks[key] = mark;
        break;
      }
      case 9: {  // reading a missing mark through [] makes it false
        const bool mark = s.marks[key];
        EXPECT_EQ(mark, m.marks[key]);
        break;
      }
      case 10: {  // keys swap places in pairs, as renumbering renames them
        std::vector<std::size_t> order(pool.size());
        // i ^ 1 swaps neighbours: 0 with 1, 2 with 3, and so on. The pools have an odd size, so
        // the last index would map one past the end; for example, pool size 9 gives order[8] = 9,
        // which is pinned back to 8 so that key keeps its name.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i ^ 1u;
        if (order.back() >= order.size()) order.back() = order.size() - 1;
        std::map<std::string, std::string> renaming;
        for (std::size_t i = 0; i < pool.size(); ++i) renaming[pool[i]] = pool[order[i]];
        // The callback writes the new name and reports whether it differs from the old one.
        s.store.RenameKeys([&](const std::string& k, std::string& renamed) {
          renamed = renaming.at(k);
          return renamed != k;
        });
        // The model renames values and types, keeping the types' order, and leaves marks under
        // their old keys.
        std::map<std::string, std::string> values;
        for (const auto& [k, v] : m.values) values[renaming.at(k)] = v;
        m.values = values;
        for (auto& e : m.types) e.first = renaming.at(e.first);
        break;
      }
      // One time in eight each view is cleared alone; the other five times in eight the store is
      // shrunk, which must change nothing the views show.
      case 11:
        switch (pick(8)) {
          case 0:
            s.values.Clear();
            m.values.clear();
            break;
          case 1:
            s.types.Clear();
            m.types.clear();
            break;
          case 2:
            s.marks.clear();
            m.marks.clear();
            break;
          default:
            s.store.ShrinkToFit();
            break;
        }
        break;
    }
    if (m.TypedKeys() != keysBefore) {
      EXPECT_NE(s.types.Version(), versionBefore);
    }
    ExpectSame(s, m, pool);
    // Stops at the first failing step, since every later check would compare against a model
    // already out of step.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

TEST(EntryStore, FewKeysBehaveAsSeparateDictionaries) {
  for (unsigned seed = 1; seed <= 4; ++seed) RunRandomChanges(8, seed, 3000);
}

TEST(EntryStore, ManyKeysBehaveAsSeparateDictionaries) {
  for (unsigned seed = 1; seed <= 2; ++seed) RunRandomChanges(90, seed, 6000);
}

// A type's place follows when the key got its type, not its value: b has a value before c is typed
// but gets its type after, so the order is a, c, b.
TEST(EntryStore, AKeyTypedAfterItsValueTakesTheNextPlaceInTheTypes) {
  StoreUnderTest s;
  s.types.Set("a", "string");
  s.values.Set("b", "value first");
  s.types.Set("c", "integer");
  s.types.Set("b", "string");
  std::vector<std::string> keys;
  for (const auto& view : s.types) keys.push_back(view.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "b"}));
  s.types.Remove("a");
  s.types.Set("a", "dict");  // a type given anew goes to the end again
  keys.clear();
  for (const auto& view : s.types) keys.push_back(view.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "b", "a"}));
}

// ------------------------------------------------------------ packed children

namespace {

// A node and everything under it, with the parts Describe leaves out: marks, cursor
// state, and the name, index and links of every child node.
std::string State(const std::shared_ptr<plistDict>& node) {
  // The header shows name, indexOf, kind, cursor index, eof and the number of marks. Each typed
  // entry follows in type order, with + or - for a mark, a container's own State in braces, and
  // "(parent lost)" when the child's parent link does not lead back to node.
  std::string out = "[" + node->name + " " + std::to_string(node->indexOf) +
                    (node->isArray ? " array" : " dict") + " cur " +
                    std::to_string(node->currentIndex) + (node->eof ? " eof" : "") + " marks " +
                    std::to_string(node->searched.size()) + "]";
  for (std::size_t i = 0; i < node->types.Count(); ++i) {
    const auto entry = node->types.At(i);
    out += entry.key + ":" + entry.value;
    if (node->searched.count(entry.key)) out += node->searched.at(entry.key) ? "+" : "-";
    if (entry.value == "dict" || entry.value == "array") {
      auto child = node->child(entry.key);
      if (child->parent.lock() != node) out += "(parent lost)";
      out += "{" + State(child) + "}";
    } else {
      out += "=" + node->values.Lookup(entry.key);
    }
    out += ";";
  }
  return out;
}

std::string DocumentState(TestDoc& doc) {
  // Adds the error flag and message, so a difference in failures shows up as a difference in
  // state.
  return State(doc.root) + " error " + (doc.error ? "1 " : "0 ") + doc.errorMessage;
}

// Makes the node of every child, as a program that walks the whole tree would.
void Unpack(const std::shared_ptr<plistDict>& node) {
  for (std::size_t i = 0; i < node->types.Count(); ++i) {
    const auto entry = node->types.At(i);
    if (entry.value == "dict" || entry.value == "array") Unpack(node->child(entry.key));
  }
}

// Covers arrays of dicts with nested arrays and dicts, an empty string element, each scalar type,
// an empty array, a gap left by a blank line, a dict with numeral keys, and an array as the root's
// last entry.
const std::string kCatalogueBody =
    "\t<key>Connections</key>\n"
    "\t<array>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key>\n"
    "\t\t\t<string>one</string>\n"
    "\t\t\t<key>Commands</key>\n"
    "\t\t\t<array>\n"
    "\t\t\t\t<string>ls</string>\n"
    "\t\t\t\t<string></string>\n"
    "\t\t\t\t<integer>5</integer>\n"
    "\t\t\t</array>\n"
    "\t\t\t<key>Options</key>\n"
    "\t\t\t<dict>\n"
    "\t\t\t\t<key>Port</key>\n"
    "\t\t\t\t<integer>22</integer>\n"
    "\t\t\t\t<key>On</key>\n"
    "\t\t\t\t<true/>\n"
    "\t\t\t\t<key>When</key>\n"
    "\t\t\t\t<date>2020-01-02T03:04:05Z</date>\n"
    "\t\t\t\t<key>Blob</key>\n"
    "\t\t\t\t<data>AAEC</data>\n"
    "\t\t\t</dict>\n"
    "\t\t\t<key>Empty</key>\n"
    "\t\t\t<array/>\n"
    "\t\t</dict>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key>\n"
    "\t\t\t<string>two</string>\n"
    "\t\t</dict>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key>\n"
    "\t\t\t<string>three</string>\n"
    "\t\t\t<key>Commands</key>\n"
    "\t\t\t<array>\n"
    "\t\t\t\t<string>a</string>\n"
    "\t\t\t\t<string>b</string>\n"
    "\t\t\t</array>\n"
    "\t\t</dict>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>Name</key>\n"
    "\t\t\t<string>four</string>\n"
    "\t\t</dict>\n"
    "\t</array>\n"
    "\t<key>Gap</key>\n"
    "\t<array>\n"
    "\t\t<string>x</string>\n"
    "\n"
    "\t\t<string>y</string>\n"
    "\t</array>\n"
    "\t<key>Numbered</key>\n"
    "\t<dict>\n"
    "\t\t<key>0</key>\n"
    "\t\t<string>p</string>\n"
    "\t\t<key>1</key>\n"
    "\t\t<string>q</string>\n"
    "\t</dict>\n"
    "\t<key>Last</key>\n"
    "\t<array>\n"
    "\t\t<string>l1</string>\n"
    "\t\t<string>l2</string>\n"
    "\t</array>\n";

// The same file read twice: `packed` as read, `nodes` with every child made a node.
struct TwoReadings {
  // dir comes first because both documents are created in it, under different file names so the
  // saved files can be compared.
  TempDir dir;
  std::unique_ptr<TestDoc> packed = DocFromBody(dir, kCatalogueBody + "</dict>\n", "packed.plist");
  std::unique_ptr<TestDoc> nodes = DocFromBody(dir, kCatalogueBody + "</dict>\n", "nodes.plist");
  // Only nodes is unpacked; packed keeps its children as read.
  TwoReadings() { Unpack(nodes->root); }

  // Applies `change` to both and expects the same outcome, also in the saved files.
  void ExpectSameAfter(const std::function<void(TestDoc&)>& change) {
    // The same change runs on each document; both are then saved and compared as file text and as
    // full state.
    change(*packed);
    change(*nodes);
    packed->Save(true);
    nodes->Save(true);
    EXPECT_EQ(ReadFile(dir.File("packed.plist")), ReadFile(dir.File("nodes.plist")));
    EXPECT_EQ(DocumentState(*packed), DocumentState(*nodes));
  }
};

}  // namespace

TEST(PackedChildren, ReadAndWrittenAsTheirNodes) {
  TwoReadings r;
  r.ExpectSameAfter([](TestDoc&) {});
  // Also checks that the last element of the root's last array reaches the file.
  EXPECT_NE(ReadFile(r.dir.File("packed.plist")).find("<string>l2</string>"), std::string::npos);
}

TEST(PackedChildren, NodeMadeOnDemandHasItsPlaceAndContent) {
  TwoReadings r;
  for (TestDoc* doc : {r.packed.get(), r.nodes.get()}) {
    auto connections = doc->root->child("Connections");
    // Element 2 is the third dict, whose Commands holds a and b; its node must be named "2" and
    // have the array as its parent.
    auto second = connections->index(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name, "2");
    EXPECT_EQ(second->parent.lock(), connections);
    EXPECT_EQ(second->index(0), nullptr);
    auto commands = second->child("Commands");
    EXPECT_TRUE(commands->isArray);
    EXPECT_EQ(commands->name, "Commands");
    EXPECT_EQ(Describe(commands), "0:string=a;1:string=b;");
    EXPECT_EQ(connections->index(2), second);  // made once, then kept
  }
  // Making nodes on demand must leave the packed document in the same state as the unpacked one.
  EXPECT_EQ(DocumentState(*r.packed), DocumentState(*r.nodes));
}

TEST(PackedChildren, ListsReadAsFromTheirNodes) {
  TwoReadings r;
  // Covers a gap, numeral keys, the last entry and a missing key, each with base 0 and base 1.
  for (const char* key : {"Gap", "Numbered", "Last", "Missing"}) {
    for (std::int32_t base : {0, 1}) {
      SCOPED_TRACE(std::string(key) + " base " + std::to_string(base));
      std::vector<std::string> fromPacked{"stale"}, fromNodes{"stale"};
      // error is set beforehand, so the state comparison also shows whether each GetList clears
      // it.
      r.packed->error = r.nodes->error = true;
      r.packed->root->GetList(key, fromPacked, base);
      r.nodes->root->GetList(key, fromNodes, base);
      EXPECT_EQ(fromPacked, fromNodes);
      EXPECT_EQ(DocumentState(*r.packed), DocumentState(*r.nodes));
    }
  }
  // Elements 0 and 2 have Commands lists; element 0's list holds an empty string and an integer.
  for (std::int32_t element : {0, 2}) {
    std::vector<std::string> fromPacked, fromNodes;
    r.packed->error = r.nodes->error = true;
    r.packed->root->child("Connections")->index(element)->GetList("Commands", fromPacked, 0);
    r.nodes->root->child("Connections")->index(element)->GetList("Commands", fromNodes, 0);
    EXPECT_EQ(fromPacked, fromNodes);
    EXPECT_EQ(DocumentState(*r.packed), DocumentState(*r.nodes));
  }
}

TEST(PackedChildren, ListSetAgainLeavesWhatSettingItAnewLeaves) {
  const std::vector<std::string> same{"l1", "l2"};
  TwoReadings r;
  // The list is the root's last entry: set again unchanged, after a failure.
  r.ExpectSameAfter([&](TestDoc& doc) {
    doc.root->GetInteger("Connections");  // fails: a type that differs
    doc.root->SetList("Last", same, 0, 1);
  });
  // Also when marked, and when set from a part of a longer list.
  r.ExpectSameAfter([&](TestDoc& doc) {
    doc.root->searched["Last"] = true;
    doc.root->SetList("Last", {"zero", "l1", "l2", "three"}, 1, 2);
  });
  // A list that is no longer the last entry moves to the end.
  r.ExpectSameAfter([&](TestDoc& doc) {
    doc.root->SetString("After", "x");
    doc.root->SetList("Last", same, 0, 1);
  });
  r.ExpectSameAfter([&](TestDoc& doc) {
    // Setting the same list twice and then emptying it twice checks that a repeat leaves what the
    // first call left.
    doc.root->SetList("Last", {"other"}, 0, 0);
    doc.root->SetList("Last", {"other"}, 0, 0);
    doc.root->SetList("Last", {}, 0, -1);
    doc.root->SetList("Last", {}, 0, -1);
  });
}

TEST(PackedChildren, ElementsRemovedAndRenumbered) {
  TwoReadings r;
  // Removes from the middle, from the end followed by a new element, from the front of the gap
  // array, and from the front of Connections, each compared before the next.
  r.ExpectSameAfter([](TestDoc& doc) { doc.root->child("Connections")->Remove(1); });
  r.ExpectSameAfter([](TestDoc& doc) {
    auto connections = doc.root->child("Connections");
    connections->Remove(connections->count() - 1);
    connections->AppendDict();
    connections->index(connections->count() - 1)->SetString("Name", "new");
  });
  r.ExpectSameAfter([](TestDoc& doc) { doc.root->child("Gap")->Remove(0); });
  r.ExpectSameAfter([](TestDoc& doc) { doc.root->child("Connections")->Remove(0); });
}

TEST(PackedChildren, CopiedMovedAndRenamed) {
  TwoReadings r;
  // Copies out of an array element into the root, renames inside that element, and moves Last into
  // another element under a new key.
  r.ExpectSameAfter([](TestDoc& doc) {
    auto connections = doc.root->child("Connections");
    connections->index(0)->Copy("Options", doc.root);
    connections->index(0)->Rename("Commands", "Cmds");
    doc.root->Move("Last", connections->index(1), true, "Moved");
  });
  TempDir other;
  auto into = NewDoc(other);
  // Copying a packed element into a fresh document must give the same state as copying the same
  // element from nodes.
  r.packed->root->child("Connections")->Copy("0", into->root);
  auto fromNodes = NewDoc(other, "from-nodes.plist");
  r.nodes->root->child("Connections")->Copy("0", fromNodes->root);
  EXPECT_EQ(DocumentState(*into), DocumentState(*fromNodes));
}

// ------------------------------------------------------------ node shortcuts

TEST(NodeShortcuts, HasEntriesComparesKeysAndTypesInOrder) {
  TempDir dir;
  auto doc = NewDoc(dir);
  auto node = doc->root->child("n");
  const plistDict::Layout layout{{"Name", "string"}, {"Kids", "array"}, {"Odd", "set"}};
  EXPECT_FALSE(node->HasEntries(layout));
  node->SetString("Name", "x");
  node->AddArray("Kids");
  node->types.Set("Odd", "set");
  EXPECT_TRUE(node->HasEntries(layout));
  node->values.Set("ValueOnly", "v");  // a key without type is no entry
  node->searched["MarkOnly"] = true;
  EXPECT_TRUE(node->HasEntries(layout));
  node->types.Set("Odd", "sets");
  EXPECT_FALSE(node->HasEntries(layout));
  node->types.Set("Odd", "set");
  node->types.Set("Name", "data");
  EXPECT_FALSE(node->HasEntries(layout));
  node->types.Set("Name", "string");
  node->SetString("More", "y");
  EXPECT_FALSE(node->HasEntries(layout));
  node->types.Remove("More");
  EXPECT_TRUE(node->HasEntries(layout));
  // Removing and retyping Name moves it to the end, so the order Kids, Odd, Name no longer
  // matches; the layout without Name fails on the count.
  node->types.Remove("Name");
  node->types.Set("Name", "string");  // now last
  EXPECT_FALSE(node->HasEntries(layout));
  EXPECT_FALSE(node->HasEntries(plistDict::Layout{{"Kids", "array"}, {"Odd", "set"}}));
}

// Each case runs on two fresh documents, one through SetStrings and one through SetString per
// pair; the full states, including marks, error and entry order, must match.
TEST(NodeShortcuts, SetStringsDoesWhatSetStringDoesForEach) {
  using Strings = std::initializer_list<std::pair<std::string_view, std::string_view>>;
  struct Case {
    const char* name;
    std::function<void(plistDict&)> before;
    Strings strings;
  };
  // The cases cover new keys, unchanged values with and without an earlier failure or a mark, a
  // retyped entry first or last, keys stored in another order than given, and a key given twice.
  const Case cases[] = {
      {"new keys", [](plistDict&) {}, {{"a", "1"}, {"b", "2"}}},
      {"same values",
       [](plistDict& n) {
         n.SetString("a", "1");
         n.SetString("b", "2");
       },
       {{"a", "1"}, {"b", "2"}}},
      {"same values after a failure",
       [](plistDict& n) {
         n.SetString("a", "1");
         n.SetString("b", "2");
         n.GetInteger("a");
       },
       {{"a", "1"}, {"b", "2"}}},
      {"marked",
       [](plistDict& n) {
         n.SetString("a", "1");
         n.searched["a"] = true;
       },
       {{"a", "1"}}},
      {"value without mark",
       [](plistDict& n) {
         n.SetString("a", "1");
         n.searched.clear();
       },
       {{"a", "1"}}},
      {"other type",
       [](plistDict& n) {
         n.SetInteger("a", 1);
         n.SetString("b", "2");
       },
       {{"a", "1"}, {"b", "2"}}},
      {"other type last",
       [](plistDict& n) {
         n.SetString("a", "1");
         n.SetInteger("b", 2);
       },
       {{"a", "1"}, {"b", "2"}}},
      {"out of order",
       [](plistDict& n) {
         n.SetString("b", "2");
         n.SetString("a", "1");
       },
       {{"a", "1"}, {"b", "3"}, {"c", "4"}}},
      {"repeated key", [](plistDict&) {}, {{"a", "1"}, {"a", "2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto batch = NewDoc(dir, "batch.plist");
    auto single = NewDoc(dir, "single.plist");
    c.before(*batch->root->child("n"));
    c.before(*single->root->child("n"));
    batch->root->child("n")->SetStrings(c.strings);
    for (const auto& [key, value] : c.strings)
      single->root->child("n")->SetString(std::string(key), std::string(value));
    EXPECT_EQ(DocumentState(*batch), DocumentState(*single));
  }
}

// Keys and values of every length up to past the longest compared a word at a time,
// each differing from the stored one in one byte at each place.
TEST(NodeShortcuts, TextsDifferingInOneByteAreToldApart) {
  TempDir dir;
  auto doc = NewDoc(dir);
  // Lengths run from 1 to 40, and the changed byte moves through every place. The changed key must
  // not match in HasEntries, a changed value must replace the stored one, and a changed key must
  // add an entry beside the old one.
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE("length " + std::to_string(length) + ", byte " + std::to_string(at));
      auto node = doc->root->child("n");
      const std::string key(length, 'k');
      const std::string value(length, 'v');
      std::string otherKey = key;
      otherKey[at] = 'K';
      std::string otherValue = value;
      otherValue[at] = 'V';
      node->SetString(key, value);
      EXPECT_TRUE(node->HasEntries(plistDict::Layout{{key, "string"}}));
      EXPECT_FALSE(node->HasEntries(plistDict::Layout{{otherKey, "string"}}));
      node->SetStrings({{key, otherValue}});
      EXPECT_EQ(node->GetString(key), otherValue);
      node->SetStrings({{otherKey, value}});
      EXPECT_EQ(node->GetString(key), otherValue);
      EXPECT_EQ(node->GetString(otherKey), value);
      // Removing n makes the next round start from a new, empty child.
      doc->root->Remove("n");
    }
  }
}

// Each round hands SetStrings and values.Set text viewed straight from the node's own store; the
// 300-letter value must still read whole after 50 rounds of such writes.
TEST(NodeShortcuts, ValuesTakenFromTheNodeItself) {
  TempDir dir;
  auto doc = NewDoc(dir);
  auto node = doc->root->child("n");
  const std::string value(300, 'v');
  node->SetString("a", value);
  for (int i = 0; i < 50; ++i) {
    const std::string key = "k" + std::to_string(i);
    node->SetStrings({{key, *node->values.Find("a")}});
    node->values.Set(key + "x", *node->values.Find(key));
  }
  EXPECT_EQ(node->GetString("k49"), value);
  EXPECT_EQ(node->values.Lookup("k49x"), value);
  node->types.Set("odd", "set");
  // types.Set also receives its own stored name back as input.
  node->types.Set("odd", *node->types.Find("odd"));
  EXPECT_EQ(node->GetType("odd"), "set");
}
