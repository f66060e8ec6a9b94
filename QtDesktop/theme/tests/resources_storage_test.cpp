/*
 * Checks which images the store holds with no theme, with the dark theme and after a theme without
 * images, taking the expected sizes from the image manifest. The theme manager and the shared
 * store live as long as the process, so each case first selects the theme state it needs.
 */
#include "resources_storage.h"

#include <gtest/gtest.h>

#include <QSet>

#include "dark_theme.h"
#include "manifest.h"
#include "theme_manager.h"

namespace {

// A theme whose image directory holds nothing.
class EmptyTheme : public Theme {
 public:
  QString name() const override { return QStringLiteral("Empty"); }
  QString imageDirectory() const override { return QStringLiteral(":/NoSuchTheme/"); }
};

// Whatever ran before in this process: with no theme current, a store
// built now finds nothing.
TEST(ResourcesStorageTest, StaysNullWithoutATheme) {
  ThemeManager::instance()->setTheme(QString());
  // A separate store, since the shared one may still hold images from an earlier case.
  ResourcesStorage storage;
  for (int i = 0; i < ResourcesStorage::kImageCount; ++i) {
    EXPECT_TRUE(storage.pixmap(static_cast<ResourcesStorage::Image>(i)).isNull())
        << ResourcesStorage::fileName(static_cast<ResourcesStorage::Image>(i)).toStdString();
  }
}

TEST(ResourcesStorageTest, LoadsAllSixtyImagesWhenTheThemeIsSelected) {
  // Themes live until the process ends, as in the program.
  ThemeManager::instance()->addTheme(new DarkTheme);
  // Selecting the theme fills the shared store, unless this theme is already current and its
  // images are in place.
  ThemeManager::instance()->setTheme(QStringLiteral("DarkTheme"));
  QVector<ManifestRow> rows;
  QString error;
  ASSERT_TRUE(readManifest(QStringLiteral(HV_DARK_THEME_MANIFEST), &rows, &error))
      << error.toStdString();
  QMap<QString, QSize> sizes;
  for (const ManifestRow& row : rows) sizes.insert(row.name, QSize(row.width, row.height));

  ASSERT_EQ(ResourcesStorage::kImageCount, 60);
  ResourcesStorage* storage = ResourcesStorage::instance();
  QSet<QString> names;
  for (int i = 0; i < ResourcesStorage::kImageCount; ++i) {
    const auto image = static_cast<ResourcesStorage::Image>(i);
    const QString name = ResourcesStorage::fileName(image);
    SCOPED_TRACE(name.toStdString());
    names.insert(name);
    // Stops the case here, because value() would give an invalid size for an unknown name.
    ASSERT_TRUE(sizes.contains(name));
    EXPECT_EQ(storage->pixmap(image).size(), sizes.value(name));
  }
  // The set drops duplicates, so 60 means that no two slots share a file.
  EXPECT_EQ(names.size(), 60);
  // The accessors name the same slots.
  EXPECT_EQ(storage->type_song().cacheKey(),
            storage->pixmap(ResourcesStorage::k_type_song).cacheKey());
  EXPECT_EQ(storage->np_button_right_active().size(), QSize(39, 32));
  EXPECT_EQ(storage->sync_checkbox_on().size(), QSize(16, 16));
}

TEST(ResourcesStorageTest, AFailedReloadKeepsThePreviousImages) {
  ThemeManager::instance()->addTheme(new DarkTheme);
  ThemeManager::instance()->addTheme(new EmptyTheme);
  // Must come first: the failed reload needs earlier images to keep.
  ThemeManager::instance()->setTheme(QStringLiteral("DarkTheme"));
  ThemeManager::instance()->setTheme(QStringLiteral("Empty"));
  EXPECT_EQ(ResourcesStorage::instance()->volume_3().size(), QSize(15, 12));
}

}  // namespace
