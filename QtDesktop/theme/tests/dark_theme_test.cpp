/*
 * Checks DarkTheme against a second, hand-written copy of its table, so a changed value in the
 * theme must be changed here too. One case walks the copy row by row and then compares totals,
 * which catches entries the copy does not know. The others pin the exact family texts, the name
 * and image directory, the answers for missing keys, and image loading from the compiled-in
 * resources. Each case builds its own theme and shares no state with the others.
 */
#include "dark_theme.h"

#include <gtest/gtest.h>

#include <QFont>

namespace {

// One key with its font and colour side by side. The theme stores the two in separate maps, so
// either half may be absent, marked by a null family or a negative red.
struct Entry {
  const char* key;
  const char* family;  // nullptr: the key has no font
  // In points; not read when family is null.
  int size;
  int weight;      // -1 normal, 75 bold
  // With r at -1 the other three are not read, so their zeros in the table mean nothing.
  int r, g, b, a;  // r < 0: the key has no colour
};

// The quotation marks belong to the family text and must match the theme's own literal.
const char kQuoted[] = "\"Lucida Grande\"";

// The whole table, in its order.
const Entry kTable[] = {
    {"bigLabel", "Sans", 10, -1, 255, 255, 255, 255},
    {"bigLabelHighlight", nullptr, 0, 0, 19, 19, 19, 255},
    {"smallLabel", "Sans", 8, -1, 247, 247, 247, 255},
    {"smallLabelHighlight", nullptr, 0, 0, 19, 19, 19, 255},
    {"inactiveListItem", nullptr, 0, 0, 86, 86, 86, 255},
    {"inactiveListItemHighlight", nullptr, 0, 0, 168, 168, 168, 255},
    {"navBarLabel", "Sans", 10, -1, -1, 0, 0, 0},
    {"navBarColor", nullptr, 0, 0, 255, 255, 255, 255},
    {"navBarButton", "Sans", 9, -1, 5, 5, 5, 243},
    {"navBarButtonBottom", nullptr, 0, 0, 130, 130, 130, 255},
    {"navBarButtonHighlight", nullptr, 0, 0, 0, 0, 0, 243},
    {"navBarButtonHighlightBottom", nullptr, 0, 0, 120, 120, 120, 255},
    {"formButton", "Sans", 9, -1, 5, 5, 5, 243},
    {"formButtonBottom", nullptr, 0, 0, 78, 78, 78, 255},
    {"formButtonHighlight", nullptr, 0, 0, 0, 0, 0, 243},
    {"formButtonHighlightBottom", nullptr, 0, 0, 63, 63, 63, 255},
    {"welcomeTitle", "Sans", 21, -1, 255, 255, 255, 255},
    {"welcomeText", "Sans", 11, -1, 117, 117, 117, 255},
    {"textField", "Sans", 10, -1, 255, 255, 255, 255},
    {"textFieldHighlight", nullptr, 0, 0, 186, 186, 186, 255},
    {"textFieldPlaceholder", "Sans", 10, -1, 134, 134, 134, 255},
    {"nowPlayingMetadata", "Sans", 13, -1, 224, 224, 224, 255},
    {"syncText", "Arial", 10, -1, 255, 255, 255, 255},
    {"syncTextBold", "Arial", 10, 75, -1, 0, 0, 0},
    {"syncBackground", nullptr, 0, 0, 43, 43, 43, 255},
    {"equalizer", "Lucida Grande", 9, -1, 255, 255, 255, 255},
    {"equalizer_frequences", "Lucida Grande", 8, -1, -1, 0, 0, 0},
    {"titleBarLabels", "Arial", 8, 75, 255, 255, 255, 255},
    {"editMetadataBackground", nullptr, 0, 0, 19, 19, 19, 255},
    {"lightBackground", nullptr, 0, 0, 35, 35, 35, 255},
    {"darkBackground", nullptr, 0, 0, 19, 19, 19, 255},
    {"menuBorderStart", nullptr, 0, 0, 22, 22, 22, 255},
    {"menuBorderEnd", nullptr, 0, 0, 32, 32, 32, 255},
    {"menuSeparatorStart", nullptr, 0, 0, 12, 12, 12, 255},
    {"menuSeparatorEnd", nullptr, 0, 0, 49, 49, 49, 255},
    {"menuText", nullptr, 0, 0, 255, 255, 255, 255},
    {"menuBackground", nullptr, 0, 0, 26, 26, 26, 255},
    {"menuSelected", nullptr, 0, 0, 114, 114, 115, 255},
    {"progressEmpty", nullptr, 0, 0, 255, 255, 255, 255},
    {"progressFilled", nullptr, 0, 0, 0, 0, 0, 255},
    {"evenCell", nullptr, 0, 0, 43, 43, 46, 255},
    {"oddCell", nullptr, 0, 0, 31, 31, 31, 255},
    {"selectedCell", nullptr, 0, 0, 220, 220, 221, 255},
    {"selectedCellWithNoFocus", nullptr, 0, 0, 126, 126, 128, 255},
    {"separationLine", nullptr, 0, 0, 0, 0, 0, 255},
    {"libraryItem", "Arial", 11, 75, 255, 255, 255, 255},
    {"libraryItemSmallInfo", "Arial", 9, -1, 177, 177, 177, 255},
    {"libraryItemSingleLine", "Arial", 10, -1, -1, 0, 0, 0},
    {"libraryItemSelected", nullptr, 0, 0, 0, 0, 0, 255},
    {"libraryItemInfoSelected", nullptr, 0, 0, 51, 51, 51, 255},
    {"albumViewHeaderTitle", "Arial", 14, 75, -1, 0, 0, 0},
    {"albumViewHeaderInfo", "Arial", 12, 75, -1, 0, 0, 0},
    {"albumViewHeaderText", nullptr, 0, 0, 255, 255, 255, 255},
    {"albumViewHeaderTextShadow", nullptr, 0, 0, 0, 0, 0, 191},
    {"userText", kQuoted, 10, -1, 255, 255, 255, 255},
    {"titleBarInfoLabel", kQuoted, 8, 75, 255, 255, 255, 255},
    {"navigationBar", "Ariel", 9, 75, 177, 177, 177, 255},
    {"trackProgress", "Arial", 8, 75, 255, 255, 255, 255},
    {"statusBarMessage", "Arial", 8, -1, 255, 255, 255, 255},
    {"nowPlayingButton", "Arial", 14, -1, 255, 255, 255, 255},
    {"SonquiraBackgroundCenter", nullptr, 0, 0, 82, 82, 84, 255},
    {"SonquiraBackgroundOutskirts", nullptr, 0, 0, 36, 36, 36, 255},
    {"RecordingText", "Arial", 24, -1, 255, 255, 255, 255},
    {"NowPlayingBackgroundCenter", nullptr, 0, 0, 102, 102, 102, 255},
    {"NowPlayingBackgroundOutskirts", nullptr, 0, 0, 56, 56, 56, 255},
};

// Works in both directions: the loop proves that each row is in the theme, and the totals at the
// end prove that the theme holds no more than that.
TEST(DarkThemeTest, HoldsEveryEntryOfTheTableAndNothingElse) {
  DarkTheme theme;
  int fonts = 0;
  int colors = 0;
  for (const Entry& entry : kTable) {
    SCOPED_TRACE(entry.key);
    const QString key = QString::fromLatin1(entry.key);
    // Fetched for rows without a font too, so that the default answer is checked as well.
    const QFont font = theme.font(key);
    if (entry.family != nullptr) {
      ++fonts;
      // Built with the same constructor as the theme's fonts, so equality covers the whole
      // request. The plain values are then checked one by one, which tells which part differs on a
      // failure.
      const QFont expected(QString::fromLatin1(entry.family), entry.size, entry.weight, false);
      EXPECT_EQ(font, expected);
      EXPECT_EQ(font.family().toStdString(), entry.family);
      EXPECT_EQ(font.pointSize(), entry.size);
      EXPECT_EQ(font.bold(), entry.weight == 75);
      EXPECT_FALSE(font.italic());
    } else {
      EXPECT_EQ(font, QFont());
    }
    const QColor color = theme.color(key);
    if (entry.r >= 0) {
      ++colors;
      EXPECT_EQ(color, QColor(entry.r, entry.g, entry.b, entry.a));
    } else {
      // Black is also a stored value, as for "progressFilled", so this alone cannot tell a missing
      // colour from a stored black one; the colour total does.
      EXPECT_EQ(color, QColor(0, 0, 0, 255));
    }
  }
  // 27 fonts and 59 colours make 86 entries on 65 keys, so 21 keys hold both.
  EXPECT_EQ(sizeof(kTable) / sizeof(kTable[0]), 65u);
  EXPECT_EQ(fonts, 27);
  EXPECT_EQ(colors, 59);
  // Counts distinct keys in the theme's map. An extra font under an unlisted key would pass the
  // loop but give 28 here.
  EXPECT_EQ(theme.fontCount(), 27);
  EXPECT_EQ(theme.colorCount(), 59);
}

TEST(DarkThemeTest, KeepsTheFamilyTextsExactly) {
  DarkTheme theme;
  // 13 characters for Lucida Grande plus the two quotation marks.
  EXPECT_EQ(theme.font(QStringLiteral("userText")).family().size(), 15);
  EXPECT_EQ(theme.font(QStringLiteral("titleBarInfoLabel")).family(), QString::fromLatin1(kQuoted));
  // The same family without quotation marks, so the two spellings must not be merged.
  EXPECT_EQ(theme.font(QStringLiteral("equalizer")).family(), QStringLiteral("Lucida Grande"));
  EXPECT_EQ(theme.font(QStringLiteral("navigationBar")).family(), QStringLiteral("Ariel"));
}

TEST(DarkThemeTest, NamesItselfAndItsImageDirectory) {
  DarkTheme theme;
  EXPECT_EQ(theme.name(), QStringLiteral("DarkTheme"));
  EXPECT_EQ(theme.imageDirectory(), QStringLiteral(":/DarkTheme/"));
}

// Covers a key that has only a font, a key that has only a colour, and a key that has neither.
TEST(DarkThemeTest, MissingEntriesGiveDefaults) {
  DarkTheme theme;
  EXPECT_EQ(theme.color(QStringLiteral("syncTextBold")), QColor(0, 0, 0, 255));
  EXPECT_EQ(theme.font(QStringLiteral("evenCell")), QFont());
  EXPECT_EQ(theme.color(QStringLiteral("noSuchKey")), QColor(0, 0, 0, 255));
}

TEST(DarkThemeTest, LoadsItsImagesAndGivesNullForMissingOnes) {
  DarkTheme theme;
  // Needs the theme's images linked into the test program. The exact size shows that the real file
  // was decoded.
  EXPECT_EQ(theme.pixmap(QStringLiteral("slider_knob.png")).size(), QSize(21, 10));
  // A missing file gives a null QImage, which becomes a null pixmap and not an error.
  EXPECT_TRUE(theme.pixmap(QStringLiteral("no_such_image.png")).isNull());
}

}  // namespace
