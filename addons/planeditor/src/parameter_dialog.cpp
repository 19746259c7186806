/*
 * Turns a model file into a flat list of nodes linked by parent index, and keeps the state of the
 * edit row that works on that list. ReadParameterTree asks the profile reader for the counts and
 * builds one Section per item with entries, which takes the section's text and hands out copies of
 * its fields. The fields are views into the Section's own buffer, so that buffer must stay as it
 * is once it has been parsed. The dialog fills its tree in OnInitDialog; selecting, modifying and
 * confirming then change only the nodes in memory.
 */
#include "parameter_dialog.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "benchplat/profile.h"
#include "benchplat/prompts.h"

namespace planeditor {
namespace {

// Folds only the ASCII letters a to z, whatever the locale, so the bytes of UTF-8 texts are
// compared exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string_view StripQuotes(std::string_view v) {
  // The length test keeps a lone quote from counting as both ends. Only one matching pair goes:
  // 'n' gives n, while a text opened and closed by different quotes stays whole.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

enum Field { kName, kType, kValue, kLow, kHigh, kFields };
// Must keep the order of Field, because Take uses the position found here as the column in
// fields_.
constexpr std::string_view kFieldNames[kFields] = {"Name", "Type", "Value", "Value_LL", "Value_UL"};

// The texts of one item's section, read in one call through the platform
// profile reader: its ItemName and the fields of its first `entries` entries,
// each key's first occurrence counting (keys compared without regard to case,
// quotes around a value removed, as the profile functions read them). A
// missing section or key reads empty.
class Section {
 public:
  Section(const std::filesystem::path& file, const std::string& name, size_t entries) : fields_(entries) {
    uint32_t size = 64 * 1024;
    for (;;) {
      buffer_.resize(size);
      // A return of size - 2 may be a cut list, so it is read again into a buffer four times as
      // large: with 65536, a result of 65534 fails the test and 262144 is tried. At 2^28 the
      // growth ends and the text is taken as it came, which also keeps size from overflowing.
      const uint32_t n = plat::GetPrivateProfileSection(name.c_str(), buffer_.data(), size, file);
      // A list that does not fit comes back cut at size - 2.
      if (n + 2 < size || size >= (1u << 28)) {
        // Shrinks the buffer to the text before any view is made; a resize after parsing could
        // leave the views pointing at freed memory.
        buffer_.resize(n);
        break;
      }
      size *= 4;
    }
    std::string_view list(buffer_);
    while (!list.empty()) {
      const size_t end = list.find('\0');
      // The list holds "key=value" strings, each ended by a zero character. At the last one, end
      // may be npos and substr then takes the rest.
      Take(list.substr(0, end));
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  }
  std::string ItemName() const { return std::string(itemName_.value_or(std::string_view())); }
  std::string Text(size_t entry, Field field) const {
    return std::string(fields_[entry][field].value_or(std::string_view()));
  }

 private:
  void Take(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = StripQuotes(line.substr(eq + 1));
    if (EqualNoCase(key, "ItemName")) {
      if (!itemName_) itemName_ = value;
      return;
    }
    constexpr std::string_view kEntry = "Entry_";
    // A key that is just the prefix has no number and is dropped here, so the parsing below has at
    // least one character to look at.
    if (key.size() <= kEntry.size() || !EqualNoCase(key.substr(0, kEntry.size()), kEntry)) return;
    size_t pos = kEntry.size();
    size_t entry = 0;
    const size_t digits = pos;
    // Reads at most ten digits, so the number cannot overflow a 64-bit size_t. An eleventh digit
    // is left standing where '_' is expected, and the line is dropped. "Entry_12_Type" gives entry
    // 12 and the field "Type".
    while (pos < key.size() && key[pos] >= '0' && key[pos] <= '9' && pos - digits < 10)
      entry = entry * 10 + static_cast<size_t>(key[pos++] - '0');
    if (pos == digits || pos >= key.size() || key[pos] != '_' || entry >= fields_.size()) return;
    const std::string_view field = key.substr(pos + 1);
    for (int f = 0; f < kFields; ++f)
      if (EqualNoCase(field, kFieldNames[f])) {
        auto& slot = fields_[entry][static_cast<size_t>(f)];
        if (!slot) slot = value;
        return;
      }
  }

  std::string buffer_;
  // Optional, so that a key present with an empty value differs from a missing one: the empty
  // value counts as the first occurrence and a later duplicate does not replace it.
  std::optional<std::string_view> itemName_;
  std::vector<std::array<std::optional<std::string_view>, kFields>> fields_;
};

// A count as the profile functions read one (0 when missing).
int Count(const std::filesystem::path& file, const char* section, const char* key) {
  return plat::GetPrivateProfileInt(section, key, 0, file);
}

}  // namespace

int ParameterTree::Add(std::string text, int parent, int image) {
  // The index returned serves as the parent of later nodes. As a parent must be added first, its
  // index is lower than those of its children, which the view relies on when it builds its items.
  nodes.push_back(TreeNode{std::move(text), parent, image});
  return static_cast<int>(nodes.size()) - 1;
}

int ParameterTree::Depth(int node) const {
  int depth = 0;
  // Climbs the parent links until a top-level node; an index outside the list gives 0. The links
  // must not form a ring, or the walk would not end.
  while (node >= 0 && static_cast<size_t>(node) < nodes.size() && nodes[static_cast<size_t>(node)].parent >= 0) {
    node = nodes[static_cast<size_t>(node)].parent;
    ++depth;
  }
  return depth;
}

ParameterTree ReadParameterTree(const std::filesystem::path& file, size_t maxNodes) {
  ParameterTree tree;
  std::error_code error;
  // The overload with an error code reports failures as false instead of throwing, so an
  // unreadable path also ends as an empty tree.
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return tree;
  const int items = Count(file, "COMMON", "NumberOfItem");
  // Asks for space before nodes are added, and marks the tree as cut when there is none; that mark
  // also ends the loop over the items.
  auto room = [&](size_t wanted) {
    if (tree.nodes.size() + wanted <= maxNodes) return true;
    tree.cut = true;
    return false;
  };
  for (int i = 0; i < items && !tree.cut; ++i) {
    // Items with 0 entries add no nodes, so the node bound alone would not stop a huge item count,
    // and each of them costs a profile read.
    if (static_cast<size_t>(i) >= maxNodes) {
      tree.cut = true;
      break;
    }
    const std::string name = "TEST_ITEM_" + std::to_string(i);
    const int entries = Count(file, name.c_str(), "NumberOfEntry");
    if (entries == 0) continue;
    if (!room(1)) break;
    // Entries beyond the room left cannot be shown (one more than fits, so
    // that the loop below finds the tree cut).
    const size_t fits = (maxNodes - tree.nodes.size()) / 3 + 1;
    // With the bound of 100000 and an empty tree, fits is 33334, so a count of 2000000000 makes
    // room for 33334 entries only. The item takes one node, 33333 entries of three nodes fill the
    // rest, and the last one finds no room. A negative count must not reach the cast, where it
    // would become huge.
    const size_t shown = entries > 0 ? std::min(static_cast<size_t>(entries), fits) : 0;
    const Section section(file, name, shown);
    const int item = tree.Add(section.ItemName(), -1, kItemImage);
    // Goes by the item's number in the file, not by its place in the tree, so skipped items still
    // count.
    const bool limits = (i % 2) != 0;
    for (size_t j = 0; j < shown; ++j) {
      // An entry is added with all its details or not at all: name, type and value are three
      // nodes; name, type and two limits are four.
      if (!room(limits ? 4 : 3)) break;
      const int entry = tree.Add(section.Text(j, kName), item, kEntryImage);
      tree.Add(section.Text(j, kType), entry, kEntryImage);
      if (limits) {
        tree.Add("LL: " + section.Text(j, kLow), entry, kEntryImage);
        tree.Add("UL: " + section.Text(j, kHigh), entry, kEntryImage);
      } else {
        tree.Add(section.Text(j, kValue), entry, kEntryImage);
      }
    }
  }
  return tree;
}

CInputParameterEditDlg::CInputParameterEditDlg(std::string modelName, std::filesystem::path modelFile)
    : modelName_(std::move(modelName)), modelFile_(std::move(modelFile)) {}

void CInputParameterEditDlg::OnInitDialog() {
  if (modelName_.empty()) {
    plat::MessageBox(kNoInputFile, kBoxCaption, plat::kMbOk);
    return;
  }
  FillParameterTree();
  confirmEnabled_ = false;
  modifyEnabled_ = true;
}

void CInputParameterEditDlg::FillParameterTree() { tree_ = ReadParameterTree(modelFile_); }

void CInputParameterEditDlg::OnTreeSelChanged(int node) {
  // An index outside the list is treated like no selection, so OnConfirmClicked can use
  // remembered_ without a check of its upper end.
  remembered_ = node >= 0 && static_cast<size_t>(node) < tree_.nodes.size() ? node : -1;
  if (remembered_ >= 0) editText_ = tree_.nodes[static_cast<size_t>(remembered_)].text;
}

void CInputParameterEditDlg::OnModifyClicked() {
  confirmEnabled_ = true;
  modifyEnabled_ = false;
}

void CInputParameterEditDlg::OnConfirmClicked() {
  modifyEnabled_ = true;
  confirmEnabled_ = false;
  if (remembered_ >= 0) {
    TreeNode& node = tree_.nodes[static_cast<size_t>(remembered_)];
    node.text = editText_;
    // A top-level node's parent is the tree's root, which has no text.
    const std::string parent = node.parent >= 0 ? tree_.nodes[static_cast<size_t>(node.parent)].text : "";
    plat::MessageBox(parent, kBoxCaption, plat::kMbOk);
  }
  // A second confirm without a new selection renames nothing and shows no box.
  remembered_ = -1;
}

std::vector<std::string> CInputParameterEditDlg::TreeLines() const {
  std::vector<std::string> lines;
  lines.reserve(tree_.nodes.size() + 1);
  for (size_t i = 0; i < tree_.nodes.size(); ++i)
    lines.push_back(std::string(static_cast<size_t>(2 * tree_.Depth(static_cast<int>(i))), ' ') + tree_.nodes[i].text);
  if (tree_.cut) lines.push_back("(the tree stops at " + std::to_string(kMaxNodes) + " nodes)");
  return lines;
}

}  // namespace planeditor
