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
// Besides that it holds whether the device is logged in to the web service
// in this run, and the image checker the desktop installs for the artwork
// code.
//
//   core_facade& core = core_facade::instance();
//   core.start(true);
//   core.set_image_checker(new ImageChecker, true);
//   ...  // the program runs
//   core.shutdown();
//
// Threads: instance(), start() and shutdown() run on the thread that owns
// the core (the GUI thread). is_logged_in(), set_logged_in() and
// is_valid_artwork() may be called from any thread. The login state is the
// one the lower libraries read (core/upper_services.h); is_valid_artwork
// takes the facade's lock, which is never held while another service is
// called (except the installed checker, whose checks are thereby
// serialised). The services that the lower libraries reach through
// core/upper_services.h register their calls when they are made; the facade
// makes them all, then registers its own: the artwork check, the library
// registration (core/library_registration.h) and the content hash.
#ifndef HARMOVANTA_CORE2_CORE_CORE_FACADE_H_
#define HARMOVANTA_CORE2_CORE_CORE_FACADE_H_

#include <mutex>
#include <string>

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

class core_facade {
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
  void start(bool request_trusted);
  // Stops the core services in their order; a second call returns at once.
  void shutdown();

  bool is_logged_in();
  // Set by a trusted start and by the login completion; cleared at
  // shut-down.
  void set_logged_in(bool logged_in);

  // Installs `checker`; a null one changes nothing. With `owned` the facade
  // deletes it when it is replaced and at shut-down.
  void set_image_checker(check_artwork* checker, bool owned);
  // The installed checker's answer; true when none is installed.
  bool is_valid_artwork(const std::string& utf8_path);

 private:
  core_facade();
  ~core_facade();

  std::recursive_mutex _lock;
  check_artwork* _checker = nullptr;
  bool _owns_checker = false;
  bool _shut_down = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_CORE_FACADE_H_
