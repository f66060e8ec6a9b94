// forget_void_account: what the device forgets when the web service no
// longer knows it (error 1001), in one write transaction on the main
// database: the songs of other devices, sync points, change log (re-seeded
// with one row of -1s), uploads, server ids, object flags, the settings
// user_id and account, and is_trusted and is_logged_account set to
// "false"; the playlists' song counts are brought up to date. Then the
// sync manager hears that the library changed. The identification history
// is the user's own and stays.
//
// The core facade calls it as the web_service_listener of the JSON-RPC
// calls (web_service_listener.h).
//
// Threads: any thread; it takes the main database's write transaction.
#ifndef HARMOVANTA_CORE2_ACCOUNT_VOID_ACCOUNT_H_
#define HARMOVANTA_CORE2_ACCOUNT_VOID_ACCOUNT_H_

namespace core2 {

// False when the transaction failed (nothing changed then).
bool forget_void_account();

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ACCOUNT_VOID_ACCOUNT_H_
