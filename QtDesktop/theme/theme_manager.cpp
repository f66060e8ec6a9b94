/*
 * Keeps themes by name and answers lookups from the selected one, or with fixed defaults while
 * none is selected.
 */
#include "theme_manager.h"

#include "resources_storage.h"
#include "theme.h"

ThemeManager* ThemeManager::instance() {
  static ThemeManager manager;
  return &manager;
}

void ThemeManager::addTheme(Theme* theme) {
  if (theme == nullptr) return;
  themes_.insert(theme->name(), theme);
}

// An unknown name leaves current_ null and the stored images as they were. current_ must change
// before the reload, because reload() asks this manager for its paths.
void ThemeManager::setTheme(const QString& name) {
  if (current_ != nullptr && current_->name() == name) return;
  current_ = themes_.value(name, nullptr);
  if (current_ != nullptr) ResourcesStorage::instance()->reload();
}

QFont ThemeManager::font(const QString& key) const {
  return current_ != nullptr ? current_->font(key) : QFont();
}

QColor ThemeManager::color(const QString& key) const {
  return current_ != nullptr ? current_->color(key) : QColor(0, 0, 0, 255);
}

QPixmap ThemeManager::pixmap(const QString& fileName) const {
  return current_ != nullptr ? current_->pixmap(fileName) : QPixmap();
}

QString ThemeManager::imagePath(const QString& fileName) const {
  return current_ != nullptr ? current_->imageDirectory() + fileName : fileName;
}
