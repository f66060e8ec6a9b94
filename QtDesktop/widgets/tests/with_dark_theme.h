// Selects the program's dark theme for as long as the object lives, as the
// program entry does before any widget exists. Tests run one case per
// process, so the theme manager starts empty in each.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_TESTS_WITH_DARK_THEME_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_TESTS_WITH_DARK_THEME_H_

#include "dark_theme.h"
#include "theme_manager.h"

class WithDarkTheme {
 public:
  WithDarkTheme() {
    ThemeManager::instance()->addTheme(&theme_);
    ThemeManager::instance()->setTheme(theme_.name());
  }
  ~WithDarkTheme() { ThemeManager::instance()->setTheme(QString()); }

 private:
  DarkTheme theme_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_TESTS_WITH_DARK_THEME_H_
