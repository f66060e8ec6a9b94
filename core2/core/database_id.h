// Database ids: which database a connection or a command is for.
//
// 0 is the library database; 1 to 9 are further registered databases; 10
// means no database (what registering gives when every id is in use).
//
// Thread safety: constants and a pure function.
#ifndef HARMOVANTA_CORE2_CORE_DATABASE_ID_H_
#define HARMOVANTA_CORE2_CORE_DATABASE_ID_H_

namespace core2 {

constexpr int didDefault = 0;
constexpr int didDBO9 = 9;
constexpr int didNone = 10;

// `id` when it names a database, else the library database: for an id that
// came back with a reply (a request's tag), which may hold anything.
constexpr int database_or_default(int id) {
  return id >= didDefault && id <= didDBO9 ? id : didDefault;
}

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_DATABASE_ID_H_
