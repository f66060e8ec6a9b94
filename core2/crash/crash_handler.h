// core2::crash_handler: the in-process crash handler. While one is
// installed, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP) makes the process write a crash dump into the dump folder and
// then die by that same signal.
//
// The dump is a small text file:
//
//   Harmovanta crash dump 1
//   signal: 11 SIGSEGV
//   code: 2
//   address: 0x7f...          the faulting address of the signal
//   instruction: 0x55...      the instruction pointer at the fault
//   pid: 1234
//   thread: 1240
//   backtrace:
//   0x55...                    one return address per line, innermost first
//   maps:
//   <the process's /proc/self/maps, for resolving the addresses>
//   end
//
// Its name is a GUID with the extension ".dmp", chosen when the handler is
// installed. The handler writes "<GUID>.dmp.part" first and renames it to
// "<GUID>.dmp" only once the last line is on disk, so whatever reads the
// folder sees either no dump or a complete one; a dump that could not be
// written completely is removed.
//
// Everything the handler does after the signal is async-signal-safe: no
// allocation, no locks, no stdio; the paths, the alternate stack and the
// unwinder are prepared at installation. The handler runs on an alternate
// signal stack on the installing thread, so it also runs when that thread
// overflowed its stack; other threads run it on their own stacks. When two
// threads crash at once the first writes the dump and the other waits for
// the process to end. After the dump, every handled signal is set back to
// its default action and the signal is sent again to the crashing thread.
//
// Threads: one handler per process at a time; install and remove it on the
// same thread, before and after the threads it is meant to cover.
#ifndef HARMOVANTA_CORE2_CRASH_CRASH_HANDLER_H_
#define HARMOVANTA_CORE2_CRASH_CRASH_HANDLER_H_

#include <string>

#include <boost/filesystem/path.hpp>

namespace core2 {

class crash_handler {
 public:
  // The extension of a finished dump; the uploader sends only these.
  static constexpr const char* dump_extension = ".dmp";
  // Appended to the dump's name while it is being written.
  static constexpr const char* partial_suffix = ".part";

  // Installs the handler for dumps into `dump_dir`, which should exist.
  // `installed` tells whether that worked (it fails when another handler is
  // installed, the folder name is empty or too long, or the system refuses
  // the alternate stack); failures are written to the error log.
  explicit crash_handler(const boost::filesystem::path& dump_dir);
  // Puts back the signal actions and the signal stack found at
  // installation.
  ~crash_handler();

  crash_handler(const crash_handler&) = delete;
  crash_handler& operator=(const crash_handler&) = delete;

  bool installed() const { return _installed; }
  // The dump this process writes if it crashes (UTF-8); empty when not
  // installed.
  const std::string& dump_path() const { return _dump_path; }

 private:
  bool install(const boost::filesystem::path& dump_dir);
  void uninstall();

  bool _installed = false;
  std::string _dump_path;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CRASH_CRASH_HANDLER_H_
