// Helpers shared by the population, tagging and window tests: encoded paths written with
// readable codes, and the rows and records of the open trees.
#pragma once

#include <cstdint>
#include <string>

#include "admin/trees/sel_redirect.h"
#include "admin/trees/tree_node.h"

namespace kvadmin::testing {

// "WS1<8>C<2>docs<3>a.txt" with <N> for the code byte N after 01h, and <?>, <=>, <>>, <<> for
// the printable codes.
inline std::string Enc(const std::string& readable) {
  std::string out;
  for (size_t i = 0; i < readable.size(); ++i) {
    if (readable[i] == '<' && i + 2 < readable.size() && readable[i + 2] == '>') {
      const char c = readable[i + 1];
      out += '\x01';
      out += (c >= '0' && c <= '9') ? static_cast<char>(c - '0') : c;
      i += 2;
      continue;
    }
    out += readable[i];
  }
  return out;
}

inline std::string Readable(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '\x01' && i + 1 < encoded.size()) {
      const char c = encoded[++i];
      out += '<';
      out += (c >= 0 && c <= 9) ? static_cast<char>('0' + c) : c;
      out += '>';
      continue;
    }
    out += encoded[i];
  }
  return out;
}

// The first row of a record whose name is `name` (case aside), or null.
inline TreeNode* Row(TreeWindow* r, const std::string& name) {
  for (TreeNode* n = r != nullptr ? r->nodes : nullptr; n != nullptr; n = n->next)
    if (SEL_SameText(n->name, name)) return n;
  return nullptr;
}

// The first open record of a tree kind and pane mode, or null.
inline TreeWindow* RecordOf(uint16_t kind, uint16_t pane_mode) {
  for (TreeWindow* r = SEL_TreeState()->windows; r != nullptr; r = r->next)
    if (r->tree_kind == kind && r->pane_mode == pane_mode) return r;
  return nullptr;
}

}  // namespace kvadmin::testing
