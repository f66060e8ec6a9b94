/*
 * Fills the font and colour maps inherited from Theme once, in the constructor, through two small
 * helpers that turn literal rows into setFont() and setColor() calls. Lookups then go through the
 * base class's font() and color(), which answer a default for a key without a row, so a misspelt
 * key gives a default and no error. The theme's name also forms its image directory, which
 * Theme::pixmap() and ThemeManager::imagePath() put in front of file names.
 */
#include "dark_theme.h"

namespace {

// A negative weight makes the QFont constructor choose the weight itself.
constexpr int kNormal = -1;  // the font's default weight
constexpr int kBold = 75;

// The family written with its quotation marks, as the style sheets of the
// user-text widgets have always received it.
const char kQuotedLucidaGrande[] = "\"Lucida Grande\"";

}  // namespace

// The virtual name() may be called here because it resolves to DarkTheme's own version, which
// reads no member. The result is ":/" + "DarkTheme" + "/".
DarkTheme::DarkTheme() : imageDirectory_(QStringLiteral(":/") + name() + QStringLiteral("/")) {
  // Sizes are in points and the final false means not italic. A second row with the same key would
  // replace the first.
  auto font = [this](const char* key, const char* family, int size, int weight) {
    setFont(QString::fromLatin1(key), QFont(QString::fromLatin1(family), size, weight, false));
  };
  // Alpha defaults to 255, fully opaque; only translucent entries pass it.
  auto color = [this](const char* key, int r, int g, int b, int a = 255) {
    setColor(QString::fromLatin1(key), QColor(r, g, b, a));
  };

  font("bigLabel", "Sans", 10, kNormal);
  color("bigLabel", 255, 255, 255);
  color("bigLabelHighlight", 19, 19, 19);
  font("smallLabel", "Sans", 8, kNormal);
  color("smallLabel", 247, 247, 247);
  color("smallLabelHighlight", 19, 19, 19);
  color("inactiveListItem", 86, 86, 86);
  color("inactiveListItemHighlight", 168, 168, 168);
  // Holds a font only: the colour next to it has a key of its own, so color("navBarLabel") answers
  // the default black.
  font("navBarLabel", "Sans", 10, kNormal);
  color("navBarColor", 255, 255, 255);
  font("navBarButton", "Sans", 9, kNormal);
  // Alpha 243 of 255 is about 95 percent opaque.
  color("navBarButton", 5, 5, 5, 243);
  color("navBarButtonBottom", 130, 130, 130);
  color("navBarButtonHighlight", 0, 0, 0, 243);
  color("navBarButtonHighlightBottom", 120, 120, 120);
  font("formButton", "Sans", 9, kNormal);
  color("formButton", 5, 5, 5, 243);
  color("formButtonBottom", 78, 78, 78);
  color("formButtonHighlight", 0, 0, 0, 243);
  color("formButtonHighlightBottom", 63, 63, 63);
  font("welcomeTitle", "Sans", 21, kNormal);
  color("welcomeTitle", 255, 255, 255);
  font("welcomeText", "Sans", 11, kNormal);
  color("welcomeText", 117, 117, 117);
  font("textField", "Sans", 10, kNormal);
  color("textField", 255, 255, 255);
  color("textFieldHighlight", 186, 186, 186);
  font("textFieldPlaceholder", "Sans", 10, kNormal);
  color("textFieldPlaceholder", 134, 134, 134);
  font("nowPlayingMetadata", "Sans", 13, kNormal);
  color("nowPlayingMetadata", 224, 224, 224);
  font("syncText", "Arial", 10, kNormal);
  color("syncText", 255, 255, 255);
  font("syncTextBold", "Arial", 10, kBold);
  color("syncBackground", 43, 43, 43);
  font("equalizer", "Lucida Grande", 9, kNormal);
  color("equalizer", 255, 255, 255);
  font("equalizer_frequences", "Lucida Grande", 8, kNormal);
  font("titleBarLabels", "Arial", 8, kBold);
  color("titleBarLabels", 255, 255, 255);
  color("editMetadataBackground", 19, 19, 19);
  color("lightBackground", 35, 35, 35);
  color("darkBackground", 19, 19, 19);
  color("menuBorderStart", 22, 22, 22);
  color("menuBorderEnd", 32, 32, 32);
  color("menuSeparatorStart", 12, 12, 12);
  color("menuSeparatorEnd", 49, 49, 49);
  color("menuText", 255, 255, 255);
  color("menuBackground", 26, 26, 26);
  color("menuSelected", 114, 114, 115);
  color("progressEmpty", 255, 255, 255);
  color("progressFilled", 0, 0, 0);
  color("evenCell", 43, 43, 46);
  color("oddCell", 31, 31, 31);
  color("selectedCell", 220, 220, 221);
  color("selectedCellWithNoFocus", 126, 126, 128);
  color("separationLine", 0, 0, 0);
  font("libraryItem", "Arial", 11, kBold);
  color("libraryItem", 255, 255, 255);
  font("libraryItemSmallInfo", "Arial", 9, kNormal);
  color("libraryItemSmallInfo", 177, 177, 177);
  font("libraryItemSingleLine", "Arial", 10, kNormal);
  color("libraryItemSelected", 0, 0, 0);
  color("libraryItemInfoSelected", 51, 51, 51);
  // The two header fonts have no colours under their own keys; the header's text colour is stored
  // once, as "albumViewHeaderText".
  font("albumViewHeaderTitle", "Arial", 14, kBold);
  font("albumViewHeaderInfo", "Arial", 12, kBold);
  color("albumViewHeaderText", 255, 255, 255);
  // Alpha 191 of 255 is about 75 percent.
  color("albumViewHeaderTextShadow", 0, 0, 0, 191);
  font("userText", kQuotedLucidaGrande, 10, kNormal);
  color("userText", 255, 255, 255);
  font("titleBarInfoLabel", kQuotedLucidaGrande, 8, kBold);
  color("titleBarInfoLabel", 255, 255, 255);
  font("navigationBar", "Ariel", 9, kBold);
  color("navigationBar", 177, 177, 177);
  font("trackProgress", "Arial", 8, kBold);
  color("trackProgress", 255, 255, 255);
  font("statusBarMessage", "Arial", 8, kNormal);
  color("statusBarMessage", 255, 255, 255);
  font("nowPlayingButton", "Arial", 14, kNormal);
  color("nowPlayingButton", 255, 255, 255);
  // Keys are compared with case, so the capital first letter is part of the key.
  color("SonquiraBackgroundCenter", 82, 82, 84);
  color("SonquiraBackgroundOutskirts", 36, 36, 36);
  font("RecordingText", "Arial", 24, kNormal);
  color("RecordingText", 255, 255, 255);
  color("NowPlayingBackgroundCenter", 102, 102, 102);
  color("NowPlayingBackgroundOutskirts", 56, 56, 56);
}

// Serves as both the registration key in ThemeManager and the middle of the image path; changing
// it also changes where images are looked for.
QString DarkTheme::name() const { return QStringLiteral("DarkTheme"); }

QString DarkTheme::imageDirectory() const { return imageDirectory_; }
