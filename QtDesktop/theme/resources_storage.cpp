/*
 * Turns each listed image into a pixmap slot: an enum value picks the file name,
 * ThemeManager::imagePath() makes the path, and reload() fills the slot of the same index.
 */
#include "resources_storage.h"

#include "theme_manager.h"

namespace {

const char* const kFileNames[] = {
#define HV_RESOURCES_STORAGE_FILE(accessor, file) file,
    HV_RESOURCES_STORAGE_IMAGES(HV_RESOURCES_STORAGE_FILE)
#undef HV_RESOURCES_STORAGE_FILE
};
static_assert(sizeof(kFileNames) / sizeof(kFileNames[0]) == ResourcesStorage::kImageCount,
              "one file name per stored image");

}  // namespace

ResourcesStorage* ResourcesStorage::instance() {
  static ResourcesStorage storage;
  return &storage;
}

ResourcesStorage::ResourcesStorage() { reload(); }

// There is no range check: kImageCount is one past the last name, so pass only values below it.
QString ResourcesStorage::fileName(Image image) { return QString::fromLatin1(kFileNames[image]); }

void ResourcesStorage::reload() {
  ThemeManager* themes = ThemeManager::instance();
  for (int i = 0; i < kImageCount; ++i) {
    QPixmap loaded;
    // Loading into a fresh pixmap keeps the previous theme's image when the
    // new theme lacks this one.
    if (loaded.load(themes->imagePath(fileName(static_cast<Image>(i))))) pixmaps_[i] = loaded;
  }
}
