// handOverToGui: runs the one statement by which a core thread hands a call
// to the GUI thread through Qt's event queue: emitting a signal whose
// receiver lives on the GUI thread (a queued call), or a queued
// QMetaObject::invokeMethod.
//
//   gate_.wrap([this](int code) { handOverToGui([&] { Q_EMIT failed(code); }); })
//
// Qt puts the call into the GUI thread's list of posted events under the
// list's own mutex, inside libQt5Core, which ThreadSanitizer does not
// instrument: it sees neither the mutex nor Qt's other accesses, only the
// list's memmove (made when an event goes in ahead of a pending repaint,
// which Qt posts at a lower priority), and reports the GUI thread's own
// posting as a race with this thread's. That list is Qt's, and the Qt
// function that moves it has no exported name a suppression could name, so
// in a ThreadSanitizer build ThreadSanitizer ignores this thread's memory
// accesses while `post` runs; elsewhere this is a plain call. Keep `post` to
// the hand-over alone: work out its arguments before, and never do our own
// work inside it, which ThreadSanitizer would no longer check.
//
// Threads: any thread; `post` runs on the calling thread.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_GUI_HAND_OVER_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_GUI_HAND_OVER_H_

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

template <class Post>
void handOverToGui(Post&& post) {
#if defined(__SANITIZE_THREAD__)
  struct Ignoring {
    Ignoring() { __tsan_ignore_thread_begin(); }
    ~Ignoring() { __tsan_ignore_thread_end(); }
    Ignoring(const Ignoring&) = delete;
    Ignoring& operator=(const Ignoring&) = delete;
  } ignoring;
#endif
  std::forward<Post>(post)();
}

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_GUI_HAND_OVER_H_
