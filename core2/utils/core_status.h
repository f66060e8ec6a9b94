// core_status: the process-wide bitmask of long-running core activities.
//
// Each bit is set while its activity runs; every change of the mask is
// announced through a signal (the main window's bottom bar shows it) and
// logged as a block of seven information lines.
//
// Thread safety: `set`, `get` and `connect` may be called from any thread.
// Changes are serialised by the status lock and signalled in their order,
// one thread at a time, with no lock held: a change made while another
// thread is signalling is signalled by that thread before its `set`
// returns, so a slot runs on the thread that made the change or on one
// that made an earlier one. A slot may read or change the status; it
// should only hand the mask over to its own thread.
#ifndef HARMOVANTA_CORE2_UTILS_CORE_STATUS_H_
#define HARMOVANTA_CORE2_UTILS_CORE_STATUS_H_

#include <cstdint>

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

namespace core2 {

class core_status {
 public:
  // The activity bits.
  static constexpr std::uint32_t importing = 1;
  static constexpr std::uint32_t artwork_downloading = 2;
  static constexpr std::uint32_t fingerprinting = 4;
  static constexpr std::uint32_t synchronizing = 8;
  static constexpr std::uint32_t uploading = 16;
  static constexpr std::uint32_t feeding_db = 32;

  using slot_type = boost::function<void(int)>;

  // Sets (`on` true) or clears (`on` false) `bits`. When the mask changes,
  // the new mask is signalled to every slot and logged (by this thread, or
  // by the thread signalling an earlier change now); an unchanged mask
  // neither signals nor logs.
  static void set(std::uint32_t bits, bool on);

  // The order of one owner's changes of its bits, when the owner decides
  // them under a lock of its own but makes them after letting it go. Each
  // decision takes the next stamp (1, 2, ...) under the owner's lock, and
  // set_in_order applies a change only if no change with a later stamp of
  // the same order was applied before it: whichever thread comes last, the
  // bits end as the last decision says. The status lock guards it.
  class order {
   public:
    order() = default;
    order(const order&) = delete;
    order& operator=(const order&) = delete;

   private:
    friend class core_status;
    std::uint64_t applied_ = 0;
  };
  // As set, unless `stamp` is not later than the last stamp of `in` applied
  // (then nothing happens).
  static void set_in_order(std::uint32_t bits, bool on, order& in, std::uint64_t stamp);

  // The mask now. A subscriber that may have missed changes made before it
  // connected (the import begins before the main window exists) connects
  // first and then applies this once.
  static std::uint32_t get();

  // Connects `slot` to the status-changed signal; it receives the whole new
  // mask after each change.
  static boost::signals2::connection connect(const slot_type& slot);

  core_status() = delete;

 private:
  static void change(std::uint32_t bits, bool on, order* in, std::uint64_t stamp);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_CORE_STATUS_H_
