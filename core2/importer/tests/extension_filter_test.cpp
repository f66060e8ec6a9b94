/*
 * Checks which file extensions the importer's filter accepts, first with lists passed to the
 * constructor, then through the shared instance, which takes its list from the settings store.
 */
#include "importer/extension_filter.h"

#include <gtest/gtest.h>

#include "importer/tests/tag_fixture.h"

namespace core2 {
namespace {

TEST(ExtensionFilterTest, AcceptsWholeListedExtensionsInAnyCase) {
  const extension_filter filter(testing::kDefaultExtensions);
  struct row {
    const char* extension;
    bool supported;
  };
  // An extension matches only as a whole, leading dot included: ".fla" is a mere prefix of
  // ".flac", and ".ogg.oga" would pass a plain substring search of a list written like ".ogg.Mp3".
  const row rows[] = {
      {".mp3", true}, {".MP3", true},   {".Flac", true},     {".aif", true},    {".aiff", true},
      {".3g2", true}, {".ape", true},   {".a", false},       {".o", false},     {".fla", false},
      {".mp", false}, {".wa", false},   {".m", false},       {"", false},       {".", false},
      {"mp3", false}, {".mp3.", false}, {".ogg.oga", false}, {".flacx", false},
  };
  for (const row& r : rows) EXPECT_EQ(filter.is_supported(r.extension), r.supported) << r.extension;
  for (const char* ext : testing::kSeedExtensions)
    EXPECT_TRUE(filter.is_supported(std::string(".") + ext)) << ext;
}

TEST(ExtensionFilterTest, KnowsTagLibsExtensions) {
  const extension_filter filter("");
  EXPECT_FALSE(filter.is_supported(".mp3"));
  // TagLib's set is separate from the supported list, so it holds "mp3" though this filter refuses
  // ".mp3"; its entries carry no dot.
  for (const char* ext : {"mp3", "ogg", "oga", "flac", "m4a", "wma", "aiff", "wav", "ape", "wv"})
    EXPECT_EQ(filter.library_extensions().count(ext), 1u) << ext;
  EXPECT_EQ(filter.library_extensions().count(".mp3"), 0u);
}

TEST(ExtensionFilterTest, InstanceReadsTheSetting) {
  settings_store::instance().set_string(settings_keys::supported_extensions, ".ogg.Mp3", false);
  EXPECT_TRUE(extension_filter::instance().is_supported(".MP3"));
  EXPECT_FALSE(extension_filter::instance().is_supported(".flac"));
  // Matching ignores case, but the text comes back as it was stored.
  EXPECT_EQ(extension_filter::instance().setting_text(), ".ogg.Mp3");
}

}  // namespace
}  // namespace core2
