/*
 * Lays out and paints a row as an optional highlight, an icon centred in the left cap, and elided
 * text with a shadow. Mouse and hover handlers only pass events to Button, keep hovered_ and ask
 * for a repaint; paintEvent picks the look from that state. Measuring, eliding and drawing use the
 * same theme font, so the widths agree.
 */
#include "song_info_button.h"

#include <QPainter>

#include "painting.h"
#include "resources_storage.h"
#include "theme_manager.h"

SongInfoButton::SongInfoButton(const QPixmap& icon, const QString& text, bool clickable,
                               QWidget* parent)
    : Button(parent), icon_(icon), text_(text), clickable_(clickable) {
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  setFixedHeight(ResourcesStorage::instance()->np_button_mid().height());
}

void SongInfoButton::setText(const QString& text) {
  text_ = text;
  update();
}

// The inverse of textRect: with a cap of 30 and a text of 100 it returns 146, and a row that wide
// leaves 146 - 30 - 16 = 100 for the text.
int SongInfoButton::preferredWidth(const QString& text) {
  return textWidth(text, ThemeManager::instance()->font(QStringLiteral("nowPlayingButton"))) +
         ResourcesStorage::instance()->np_button_left().width() + 16;
}

QRect SongInfoButton::textRect() const {
  const int cap = ResourcesStorage::instance()->np_button_left().width();
  // The text starts 11 pixels after the cap and stops 5 before the right edge, which makes the 16.
  return QRect(cap + 11, 0, width() - cap - 16, height());
}

QString SongInfoButton::shownText() const {
  return elideRight(textRect().width(), text_,
                    ThemeManager::instance()->font(QStringLiteral("nowPlayingButton")));
}

void SongInfoButton::mousePressEvent(QMouseEvent* event) {
  Button::mousePressEvent(event);
  update();
}

void SongInfoButton::mouseReleaseEvent(QMouseEvent* event) {
  Button::mouseReleaseEvent(event);
  update();
}

void SongInfoButton::enterEvent(QEvent* event) {
  Button::enterEvent(event);
  // hovered_ is set nowhere else, so a row that isn't clickable gets no highlight, pressed or not.
  if (!clickable_) return;
  hovered_ = true;
  update();
}

void SongInfoButton::leaveEvent(QEvent* event) {
  Button::leaveEvent(event);
  hovered_ = false;
  update();
}

void SongInfoButton::paintEvent(QPaintEvent* event) {
  Button::paintEvent(event);
  ResourcesStorage* images = ResourcesStorage::instance();
  ThemeManager* themes = ThemeManager::instance();
  QPainter painter(this);
  const QRect r = rect();
  if (hovered_) {
    if (isPressed()) {
      drawHorizontalThreeSlice(&painter, r, images->np_button_left_active(),
                               images->np_button_mid_active(), images->np_button_right_active());
    } else {
      drawHorizontalThreeSlice(&painter, r, images->np_button_left(), images->np_button_mid(),
                               images->np_button_right());
    }
  }
  const QPixmap& cap = images->np_button_left();
  // Centres the icon on the cap: a cap 40 wide and an icon 24 wide give 20 - 12 = 8.
  painter.drawPixmap(r.left() + cap.width() / 2 - icon_.width() / 2,
                     r.top() + cap.height() / 2 - icon_.height() / 2, icon_);
  const QRect text = textRect();
  painter.setFont(themes->font(QStringLiteral("nowPlayingButton")));
  const QString shown = shownText();
  const int flags = Qt::AlignLeft | Qt::AlignVCenter;
  // The dark copy, one pixel lower, must come first so that the coloured text covers it.
  painter.setPen(QColor(45, 45, 45, 255));
  painter.drawText(text.translated(0, 1), flags, shown);
  painter.setPen(themes->color(QStringLiteral("nowPlayingButton")));
  painter.drawText(text, flags, shown);
}
