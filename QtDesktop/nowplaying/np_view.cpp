/*
 * Fills the page with a single mini view and relays its two requests from signal to slot to
 * signal, so a listener needs to connect to the page only.
 */
#include "np_view.h"

#include <QVBoxLayout>

#include "np_mini_view.h"
#include "theme_manager.h"

NPView::NPView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Now Playing");
  miniView_ = new NPMiniView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(miniView_);
  setObjectName(QStringLiteral("npView"));
  // The object name in the selector keeps the rule off child widgets. The colour is read once, on
  // construction.
  setStyleSheet(QStringLiteral("QFrame#npView {   border: none;   background: %1;}")
                    .arg(ThemeManager::instance()->color(QStringLiteral("evenCell")).name()));
  connect(miniView_, &NPMiniView::showAlbumSongsRequested, this, &NPView::onShowAlbumSongsRequest);
  connect(miniView_, &NPMiniView::showArtistItemsRequested, this,
          &NPView::onShowArtistItemsRequest);
}

void NPView::onShowArtistItemsRequest(artist_metadata_ptr artist) {
  Q_EMIT showArtistItemsRequest(artist);
}

void NPView::onShowAlbumSongsRequest(album_metadata_ptr album) {
  Q_EMIT showAlbumSongsRequest(album);
}
