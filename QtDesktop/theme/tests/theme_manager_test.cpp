/*
 * Checks how the manager registers, selects and replaces themes, and what it answers with and
 * without a current one. The manager and the image store are shared by the whole process, so
 * registrations pile up from case to case, and the fixture only clears the current theme. Cases
 * compare theme pointers, colours or pixmap cache keys to tell which theme answered and whether
 * images were loaded again.
 */
#include "theme_manager.h"

#include <gtest/gtest.h>

#include <QPixmapCache>

#include "dark_theme.h"
#include "resources_storage.h"

namespace {

// A theme registered under a chosen name with one colour of its own.
class NamedTheme : public Theme {
 public:
  // Without a directory it borrows the dark theme's images, so selecting it reloads real files.
  NamedTheme(const QString& name, const QColor& color, const QString& directory = QString())
      : name_(name), directory_(directory.isEmpty() ? QStringLiteral(":/DarkTheme/") : directory) {
    setColor(QStringLiteral("evenCell"), color);
  }
  QString name() const override { return name_; }
  QString imageDirectory() const override { return directory_; }

 private:
  QString name_;
  QString directory_;
};

// Themes live until the process ends, as in the program: the manager keeps
// pointers to them.
template <typename T, typename... Args>
T* lasting(Args&&... args) {
  // Not deleted on purpose: the manager would otherwise hold a dangling pointer in the cases that
  // follow.
  return new T(std::forward<Args>(args)...);
}

// Each case starts with no current theme, also when the cases share a
// process.
class ThemeManagerTest : public ::testing::Test {
 protected:
  // No case registers this name, so the lookup finds nothing and the current theme becomes null.
  void SetUp() override { manager->setTheme(QStringLiteral("no theme")); }
  ThemeManager* manager = ThemeManager::instance();
};

// Shared by the case that starts without a theme and the one that loses it through an unknown
// name.
void expectDefaults(ThemeManager* manager) {
  EXPECT_EQ(manager->currentTheme(), nullptr);
  EXPECT_EQ(manager->color(QStringLiteral("evenCell")), QColor(0, 0, 0, 255));
  EXPECT_EQ(manager->font(QStringLiteral("userText")), QFont());
  EXPECT_TRUE(manager->pixmap(QStringLiteral("slider_knob.png")).isNull());
  // With no directory to put in front, the file name comes back unchanged.
  EXPECT_EQ(manager->imagePath(QStringLiteral("slider_knob.png")),
            QStringLiteral("slider_knob.png"));
  EXPECT_EQ(manager->lineEditAlphaPercent(), 75);
  EXPECT_DOUBLE_EQ(manager->overlayOpacity(), 0.1);
  EXPECT_EQ(manager->overlayColor(), QColor(Qt::black));
}

TEST_F(ThemeManagerTest, AnswersDefaultsWithoutATheme) { expectDefaults(manager); }

TEST_F(ThemeManagerTest, ForwardsToTheCurrentTheme) {
  DarkTheme* dark = lasting<DarkTheme>();
  manager->addTheme(dark);
  manager->setTheme(QStringLiteral("DarkTheme"));
  EXPECT_EQ(manager->currentTheme(), dark);
  EXPECT_EQ(manager->color(QStringLiteral("evenCell")), QColor(43, 43, 46));
  EXPECT_EQ(manager->font(QStringLiteral("userText")).pointSize(), 10);
  EXPECT_EQ(manager->imagePath(QStringLiteral("slider_knob.png")),
            QStringLiteral(":/DarkTheme/slider_knob.png"));
  EXPECT_EQ(manager->pixmap(QStringLiteral("slider_knob.png")).size(), QSize(21, 10));
  // The same value as without a theme.
  EXPECT_EQ(manager->lineEditAlphaPercent(), 75);
}

TEST_F(ThemeManagerTest, TheSameNameReplacesTheEarlierTheme) {
  NamedTheme* first = lasting<NamedTheme>(QStringLiteral("Mine"), QColor(1, 1, 1));
  NamedTheme* second = lasting<NamedTheme>(QStringLiteral("Mine"), QColor(2, 2, 2));
  manager->addTheme(first);
  manager->setTheme(QStringLiteral("Mine"));
  manager->addTheme(second);
  // The earlier object stays current until a theme is selected again.
  EXPECT_EQ(manager->color(QStringLiteral("evenCell")), QColor(1, 1, 1));
  // A detour is needed: selecting "Mine" while a theme of that name is current returns at once and
  // would keep the first object.
  manager->setTheme(QStringLiteral("Other"));
  manager->setTheme(QStringLiteral("Mine"));
  EXPECT_EQ(manager->color(QStringLiteral("evenCell")), QColor(2, 2, 2));
}

TEST_F(ThemeManagerTest, AnUnknownNameClearsTheCurrentTheme) {
  DarkTheme* dark = lasting<DarkTheme>();
  manager->addTheme(dark);
  manager->setTheme(QStringLiteral("DarkTheme"));
  manager->setTheme(QStringLiteral("PurpleTheme"));
  expectDefaults(manager);
  // Clearing the current theme does not unregister it, so the same object can be selected again.
  manager->setTheme(QStringLiteral("DarkTheme"));
  EXPECT_EQ(manager->currentTheme(), dark);
}

TEST_F(ThemeManagerTest, ANullThemeChangesNothing) {
  DarkTheme* dark = lasting<DarkTheme>();
  manager->addTheme(dark);
  // Ignored before name() is called on it.
  manager->addTheme(nullptr);
  manager->setTheme(QStringLiteral("DarkTheme"));
  EXPECT_EQ(manager->currentTheme(), dark);
}

TEST_F(ThemeManagerTest, SelectingTheCurrentThemeReloadsNothing) {
  DarkTheme* dark = lasting<DarkTheme>();
  NamedTheme* other = lasting<NamedTheme>(QStringLiteral("Other"), QColor(1, 1, 1));
  manager->addTheme(dark);
  manager->addTheme(other);
  manager->setTheme(QStringLiteral("DarkTheme"));
  ResourcesStorage* storage = ResourcesStorage::instance();
  // A pixmap's cache key identifies its contents, so an unchanged key means that the slot was not
  // filled again.
  const qint64 key = storage->type_song().cacheKey();
  ASSERT_FALSE(storage->type_song().isNull());
  // Without the pixmap cache a reload would make new pixmaps.
  QPixmapCache::clear();
  manager->setTheme(QStringLiteral("DarkTheme"));
  EXPECT_EQ(storage->type_song().cacheKey(), key);
  // Both themes read the same directory, so without clearing, the cache could hand back the old
  // pixmap with the old key.
  QPixmapCache::clear();
  manager->setTheme(QStringLiteral("Other"));
  EXPECT_NE(storage->type_song().cacheKey(), key);
}

}  // namespace
