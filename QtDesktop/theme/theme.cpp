#include "theme.h"

QFont Theme::font(const QString& key) const { return fonts_.value(key, QFont()); }

QColor Theme::color(const QString& key) const { return colors_.value(key, QColor(0, 0, 0, 255)); }

QPixmap Theme::pixmap(const QString& fileName) const {
  return QPixmap(imageDirectory() + fileName);
}

void Theme::setFont(const QString& key, const QFont& font) { fonts_.insert(key, font); }

void Theme::setColor(const QString& key, const QColor& color) { colors_.insert(key, color); }
