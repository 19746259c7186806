#include "parameter_dialog.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "benchplat/profile.h"
#include "benchplat/prompts.h"

namespace planeditor {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// One section's keys (compared without regard to case, the first of a name
// counting), read once through the platform profile reader.
class Section {
 public:
  Section(const std::filesystem::path& file, const std::string& name) {
    for (auto& [key, value] : plat::ProfileSection(file, name)) values_.emplace(Upper(key), std::move(value));
  }
  std::string Text(const std::string& key) const {
    auto found = values_.find(Upper(key));
    return found == values_.end() ? std::string() : found->second;
  }

 private:
  std::unordered_map<std::string, std::string> values_;
};

// A count as the profile functions read one (0 when missing).
int Count(const std::filesystem::path& file, const char* section, const char* key) {
  return plat::GetPrivateProfileInt(section, key, 0, file);
}

}  // namespace

int ParameterTree::Add(std::string text, int parent, int image) {
  nodes.push_back(TreeNode{std::move(text), parent, image});
  return static_cast<int>(nodes.size()) - 1;
}

int ParameterTree::Depth(int node) const {
  int depth = 0;
  while (node >= 0 && static_cast<size_t>(node) < nodes.size() && nodes[static_cast<size_t>(node)].parent >= 0) {
    node = nodes[static_cast<size_t>(node)].parent;
    ++depth;
  }
  return depth;
}

ParameterTree ReadParameterTree(const std::filesystem::path& file, size_t maxNodes) {
  ParameterTree tree;
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return tree;
  const int items = Count(file, "COMMON", "NumberOfItem");
  auto room = [&](size_t wanted) {
    if (tree.nodes.size() + wanted <= maxNodes) return true;
    tree.cut = true;
    return false;
  };
  for (int i = 0; i < items && !tree.cut; ++i) {
    if (static_cast<size_t>(i) >= maxNodes) {
      tree.cut = true;
      break;
    }
    const std::string name = "TEST_ITEM_" + std::to_string(i);
    const Section section(file, name);
    const int entries = Count(file, name.c_str(), "NumberOfEntry");
    if (entries == 0) continue;
    if (!room(1)) break;
    const int item = tree.Add(section.Text("ItemName"), -1, kItemImage);
    const bool limits = (i % 2) != 0;
    for (int j = 0; j < entries; ++j) {
      if (!room(limits ? 4 : 3)) break;
      const std::string prefix = "Entry_" + std::to_string(j) + "_";
      const int entry = tree.Add(section.Text(prefix + "Name"), item, kEntryImage);
      tree.Add(section.Text(prefix + "Type"), entry, kEntryImage);
      if (limits) {
        tree.Add("LL: " + section.Text(prefix + "Value_LL"), entry, kEntryImage);
        tree.Add("UL: " + section.Text(prefix + "Value_UL"), entry, kEntryImage);
      } else {
        tree.Add(section.Text(prefix + "Value"), entry, kEntryImage);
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
