// core2::core_facade: the core's start-up and shut-down object.
//
// So far it holds only the account's logged-in flag of this run: false at
// construction, set by a trusted start or a successful login, read by the
// commands that upload to the web service.
//
// Threads: every member may be called from any thread; the flag is read
// and written under the facade's lock.
#ifndef HARMOVANTA_CORE2_CORE_CORE_FACADE_H_
#define HARMOVANTA_CORE2_CORE_CORE_FACADE_H_

#include <mutex>

namespace core2 {

class core_facade {
 public:
  // The process-wide facade, created on first use.
  static core_facade& instance();

  bool is_logged_in();
  // The trusted start and the login completion set it.
  void set_logged_in(bool logged_in);

 private:
  std::mutex _lock;
  bool _logged_in = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_CORE_FACADE_H_
