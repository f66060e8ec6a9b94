// core2::core_facade: the core's start-up and shut-down.
//
// Creating it (the first instance()) opens the library database, writes
// "false" for each of its eight boolean settings that is not "true", stores
// the three memory-only playlist names and creates the core services in
// their order: async queue, synchronisation manager, artwork manager, mood
// manager, library facade, play queue, communication manager, download
// list, cleaner. start() then makes the
// trusted start (the device is trusted and has a user id: start-up commands,
// and peer-to-peer and sync for a logged-in account) or sends the device
// login. shutdown() stops the services in their order; the services' own
// objects live on until process exit.
//
// It wires the lower libraries to the services above them: each lower
// library declares a listener of what it tells or asks, and the facade
// hands every one its implementation when it is made (and takes them back
// when it is destroyed at exit, before the services it wired):
//
//   listener (owner)                        implemented by
//   p2p_listener (p2p)                      synchronization_manager
//   library_sync_listener (music_library)   synchronization_manager
//   library_artwork_listener (music_library) artwork_manager
//   import_listener (importer)              cleaner
//   artwork_validator (artworks)            the facade (the image checker)
//   web_service_listener (json_rpc)         the facade (forget, login, p2p)
//   account_listener (account)              the facade (registration)
//   upload_listener (uploads)               cleaner
//   artwork_demand_listener (uploads)       artwork_manager
//   mood_demand_listener (uploads)          mood_manager
//   content_hasher (uploads)                the importer's song_hasher
//
// start() asserts that every one was handed in.
//
// Besides that it holds the image checker the desktop installs for the
// artwork code; whether the device is logged in is
// json_rpc/login_state.h.
//
//   core_facade& core = core_facade::instance();
//   core.start(true);
//   core.set_image_checker(new ImageChecker, true);
//   ...  // the program runs
//   core.shutdown();
//
// Threads: instance(), start() and shutdown() run on the thread that owns
// the core (the GUI thread). is_logged_in(), set_logged_in() and
// is_valid_artwork() may be called from any thread, and so may the
// listeners it implements. The facade's lock guards the checker and the
// shut-down flag only; it is never held while another service or the
// checker is called. Checks may run on several threads at once; a checker
// replaced meanwhile is deleted when its last check returns.
#ifndef HARMOVANTA_CORE2_CORE_FACADE_CORE_FACADE_H_
#define HARMOVANTA_CORE2_CORE_FACADE_CORE_FACADE_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_listener.h"
#include "artworks/artwork_validator.h"
#include "importer/content_hash.h"
#include "json_rpc/web_service_listener.h"
#include "utils/mutex.h"

namespace core2 {

class json_response;
class json_error;

// Whether a downloaded image file can be used as an artwork. The base
// accepts every file; the desktop installs one that loads the image.
class check_artwork {
 public:
  virtual ~check_artwork();
  virtual bool is_valid(const std::string& utf8_path);
};

class core_facade : public web_service_listener, public account_listener, public artwork_validator {
 public:
  // The facade; the first call constructs it (see above). A library that
  // cannot be opened or created stops the process.
  static core_facade& instance();

  core_facade(const core_facade&) = delete;
  core_facade& operator=(const core_facade&) = delete;

  // The start-up login. With `request_trusted` the trusted start needs the
  // setting is_trusted to be "true"; without it a stored user id suffices.
  // Does nothing while logged in (and trusted, when asked), and nothing
  // but an error line after shutdown().
  void start(bool request_trusted) EXCLUDES(_lock);
  // Stops the core services in their order; a second call returns at once.
  void shutdown() EXCLUDES(_lock);

  bool is_logged_in();
  // Set by a trusted start and by the login completion; cleared at
  // shut-down.
  void set_logged_in(bool logged_in);

  // Installs `checker`; a null one, or the one installed already, changes
  // nothing. With `owned` the facade deletes it when it is replaced and at
  // shut-down (once no check runs on it any more).
  void set_image_checker(check_artwork* checker, bool owned) EXCLUDES(_lock);
  // The installed checker's answer; true when none is installed.
  bool is_valid_artwork(const std::string& utf8_path) EXCLUDES(_lock) override;

  // Whether every lower library has its listeners (see above).
  static bool listeners_wired();

  // The JSON-RPC calls' listener: the account data forgotten after an
  // error 1001 (account/void_account.h), the device login anew
  // (start(true)), the device of a storm of 1001s asking again under its
  // id (the trusted start, or its challenge answered again), and
  // peer-to-peer started again when the connection comes back while an
  // account is logged in.
  bool forget_account() override;
  void start_device_login() override;
  void resume_device() override;
  void connection_restored() override;
  // The device login's listener: the library registration
  // (core_facade/library_registration.h).
  void post_library_registration(int db_id) override;

 private:
  core_facade();
  ~core_facade() override;

  void wire_listeners();
  void unwire_listeners();

  song_hasher _hasher;
  // Not recursive: nothing called under it comes back to the facade.
  mutex _lock;
  // Shared with the checks that run: one not owned has a deleter that
  // leaves it alone.
  std::shared_ptr<check_artwork> _checker GUARDED_BY(_lock);
  bool _shut_down GUARDED_BY(_lock) = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_CORE_FACADE_H_
