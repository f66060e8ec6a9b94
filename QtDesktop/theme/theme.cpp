#include "theme.h"

#include <QImage>

QFont Theme::font(const QString& key) const { return fonts_.value(key, QFont()); }

QColor Theme::color(const QString& key) const { return colors_.value(key, QColor(0, 0, 0, 255)); }

QPixmap Theme::pixmap(const QString& fileName) const {
  // Kept in the format the reader decoded: converting a large image (the
  // identify tab's rings) would hand the work to Qt's global thread pool,
  // whose threads then outlive the view.
  return QPixmap::fromImage(QImage(imageDirectory() + fileName), Qt::NoFormatConversion);
}

void Theme::setFont(const QString& key, const QFont& font) { fonts_.insert(key, font); }

void Theme::setColor(const QString& key, const QColor& color) { colors_.insert(key, color); }
