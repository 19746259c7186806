#include "driverframe/type_table.h"

#include "driverframe/object_list.h"

namespace driverframe {

const TTypeRow* FindTypeRow(std::span<const TTypeRow> table, std::string_view type) {
  for (const TTypeRow& row : table)
    if (EqualNoCase(row.name, type)) return &row;
  return nullptr;
}

std::string JoinTypeNames(std::span<const TTypeRow> table) {
  std::string list;
  for (const TTypeRow& row : table) {
    if (!list.empty()) list += ", ";
    list += row.name;
  }
  return list;
}

}  // namespace driverframe
