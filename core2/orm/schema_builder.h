// orm::schema_builder: creates the tables, indexes and extra statements of
// a list of table descriptions on one connection, when a database is
// created or upgraded.
//
//   orm::schema_builder builder(db);
//   builder.add_table(orm::table_of<genre>());
//   builder.add_table(orm::table_of<song>());
//   builder.add_statement("CREATE TRIGGER ...");
//   orm::status built = builder.create();
//
// create runs, stopping at the first statement that fails:
//   1. CREATE TABLE of every table that refers to no other, in list order,
//      then of the tables that do (so referenced tables come first);
//   2. the link table of every to-many relation and its "_prim_ix" index,
//      once per link table name;
//   3. the indexes of every table's non-key columns, in list order;
//   4. each table's extra statements, then the builder's own.
// Every statement runs on its own through dbo::exec (traced as SQL_EXEC);
// nothing is rolled back here. Each step answers the status of its first
// failed statement, ok when all succeeded.
//
// Thread safety: used on the thread that owns the connection.
#ifndef HARMOVANTA_CORE2_ORM_SCHEMA_BUILDER_H_
#define HARMOVANTA_CORE2_ORM_SCHEMA_BUILDER_H_

#include <string>
#include <vector>

#include "orm/noncopyable.h"
#include "orm/status.h"

namespace orm {

class dbo;
class table;

class schema_builder : private noncopyable {
 public:
  explicit schema_builder(dbo& db) : _db(db) {}

  // The description must outlive the builder.
  void add_table(const table& description) { _tables.push_back(&description); }
  void add_statement(std::string sql) { _statements.push_back(std::move(sql)); }

  // All four steps, stopping at the first failed statement.
  status create();
  status create_tables();
  status create_indexes();
  status run_statements();

 private:
  status exec_all(const std::vector<std::string>& statements);

  std::vector<std::string> _statements;
  dbo& _db;
  std::vector<const table*> _tables;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_SCHEMA_BUILDER_H_
