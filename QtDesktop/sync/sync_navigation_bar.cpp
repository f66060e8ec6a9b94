/*
 * Computes the rectangles of the two right-hand titles from the bar's right half and a font, then
 * draws each title centred in its own rectangle. The rectangles are static functions of their
 * arguments, so they can be checked without a painter.
 */
#include "sync_navigation_bar.h"

#include <QPainter>
#include <algorithm>

#include "painting.h"

namespace {

// Where the playlist rows' names begin (icon inset 16 + icon 23 + gap 21)
// and where their check boxes end (the rows' right margin).
constexpr int kNameColumn = 60;
// Must equal the constant of the same name in sync_playlist_item.cpp, or the title drifts off the
// boxes.
constexpr int kCheckBoxMargin = 41;

const QString& playlistsText() {
  static const QString text = QStringLiteral("Playlists");
  return text;
}

const QString& syncText() {
  static const QString text = QStringLiteral("Sync");
  return text;
}

}  // namespace

SyncNavigationBar::SyncNavigationBar(QWidget* parent) : NavigationBar(parent) {
  disableButtons();
  setLeftText(QStringLiteral("Your Device"));
}

QRect SyncNavigationBar::playlistsTextRect(const QRect& rightHalf, const QFont& font) {
  return QRect(rightHalf.left() + kNameColumn, rightHalf.top(), textWidth(playlistsText(), font),
               rightHalf.height());
}

QRect SyncNavigationBar::syncTextRect(const QRect& rightHalf, const QFont& font) {
  const int width = textWidth(syncText(), font);
  const QRect playlists = playlistsTextRect(rightHalf, font);
  // With a half at 300, 500 wide, and a 30-pixel title, left is 300 + 500 - 41 - 30 = 729. In a
  // half 60 wide that gives 289, so the first column after "Playlists" wins.
  const int left = std::max(rightHalf.left() + rightHalf.width() - kCheckBoxMargin - width,
                            playlists.right() + 1);
  return QRect(left, rightHalf.top(), width, rightHalf.height());
}

void SyncNavigationBar::drawRightText(QPainter* painter) {
  const QRect half = rightHalfRect();
  const QFont font = painter->font();
  painter->drawText(playlistsTextRect(half, font), Qt::AlignCenter, playlistsText());
  painter->drawText(syncTextRect(half, font), Qt::AlignCenter, syncText());
}
