// Database ids: which library database a connection or a queued command
// works on.
//
// 0 is the main library database; 1 to 9 are further databases registered
// while the program runs (a device's database, a peer's diff); 10 means "no
// database" and is what a registration answers when every id is in use.
// Header only, usable from any thread.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_DATABASE_ID_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_DATABASE_ID_H_

namespace core2 {

// The main library database.
constexpr int didDefault = 0;
// The highest id a registered database can have.
constexpr int didDBO9 = 9;
// No database.
constexpr int didNone = 10;

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_DATABASE_ID_H_
