// The model of the "Input Parameter View Dialog": the tree of a model file's
// test items and the state of its (hidden) value-change row. Qt-free; the view
// (planeditorview) draws it and forwards the operator's actions.
//
// The tree: for item i from 0 to NumberOfItem - 1 of [COMMON], section
// "TEST_ITEM_<i>" gives NumberOfEntry and ItemName. An item with 0 entries has
// no node; otherwise a top-level node with its ItemName, without children for a
// negative count. Entry j has a node with Entry_<j>_Name under the item, and
// under that: for an even i its Entry_<j>_Type and Entry_<j>_Value, for an odd
// i its Entry_<j>_Type, "LL: " + Entry_<j>_Value_LL and "UL: " +
// Entry_<j>_Value_UL. Missing keys read as 0 or empty. The counts come from the
// file: at most kMaxNodes nodes are made and at most kMaxNodes items looked at;
// a larger tree is cut, and says so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace planeditor {

constexpr size_t kMaxNodes = 100000;

enum NodeImage : int {
  kItemImage = 0,      // item nodes
  kEntryImage = 1,     // entry nodes and their detail nodes
  kSelectedImage = 2,  // the selected image of every node
};

struct TreeNode {
  std::string text;
  int parent = -1;  // -1: a top-level node
  int image = kItemImage;
};

// The nodes in the order they were added (a parent before its children, the
// children in order).
struct ParameterTree {
  std::vector<TreeNode> nodes;
  bool cut = false;  // the file asked for more than the bound
  int Add(std::string text, int parent, int image);
  // Depth of a node (0 for a top-level node).
  int Depth(int node) const;
};

// Reads the tree from a plain model file; a missing file gives an empty tree.
ParameterTree ReadParameterTree(const std::filesystem::path& file, size_t maxNodes = kMaxNodes);

constexpr const char* kNoInputFile = "Input File이 없습니다.";
constexpr const char* kBoxCaption = "planeditor";

// The dialog's state for one ShowDllDialog call.
class CInputParameterEditDlg {
 public:
  CInputParameterEditDlg(std::string modelName, std::filesystem::path modelFile);

  // Shows the name; with none the box "Input File이 없습니다." (through the
  // platform prompts) and an empty tree, else the tree, the confirm button
  // off and the modify button on.
  void OnInitDialog();
  void FillParameterTree();
  // The node the operator selected (-1: none): remembered, its text in the
  // edit row.
  void OnTreeSelChanged(int node);
  void OnModifyClicked();
  // Renames the remembered node to the edit row's text (on screen only),
  // shows its parent's text in a box and forgets the node; the buttons swap.
  void OnConfirmClicked();
  void SetEditText(std::string text) { editText_ = std::move(text); }

  const std::string& ModelName() const { return modelName_; }
  const ParameterTree& Tree() const { return tree_; }
  int Remembered() const { return remembered_; }
  const std::string& EditText() const { return editText_; }
  bool ModifyEnabled() const { return modifyEnabled_; }
  bool ConfirmEnabled() const { return confirmEnabled_; }

  // The tree as indented lines (two blanks a level), for a log.
  std::vector<std::string> TreeLines() const;

 private:
  std::string modelName_;
  std::filesystem::path modelFile_;
  ParameterTree tree_;
  int remembered_ = -1;
  std::string editText_;
  bool modifyEnabled_ = true;
  bool confirmEnabled_ = true;
};

}  // namespace planeditor
