// orm::sqlite_proxy: a handle that finds a database connection again later.
//
// Lazy references and row readers keep a proxy so that they can load related
// rows on demand. Two kinds exist: the connection manager's threaded proxy,
// which resolves at each call to the calling thread's own connection for a
// database id (so a row that travels to another thread reads on that
// thread's connection), and orm::sqlite_copy_proxy, which always resolves to
// one fixed connection.
#ifndef HARMOVANTA_CORE2_ORM_SQLITE_PROXY_H_
#define HARMOVANTA_CORE2_ORM_SQLITE_PROXY_H_

namespace orm {

class dbo;
class sqlite3db;

class sqlite_proxy {
 public:
  virtual ~sqlite_proxy() = default;
  // The connection holder of the target connection.
  virtual sqlite3db& handle() = 0;
  // The target connection.
  virtual orm::dbo& dbo() = 0;
  // A new proxy of the same kind and target; the caller owns it.
  virtual sqlite_proxy* clone() const = 0;
};

// Resolves to one fixed connection (not owned), whatever thread asks.
class sqlite_copy_proxy : public sqlite_proxy {
 public:
  // The database id is accepted for symmetry with the threaded proxy and
  // ignored.
  sqlite_copy_proxy(orm::dbo* target, int /*database_id*/) : _target(target) {}

  sqlite3db& handle() override;
  orm::dbo& dbo() override { return *_target; }
  sqlite_proxy* clone() const override { return new sqlite_copy_proxy(_target, 0); }

 private:
  orm::dbo* _target;
};

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_SQLITE_PROXY_H_
