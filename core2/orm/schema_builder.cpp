/*
 * Turns the registered table descriptions into SQL and runs it on the builder's connection. A
 * failed status passes from exec_all through its step to create, which skips the later steps.
 * Tables come first because an index needs its table to exist.
 */
#include "orm/schema_builder.h"

#include <set>

#include "orm/dbo.h"
#include "orm/table.h"

namespace orm {

status schema_builder::create() {
  status done = create_tables();
  if (done) done = create_indexes();
  if (done) done = run_statements();
  return done;
}

status schema_builder::create_tables() {
  for (bool referring : {false, true}) {
    for (const table* t : _tables) {
      // With referring false this skips tables that have references; with true, those without.
      if (t->belong_refs().empty() == referring) continue;
      status created = _db.exec(t->create_table_sql());
      if (!created) return created;
    }
  }
  std::set<std::string> created;
  for (const table* t : _tables) {
    for (const auto& [name, relation] : t->many_refs()) {
      // The kind test comes first, so a relation of another kind does not claim the name in the
      // set.
      if (relation.kind != 1 || !created.insert(name).second) continue;
      status done = exec_all({create_table_sql(name, relation.columns),
                              create_link_index_sql(name, relation.columns)});
      if (!done) return done;
    }
  }
  return status();
}

status schema_builder::create_indexes() {
  for (const table* t : _tables) {
    status done = exec_all(t->create_index_sqls());
    if (!done) return done;
  }
  return status();
}

status schema_builder::run_statements() {
  for (const table* t : _tables) {
    status done = exec_all(t->extra_statements());
    if (!done) return done;
  }
  return exec_all(_statements);
}

status schema_builder::exec_all(const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    status done = _db.exec(sql);
    if (!done) return done;
  }
  return status();
}

}  // namespace orm
