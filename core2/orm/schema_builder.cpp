#include "orm/schema_builder.h"

#include <set>

#include "orm/dbo.h"
#include "orm/table.h"

namespace orm {

bool schema_builder::create() { return create_tables() && create_indexes() && run_statements(); }

bool schema_builder::create_tables() {
  for (bool referring : {false, true}) {
    for (const table* t : _tables) {
      if (t->belong_refs().empty() == referring) continue;
      if (!_db.exec(t->create_table_sql())) return false;
    }
  }
  std::set<std::string> created;
  for (const table* t : _tables) {
    for (const auto& [name, relation] : t->many_refs()) {
      if (relation.kind != 1 || !created.insert(name).second) continue;
      if (!_db.exec(create_table_sql(name, relation.columns)) ||
          !_db.exec(create_link_index_sql(name, relation.columns))) {
        return false;
      }
    }
  }
  return true;
}

bool schema_builder::create_indexes() {
  for (const table* t : _tables) {
    if (!exec_all(t->create_index_sqls())) return false;
  }
  return true;
}

bool schema_builder::run_statements() {
  for (const table* t : _tables) {
    if (!exec_all(t->extra_statements())) return false;
  }
  return exec_all(_statements);
}

bool schema_builder::exec_all(const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    if (!_db.exec(sql)) return false;
  }
  return true;
}

}  // namespace orm
