// LeakSanitizer suppressions for Qt itself, linked into every program that
// starts a Qt GUI application (the GUI tests, the image generator and, in
// the address sanitizer's build, the player that the tests start).
// Qt 5's offscreen platform never frees its screen (a QScreen with its
// platform screen, private object and guard pointer); without this every
// such program fails its sanitizer build at exit. Qt is built without
// frame pointers, so the reports carry only the allocating Qt function,
// which is what these patterns name. A leak of one of our own objects is
// still reported: its direct allocation is in our code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libqoffscreen.so\n"
         "leak:QScreen::QScreen\n"
         "leak:QPlatformScreen::QPlatformScreen\n"
         "leak:QWindowSystemInterface::handleScreenAdded\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
         "leak:QObject::QObject\n"
         "leak:libfontconfig.so\n";
}
