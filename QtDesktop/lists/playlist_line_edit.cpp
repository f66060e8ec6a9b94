/*
 * Keeps a line edit flush right in the frame and paints the frame behind it in the row's band
 * colour. A resize lays the editor out again; setRow() only repaints, because the row number
 * affects the colour alone.
 */
#include "playlist_line_edit.h"

#include <QPainter>

#include "line_edit.h"
#include "music_library/playlists.h"
#include "theme_manager.h"

PlaylistLineEdit::PlaylistLineEdit(QWidget* parent) : QFrame(parent), edit_(new LineEdit(this)) {
  // The limit a merge applies to names from other devices, so that every
  // name typed here travels.
  edit_->setMaxLength(core2::playlist_name_max_chars);
  setFocusProxy(edit_);
  layoutEditor();
}

void PlaylistLineEdit::setText(const QString& text) { edit_->setText(text); }

QString PlaylistLineEdit::text() const { return edit_->realText(); }

void PlaylistLineEdit::setRow(int row) {
  row_ = row;
  update();
}

void PlaylistLineEdit::layoutEditor() {
  const QRect r = rect();
  const int w = static_cast<int>(r.width() * 0.9);
  // An 800 x 100 frame gives a 720 px wide editor at x 80, y 37.
  edit_->setGeometry(r.x() + r.width() - w, r.y() + (r.height() - 25) / 2, w, 25);
}

void PlaylistLineEdit::paintEvent(QPaintEvent* event) {
  {
    // The block ends this painter before QFrame paints, since a widget takes one active painter at
    // a time.
    QPainter painter(this);
    painter.fillRect(rect(),
                     ThemeManager::instance()->color(row_ % 2 == 0 ? QStringLiteral("evenCell")
                                                                   : QStringLiteral("oddCell")));
  }
  QFrame::paintEvent(event);
}

void PlaylistLineEdit::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutEditor();
}
